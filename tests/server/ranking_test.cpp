// Score records, the three ranking lists, and the periods they cover.
#include "server_fixture.hpp"

#include <httplib.h>

#include <algorithm>
#include <thread>

namespace tfs::test {

namespace {

// Sends scores to a running server over HTTP and checks the rows that its world, friend and own
// lists give back. The fixture's submit posts a record and its list helper turns the answer into
// Row values in the order received, so comparing two vectors checks order, numbering and contents
// together. Tests move the server's clock with setClock and advance, which puts records on exact
// days, weeks and minutes. Players are registered anew in each test, and their secrets identify
// them in the requests.
const std::string kRegist = "/ranking/kovarin/regist/";

// The defaulted comparison covers all four fields, so a row with the right score but another
// record's response time fails as well. The user ID is left out and checked only for its length in
// list().
struct Row {
    std::string name;
    int score;
    int response;
    int num;
    bool operator==(const Row&) const = default;
};

// Lets GoogleTest print rows readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.name << " " << r.score << " " << r.response << " #" << r.num << "}";
}

class RankingTest : public ServerTest {
  protected:
    // The defaults serve tests that do not care about response time or system, which is why so
    // many expected rows carry 60000.
    Answer submit(const Player& p, int level, int score, int response = 60000,
                  const std::string& os = "Linux 6.1") {
        return call(kRegist, {{"secret_id", p.secret},
                              {"level", std::to_string(level)},
                              {"score", std::to_string(score)},
                              {"response", std::to_string(response)},
                              {"os", os}});
    }

    // A refused request is recorded as a failure but does not stop the test. A missing or
    // non-numeric field makes stoi throw, which fails the test too. An empty list is a successful
    // answer with no rows.
    std::vector<Row> list(const std::string& kind, const std::string& period, const Player& asker,
                          int level) {
        Answer a = call("/ranking/kovarin/list/" + kind + "/" + period + "/",
                        {{"secret_id", asker.secret}, {"level", std::to_string(level)}});
        EXPECT_EQ(a.result(), "true") << a.body;
        std::vector<Row> rows;
        for (auto r : a.data().children()) {
            rows.push_back(Row{r.child_value("name"), std::stoi(r.child_value("score")),
                               std::stoi(r.child_value("response")), std::stoi(r.child_value("num"))});
            EXPECT_EQ(std::string(r.child_value("user_id")).size(), 9u);
        }
        return rows;
    }

    std::vector<std::string> names(const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.name);
        return out;
    }
};

TEST_F(RankingTest, WorldListRanksEachPlayersBestWithSharedNumbers) {
    Player p1 = regist("p1"), p2 = regist("p2"), p3 = regist("p3"), p4 = regist("p4"), p5 = regist("p5");
    // The submissions are a second apart so that equal scores have a clear first: p1 comes before
    // p3 at 700, and p2 before p5 at 500.
    ASSERT_EQ(submit(p1, 2, 700, 1111).result(), "true");
    advance(1);
    submit(p2, 2, 500, 2222);
    advance(1);
    submit(p3, 2, 700, 3333);
    advance(1);
    submit(p4, 2, 300, 4444);
    advance(1);
    submit(p5, 2, 500, 5555);
    advance(1);
    submit(p1, 2, 200, 9999); // worse: p1 keeps the 700
    submit(p4, 2, 300, 8888); // equal: the earlier record stays
    submit(p2, 1, 999999);    // another level

    // Equal scores share a number and the next one counts the rows above it: after two rows
    // numbered 1 comes 3, not 2, and after two rows numbered 3 comes 5.
    const std::vector<Row> expected = {
        {"p1", 700, 1111, 1}, {"p3", 700, 3333, 1}, {"p2", 500, 2222, 3},
        {"p5", 500, 5555, 3}, {"p4", 300, 4444, 5},
    };
    for (const char* period : {"daily", "weekly", "past"})
        EXPECT_EQ(list("world", period, p5, 2), expected) << period;

    // Levels are ranked apart: p2's 999999 is alone on level 1 and did not appear on level 2, and
    // level 0 has no rows.
    auto level1 = list("world", "past", p1, 1);
    ASSERT_EQ(level1.size(), 1u);
    EXPECT_EQ(level1[0], (Row{"p2", 999999, 60000, 1}));
    EXPECT_TRUE(list("world", "past", p1, 0).empty());
}

// Records sent at once share commits: each player's best among them is ranked, in every period,
// whichever batch each one landed in, and no record is lost.
TEST_F(RankingTest, ScoresSentTogetherRankEachPlayersBest) {
    std::vector<Player> players{regist("q0"), regist("q1"), regist("q2")};
    // Gives 120 different scores. sender * 10 + k runs from 0 to 119, and multiplying by 7 modulo
    // 120 only shuffles these numbers, as 7 and 120 share no factor. The last digit is the
    // player's, so two players never tie. Sender 4 with k = 2 gives 42 * 7 = 294, modulo 120 is
    // 54, so 1000 + 540 + 1 = 1541.
    auto scoreOf = [](int sender, int k) { return 1000 + (sender * 10 + k) * 7 % 120 * 10 + sender % 3; };
    std::vector<std::thread> senders;
    for (int t = 0; t < 12; ++t)
        senders.emplace_back([&, t] {
            // Each thread has a client of its own, so the requests really overlap instead of
            // queueing on one connection.
            httplib::Client client("127.0.0.1", server_->port());
            for (int k = 0; k < 10; ++k) {
                const int score = scoreOf(t, k);
                auto res =
                    client.Post(kRegist,
                                formEncode({{"secret_id", players[static_cast<std::size_t>(t % 3)].secret},
                                            {"level", "1"},
                                            {"score", std::to_string(score)},
                                            {"response", std::to_string(score * 10)},
                                            {"os", "Linux"}}),
                                "application/x-www-form-urlencoded");
                EXPECT_TRUE(res && res->body.find("<result>true</result>") != std::string::npos);
            }
        });
    // All answers must be in before the lists are read, as the expected rows count every record.
    for (auto& s : senders)
        s.join();
    // Works the best out again from the same formula. Senders p, p + 3, p + 6 and p + 9 post for
    // player p, and the response is ten times the score, so a row that mixes two records shows up.
    std::vector<Row> expected;
    for (int p = 0; p < 3; ++p) {
        int best = 0;
        for (int t = p; t < 12; t += 3)
            for (int k = 0; k < 10; ++k)
                best = std::max(best, scoreOf(t, k));
        expected.push_back(Row{"q" + std::to_string(p), best, best * 10, 0});
    }
    std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) { return a.score > b.score; });
    // Without ties the number is simply the place, so it can be filled in after sorting.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i].num = static_cast<int>(i) + 1;
    for (const char* period : {"daily", "weekly", "past"})
        EXPECT_EQ(list("world", period, players[0], 1), expected) << period;
    // The player sent 40 records, from four senders with ten each, and the own list stops at 20.
    // Its first row has to be the same best as in the world list.
    Answer own = call("/ranking/kovarin/list/self/", {{"secret_id", players[1].secret}, {"level", "1"}});
    EXPECT_EQ(std::distance(own.data().children().begin(), own.data().children().end()), 20) << own.body;
    EXPECT_EQ(std::string(own.data().first_child().child_value("score")),
              std::to_string(std::find_if(expected.begin(), expected.end(), [](const Row& r) {
                                 return r.name == "q1";
                             })->score));
}

TEST_F(RankingTest, FullWorldListStopsAtOneHundredRowsAndFollowsChangesAtOnce) {
    Player asker = regist("asker");
    std::vector<Player> players;
    // Scores run from 1000 for r0 to 1100 for r100. That is one player too many, so r0 drops out
    // and r1 with 1001 holds row 100.
    for (int i = 0; i < 101; ++i) {
        players.push_back(regist("r" + std::to_string(i)));
        ASSERT_EQ(submit(players.back(), 0, 1000 + i).result(), "true");
    }
    auto rows = list("world", "daily", asker, 0);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front(), (Row{"r100", 1100, 60000, 1}));
    EXPECT_EQ(rows.back(), (Row{"r1", 1001, 60000, 100}));
    EXPECT_EQ(list("world", "past", asker, 0), rows);

    // Below the last row: no change. Above it: in at once, for every period.
    ASSERT_EQ(submit(asker, 0, 1000).result(), "true");
    EXPECT_EQ(list("world", "daily", asker, 0), rows);
    ASSERT_EQ(submit(asker, 0, 1050).result(), "true");
    for (const char* period : {"daily", "weekly", "past"}) {
        // The scores from 1100 down to 1051 fill 50 rows, so r50 is at index 50 with number 51.
        // The asker ties with it and shares 51, r49 follows with 53, and r1 is pushed off the end.
        auto now = list("world", period, asker, 0);
        ASSERT_EQ(now.size(), 100u) << period;
        EXPECT_EQ(now[50], (Row{"r50", 1050, 60000, 51})) << period; // the earlier record first
        EXPECT_EQ(now[51], (Row{"asker", 1050, 60000, 51})) << period;
        EXPECT_EQ(now[52], (Row{"r49", 1049, 60000, 53})) << period;
        EXPECT_EQ(now.back(), (Row{"r2", 1002, 60000, 100})) << period;
    }

    // A listed player's new name shows on the next request.
    ASSERT_EQ(call("/changename/", {{"secret_id", players[100].secret}, {"name", "champion"}}).result(),
              "true");
    // r100 leads the list, so its new name must be on the front row although no score has changed.
    EXPECT_EQ(list("world", "past", asker, 0).front().name, "champion");
}

TEST_F(RankingTest, FriendListCoversThePlayerAndFriendsOnly) {
    // One friendship is asked for and accepted, and two requests are left open, one in each
    // direction. An open request must not count as friendship for either side.
    Player me = regist("me"), pal = regist("pal"), asked = regist("asked"), asker = regist("asker"),
           stranger = regist("stranger");
    ASSERT_EQ(call("/friend/add/", {{"secret_id", pal.secret}, {"user_id", me.id}}).result(), "true");
    ASSERT_EQ(call("/friend/change/", {{"secret_id", me.secret}, {"user_id", pal.id}}).result(), "true");
    ASSERT_EQ(call("/friend/add/", {{"secret_id", me.secret}, {"user_id", asked.id}}).result(), "true");
    ASSERT_EQ(call("/friend/add/", {{"secret_id", asker.secret}, {"user_id", me.id}}).result(), "true");
    // The score is 100 plus the length of the name: me 102, pal 103, asked and asker 105, stranger
    // 108. Everyone who must stay off the friends' list scores higher than both who belong there,
    // so a leak would show at the top.
    for (const Player* p : {&me, &pal, &asked, &asker, &stranger})
        submit(*p, 3, 100 + static_cast<int>(p->name.size()));

    const std::vector<Row> expected = {{"pal", 103, 60000, 1}, {"me", 102, 60000, 2}};
    for (const char* period : {"daily", "weekly", "past"}) {
        EXPECT_EQ(list("friend", period, me, 3), expected) << period;
        // Friendship works both ways, so pal sees the same two rows. A player without friends
        // still sees their own.
        EXPECT_EQ(names(list("friend", period, pal, 3)), (std::vector<std::string>{"pal", "me"})) << period;
        EXPECT_EQ(names(list("friend", period, stranger, 3)), (std::vector<std::string>{"stranger"}))
            << period;
    }
    EXPECT_EQ(names(list("world", "past", me, 3)).size(), 5u);
}

TEST_F(RankingTest, PeriodsFollowLocalDaysAndMondayWeeks) {
    Player a = regist("a"), b = regist("b");
    setClock("2024-03-10 23:59:59"); // a Sunday
    ASSERT_EQ(submit(a, 1, 10).result(), "true");
    EXPECT_EQ(names(list("world", "daily", a, 1)), std::vector<std::string>{"a"});
    EXPECT_EQ(names(list("world", "weekly", a, 1)), std::vector<std::string>{"a"});

    advance(1); // Monday 00:00:00: a new day and a new week
    // One second later the record has left both the daily and the weekly list, though it is hardly
    // old: the periods are calendar days and weeks, not the last 24 hours or seven days.
    EXPECT_TRUE(list("world", "daily", a, 1).empty());
    EXPECT_TRUE(list("world", "weekly", a, 1).empty());
    EXPECT_EQ(names(list("world", "past", a, 1)), std::vector<std::string>{"a"});
    ASSERT_EQ(submit(b, 1, 5).result(), "true");

    setClock("2024-03-11 23:59:59");
    EXPECT_EQ(names(list("world", "daily", a, 1)), std::vector<std::string>{"b"});
    // Midnight inside a week empties only the daily list.
    setClock("2024-03-12 00:00:00");
    EXPECT_TRUE(list("world", "daily", a, 1).empty());
    EXPECT_EQ(names(list("world", "weekly", a, 1)), std::vector<std::string>{"b"});
    // The last second of the Sunday that ends b's week, and then the first of the next Monday.
    // Checking both sides of the boundary catches an error of one second either way.
    setClock("2024-03-17 23:59:59");
    EXPECT_EQ(names(list("world", "weekly", a, 1)), std::vector<std::string>{"b"});
    setClock("2024-03-18 00:00:00");
    EXPECT_TRUE(list("world", "weekly", a, 1).empty());
    EXPECT_EQ(names(list("world", "past", a, 1)), (std::vector<std::string>{"a", "b"}));

    // A day's best is that day's: a lower score today still ranks today.
    ASSERT_EQ(submit(a, 1, 3).result(), "true");
    auto today = list("world", "daily", b, 1);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].score, 3);
    // The overall list still shows a's 10, so the lower score of today has not replaced it.
    EXPECT_EQ(list("world", "past", b, 1)[0].score, 10);
}

TEST_F(RankingTest, OwnListGivesTwentyBestWithCreationMinute) {
    Player me = regist("me"), other = regist("other");
    setClock("2024-03-06 09:05:00");
    for (int i = 0; i < 21; ++i) {
        // 37 and 21 share no factor, so i * 37 modulo 21 takes each value from 0 to 20 once, in
        // mixed order. The scores are therefore 0 to 200 in tens, and the 0 is the one that falls
        // off a list of 20. The response 1000 + i tells which record a row came from.
        ASSERT_EQ(submit(me, 0, (i * 37) % 21 * 10, 1000 + i).result(), "true");
        advance(60);
    }
    // Neither another level's record nor another player's belongs on this list. Both would lead it
    // if they got in.
    submit(me, 1, 999999);
    submit(other, 0, 999999);
    Answer a = call("/ranking/kovarin/list/self/", {{"secret_id", me.secret}, {"level", "0"}});
    ASSERT_EQ(a.result(), "true");
    std::vector<int> scores;
    for (auto r : a.data().children())
        scores.push_back(std::stoi(r.child_value("score")));
    ASSERT_EQ(scores.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scores[static_cast<std::size_t>(i)], (20 - i) * 10);

    // The best (200) is record i = 17, made at 09:05 + 17 minutes.
    auto best = a.data().first_child();
    EXPECT_STREQ(best.child_value("created"), "2024-03-06 09:22");
    EXPECT_STREQ(best.child_value("response"), "1017");
}

TEST_F(RankingTest, BadScoresAreRefusedAndNotKept) {
    Player me = regist("me");
    // A complete valid request. Each case changes or drops exactly one field of it, so a refusal
    // can only be due to that field.
    const Fields good = {
        {"secret_id", me.secret}, {"level", "2"}, {"score", "100"}, {"response", "5000"}, {"os", "iOS 17"}};
    struct Case {
        const char* field;
        std::string value;
        bool drop; // leave the field out
    };
    // Many values lie just past an edge that is accepted below: level 4 after 3, score 1000000
    // after 999999, response 3600000 after 3599999, and 65 characters after 64. Others look like
    // numbers but are not plain whole ones, and the last ones for os hold a control character and
    // a byte that is not valid UTF-8.
    const std::vector<Case> cases = {
        {"secret_id", "", true},
        {"secret_id", std::string(32, '0'), false},
        {"secret_id", "' OR '1'='1", false},
        {"level", "4", false},
        {"level", "-1", false},
        {"level", "1.0", false},
        {"level", "", false},
        {"level", "", true},
        {"level", " 1", false},
        {"score", "1000000", false},
        {"score", "-5", false},
        {"score", "1e3", false},
        {"score", "99999999999999999999", false},
        {"score", "", true},
        {"response", "3600000", false},
        {"response", "abc", false},
        {"response", "", true},
        {"os", std::string(65, 'x'), false},
        {"os", "a\x01", false},
        {"os", "\xff", false},
        {"os", "", true},
    };
    for (const auto& c : cases) {
        Fields f;
        for (const auto& [k, v] : good) {
            if (k != c.field)
                f.emplace_back(k, v);
            else if (!c.drop)
                f.emplace_back(k, c.value);
        }
        Answer a = call(kRegist, f);
        EXPECT_EQ(a.result(), "false") << c.field << "=" << c.value;
        EXPECT_FALSE(a.errorMsg().empty()) << c.field;
    }
    // The valid fields use level 2, so a record kept despite its refusal would appear here.
    EXPECT_TRUE(list("world", "past", me, 2).empty());

    // The edges are fine.
    std::string sixtyFourChars;
    // 128 bytes but 64 characters: the limit on os counts characters, so a check by bytes would
    // refuse this.
    for (int i = 0; i < 64; ++i)
        sixtyFourChars += "\xc3\xa9"; // two bytes, one character
    EXPECT_EQ(submit(me, 3, 999999, 3599999, sixtyFourChars).result(), "true");
    // An empty os is accepted, although leaving the field out was refused above.
    EXPECT_EQ(submit(me, 0, 0, 0, "").result(), "true");
    EXPECT_EQ(list("world", "past", me, 3)[0].score, 999999);
}

TEST_F(RankingTest, ListsNeedAKnownKeyAndALevel) {
    Player me = regist("me");
    for (const char* path : {"world/daily", "world/weekly", "world/past", "friend/daily", "friend/weekly",
                             "friend/past", "self"}) {
        std::string p = std::string("/ranking/kovarin/list/") + path + "/";
        // In turn: nothing at all, no key, a key nobody has, no level, and a level out of range.
        // Each must be refused on all seven lists, with a message.
        for (const Fields& f :
             {Fields{}, Fields{{"level", "0"}}, Fields{{"secret_id", std::string(32, 'q')}, {"level", "0"}},
              Fields{{"secret_id", me.secret}}, Fields{{"secret_id", me.secret}, {"level", "9"}}}) {
            Answer a = call(p, f);
            EXPECT_EQ(a.result(), "false") << p;
            EXPECT_FALSE(a.errorMsg().empty()) << p;
        }
    }
}

} // namespace

} // namespace tfs::test
