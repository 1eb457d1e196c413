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

// The open file, locked against a second server on the same database. Not thread-safe: its
// owner serialises the calls.
class ScoreJournal {
  public:
    explicit ScoreJournal(std::string path);
    ~ScoreJournal();
    ScoreJournal(const ScoreJournal&) = delete;
    ScoreJournal& operator=(const ScoreJournal&) = delete;

    const std::string& path() const { return path_; }
    std::string readAll();
    // Written and synced when it returns; on a failure the file is cut back to where it was, so
    // that a half-written line never runs into the next one, and the cause is thrown.
    void append(std::string_view lines);
    // Everything in it is in the database, synced: starts empty again.
    void clear();
    // Keeps the file under another name (path + ".bad-" + stamp) and starts an empty one.
    std::string setAside(TimeMs stamp);
    std::uint64_t size() const { return size_; }

  private:
    void open();
    std::string path_;
    int fd_ = -1;
    std::atomic<std::uint64_t> size_{0}; // read without the owner's lock, to decide when to empty it
};

} // namespace tfs
