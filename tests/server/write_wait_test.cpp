// A write that has to wait for the database holds up nobody else: not the reads on the same
// I/O thread, not the connection itself once its turn comes.
#include "server_fixture.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <future>

namespace tfs::test {
namespace {

class WriteWaitTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--threads", "1"}; // every connection on one I/O thread
        return o;
    }
};

// Holds the database's write lock from outside, as a long transaction of another process would
// (on PostgreSQL: the lock on score records, which lets reads through).
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) {
        if (onPostgres()) {
            pg_ = PQconnectdb(path.c_str());
            for (const char* sql : {"BEGIN", "LOCK TABLE scores IN EXCLUSIVE MODE"}) {
                PGresult* r = PQexec(pg_, sql);
                EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(pg_);
                PQclear(r);
            }
            return;
        }
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { release(); }
    void release() {
        if (pg_) {
            PQclear(PQexec(pg_, "ROLLBACK"));
            PQfinish(pg_);
            pg_ = nullptr;
        }
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

  private:
    sqlite3* db_ = nullptr;
    PGconn* pg_ = nullptr;
};

TEST_F(WriteWaitTest, ReadsAreAnsweredWhileASubmissionWaitsForTheWriter) {
    Player p = regist("Reader");
    WriteLock lock(dbPath_);
    auto submission = std::async(std::launch::async, [&] {
        return call("/ranking/kovarin/regist/", {{"secret_id", p.secret},
                                                 {"level", "1"},
                                                 {"score", "4321"},
                                                 {"response", "60000"},
                                                 {"os", "Linux"}});
    });
    // Give the submission time to reach the server and queue for the writer.
    ASSERT_EQ(submission.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    for (const char* path : {"/ranking/kovarin/list/world/daily/", "/ranking/kovarin/list/self/"}) {
        Answer list = call(path, {{"secret_id", p.secret}, {"level", "1"}});
        EXPECT_EQ(list.result(), "true") << path;
    }
    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "Reader");
    // All of that was answered while the write still waited.
    EXPECT_EQ(submission.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    lock.release();
    EXPECT_EQ(submission.get().result(), "true");
    Answer own = call("/ranking/kovarin/list/self/", {{"secret_id", p.secret}, {"level", "1"}});
    EXPECT_EQ(own.data().child("record").child_value("score"), std::string("4321"));
}

} // namespace
} // namespace tfs::test
