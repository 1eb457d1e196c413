/*
 * Opens a SQLite file, makes sure its table is there and inserts rows into it. The only state is
 * db_: it is set once openOnce has both opened the file and run the create statement, and
 * addRecord does nothing while it is null. open wraps openOnce in a single recovery step that
 * replaces a broken file.
 */
#include "storage/play_log.h"

#include "platform/files.h"
#include "storage/dates.h"

#include <sqlite3.h>

namespace tf {

std::string playLogInsertText() {
    // The parts need no blank between them, as the closing bracket ends the column list. Null for
    // the integer primary key lets SQLite number the row.
    return std::string(playLogAddString) + playLogValuesString;
}

PlayLog::~PlayLog() {
    close();
}

void PlayLog::close() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::string PlayLog::openOnce(const std::string& path, int& code) {
    close();
    sqlite3* db = nullptr;
    code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it must be closed; its message
        // belongs to it and is copied first.
        std::string error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close_v2(db);
        return error.empty() ? std::string(sqlite3_errstr(code)) : error;
    }
    char* message = nullptr;
    // SQLite opens a file without reading it, so one that is no database is found out here.
    code = sqlite3_exec(db, playLogCreateStatement, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string error = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close_v2(db);
        return error;
    }
    db_ = db;
    return {};
}

std::string PlayLog::open(const std::string& path, std::string* keptAs) {
    int code = SQLITE_OK;
    std::string error = openOnce(path, code);
    // An extended code keeps its primary code in the low byte: 779 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    if (error.empty() || (primary != SQLITE_NOTADB && primary != SQLITE_CORRUPT)) return error;
    // Read and found broken, not merely out of reach: keep it for whoever wants it, start anew.
    // Its journal goes with it, so that the new log is not "recovered" from the old one's.
    const std::optional<std::string> kept = moveAside(path);
    if (!kept) return error;
    for (const char* side : {"-journal", "-wal", "-shm"})
        if (pathExists(path + side)) moveAside(path + side);
    if (keptAs) *keptAs = *kept;
    return openOnce(path, code);
}

PlayLogWrite PlayLog::addRecord(const std::string& date, const std::string& time, std::int64_t play) {
    PlayLogWrite result;
    if (db_ == nullptr) return result;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = playLogInsertText();
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, date.c_str(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, time.c_str(), static_cast<int>(time.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, play);
        rc = sqlite3_step(stmt);
    }
    if (rc == SQLITE_DONE) {
        result.stored = true;
    } else {
        // Read before anything else uses the connection, since later calls can replace the
        // message.
        result.errorText = sqlite3_errmsg(db_);
        if (result.errorText.empty()) result.errorText = sqlite3_errstr(rc);
    }
    // Does nothing for the null stmt that a failed prepare leaves.
    sqlite3_finalize(stmt);
    return result;
}

PlayLogWrite PlayLog::savePlayData(const LocalDateTime& now, std::int64_t play) {
    return addRecord(dateText(now), timeText(now), play);
}

} // namespace tf
