// Several server processes on one database, as behind a load balancer, and the database's schema.
#include "server_fixture.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

namespace tfs::test {

namespace {

const std::string kWrongPass = "The ID or the pass is wrong or has expired.";
const std::string kTooManyTries = "Too many wrong tries. Please try again later.";
const std::string kUnknownAccount = "Unknown account. Please register again.";
const std::string kWorldDaily = "/ranking/kovarin/list/world/daily/";

class SharedStoreTest : public ServerTest {
  protected:
    // A second process on the same database and key, with the same options.
    std::unique_ptr<ServerProcess> startOther() {
        return std::make_unique<ServerProcess>(dbPath_, dir_ + "/other.log", options());
    }

    static std::vector<std::string> names(const Answer& list) {
        std::vector<std::string> out;
        for (auto row : list.data().children())
            out.emplace_back(row.child_value("name"));
        return out;
    }
};

TEST_F(SharedStoreTest, AScoreTakenByOneProcessIsRankedByTheOtherWithinTheCacheAge) {
    auto other = startOther();
    Player p = regist("through one");
    EXPECT_EQ(callAt(*other, "/getname/", {{"secret_id", p.secret}}).value("name"), "through one");
    const Fields ask{{"secret_id", p.secret}, {"level", "1"}};
    EXPECT_TRUE(names(callAt(*other, kWorldDaily, ask)).empty()); // the other one keeps this list now

    Answer taken =
        call("/ranking/kovarin/regist/",
             {{"secret_id", p.secret}, {"level", "1"}, {"score", "4321"}, {"response", "1000"}, {"os", "x"}});
    ASSERT_EQ(taken.result(), "true") << taken.body;
    const std::vector<std::string> expected{"through one"};
    EXPECT_EQ(names(call(kWorldDaily, ask)), expected) << "the process that took it shows it at once";
    // The other process reads the record once the first one's journal applied it (a trickle is
    // applied at once), and a kept world list ages out after two seconds; a busy machine may need
    // a few more.
    auto start = std::chrono::steady_clock::now();
    std::string ownScore;
    std::vector<std::string> seen;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
        if (ownScore.empty())
            ownScore =
                callAt(*other, "/ranking/kovarin/list/self/", ask).data().first_child().child_value("score");
        seen = names(callAt(*other, kWorldDaily, ask));
        if (!seen.empty() && !ownScore.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ownScore, "4321");
    EXPECT_EQ(seen, expected);
}

TEST_F(SharedStoreTest, ATakeOverThroughOneProcessIsRefusedByTheOthersListsAtOnce) {
    if (!onPostgres()) GTEST_SKIP() << "a file database announces no changes: its processes wait 2 s";
    auto other = startOther();
    Player p = regist("taken over");
    const Fields old{{"secret_id", p.secret}, {"level", "1"}};
    // The other process keeps the account, and the world list, for its lists now.
    ASSERT_EQ(callAt(*other, "/friend/list/", old).result(), "true");
    ASSERT_EQ(callAt(*other, kWorldDaily, old).result(), "true");
    ASSERT_EQ(callAt(*other, kWorldDaily, old).result(), "true");
    Answer ranked =
        callAt(*other, "/ranking/kovarin/regist/",
               {{"secret_id", p.secret}, {"level", "1"}, {"score", "50"}, {"response", "1000"}, {"os", "x"}});
    ASSERT_EQ(ranked.result(), "true") << ranked.body;

    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    Answer taken = call("/secret/", {{"id", p.id}, {"pass", pass}});
    ASSERT_EQ(taken.result(), "true") << taken.body;

    // The announcement travels on its own link: allow it a moment, far below the 2 s that an
    // unannounced change would stay trusted.
    auto refusedThere = [&](const std::string& path) {
        auto start = std::chrono::steady_clock::now();
        while (callAt(*other, path, old).result() == "true") {
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return callAt(*other, path, old).errorMsg() == kUnknownAccount;
    };
    EXPECT_TRUE(refusedThere("/friend/list/"));
    EXPECT_TRUE(refusedThere(kWorldDaily));
    // Scores take the account from the same cache: the old secret ranks nothing there either.
    Answer score = callAt(
        *other, "/ranking/kovarin/regist/",
        {{"secret_id", p.secret}, {"level", "1"}, {"score", "100"}, {"response", "1000"}, {"os", "x"}});
    EXPECT_EQ(score.errorMsg(), kUnknownAccount) << score.body;
    const Fields now{{"secret_id", taken.value("secret_id")}, {"level", "1"}};
    EXPECT_EQ(callAt(*other, "/friend/list/", now).result(), "true");
}

// Each process keeps friends' lists in memory; what another process changes reaches them as it
// commits (on PostgreSQL announced, allowed a moment to travel; a file two servers share is read
// each time).
TEST_F(SharedStoreTest, FriendsListsFollowScoresFriendsAndNamesChangedThroughAnotherProcess) {
    auto other = startOther();
    Player a = regist("asker"), b = regist("friend");
    ASSERT_EQ(call("/friend/add/", {{"secret_id", a.secret}, {"user_id", b.id}}).result(), "true");
    ASSERT_EQ(call("/friend/change/", {{"secret_id", b.secret}, {"user_id", a.id}}).result(), "true");
    const Fields ask{{"secret_id", a.secret}, {"level", "1"}};
    const std::string kFriendsPast = "/ranking/kovarin/list/friend/past/";
    auto seenThere = [&](const std::vector<std::string>& expected) {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> seen;
        while ((seen = names(callAt(*other, kFriendsPast, ask))) != expected &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return seen;
    };
    auto send = [&](const Player& p, const std::string& score) {
        return call("/ranking/kovarin/regist/", {{"secret_id", p.secret},
                                                 {"level", "1"},
                                                 {"score", score},
                                                 {"response", "1000"},
                                                 {"os", "x"}})
            .result();
    };
    ASSERT_EQ(send(a, "100"), "true");
    EXPECT_EQ(seenThere({"asker"}), std::vector<std::string>{"asker"}); // kept there now
    ASSERT_EQ(send(b, "200"), "true");
    EXPECT_EQ(seenThere({"friend", "asker"}), (std::vector<std::string>{"friend", "asker"}));
    ASSERT_EQ(call("/changename/", {{"secret_id", b.secret}, {"name", "renamed"}}).result(), "true");
    EXPECT_EQ(seenThere({"renamed", "asker"}), (std::vector<std::string>{"renamed", "asker"}));
    ASSERT_EQ(call("/friend/delete/", {{"secret_id", a.secret}, {"user_id", b.id}}).result(), "true");
    EXPECT_EQ(seenThere({"asker"}), std::vector<std::string>{"asker"});
}

// With its listening connection gone, a process hears nothing: what it kept from then on may hold
// for 2 s at most, and it forgets everything once it listens again.
TEST_F(SharedStoreTest, ATakeOverUnheardWhileTheListenerIsDownIsRefusedWithinTwoSeconds) {
    if (!onPostgres()) GTEST_SKIP() << "a file database announces no changes";
    auto other = startOther();
    Player p = regist("taken unheard");
    const Fields old{{"secret_id", p.secret}, {"level", "1"}};
    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");

    execSql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE datname = current_database() AND query LIKE 'LISTEN %'");
    ASSERT_EQ(callAt(*other, "/friend/list/", old).result(), "true");
    ASSERT_EQ(call("/secret/", {{"id", p.id}, {"pass", pass}}).result(), "true");
    auto start = std::chrono::steady_clock::now();
    while (callAt(*other, "/friend/list/", old).result() == "true" &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(4))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callAt(*other, "/friend/list/", old).errorMsg(), kUnknownAccount);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(SharedStoreTest, WrongPassTriesCountOncePerTryWhicheverProcessTakesThem) {
    auto other = startOther();
    Player p = regist("guessed");
    std::string pass = call("/onetimepass/", {{"id", p.secret}}).value("pass");
    std::string wrong = pass == "00000000" ? "11111111" : "00000000";
    auto tryOn = [&](ServerProcess& server, const std::string& guess) {
        return callAt(server, "/secret/", {{"id", p.id}, {"pass", guess}});
    };

    // Five wrong tries in all, three through one process and two through the other.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tryOn(i % 2 == 0 ? *server_ : *other, wrong).errorMsg(), kWrongPass) << i;
    EXPECT_EQ(tryOn(*other, pass).errorMsg(), kTooManyTries);
    EXPECT_EQ(tryOn(*server_, pass).errorMsg(), kTooManyTries);

    advance(60);
    ASSERT_EQ(callAt(*other, "/_test/clock", {{"advance", "60"}}).result(), "true");
    Answer a = tryOn(*other, pass);
    EXPECT_EQ(a.result(), "true") << "the wait is over on both: " << a.body;
    EXPECT_EQ(tryOn(*server_, pass).errorMsg(), kWrongPass) << "the pass went with the take-over";
}

class SharedRateTest : public SharedStoreTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--registrations-per-minute", "3", "--lookups-per-minute", "2"};
        return o;
    }
};

TEST_F(SharedRateTest, RatesCountTheRequestsThroughEveryProcess) {
    auto other = startOther();
    Player me = regist("asker");
    Player target = regist("target");
    EXPECT_EQ(callAt(*other, "/regist/", {{"name", "third"}}).result(), "true");
    EXPECT_EQ(callAt(*other, "/regist/", {{"name", "fourth"}}).result(), "false");
    EXPECT_EQ(call("/regist/", {{"name", "fourth"}}).result(), "false");

    const Fields lookUp{{"secret_id", me.secret}, {"user_id", target.id}};
    EXPECT_EQ(call("/friend/getname/", lookUp).value("name"), "target");
    EXPECT_EQ(callAt(*other, "/friend/getname/", lookUp).value("name"), "target");
    EXPECT_EQ(call("/friend/getname/", lookUp).result(), "false");
    EXPECT_EQ(callAt(*other, "/friend/getname/", lookUp).result(), "false");

    advance(60);
    ASSERT_EQ(callAt(*other, "/_test/clock", {{"advance", "60"}}).result(), "true");
    EXPECT_EQ(callAt(*other, "/regist/", {{"name", "next minute"}}).result(), "true");
    EXPECT_EQ(callAt(*other, "/friend/getname/", lookUp).value("name"), "target");
}

using DroppedConnectionTest = ServerTest;

// A database restart or an administrator ends the server's connections; the next requests, reads
// and writes alike, are served on fresh ones.
TEST_F(DroppedConnectionTest, RequestsAfterTheDatabaseDroppedEveryConnectionAreServed) {
    if (!onPostgres()) GTEST_SKIP() << "a file database has no connections to lose";
    Player p = regist("steady");
    for (int i = 0; i < 8; ++i) // several pooled connections, read and write
        ASSERT_EQ(
            call("/changename/", {{"secret_id", p.secret}, {"name", "steady" + std::to_string(i)}}).result(),
            "true");
    execSql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(
            call("/changename/", {{"secret_id", p.secret}, {"name", "again" + std::to_string(i)}}).result(),
            "true")
            << i;
        EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "again" + std::to_string(i))
            << i;
    }
}

using SchemaTest = ServerTest;

TEST_F(SchemaTest, ADatabaseOfANewerServerIsRefusedWithAClearMessage) {
    ASSERT_EQ(stopServer(SIGTERM), 0);
    execSql(onPostgres() ? "UPDATE tenfall_schema SET version = 99" : "PRAGMA user_version = 99");
    RunResult serve = runServerCommand({"--listen", "127.0.0.1:0", "--db", dbPath_, "--key-file", keyPath_});
    EXPECT_EQ(serve.exitCode, 1);
    EXPECT_NE(serve.err.find("newer server (schema 99"), std::string::npos) << serve.err;
    RunResult news = runServerCommand({"news", "list", "--db", dbPath_});
    EXPECT_EQ(news.exitCode, 1);
    EXPECT_NE(news.err.find("newer server"), std::string::npos) << news.err;
}

TEST_F(SchemaTest, AnOlderSqliteDatabaseIsMigratedAndKeepsItsRows) {
    if (onPostgres()) GTEST_SKIP() << "the PostgreSQL schema has one version so far";
    Player p = regist("kept");
    ASSERT_EQ(stopServer(SIGTERM), 0);
    // Version 2 counted rates in each process's memory and kept no seeds; its pass counts were
    // per account.
    execSql("DROP TABLE replays; DROP TABLE score_journal; DROP TABLE rate_events; DROP TABLE seeds; DROP "
            "TABLE pass_locks; "
            "CREATE TABLE pass_locks("
            "user_id INTEGER PRIMARY KEY, tries INTEGER NOT NULL, last_ms INTEGER NOT NULL, "
            "until_ms INTEGER NOT NULL); PRAGMA user_version = 2;");
    ServerOptions o = options();
    o.extraArgs = {"--registrations-per-minute", "1"};
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, o);
    EXPECT_EQ(call("/getname/", {{"secret_id", p.secret}}).value("name"), "kept");
    EXPECT_EQ(call("/regist/", {{"name", "one"}}).result(), "true");
    EXPECT_EQ(call("/regist/", {{"name", "two"}}).result(), "false");
    Answer seeds = call("/ranking/kovarin/seeds/", {{"secret_id", p.secret}});
    EXPECT_EQ(std::distance(seeds.data().children("seed").begin(), seeds.data().children("seed").end()), 5)
        << seeds.body;
}

TEST_F(SchemaTest, AServerWithoutAKeyFileIsRefusedOnASharedDatabase) {
    if (!onPostgres()) GTEST_SKIP() << "a file database keeps its key beside it";
    RunResult r = runServerCommand({"--listen", "127.0.0.1:0", "--db", dbPath_});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--key-file"), std::string::npos) << r.err;
}

} // namespace

} // namespace tfs::test
