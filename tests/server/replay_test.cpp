// A verifying server keeps the replay of each record a list can show and hands it to whoever may
// see the row: world rows to anyone, friends' rows to the friends, own records to their owner. The
// record's public page draws the game. A server that verifies nothing keeps nothing.
#include "server_fixture.hpp"
#include "store/replay_rules.hpp"
#include "support/game_bot.h"

#include <csignal>
#include <map>
#include <thread>

#include <unistd.h>

namespace tfs::test {

namespace {

// Follows replays from submission to display on a server started with --verify-scores. The play
// helper fetches a seed, has a bot play on it, runs the replay to learn its score and posts both;
// the lists then give replay IDs, ask() fetches a replay by such an ID, and get() opens the public
// page under its watch path. Accepted records are applied to the database a little later, so tests
// that look into the tables call waitApplied or poll first. Two derived fixtures change the
// server's options, one for low request rates and one for no verification.
const std::string kRegist = "/ranking/kovarin/regist/";
const std::string kReplay = "/ranking/kovarin/replay/";
const std::string kNotFound = "Replay not found";

class ReplayTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--verify-scores"};
        return o;
    }
    // Keeps what was posted beside the server's answer, so a test can later compare the stored
    // replay and score with the original.
    struct Sent {
        std::string replay;
        int score = 0;
        Answer answer;
    };
    std::uint64_t nextSeed(const Player& p) {
        Answer a = call("/ranking/kovarin/seeds/", {{"secret_id", p.secret}});
        EXPECT_EQ(a.result(), "true") << a.body;
        // The check above does not end the test, so an unreadable seed becomes 0 here instead of
        // an access to an empty optional.
        return tf::readSeedText(a.value("seed")).value_or(0);
    }
    // A played game on the player's next seed; `moves` false: one without a move, which is quick.
    Sent play(const Player& p, int level = tf::levelNormal, bool moves = true) {
        const std::uint64_t seed = nextSeed(p);
        // A replay with no inputs is still a game that runs to its end and has an outcome, so it
        // can be posted like a played one.
        tf::Replay r{level, seed, {}};
        if (moves) r = tf::testing::GameBot(seed).play(level, seed).replay;
        // Running the replay here yields the score and playing time that belong to it, so the
        // posted numbers agree with the replay the server is asked to verify.
        std::optional<tf::ReplayOutcome> o = tf::runReplay(r);
        EXPECT_TRUE(o);
        // EXPECT_TRUE lets the helper go on after a failure, so each use of the outcome has to
        // cope with an empty one.
        Sent s{tf::encodeReplay(r), o ? o->score : 0, {}};
        s.answer = call(kRegist, {{"secret_id", p.secret},
                                  {"level", std::to_string(level)},
                                  {"score", std::to_string(s.score)},
                                  {"response", std::to_string(o ? o->playMs() : 0)},
                                  {"os", "Linux 6.1"},
                                  {"replay", s.replay}});
        EXPECT_EQ(s.answer.result(), "true") << s.answer.body;
        return s;
    }
    // Gives one entry per row in the list's order. A row without a replay gives an empty string,
    // so the size is still the number of rows.
    std::vector<std::string> replayIds(const std::string& list, const Player& asker, int level) {
        Answer a = call(list, {{"secret_id", asker.secret}, {"level", std::to_string(level)}});
        EXPECT_EQ(a.result(), "true") << a.body;
        std::vector<std::string> ids;
        for (auto row : a.data().children())
            ids.push_back(row.child_value("replay_id"));
        return ids;
    }
    // The replay ID on the row of `owner` in the list.
    std::string rowId(const std::string& list, const Player& asker, int level, const Player& owner) {
        Answer a = call(list, {{"secret_id", asker.secret}, {"level", std::to_string(level)}});
        for (auto row : a.data().children())
            if (row.child_value("user_id") == owner.id) return row.child_value("replay_id");
        // Reports the missing row and returns an empty ID, as ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no row of " << owner.name << ": " << a.body;
        return "";
    }
    Answer ask(const Player& asker, const std::string& id) {
        return call(kReplay, {{"secret_id", asker.secret}, {"replay_id", id}});
    }
    // Takes both steps, a's request and b's acceptance. A failed ASSERT leaves only this helper,
    // and the calling test goes on with a failure recorded.
    void befriend(const Player& a, const Player& b) {
        ASSERT_EQ(call("/friend/add/", {{"secret_id", a.secret}, {"user_id", b.id}}).result(), "true");
        ASSERT_EQ(call("/friend/change/", {{"secret_id", b.secret}, {"user_id", a.id}}).result(), "true");
    }
    // Status line and body of a GET.
    std::pair<std::string, std::string> get(const std::string& path) {
        // Asking the server to close the connection gives the raw answer a definite end. The body
        // starts four bytes after the first blank line is found, and without a blank line it is
        // empty.
        std::string raw = rawExchange("GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
        std::size_t body = raw.find("\r\n\r\n");
        return {raw.substr(0, raw.find("\r\n")), body == std::string::npos ? "" : raw.substr(body + 4)};
    }
    // Waits for the journal to have put the player's records into the database.
    void waitApplied(const Player& p, std::size_t records) {
        // Tries for about three seconds, 300 times 10 ms. The count must match exactly, so callers
        // pass the number of all records the player has sent so far, not just the newest ones.
        for (int i = 0; i < 300; ++i) {
            if (queryRows("SELECT count(*) FROM scores WHERE user_id = " + p.id)[0][0] ==
                std::to_string(records))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "records never applied";
    }
};

TEST_F(ReplayTest, ARankedGameIsKeptAsSentAndItsRowsCarryItsId) {
    Player p = regist("player");
    Sent s = play(p);
    const std::string watch = s.answer.value("watch");
    ASSERT_EQ(watch.rfind("watch/", 0), 0u) << s.answer.body;
    // at(0) throws on an empty list, which fails the test, where plain indexing would be
    // undefined.
    const std::string id = replayIds("/ranking/kovarin/list/self/", p, tf::levelNormal).at(0);
    EXPECT_TRUE(isReplayToken(id)) << id;
    // Every list that shows the record, asked twice: a list answered from memory carries it too.
    for (const char* list : {"/ranking/kovarin/list/world/daily/", "/ranking/kovarin/list/world/weekly/",
                             "/ranking/kovarin/list/world/past/", "/ranking/kovarin/list/friend/daily/",
                             "/ranking/kovarin/list/friend/weekly/", "/ranking/kovarin/list/friend/past/",
                             "/ranking/kovarin/list/self/"})
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(replayIds(list, p, tf::levelNormal), std::vector<std::string>{id}) << list;

    Answer a = ask(p, id);
    ASSERT_EQ(a.result(), "true") << a.body;
    EXPECT_EQ(a.value("replay"), s.replay);
    EXPECT_EQ(a.value("name"), "player");
    EXPECT_EQ(a.value("level"), std::to_string(tf::levelNormal));
    EXPECT_EQ(a.value("score"), std::to_string(s.score));
    EXPECT_EQ(a.value("created"), "2024-03-06 12:00");
    EXPECT_EQ(a.value("watch"), watch);
    // Dropping the six characters of "watch/" leaves the token of the public page. It differs from
    // the row's ID, so somebody who is given the page's link does not thereby hold the ID used in
    // the lists.
    EXPECT_NE(watch.substr(6), id) << "the page's token is another than the row's";
}

// A verified record goes in a transaction of its own with its replay; it is announced to the other
// processes all the same, whose kept friends' lists would otherwise show the old best for minutes.
TEST_F(ReplayTest, AVerifiedRecordReachesAnotherProcesssKeptFriendsList) {
    if (!onPostgres()) GTEST_SKIP() << "a file database announces nothing: its lists are read each time";
    // A second server process on the same database, with a log file of its own.
    ServerProcess other(dbPath_, dir_ + "/other.log", options());
    Player p = regist("player");
    const std::string kFriendsPast = "/ranking/kovarin/list/friend/past/";
    const Fields ask{{"secret_id", p.secret}, {"level", std::to_string(tf::levelNormal)}};
    // This request has to come before the game. It makes the other process keep the empty list;
    // without it the later request could be a first read from the database and would prove nothing
    // about the announcement.
    Answer before = callAt(other, kFriendsPast, ask); // kept there now, without a row
    ASSERT_EQ(before.result(), "true") << before.body;
    ASSERT_EQ(before.data().first_child().empty(), true) << before.body;
    Sent s = play(p);
    auto start = std::chrono::steady_clock::now();
    std::string seen;
    // Asks every 5 ms for up to half a second, far less than the minutes a kept list would last
    // without being told.
    while ((seen = callAt(other, kFriendsPast, ask).data().first_child().child_value("score")) !=
               std::to_string(s.score) &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen, std::to_string(s.score));
}

TEST_F(ReplayTest, AReplayGoesOnlyToWhoeverMaySeeItsRow) {
    Player owner = regist("owner");
    Player mate = regist("mate");
    Player stranger = regist("stranger");
    befriend(owner, mate);
    Sent best = play(owner);
    Sent second = play(owner, tf::levelNormal, false); // worse: on the own-records list only
    ASSERT_LT(second.score, best.score);
    EXPECT_TRUE(second.answer.value("watch").rfind("watch/", 0) == 0) << "its owner's list shows it";
    // The own list is ordered best first, so own[0] is the record that is also on the world list
    // and own[1] the worse one.
    std::vector<std::string> own = replayIds("/ranking/kovarin/list/self/", owner, tf::levelNormal);
    ASSERT_EQ(own.size(), 2u);
    const std::string worldId = own[0], ownId = own[1];

    // The mate's best, pushed off every world list by a hundred better players.
    Sent mates = play(mate, tf::levelHard);
    // The SQL below copies the mate's rows in the best table, so they must have arrived there.
    waitApplied(mate, 1);
    // Puts a hundred made-up users straight into the database, with IDs from 900000000 to
    // 900000099. The hash text is sixty times "a" and k in two digits, such as 07 or 42, which
    // makes each one different.
    std::string users = "INSERT INTO users(user_id, secret_hash, name, created_ms) VALUES ";
    // The cross join repeats each of the mate's best rows a hundred times, with its period, start
    // and level but with scores from 999000 to 999099. This fills the world list of each period
    // the mate is in, without having to know how the periods are stored.
    std::string rows = "INSERT INTO best(period, start_ms, level, user_id, score, response_ms, created_ms, "
                       "score_id) SELECT period, start_ms, level, 900000000 + n.k, 999000 + n.k, 1000, 0, 0 "
                       "FROM best CROSS JOIN (";
    for (int k = 0; k < 100; ++k) {
        users += std::string(k ? "," : "") + "(" + std::to_string(900000000 + k) + ", '\\x" +
                 std::string(60, 'a') + (k < 10 ? "0" : "") + std::to_string(k) + "', 'top', 0)";
        // Builds a small table of the numbers 0 to 99 from plain SELECTs, which works in both
        // kinds of database.
        rows += std::string(k ? " UNION ALL " : "") + "SELECT " + std::to_string(k) + " AS k";
    }
    execSql(users);
    // Only the mate's rows are copied, and these are on the Hard level. The owner's games are on
    // Normal, so worldId stays on its world list.
    execSql(rows + ") n WHERE user_id = " + mate.id);
    // Friends' lists do not contain the made-up users, so the mate's row is still there for the
    // owner to see.
    const std::string mateId = rowId("/ranking/kovarin/list/friend/past/", owner, tf::levelHard, mate);
    ASSERT_FALSE(mateId.empty());
    ASSERT_TRUE(replayIds("/ranking/kovarin/list/world/daily/", stranger, tf::levelHard).size() == 100);

    // given says whether the replay is handed over, and shareable whether the watch path comes
    // with it. The two differ in one case: a friend may watch the mate's game but gets no link to
    // pass on, while the mate does.
    struct Case {
        const char* what;
        const Player* asker;
        std::string id;
        bool given;
        bool shareable;
    };
    const Case cases[] = {
        {"a world row, to a stranger", &stranger, worldId, true, true},
        {"a world row, to its owner", &owner, worldId, true, true},
        {"a friends' row, to a friend", &owner, mateId, true, false},
        {"a friends' row, to its owner", &mate, mateId, true, true},
        {"a friends' row, to a stranger", &stranger, mateId, false, false},
        {"an own row, to its owner", &owner, ownId, true, true},
        {"an own row, to a friend", &mate, ownId, false, false},
        {"an own row, to a stranger", &stranger, ownId, false, false},
        {"an unknown id", &owner, "0123456789abcdef", false, false},
        {"a malformed id", &owner, "ABC!", false, false},
    };
    for (const Case& c : cases) {
        Answer a = ask(*c.asker, c.id);
        EXPECT_EQ(a.result(), c.given ? "true" : "false") << c.what << ": " << a.body;
        if (!c.given) {
            // A replay that exists but is hidden gets the same words as an unknown or malformed
            // ID, so the answer does not reveal which IDs exist.
            EXPECT_EQ(a.errorMsg(), kNotFound) << c.what;
        }
        EXPECT_EQ(a.value("watch").empty(), !c.shareable) << c.what << ": " << a.body;
    }
    EXPECT_EQ(ask(owner, mateId).value("replay"), mates.replay);
    EXPECT_EQ(ask(owner, ownId).value("replay"), second.replay);
    // worldId is given even to a stranger, so only the unknown account can be the reason for this
    // refusal.
    Answer unknown = call(kReplay, {{"secret_id", std::string(32, 'a')}, {"replay_id", worldId}});
    EXPECT_EQ(unknown.errorMsg(), kNotFound) << "an unknown account sees nothing";
}

TEST_F(ReplayTest, AReplayGoesWithTheLastPlaceOnTheOwnList) {
    Player p = regist("player");
    for (int i = 0; i < 21; ++i) {
        // The clock moves before games 3, 7, 11, 15 and 19, so the first group has three games and
        // later ones at most four. The 61 seconds take each group clear of the one before.
        if (i % 4 == 3) advance(61); // four scores a minute
        play(p, tf::levelEasy, false);
    }
    waitApplied(p, 21);
    std::vector<std::string> own = replayIds("/ranking/kovarin/list/self/", p, tf::levelEasy);
    ASSERT_EQ(own.size(), 20u);
    for (const std::string& id : own)
        EXPECT_EQ(ask(p, id).result(), "true") << id;
    // waitApplied has just counted 21 rows in scores, so the record itself stays and only its
    // replay is removed.
    EXPECT_EQ(queryRows("SELECT count(*) FROM replays")[0][0], "20") << "the 21st record's replay went";
}

// A day's best that is no longer among its player's best goes when its day's rows are purged.
TEST_F(ReplayTest, AReplayGoesWithItsDaysRows) {
    Player p = regist("player");
    // A game without moves scores low, so that the twenty played ones below can all beat it.
    Sent first = play(p, tf::levelHard, false);
    const std::string firstId = replayIds("/ranking/kovarin/list/self/", p, tf::levelHard).at(0);
    // Counts the one replay this test is about, so 1 means still kept and 0 means gone. The query
    // is used again after each stage.
    const std::string kept = "SELECT count(*) FROM replays WHERE replay_id = '" + firstId + "'";
    // The later games fall on the next day and cannot take the first record's place as the best of
    // its own day.
    advance(86400);
    // Twenty better games fill the own list and push the first record off it. From here on only
    // its day's rows hold its replay.
    for (int i = 0; i < 20; ++i) {
        if (i % 4 == 3) advance(61);
        ASSERT_GT(play(p, tf::levelHard).score, first.score);
    }
    waitApplied(p, 21);
    EXPECT_EQ(queryRows(kept)[0][0], "1") << "still its day's best";
    // Two days on, the first record of the day clears the rows of that day out.
    advance(2 * 86400);
    play(p, tf::levelHard);
    // The clearing out happens in the server at a moment the test cannot see, so it polls for up
    // to about three seconds. The check after the loop decides.
    for (int i = 0; i < 300 && queryRows(kept)[0][0] != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(queryRows(kept)[0][0], "0");
    EXPECT_EQ(ask(p, firstId).errorMsg(), kNotFound);
}

TEST_F(ReplayTest, KeptReplaysSurviveARestartAndAKill) {
    Player p = regist("player");
    Sent first = play(p);
    restart();
    Sent second = play(p, tf::levelHard);
    // Acknowledged means in the journal at least: a kill now loses nothing.
    ASSERT_EQ(stopServer(SIGKILL), 128 + SIGKILL);
    // The new process opens the same database path, so whatever the killed one had accepted but
    // not yet applied must be recovered at this start.
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
    // The first record went through a restart and a kill, the second through the kill only. They
    // are on different levels, so each list holds just one row.
    for (auto [level, sent] : {std::pair{tf::levelNormal, &first}, std::pair{tf::levelHard, &second}}) {
        std::vector<std::string> ids = replayIds("/ranking/kovarin/list/self/", p, level);
        ASSERT_EQ(ids.size(), 1u) << level;
        EXPECT_EQ(ask(p, ids[0]).value("replay"), sent->replay) << level;
        EXPECT_EQ(get("/" + sent->answer.value("watch")).first, "HTTP/1.1 200 OK") << level;
    }
}

TEST_F(ReplayTest, AnOlderDatabaseGainsTheReplays) {
    Player p = regist("player");
    // The server must be down before its table is dropped. Exit status 0 confirms an orderly stop.
    ASSERT_EQ(stopServer(SIGTERM), 0);
    // Makes the database look older by removing the table and setting the schema version back. The
    // two kinds of database count their versions separately, hence 2 for one and 5 for the other.
    execSql(onPostgres() ? "DROP TABLE replays; UPDATE tenfall_schema SET version = 2"
                         : "DROP TABLE replays; PRAGMA user_version = 5");
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, options());
    // Posting a game and reading it back shows that the start above created the table again and
    // that it works.
    Sent s = play(p);
    std::vector<std::string> ids = replayIds("/ranking/kovarin/list/self/", p, tf::levelNormal);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ask(p, ids[0]).value("replay"), s.replay);
}

TEST_F(ReplayTest, ThePageDrawsTheGameEscapesTheNameAndRefusesABadToken) {
    // The name holds all five characters that have a meaning in HTML: both angle brackets, the
    // ampersand and both quotes.
    Player p = regist("<b>&\"'x");
    Sent s = play(p);
    auto [status, html] = get("/" + s.answer.value("watch"));
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;&#39;x"), std::string::npos) << html;
    // Finding the escaped form is not enough, as the name could appear a second time unescaped.
    // This run of raw characters must be nowhere on the page.
    EXPECT_EQ(html.find("&\"'x"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find(std::to_string(s.score) + " points"), std::string::npos);
    EXPECT_NE(html.find("<table>"), std::string::npos) << "the field is drawn";
    EXPECT_NE(html.find("drop"), std::string::npos) << "the moves are listed";
    // An empty token, a well-formed one nobody has, a malformed one, one with a further path part
    // and a percent-encoded tag all get the same 404.
    for (const char* bad :
         {"/watch/", "/watch/0123456789abcdef", "/watch/ABC", "/watch/a/b", "/watch/%3Cscript%3E"})
        EXPECT_EQ(get(bad).first, "HTTP/1.1 404 Not Found") << bad;
}

// Sets the rates so low that a few requests reach them: two replays a minute for an account, three
// for an address, and two pages. The address allows one more than an account, so a test can tell
// which of the two limits refused.
class ReplayRateTest : public ReplayTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--verify-scores",
                       "--replays-per-minute",
                       "2",
                       "--address-replays-per-minute",
                       "3",
                       "--watch-pages-per-minute",
                       "2"};
        return o;
    }
};

TEST_F(ReplayRateTest, ReplaysAreRateLimitedPerAccountAndPerAddress) {
    Player owner = regist("owner");
    play(owner, tf::levelNormal, false);
    // The ID is taken from the world list, where anyone may see the row, so a refusal in the steps
    // below comes from the rates alone.
    const std::string id = rowId("/ranking/kovarin/list/world/past/", owner, tf::levelNormal, owner);
    std::map<std::string, Player> askers{{"A", regist("A")}, {"B", regist("B")}, {"C", regist("C")}};
    struct Step {
        const char* asker;
        long long advanceFirst;
        bool ok;
    };
    // A's third request is refused by the account's limit and must not use up a place of the
    // address, or B's first would fail. At 59 seconds the address is still full; one second later
    // the early requests have left the window and C gets through.
    const Step steps[] = {
        {"A", 0, true},   {"A", 0, true}, {"A", 0, false}, // A's two are used; the address has had two
        {"B", 0, true},                                    // the address's third
        {"C", 0, false},                                   // the address's are used, though C has had none
        {"C", 59, false}, {"C", 1, true}, {"A", 0, true},  // a minute on
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.asker) + " after " + std::to_string(s.advanceFirst) + " s");
        if (s.advanceFirst) advance(s.advanceFirst);
        Answer a = ask(askers[s.asker], id);
        EXPECT_EQ(a.result(), s.ok ? "true" : "false") << a.body;
        EXPECT_EQ(a.errorMsg(), s.ok ? "" : "Too many requests. Please try again in a minute.") << a.body;
        // A refusal must not carry the replay along with its error message.
        EXPECT_EQ(a.value("replay").empty(), !s.ok);
    }
}

TEST_F(ReplayRateTest, PagesPastTheirRateAreAnswered429AndTheCountIsPerAddress) {
    Player p = regist("player");
    const std::string page = "/" + play(p, tf::levelNormal, false).answer.value("watch");
    struct Step {
        std::string path;
        long long advanceFirst;
        const char* status;
    };
    // The refused requests do not count themselves. If the one at 59 seconds did, only one page
    // would be allowed at 60 seconds, but two are expected.
    const Step steps[] = {
        {page, 0, "HTTP/1.1 200 OK"},
        {"/watch/0123456789abcdef", 0, "HTTP/1.1 404 Not Found"}, // a guess counts as much
        {page, 0, "HTTP/1.1 429 Too Many Requests"},
        {page, 59, "HTTP/1.1 429 Too Many Requests"},
        {page, 1, "HTTP/1.1 200 OK"},
        {page, 0, "HTTP/1.1 200 OK"},
        {page, 0, "HTTP/1.1 429 Too Many Requests"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.path + " after " + std::to_string(s.advanceFirst) + " s");
        if (s.advanceFirst) advance(s.advanceFirst);
        std::string raw = rawExchange("GET " + s.path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(raw.substr(0, raw.find("\r\n")), s.status);
        const bool refused = std::string_view(s.status).find("429") != std::string_view::npos;
        // The header must be there on a refusal and absent from other answers, so a single
        // comparison checks both directions.
        EXPECT_EQ(raw.find("\r\nRetry-After: 60\r\n") != std::string::npos, refused) << raw;
        if (refused) {
            EXPECT_NE(raw.find("try again in a minute"), std::string::npos) << raw;
            EXPECT_LT(raw.size(), 4096u) << "a refusal is a small page";
        }
    }
    // Another address has its own count.
    int other = connectTo(server_->port(), 0x7F000002);
    ASSERT_GE(other, 0);
    const std::string request = "GET " + page + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::write(other, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string raw;
    char buf[4096];
    // Reads until the server closes the connection, which the request asked for. An answer may
    // arrive in several pieces, so one read would not do.
    for (ssize_t n; (n = ::read(other, buf, sizeof buf)) > 0;)
        raw.append(buf, static_cast<std::size_t>(n));
    ::close(other);
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 200 OK");
}

// Starts the server with default options, without --verify-scores, and reuses the helpers of
// ReplayTest.
class PlainServerReplayTest : public ReplayTest {
  protected:
    ServerOptions options() const override { return {}; }
};

TEST_F(PlainServerReplayTest, AServerThatVerifiesNothingKeepsNoReplays) {
    Player p = regist("player");
    const std::string replay = "T1.1.1..0";
    Answer sent = call(kRegist, {{"secret_id", p.secret},
                                 {"level", "1"},
                                 {"score", "10"},
                                 {"response", "5000"},
                                 {"os", "Linux"},
                                 {"replay", replay}});
    ASSERT_EQ(sent.result(), "true") << sent.body;
    // The record is accepted although a replay came with it, but no watch path is given, as there
    // is nothing to show.
    EXPECT_TRUE(sent.value("watch").empty());
    // One empty string means that the row is on the list without a replay ID. An empty vector
    // would mean that the record itself was missing.
    EXPECT_EQ(replayIds("/ranking/kovarin/list/world/past/", p, 1), std::vector<std::string>{""});
    EXPECT_EQ(replayIds("/ranking/kovarin/list/self/", p, 1), std::vector<std::string>{""});
    // The ID is well formed, so the refusal is about the server as a whole. Its message differs
    // from the one for a replay that is not found.
    Answer a = ask(p, "0123456789abcdef");
    EXPECT_EQ(a.result(), "false");
    EXPECT_EQ(a.errorMsg(), "This server keeps no replays");
}

} // namespace

} // namespace tfs::test
