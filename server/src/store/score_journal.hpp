// Accepted score records, appended to a file and synced before the answer, so that the database
// can take them in later in large commits. A line each:
//   S <id> <user> <level> <score> <response ms> <created> <day start> <week start> <os hex> <check>
// and a verified record's kept replay before the check:
//   ... <os hex> R <replay id> <watch token> <replay text> <check>
// The file is read back at start, where any line may be torn or damaged: lines are bounded and
// checked, and a damaged one is refused, never trusted.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.hpp"

namespace tfs {

struct JournalEntry {
    std::int64_t seq = 0; // counts up through the journal's life, across restarts
    ScoreRecord record;
    PeriodStarts periods;
};

// Longer lines cannot be ours: the os text is at most 64 characters of 4 bytes, a replay 12 KiB
// and its two tokens 32 characters each.
constexpr std::size_t kMaxJournalLine = 1024 + 12 * 1024 + 80;

// The line with its newline.
std::string encodeJournalEntry(const JournalEntry& entry);
// A line without its newline; nullopt for anything encodeJournalEntry cannot have written.
std::optional<JournalEntry> parseJournalEntry(std::string_view line);

struct JournalContents {
    std::vector<JournalEntry> entries;
    std::vector<std::string> problems; // one per refused line, for the log
    bool tornTail = false;             // the last line lacks its newline: it was never acknowledged
};
// Linear in the text's size.
JournalContents readJournalText(std::string_view text);

// Thrown when another server process holds the journal.
struct JournalTaken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The open files, locked against a second server on the same database. Lines go to the active
// one of two files (path and path + "2"); once it has grown, the owner retires it and the other
// takes the appends, so the retired one can be emptied once the database holds what it holds,
// without holding appends up meanwhile. Not thread-safe: its owner serialises write, rotate,
// clear and setAside; sync and clearRetired touch one file's descriptor only, so they may run
// beside those (clearRetired beside no rotate).
class ScoreJournal {
  public:
    explicit ScoreJournal(std::string path);
    ~ScoreJournal();
    ScoreJournal(const ScoreJournal&) = delete;
    ScoreJournal& operator=(const ScoreJournal&) = delete;

    const std::string& path() const { return files_[0].path; }
    // Each file's text, paired with its name; entries may be spread over both.
    std::vector<std::pair<std::string, std::string>> readAll();
    // Written (not yet synced) to the active file when it returns, which it answers for sync();
    // on a failure the file is cut back to where it was, so that a half-written line never runs
    // into the next one, and the cause is thrown.
    int write(std::string_view lines);
    // Syncs what was written to that file. It may run beside the next write, and so beside the
    // next sync, which shares the disk's flush with it; throws the cause on a failure.
    void sync(int file);
    // write and sync.
    void append(std::string_view lines) { sync(write(lines)); }
    // The active file retires and the other, which must be empty, takes the appends: false when
    // it is not empty yet.
    bool rotate();
    // Everything in the retired file is in the database, synced: starts it empty again.
    void clearRetired();
    // Everything in both is in the database, synced: starts both empty again.
    void clear();
    // Keeps each file that holds anything under another name (its path + ".bad-" + stamp) and
    // starts empty ones; answers the names.
    std::string setAside(TimeMs stamp);
    std::uint64_t size() const { return files_[active_].size; }
    std::uint64_t retiredSize() const { return files_[1 - active_].size; }

  private:
    struct File {
        std::string path;
        int fd = -1;
        std::atomic<std::uint64_t> size{0}; // read without the owner's lock, to decide when to rotate
    };
    void open(File& f, bool lock);
    void empty(File& f);
    File files_[2];
    int active_ = 0;
};

} // namespace tfs
