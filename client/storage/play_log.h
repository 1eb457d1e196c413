// The play log: one SQLite table with a row per game, written and never read back by the app.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

struct sqlite3;

namespace tf {

// The one home of the play log's statement texts (AppRoot's SQL_ fields are set from these).
// They are fixed; values go in as bound parameters.
inline constexpr const char* playLogCreateStatement =
    "CREATE TABLE IF NOT EXISTS tableName ( no INTEGER PRIMARY KEY, date TEXT, time TEXT, play INTEGER)";
inline constexpr const char* playLogAddString = "INSERT INTO tableName (no, date, time, play)";
inline constexpr const char* playLogValuesString = "VALUES (Null,?,?,?)";
inline constexpr const char* playLogDatabaseName = "playData.db";

// The full insert text: the column list, then the values.
std::string playLogInsertText();

struct PlayLogWrite {
    bool stored = false;   // the row is in the database
    std::string errorText; // when not empty, the database's own description, to show the player
};

class PlayLog {
  public:
    PlayLog() = default;
    ~PlayLog();
    PlayLog(const PlayLog&) = delete;
    PlayLog& operator=(const PlayLog&) = delete;

    // Opens (creating the file when missing) and runs the create statement. Returns "" on success,
    // else the database's error text. A file that is no database, or a damaged one, is set aside
    // (its new name in keptAs) and a new log started in its place; a file that cannot be opened
    // is left alone. On failure the log stays off for good: nothing is retried, and later
    // inserts store nothing and report nothing, since the failure was reported here once.
    std::string open(const std::string& path, std::string* keptAs = nullptr);

    bool isOpen() const { return db_ != nullptr; }

    // One row after the Null row number: date text, time text, play time in milliseconds.
    PlayLogWrite addRecord(const std::string& date, const std::string& time, std::int64_t play);

    // A row for now.
    PlayLogWrite savePlayData(const LocalDateTime& now, std::int64_t play);

  private:
    void close();
    // The database's error text, or "" once db_ is open with the table made.
    std::string openOnce(const std::string& path, int& code);

    sqlite3* db_ = nullptr;
};

} // namespace tf
