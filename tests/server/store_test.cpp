// The SQLite store on its own: how it keeps its log small under steady writes, how it drops
// ended days and weeks a little at a time, and that refusals never wait for the writer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "base/clock.hpp"
#include "base/crypto.hpp"
#include "server_fixture.hpp"
#include "store/sqlite_store.hpp"

namespace tfs {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::makeTempDir("tenfall-store");
        db_ = dir_ + "/server.db";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void addPlayers(Store& store, int count, TimeMs now) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(store.createAccount(100000000 + i, sha256("secret" + std::to_string(i)),
                                            "p" + std::to_string(i), now));
    }

    static ScoreRecord record(int player, int level, int score, TimeMs at) {
        ScoreRecord r;
        r.user = 100000000 + player;
        r.level = level;
        r.score = score;
        r.responseMs = 60000;
        r.os = "test";
        r.created = at;
        return r;
    }

    std::string dir_;
    std::string db_;
};

TEST_F(StoreTest, TheLogStaysNearItsBoundUnderSteadyWritesAndReads) {
    constexpr int logPages = 256; // 1 MiB at 4 KiB pages
    const TimeMs now = 1709722800000;
    std::uintmax_t largest = 0;
    {
        SqliteStore store(db_, 8, true, logPages);
        addPlayers(store, 200, now);
        std::atomic<bool> writing{true};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&, t] {
                PeriodStarts p = periodStartsAt(now);
                while (writing)
                    store.worldRanking(Period::Day, p.day, t % 4, 100);
            });
        std::thread sampler([&] {
            while (writing) {
                std::error_code ec;
                auto size = fs::file_size(db_ + "-wal", ec);
                if (!ec) largest = std::max(largest, size);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < 600; ++i) {
                    TimeMs at = now + i;
                    store.addScore(record((t * 1000 + i) % 200, i % 4, (i * 7919 + t) % 999999, at),
                                   periodStartsAt(at));
                }
            });
        for (auto& w : writers)
            w.join();
        writing = false;
        for (auto& r : readers)
            r.join();
        sampler.join();
        EXPECT_EQ(store.ownBest(100000000, 0, 100).empty(), false);
    }
    // Left to itself the log of these writes grew to 62 MB before it was folded in. However late the
    // background is, a commit that finds the log at four times the bound folds it in at once.
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, static_cast<std::uintmax_t>(4 * logPages * 4096 + 1024 * 1024));
}

TEST_F(StoreTest, EndedPeriodsGoInBoundedStepsAndNothingCurrentGoesWithThem) {
    const TimeMs day = 86400000;
    const TimeMs now = 1709722800000; // a Wednesday
    SqliteStore store(db_, 2);
    addPlayers(store, 30, now);
    // Thirty players on each of the last twenty days, every level.
    for (int d = 0; d < 20; ++d)
        for (int p = 0; p < 30; ++p)
            for (int level = 0; level < 4; ++level) {
                TimeMs at = now - d * day;
                store.addScore(record(p, level, 1000 + d, at), periodStartsAt(at));
            }
    PeriodStarts keep = retainedPeriodsAt(now);
    PeriodStarts today = periodStartsAt(now);
    auto listed = [&](Period period, TimeMs start) {
        return store.worldRanking(period, start, 2, 100).size();
    };
    ASSERT_EQ(listed(Period::Day, today.day - 10 * day), 30u);

    std::int64_t total = 0;
    int steps = 0;
    for (std::int64_t n; (n = store.forgetPeriodsBefore(keep, 50)) > 0; ++steps) {
        EXPECT_LE(n, 50);
        total += n;
    }
    EXPECT_GT(steps, 1);
    EXPECT_GT(total, 0);
    EXPECT_EQ(store.forgetPeriodsBefore(keep, 50), 0);

    EXPECT_EQ(listed(Period::Day, today.day - 10 * day), 0u);
    EXPECT_EQ(listed(Period::Day, keep.day - day), 0u);
    EXPECT_EQ(listed(Period::Day, keep.day), 30u);
    EXPECT_EQ(listed(Period::Day, today.day), 30u);
    EXPECT_EQ(listed(Period::Week, keep.week), 30u);
    EXPECT_EQ(listed(Period::Week, today.week), 30u);
    EXPECT_EQ(listed(Period::All, 0), 30u);
    // The records themselves stay: each player's own list still has all twenty.
    EXPECT_EQ(store.ownBest(100000000 + 3, 2, 100).size(), 20u);
}

// Another connection holds the write lock throughout (as a flood of writes would): every try that
// is refused anyway is answered from a reader at once, instead of queueing for the lock.
TEST_F(StoreTest, RefusalsAreAnsweredWithoutTheWriteLock) {
    const TimeMs now = 1709722800000;
    const UserId id = 100000000;
    const TryPolicy policy{2, 60000, 3600000, 86400000, 100};
    SqliteStore store(db_, 2);
    addPlayers(store, 1, now);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store.bookFailure("10.0.0.1", now, now - 600000, 3));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(store.takeRate("score id 1", now, 60000, 2));
    ASSERT_TRUE(store.putPass(id, PassKind::WithId, sha256("right"), now + 3600000));
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(store.redeemPassForId(id, "10.0.0.9", sha256("wrong"), now, policy, sha256("new")).outcome,
                  RedeemOutcome::Wrong);
    std::uint64_t next = 77;
    std::vector<std::uint64_t> seeds = store.liveSeeds(id, now, SeedPolicy{}, [&] { return next++; });
    ASSERT_EQ(store.useSeed(id, seeds[0], now), SeedOutcome::Ok);
    ASSERT_EQ(store.liveSeeds(id, now, SeedPolicy{}, [&] { return next++; }).size(), 5u);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(store.bookFailure("10.0.0.1", now, now - 600000, 3));
    EXPECT_FALSE(store.takeRate("score id 1", now, 60000, 2));
    EXPECT_EQ(store.redeemPassForId(id, "10.0.0.9", sha256("right"), now, policy, sha256("new")).outcome,
              RedeemOutcome::Locked);
    EXPECT_EQ(store.redeemPassForId(id + 1, "10.0.0.9", sha256("right"), now, policy, sha256("new")).outcome,
              RedeemOutcome::NoPass);
    EXPECT_EQ(store.useSeed(id, seeds[0], now), SeedOutcome::Used);
    EXPECT_EQ(store.useSeed(id, 12345, now), SeedOutcome::Unknown);
    EXPECT_EQ(store.liveSeeds(id, now, SeedPolicy{}, [&] { return next++; }).size(), 5u) << "a full stock";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST_F(StoreTest, ABulkLoadRanksAsTheSameRecordsOneByOne) {
    const TimeMs day = 86400000;
    const TimeMs now = 1709722800000;
    std::vector<ScoreRecord> records;
    // Several records per player and level over ten days, equal scores among them.
    for (int i = 0; i < 400; ++i)
        records.push_back(record(i % 25, (i / 10) % 4, 100 * ((i * 37) % 9), now - (i % 10) * day + i));
    SqliteStore oneByOne(db_, 1);
    SqliteStore bulkLoaded(dir_ + "/bulk.db", 1);
    addPlayers(oneByOne, 25, now);
    {
        SqliteStore::Bulk bulk(bulkLoaded, PeriodStarts{0, 0});
        for (int i = 0; i < 25; ++i)
            bulk.addAccount(100000000 + i, sha256("secret" + std::to_string(i)), "p" + std::to_string(i),
                            now);
        for (const ScoreRecord& r : records)
            bulk.addScore(r, periodStartsAt(r.created));
        bulk.commit();
    }
    for (const ScoreRecord& r : records)
        oneByOne.addScore(r, periodStartsAt(r.created));

    auto rows = [](Store& store, Period period, TimeMs start, int level) {
        std::vector<std::tuple<UserId, int, int>> out;
        for (const RankRow& row : store.worldRanking(period, start, level, 100))
            out.emplace_back(row.id, row.score, row.responseMs);
        return out;
    };
    PeriodStarts today = periodStartsAt(now);
    for (int level = 0; level < 4; ++level)
        for (auto [period, start] : {std::pair{Period::All, TimeMs{0}}, std::pair{Period::Week, today.week},
                                     std::pair{Period::Day, today.day - 3 * day}}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " period " << static_cast<int>(period));
            auto expected = rows(oneByOne, period, start, level);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(rows(bulkLoaded, period, start, level), expected);
        }
}

} // namespace
} // namespace tfs
