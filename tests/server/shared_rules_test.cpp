// The store's counted steps against two stores on one database, as two server processes have
// them, with many threads racing: each limit holds exactly, whichever store takes the step.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_store.hpp"

namespace tfs {
namespace {

namespace fs = std::filesystem;

constexpr TimeMs kNow = 1709722800000;

class SharedRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test::onPostgres()) {
            pg_ = test::createPgDatabase();
        } else {
            dir_ = test::makeTempDir("tenfall-rules");
        }
        one_ = open();
        two_ = open();
    }

    void TearDown() override {
        one_.reset();
        two_.reset();
        if (!pg_.name.empty()) test::dropPgDatabase(pg_.name);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::unique_ptr<Store> open() {
        if (!pg_.name.empty()) return std::make_unique<PgStore>(pg_.address, 4);
        return std::make_unique<SqliteStore>(dir_ + "/server.db", 2);
    }

    // Runs `step` `perThread` times on each of `threads` threads, half of them on each store,
    // all starting together; answers how many steps it allowed.
    int race(int threads, int perThread, const std::function<bool(Store&, int)>& step) {
        std::atomic<int> allowed{0};
        std::atomic<int> waiting{threads};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                Store& store = t % 2 == 0 ? *one_ : *two_;
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();
                for (int i = 0; i < perThread; ++i)
                    if (step(store, t * perThread + i)) ++allowed;
            });
        for (auto& th : pool)
            th.join();
        return allowed;
    }

    void addPlayers(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(one_->createAccount(100000000 + i, sha256("s" + std::to_string(i)), "p", kNow));
    }

    test::PgDatabase pg_;
    std::string dir_;
    std::unique_ptr<Store> one_, two_;
};

TEST_F(SharedRulesTest, RatesAndAddressFailuresHoldExactlyUnderRacingStores) {
    EXPECT_EQ(race(8, 10, [](Store& s, int) { return s.takeRate("lookup from 10.0.0.1", kNow, 60000, 30); }),
              30);
    EXPECT_EQ(race(8, 10, [](Store& s, int) { return s.bookFailure("10.0.0.1", kNow, kNow - 600000, 20); }),
              20);

    // Another key has a count of its own; the window slides; a clock set back starts afresh.
    EXPECT_TRUE(one_->takeRate("lookup from 10.0.0.2", kNow, 60000, 30));
    EXPECT_FALSE(two_->takeRate("lookup from 10.0.0.1", kNow + 59999, 60000, 30));
    EXPECT_TRUE(two_->takeRate("lookup from 10.0.0.1", kNow + 60000, 60000, 30));
    EXPECT_TRUE(one_->takeRate("lookup from 10.0.0.1", kNow - 1000, 60000, 30));
    EXPECT_TRUE(one_->takeRate("anything", kNow, 60000, 0)) << "zero lifts the rate";
}

TEST_F(SharedRulesTest, SimultaneousWrongPassTriesEachCountOnce) {
    addPlayers(1);
    const UserId id = 100000000;
    ASSERT_TRUE(one_->putPass(id, PassKind::WithId, sha256("right"), kNow + 3600000));
    const TryPolicy policy{5, 60000, 3600000, 86400000, 8};
    std::atomic<int> locked{0};
    int wrong = race(8, 3, [&](Store& s, int) {
        auto r = s.redeemPassForId(id, "10.0.0.1", sha256("wrong"), kNow, policy, sha256("new"));
        if (r.outcome == RedeemOutcome::Locked) ++locked;
        return r.outcome == RedeemOutcome::Wrong;
    });
    // The fifth wrong try shuts the address out: every later one is turned away unevaluated.
    EXPECT_EQ(wrong, 5);
    EXPECT_EQ(locked, 24 - 5);
    // Other addresses race for what is left of the pass's share: three more, and no further.
    std::atomic<int> wornOut{0};
    wrong = race(8, 3, [&](Store& s, int i) {
        auto r = s.redeemPassForId(id, "10.1.0." + std::to_string(i), sha256("wrong"), kNow, policy,
                                   sha256("new"));
        if (r.outcome == RedeemOutcome::WornOut) ++wornOut;
        return r.outcome == RedeemOutcome::Wrong;
    });
    EXPECT_EQ(wrong, 3);
    EXPECT_EQ(wornOut, 24 - 3);
    // A new pass starts afresh, and the owner elsewhere takes over at once.
    ASSERT_TRUE(two_->putPass(id, PassKind::WithId, sha256("right2"), kNow + 3600000));
    EXPECT_EQ(two_->redeemPassForId(id, "10.2.0.1", sha256("right2"), kNow, policy, sha256("new")).outcome,
              RedeemOutcome::Ok);
}

TEST_F(SharedRulesTest, ASeedIsUsedOnceAndIssuedWithinItsCapsUnderRacingStores) {
    addPlayers(2);
    const UserId id = 100000000;
    const SeedPolicy policy{5, 3600000, 7};
    std::atomic<std::uint64_t> next{1000};
    auto draw = [&] { return next++; };
    // Racing top-ups issue five in all, the same five for everyone.
    std::atomic<int> fives{0};
    race(8, 2, [&](Store& s, int) {
        fives += s.liveSeeds(id, kNow, policy, draw).size() == 5;
        return true;
    });
    EXPECT_EQ(fives, 16);
    std::vector<std::uint64_t> live = one_->liveSeeds(id, kNow, policy, draw);
    ASSERT_EQ(live.size(), 5u);
    EXPECT_EQ(next.load(), 1005u);

    // One game sent many times at once, through both stores: it is taken once.
    EXPECT_EQ(race(8, 3, [&](Store& s, int) { return s.useSeed(id, live[2], kNow) == SeedOutcome::Ok; }), 1);
    EXPECT_EQ(one_->useSeed(id, live[2], kNow), SeedOutcome::Used);
    // Those issued before it are void; another player cannot use the rest; they expire.
    EXPECT_EQ(two_->useSeed(id, live[0], kNow), SeedOutcome::Skipped);
    EXPECT_EQ(two_->useSeed(id + 1, live[3], kNow), SeedOutcome::Unknown);
    EXPECT_EQ(two_->useSeed(id, 999, kNow), SeedOutcome::Unknown);
    EXPECT_EQ(one_->useSeed(id, live[4], kNow + 3600000), SeedOutcome::Expired);
    // Two left; the day's share of seven allows two more, whatever is used.
    EXPECT_EQ(one_->liveSeeds(id, kNow, policy, draw).size(), 4u);
    EXPECT_EQ(one_->useSeed(id, live[4], kNow), SeedOutcome::Ok);
    EXPECT_EQ(one_->liveSeeds(id, kNow, policy, draw).size(), 2u);
}

TEST_F(SharedRulesTest, PendingRequestCapHoldsUnderRacingSenders) {
    addPlayers(21);
    const UserId receiver = 100000000;
    int sent = race(4, 5, [&](Store& s, int i) {
        return s.requestFriend(100000001 + i, receiver, 100, 3, kNow) == FriendOutcome::Ok;
    });
    EXPECT_EQ(sent, 3);
    int received = 0;
    for (const FriendRow& row : two_->friendList(receiver))
        received += row.status == 2;
    EXPECT_EQ(received, 3);
}

TEST_F(SharedRulesTest, EndedPeriodsGoInBoundedStepsAndCurrentOnesStay) {
    addPlayers(5);
    const TimeMs day = 86400000;
    for (int i = 0; i < 5; ++i) {
        ScoreRecord r{100000000 + i, 1, 100 + i, 1000, "test", kNow - 20 * day, {}, {}, {}};
        one_->addScore(r, periodStartsAt(r.created));
        r.created = kNow;
        two_->addScore(r, periodStartsAt(r.created));
    }
    PeriodStarts keep = retainedPeriodsAt(kNow);
    std::vector<std::int64_t> steps;
    while (auto n = (steps.size() % 2 ? *two_ : *one_).forgetPeriodsBefore(keep, 3))
        steps.push_back(n);
    // The old day and week rows of five players: ten in steps of at most three.
    EXPECT_EQ(steps, (std::vector<std::int64_t>{3, 3, 3, 1}));
    PeriodStarts now = periodStartsAt(kNow);
    EXPECT_EQ(one_->worldRanking(Period::Day, now.day, 1, 100).size(), 5u);
    EXPECT_EQ(two_->worldRanking(Period::Week, now.week, 1, 100).size(), 5u);
    EXPECT_EQ(one_->worldRanking(Period::All, 0, 1, 100).size(), 5u) << "all-time rows are never purged";
}

} // namespace
} // namespace tfs
