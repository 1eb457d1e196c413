// libFuzzer target for the server's score journal as read back at start: any bytes give entries,
// refusals and at most a torn tail, never another failure, and every entry taken in reads back
// the same when written again.
#include "fuzz_support.h"
#include "store/score_journal.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    tfs::JournalContents read = tfs::readJournalText(text);
    require(read.entries.size() + read.problems.size() <= size);
    for (const tfs::JournalEntry& e : read.entries) {
        require(e.seq > 0);
        std::string line = tfs::encodeJournalEntry(e);
        require(line.size() <= tfs::kMaxJournalLine + 1);
        auto again = tfs::parseJournalEntry(std::string_view(line).substr(0, line.size() - 1));
        require(again && again->seq == e.seq && again->record.user == e.record.user &&
                again->record.score == e.record.score && again->record.os == e.record.os &&
                again->record.replay == e.record.replay && again->record.replayId == e.record.replayId &&
                again->record.watchToken == e.record.watchToken && again->periods.week == e.periods.week);
    }
    return 0;
}
