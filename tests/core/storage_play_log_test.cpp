/*
 * Tests the log of plays kept in an SQLite table. PlayLog opens or creates the database and adds
 * rows, while Reader opens the same file on a connection of its own, so a test sees what was
 * really stored and can also change the table behind the log's back. Failures to open fall into
 * two kinds: a path that cannot be opened leaves the log off, and a file with broken content is
 * moved aside and replaced by a new log.
 */
#include "platform/files.h"
#include "storage/play_log.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tf {
namespace {

using storage_test::ScratchDir;
using storage_test::spit;

// A row as the database holds it, with the storage class of every value.
struct Row {
    std::int64_t no;
    std::string date, time;
    std::int64_t play;
    // The typeof results of the four columns joined by commas, so that a number stored as text
    // shows up as a difference.
    std::string types;
    bool operator==(const Row&) const = default;
};

// Lets GoogleTest print a readable row on failure; it is found because it stands in the same
// namespace as Row.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.no << " " << r.date << " " << r.time << " " << r.play << " [" << r.types << "]";
}

// Reads the table back with its own connection.
class Reader {
  public:
    // Without SQLITE_OPEN_CREATE, a missing database is not created here, so a test cannot pass on
    // a file that Reader made itself.
    explicit Reader(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Reader() { sqlite3_close_v2(db_); }
    // The connection has one owner; a copy would close it a second time.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Ordered by number so that lists compare row by row. If the query cannot be prepared, st
    // stays null, the loop is skipped and the list is empty, just as for an empty table;
    // finalizing null does nothing.
    std::vector<Row> rows() {
        std::vector<Row> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            db_,
            "SELECT no, date, time, play, typeof(no)||','||typeof(date)||','||typeof(time)||','||"
            "typeof(play) FROM tableName ORDER BY no",
            -1, &st, nullptr);
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
            out.push_back({sqlite3_column_int64(st, 0), text(st, 1), text(st, 2), sqlite3_column_int64(st, 3),
                           text(st, 4)});
        }
        sqlite3_finalize(st);
        return out;
    }

    // SQLite keeps the text of the statement that made the table, but without IF NOT EXISTS, which
    // is why the expected schema differs from playLogCreateStatement.
    std::string schema() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT sql FROM sqlite_master WHERE name = 'tableName'", -1, &st, nullptr);
        std::string sql = st != nullptr && sqlite3_step(st) == SQLITE_ROW ? text(st, 0) : "";
        sqlite3_finalize(st);
        return sql;
    }

    bool exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

  private:
    // Copies the value, since SQLite's pointer ends with the next step or finalize. A NULL column
    // becomes an empty text, because a string must not be built from a null pointer.
    static std::string text(sqlite3_stmt* st, int col) {
        const auto* p = sqlite3_column_text(st, col);
        return p != nullptr ? reinterpret_cast<const char*>(p) : "";
    }
    sqlite3* db_ = nullptr;
};

TEST(StoragePlayLog, StatementTexts) {
    EXPECT_STREQ(
        playLogCreateStatement,
        "CREATE TABLE IF NOT EXISTS tableName ( no INTEGER PRIMARY KEY, date TEXT, time TEXT, play INTEGER)");
    EXPECT_EQ(playLogInsertText(), "INSERT INTO tableName (no, date, time, play)VALUES (Null,?,?,?)");
}

TEST(StoragePlayLog, FirstStartCreatesTheEmptyTable) {
    ScratchDir dir;
    const std::string path = dir.file(playLogDatabaseName);
    PlayLog log;
    EXPECT_EQ(log.open(path), "");
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(pathExists(path));
    Reader reader(path);
    EXPECT_EQ(reader.schema(),
              "CREATE TABLE tableName ( no INTEGER PRIMARY KEY, date TEXT, time TEXT, play INTEGER)");
    EXPECT_TRUE(reader.rows().empty());
}

TEST(StoragePlayLog, RowsAreNumberedAndKeptAcrossStarts) {
    ScratchDir dir;
    const std::string path = dir.file(playLogDatabaseName);
    {
        PlayLog log;
        ASSERT_EQ(log.open(path), "");
        EXPECT_TRUE(log.savePlayData({2024, 3, 5, 9, 7, 30}, 83456).stored);
        EXPECT_TRUE(log.savePlayData({2024, 3, 5, 9, 9, 2}, 0).stored); // left from the pause menu
    }
    PlayLog again;
    ASSERT_EQ(again.open(path), "");
    // addRecord stores its texts as given, so the three-digit year is not padded, whereas
    // savePlayData pads 3 to 03. The play value is beyond 32 bits and must come back whole.
    EXPECT_TRUE(again.addRecord("987-01-02", "23:00:01", 4000000000LL).stored);
    const std::vector<Row> expected = {
        {1, "2024-03-05", "09:07:30", 83456, "integer,text,text,integer"},
        {2, "2024-03-05", "09:09:02", 0, "integer,text,text,integer"},
        {3, "987-01-02", "23:00:01", 4000000000LL, "integer,text,text,integer"},
    };
    EXPECT_EQ(Reader(path).rows(), expected);
}

TEST(StoragePlayLog, BoundRowEqualsTheLiteralStatementsRow) {
    ScratchDir dir;
    PlayLog log;
    ASSERT_EQ(log.open(dir.file("bound.db")), "");
    ASSERT_TRUE(log.addRecord("2024-03-05", "09:07:30", 83456).stored);

    PlayLog literal;
    ASSERT_EQ(literal.open(dir.file("literal.db")), "");
    Reader literalDb(dir.file("literal.db"));
    // The quoted '83456' is text in the statement, but the column's INTEGER affinity turns it into
    // a number on storing, so the row matches the bound one in type as well.
    ASSERT_TRUE(literalDb.exec("INSERT INTO tableName (no, date, time, play)VALUES "
                               "(Null,'2024-03-05','09:07:30','83456')"));
    EXPECT_EQ(Reader(dir.file("bound.db")).rows(), literalDb.rows());
}

TEST(StoragePlayLog, QuotesInValuesAreData) {
    ScratchDir dir;
    PlayLog log;
    ASSERT_EQ(log.open(dir.file("q.db")), "");
    ASSERT_TRUE(log.addRecord("2024'); DROP TABLE tableName; --", "x'y", 1).stored);
    const auto rows = Reader(dir.file("q.db")).rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].date, "2024'); DROP TABLE tableName; --");
}

TEST(StoragePlayLog, FailedInsertReportsTheDatabasesText) {
    ScratchDir dir;
    const std::string path = dir.file(playLogDatabaseName);
    PlayLog log;
    ASSERT_EQ(log.open(path), "");
    // The table goes away through a second connection while the log stays open, so the failure
    // comes from the insert and not from opening.
    ASSERT_TRUE(Reader(path).exec("DROP TABLE tableName"));
    const PlayLogWrite w = log.savePlayData({2024, 3, 5, 9, 7, 30}, 5);
    EXPECT_FALSE(w.stored);
    EXPECT_EQ(w.errorText, "no such table: tableName");
}

TEST(StoragePlayLog, UnopenableDatabaseTurnsTheLogOffAfterOneReport) {
    ScratchDir dir;
    spit(dir.file("junk.db"), std::string(4096, 'j'));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing folder", dir.file("missing/playData.db")},
        {"a folder in its place", dir.path()},
    };
    for (const auto& [label, path] : cases) {
        SCOPED_TRACE(label);
        PlayLog log;
        const std::string error = log.open(path);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(log.isOpen());
        // Start-up goes on; games then store nothing and say nothing more.
        const PlayLogWrite w = log.savePlayData({2024, 3, 5, 9, 7, 30}, 1000);
        EXPECT_FALSE(w.stored);
        // An insert that fails on an open log carries the database's message; on a log that is
        // off, the text stays empty, so only stored tells that nothing was kept.
        EXPECT_EQ(w.errorText, "");
    }
}

TEST(StoragePlayLog, ABrokenLogIsSetAsideWholeAndANewOneStarted) {
    // A page of junk is no database; a real one whose first page (the schema) is overwritten
    // behind its header is a damaged one.
    ScratchDir dir;
    {
        PlayLog log;
        ASSERT_EQ(log.open(dir.file("real.db")), "");
        ASSERT_TRUE(log.addRecord("2024-03-05", "09:07:30", 1).stored);
    }
    std::string damaged = storage_test::slurp(dir.file("real.db"));
    ASSERT_GT(damaged.size(), 200u);
    // The SQLite file header fills bytes 0 to 99 and is left whole, so the file still passes for a
    // database. Bytes 100 to 199 begin the schema page, so the damage shows only when the schema
    // is read.
    for (std::size_t i = 100; i < 200; ++i)
        damaged[i] = '\xff';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not a database", std::string(4096, 'j')},
        {"damaged schema page", damaged},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        ScratchDir folder;
        const std::string path = folder.file("playData.db");
        spit(path, content);
        PlayLog log;
        std::string keptAs;
        // Opening counts as a success although the old content was unusable; the caller learns of
        // the loss only through keptAs, which receives the path of the copy.
        EXPECT_EQ(log.open(path, &keptAs), "");
        EXPECT_TRUE(log.isOpen());
        ASSERT_NE(keptAs.find("playData.db.broken-"), std::string::npos) << keptAs;
        EXPECT_EQ(storage_test::slurp(keptAs), content) << "set aside byte for byte";
        EXPECT_TRUE(log.savePlayData({2024, 3, 5, 9, 7, 30}, 1000).stored);
    }
}

TEST(StoragePlayLog, ALogThatCannotBeOpenedIsNeverSetAside) {
    // A folder in its place cannot be opened as a file, even by root: it is out of reach, not broken.
    ScratchDir dir;
    const std::string path = dir.file("playData.db");
    ASSERT_TRUE(ensureDirectory(path));
    PlayLog log;
    std::string keptAs;
    // The error is reported and keptAs stays empty, so a caller can tell this from a log that was
    // replaced.
    EXPECT_FALSE(log.open(path, &keptAs).empty());
    EXPECT_EQ(keptAs, "");
    EXPECT_TRUE(pathExists(path));
    EXPECT_EQ(storage_test::listNames(dir.path()), std::vector<std::string>{"playData.db"});
}

} // namespace
} // namespace tf
