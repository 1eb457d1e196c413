// A write that has to wait for the database holds up nobody else: not the reads on the same
// I/O thread, not the connection itself once its turn comes.
#include "server_fixture.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <vector>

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

// On SQLite a score waits for its journal only, so a rename is the write that waits there.
TEST_F(WriteWaitTest, ReadsAreAnsweredWhileAWriteWaitsForTheWriter) {
    Player p = regist("Reader");
    WriteLock lock(dbPath_);
    auto write = std::async(std::launch::async, [&] {
        if (!onPostgres()) return call("/changename/", {{"secret_id", p.secret}, {"name", "Renamed"}});
        return call("/ranking/kovarin/regist/", {{"secret_id", p.secret},
                                                 {"level", "1"},
                                                 {"score", "4321"},
                                                 {"response", "60000"},
                                                 {"os", "Linux"}});
    });
    // Give the write time to reach the server and queue for the writer.
    ASSERT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    for (const char* path : {"/ranking/kovarin/list/world/daily/", "/ranking/kovarin/list/self/"}) {
        Answer list = call(path, {{"secret_id", p.secret}, {"level", "1"}});
        EXPECT_EQ(list.result(), "true") << path;
    }
    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "Reader");
    // All of that was answered while the write still waited.
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    lock.release();
    EXPECT_EQ(write.get().result(), "true");
    if (!onPostgres()) {
        EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "Renamed");
        return;
    }
    Answer own = call("/ranking/kovarin/list/self/", {{"secret_id", p.secret}, {"level", "1"}});
    EXPECT_EQ(own.data().child("record").child_value("score"), std::string("4321"));
}

// The journal takes scores while the database is locked: they are answered, and their player and
// the lists see them before the database has them; a kill then loses none of them.
TEST_F(WriteWaitTest, ScoresAnsweredWhileTheDatabaseIsLockedAreListedAndSurviveAKill) {
    if (onPostgres()) GTEST_SKIP() << "PostgreSQL commits each score before its answer";
    Player p = regist("Locked");
    Player q = regist("Other");
    WriteLock lock(dbPath_);
    auto send = [&](const Player& who, const char* score) {
        Answer sent = call("/ranking/kovarin/regist/", {{"secret_id", who.secret},
                                                        {"level", "1"},
                                                        {"score", score},
                                                        {"response", "60000"},
                                                        {"os", "Linux"}});
        EXPECT_EQ(sent.result(), "true") << sent.body;
    };
    send(p, "4321");
    send(p, "1234");
    send(q, "5555");
    auto check = [&](const char* when) {
        Answer own = call("/ranking/kovarin/list/self/", {{"secret_id", p.secret}, {"level", "1"}});
        std::vector<std::string> scores;
        for (auto r : own.data().children("record"))
            scores.push_back(r.child_value("score"));
        EXPECT_EQ(scores, (std::vector<std::string>{"4321", "1234"})) << when << own.body;
        Answer world = call("/ranking/kovarin/list/world/daily/", {{"secret_id", p.secret}, {"level", "1"}});
        std::size_t first = world.body.find("5555"), second = world.body.find("4321");
        EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second)
            << when << world.body;
    };
    check("before the kill: ");
    ASSERT_EQ(stopServer(SIGKILL), 128 + SIGKILL);
    lock.release();
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
    check("after the restart: ");
    // Taken in once: a second restart adds nothing twice.
    server_->stop(SIGTERM);
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
    check("after another restart: ");
}

} // namespace
} // namespace tfs::test
