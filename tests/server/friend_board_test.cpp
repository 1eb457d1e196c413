// Friends' lists put together from memory: every answer must be the one the database gives,
// whatever changed in between, and a read that raced a change must not be kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "base/clock.hpp"
#include "base/crypto.hpp"
#include "server_fixture.hpp"
#include "service/friend_board.hpp"
#include "service/service.hpp"
#include "store/sqlite_store.hpp"

namespace tfs {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::tuple<std::string, int, int, UserId>>;

// Cuts a row down to the four values a reply also carries, so that both sides compare directly.
// The order is kept, so a wrong rank shows as a difference too.
Rows rowsOf(const std::vector<RankRow>& rows) {
    Rows out;
    for (const RankRow& r : rows)
        out.emplace_back(r.name, r.score, r.responseMs, r.id);
    return out;
}

// Runs the service and its store inside the test, with a clock the test sets. Each list is fetched
// twice, through the service, which may use its memory, and straight from the store, and the two
// must agree.
class FriendBoardTest : public ::testing::Test {
  protected:
    struct Player {
        UserId id = 0;
        std::string secret;
    };

    void SetUp() override {
        dir_ = test::makeTempDir("tenfall-board");
        db_ = dir_ + "/server.db";
        clock_.fix(*parseLocalDateTime("2024-03-06 12:00:00")); // a Wednesday
        open();
    }
    void TearDown() override {
        // The service refers to the store, so it has to go first.
        service_.reset();
        store_.reset();
        fs::remove_all(dir_);
    }

    void open() {
        // The old store must be closed before the new one opens: with two on the same file,
        // hearsEveryChange() would be false and memory would not be used.
        service_.reset();
        store_.reset();
        // As the server opens it: background checkpoints and the score journal.
        store_ = std::make_unique<SqliteStore>(db_, 2, true, 4096, true);
        service_ =
            std::make_unique<Service>(*store_, clock_, sha256("key"), true, RequestCaps{50, 0, 0, 0, 0, 0});
    }

    // Expects success, so requests that may properly be refused go to service_->handle directly.
    pugi::xml_document call(const std::string& path, const test::Fields& fields) {
        Reply r = service_->handle(path, test::formEncode(fields), "127.0.0.1");
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(r.body.c_str())) << r.body;
        EXPECT_EQ(std::string(doc.child("response").child_value("result")), "true") << path << " " << r.body;
        return doc;
    }

    Player regist(const std::string& name) {
        auto doc = call("/regist/", {{"name", name}});
        auto data = doc.child("response").child("data");
        return Player{std::stoll(data.child_value("user_id")), data.child_value("secret_id")};
    }

    // Takes both steps in this order, a asking and b accepting; meant for two players who are not
    // friends yet.
    void befriend(const Player& a, const Player& b) {
        call("/friend/add/", {{"secret_id", a.secret}, {"user_id", std::to_string(b.id)}});
        call("/friend/change/", {{"secret_id", b.secret}, {"user_id", std::to_string(a.id)}});
    }

    // The response time follows from the score (300 gives 1000 + 300 % 7 = 1006), so equal scores
    // tie on it as well and the later tie-breaks have to decide.
    void score(const Player& p, int level, int score) {
        call("/ranking/kovarin/regist/", {{"secret_id", p.secret},
                                          {"level", std::to_string(level)},
                                          {"score", std::to_string(score)},
                                          {"response", std::to_string(1000 + score % 7)},
                                          {"os", "test"}});
    }

    // Indexed by `period`: 0 daily, 1 weekly, 2 all time. fromDatabase turns the same number into
    // a Period by adding 1, so the order here must not change.
    static constexpr const char* kPaths[] = {"/ranking/kovarin/list/friend/daily/",
                                             "/ranking/kovarin/list/friend/weekly/",
                                             "/ranking/kovarin/list/friend/past/"};

    // The list as the service answers it; where memory alone answers it too, the same.
    Rows answered(const Player& p, int period, int level) {
        const test::Fields ask{{"secret_id", p.secret}, {"level", std::to_string(level)}};
        auto doc = call(kPaths[period], ask);
        // Asked after call(), because handling the request is what can fill the memory. No answer
        // here is allowed; fromMemory_ counts how often there was one.
        if (auto kept = service_->answerFromMemory(kPaths[period], test::formEncode(ask))) {
            ++fromMemory_;
            std::ostringstream handled;
            // Both answers are parsed and written out again in the same raw form, so they are
            // compared by content and not by layout.
            doc.save(handled, "", pugi::format_raw);
            pugi::xml_document keptDoc;
            keptDoc.load_string(kept->body.c_str());
            std::ostringstream fromKept;
            keptDoc.save(fromKept, "", pugi::format_raw);
            EXPECT_EQ(fromKept.str(), handled.str());
        }
        Rows out;
        for (auto row : doc.child("response").child("data").children("rank"))
            out.emplace_back(row.child_value("name"), std::stoi(row.child_value("score")),
                             std::stoi(row.child_value("response")), std::stoll(row.child_value("user_id")));
        return out;
    }

    // The list as the database answers it.
    Rows fromDatabase(const Player& p, int period, int level) {
        // Worked out anew from the clock on each call, so the clock must not move between
        // answered() and this.
        PeriodStarts starts = periodStartsAt(clock_.now());
        Period kind = static_cast<Period>(period + 1);
        // The all-time list has no start, so 0 takes in every score.
        TimeMs start = kind == Period::Day ? starts.day : kind == Period::Week ? starts.week : 0;
        return rowsOf(store_->friendRanking(p.id, kind, start, level, Limits::rankingRows));
    }

    // Every player's every list, answered and read, level 0 and 1.
    void expectAllAgree(const std::vector<Player>& players, const std::string& when) {
        // Twelve players, three periods and two levels make 72 comparisons. Asking for them all
        // also leaves the lists in memory, so the next change meets kept lists and one that is not
        // dropped or updated shows up in the next pass.
        for (const Player& p : players)
            for (int period = 0; period < 3; ++period)
                for (int level = 0; level < 2; ++level)
                    ASSERT_EQ(answered(p, period, level), fromDatabase(p, period, level))
                        << when << ": player " << p.id << " period " << period << " level " << level;
    }

    std::string dir_, db_;
    Clock clock_;
    std::unique_ptr<SqliteStore> store_;
    std::unique_ptr<Service> service_;
    int fromMemory_ = 0;
};

TEST_F(FriendBoardTest, ListsFromMemoryEqualTheDatabaseAcrossEveryKindOfChange) {
    // Otherwise the lists would come from the database and the comparison would prove nothing
    // about memory.
    ASSERT_TRUE(store_->hearsEveryChange());
    std::vector<Player> players;
    for (int i = 0; i < 12; ++i)
        players.push_back(regist("p" + std::to_string(i)));
    // A fixed seed, so a failure can be repeated.
    std::mt19937 rng(11);
    auto any = [&] { return players[rng() % players.size()]; };
    // Friends in a ring, so each player has two; the extra pair 0 and 6 gives those two a third.
    for (int i = 0; i < 12; ++i)
        befriend(players[i], players[(i + 1) % 12]);
    befriend(players[0], players[6]);
    expectAllAgree(players, "with no scores");

    for (int round = 0; round < 6; ++round) {
        // Equal scores in the same millisecond too, where the record's ID decides.
        for (int k = 0; k < 10; ++k)
            score(any(), static_cast<int>(rng() % 2), static_cast<int>(rng() % 5) * 100);
        expectAllAgree(players, "after scores, round " + std::to_string(round));

        Player a = any(), b = any();
        if (a.id != b.id) {
            // Flips the friendship: if the two were friends the delete succeeds, and if it is
            // refused they become friends. call() would report that refusal as a failure.
            Reply r = service_->handle(
                "/friend/delete/",
                test::formEncode({{"secret_id", a.secret}, {"user_id", std::to_string(b.id)}}), "127.0.0.1");
            if (r.body.find("<result>true") == std::string::npos) befriend(a, b);
        }
        expectAllAgree(players, "after a friend change, round " + std::to_string(round));

        call("/changename/", {{"secret_id", any().secret}, {"name", "renamed" + std::to_string(round)}});
        expectAllAgree(players, "after a rename, round " + std::to_string(round));

        // From Wednesday noon the clock goes to 13:00, then Thursday 15:00 and 16:00, Friday 18:00
        // and 19:00, and Saturday 21:00. Even rounds stay within the day, while odd ones start a
        // new day and empty the daily lists.
        clock_.advance(round % 2 == 0 ? 3600 * 1000 : 26LL * 3600 * 1000); // a new day now and then
        expectAllAgree(players, "after the clock moved, round " + std::to_string(round));
    }

    // Guards against a service that is right only because it hardly uses its memory: 25 passes of
    // 72 lists were asked for.
    EXPECT_GT(fromMemory_, 100) << "memory alone answered too few lists";
    std::vector<Rows> before;
    for (const Player& p : players)
        before.push_back(answered(p, 2, 1));
    // The new service starts with nothing in memory, so equal lists mean that the changes had
    // reached the file.
    open();
    for (std::size_t i = 0; i < players.size(); ++i)
        EXPECT_EQ(answered(players[i], 2, 1), before[i]) << "after a restart, player " << players[i].id;
}

TEST_F(FriendBoardTest, TheBoardIsLeftAloneWhileAnotherStoreHasTheFile) {
    Player a = regist("alone"), b = regist("friend");
    befriend(a, b);
    score(b, 0, 500);
    ASSERT_EQ(answered(a, 2, 0).size(), 1u); // kept now
    {
        SqliteStore other(db_, 0);
        // While a second store has the file open, changes can happen that store_ is not told of,
        // so what is kept can no longer be relied on.
        EXPECT_FALSE(store_->hearsEveryChange());
        ScoreRecord r;
        r.user = b.id;
        r.level = 0;
        r.score = 900;
        r.os = "other";
        r.created = clock_.now();
        // Goes past the service and its board altogether; a list answered from memory would still
        // show 500.
        other.addScore(r, periodStartsAt(r.created));
        EXPECT_EQ(std::get<1>(answered(a, 2, 0).at(0)), 900) << "a score through another store shows at once";
    }
    EXPECT_TRUE(store_->hearsEveryChange());
    // Memory may be used again now, but the list kept before the other store came, with its 500,
    // must not return.
    EXPECT_EQ(std::get<1>(answered(a, 2, 0).at(0)), 900);
}

// A store that lets a change land between the read of bests and their answer.
class RacingStore : public SqliteStore {
  public:
    using SqliteStore::SqliteStore;
    // Runs once, inside the next periodBests call, and is empty afterwards; a test can tell from
    // that whether the read took place.
    std::function<void()> midRead;
    std::vector<PlayerBest> periodBests(Period period, TimeMs start, int level,
                                        std::span<const UserId> users) override {
        // The rows are fetched before the hook runs, so they are already out of date when they are
        // returned.
        auto rows = SqliteStore::periodBests(period, start, level, users);
        // Emptied before it is called, so a read started from within the hook does not run it
        // again.
        if (auto hook = std::exchange(midRead, nullptr)) hook();
        return rows;
    }
};

TEST_F(FriendBoardTest, AReadThatRacedAChangeIsAnsweredButNotKept) {
    Player a = regist("reader"), b = regist("racer");
    befriend(a, b);
    // Closes the fixture's own store, leaving the RacingStore alone on the file. TearDown copes
    // with the empty pointers.
    service_.reset();
    store_.reset();
    RacingStore store(db_, 1);
    FriendBoard board;
    ScoreRecord r;
    r.user = b.id;
    r.level = 2;
    r.os = "test";
    r.created = clock_.now();
    PeriodStarts starts = periodStartsAt(r.created);
    r.score = 100;
    store.addScore(r, starts);

    // Change 0 is a new score, 1 a rename, 2 the board being told to forget everything. r.score
    // rises each time, so a stale best cannot equal the new one: 200 and then 300 in the first
    // pass, and "racer 400" as the name in the second.
    for (auto change : {0, 1, 2}) {
        r.score += 100;
        r.created += 1;
        board.scoresChanged(b.id); // so that the next list reads b again
        store.midRead = [&] {
            if (change == 0) {
                // The store changes first and the board hears of it second, while its own read is
                // still under way.
                store.addScore(r, starts);
                board.scoresChanged(b.id);
            } else if (change == 1) {
                store.rename(b.id, "racer " + std::to_string(r.score));
                board.renamed(b.id);
            } else {
                board.forgetAll();
            }
        };
        // The result is not checked, since the old rows are a fair answer to a read that began
        // before the change. It only must not be kept.
        board.ranking(store, a.id, Period::All, 0, 2, 100);
        // Still set would mean that the board answered without reading the bests, so nothing
        // raced.
        EXPECT_FALSE(store.midRead) << "the read did not race";
        // The list asked for again must match the database; had the raced rows been kept, it would
        // show the old score or name.
        EXPECT_EQ(rowsOf(board.ranking(store, a.id, Period::All, 0, 2, 100)),
                  rowsOf(store.friendRanking(a.id, Period::All, 0, 2, 100)))
            << "change " << change;
        if (change == 0) {
            // The score raced the read; the next one lands after it and must show too.
            r.score += 100;
            r.created += 1;
            store.addScore(r, starts);
            board.scoresChanged(b.id);
            EXPECT_EQ(rowsOf(board.ranking(store, a.id, Period::All, 0, 2, 100)),
                      rowsOf(store.friendRanking(a.id, Period::All, 0, 2, 100)));
        }
    }
}

} // namespace
} // namespace tfs
