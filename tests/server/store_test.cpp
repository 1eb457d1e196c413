// The SQLite store on its own: how it keeps its log small under steady writes, how it drops
// ended days and weeks a little at a time, that refusals never wait for the writer, and that a
// score is on the disk before it is acknowledged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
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

// A file system layer over SQLite's own that notes the writes and syncs of the log files.
struct LogWatch {
    std::mutex mutex;
    int writes = 0;
    int syncs = 0;
    bool syncedSinceWrite = true;
};
LogWatch logWatch;
sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs watchingVfs;

struct WatchedFile {
    sqlite3_file base;
    sqlite3_file* real; // right behind this struct
    bool log;
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<WatchedFile*>(f)->real;
}

int watchedWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    int rc = real(f)->pMethods->xWrite(real(f), data, n, at);
    if (reinterpret_cast<WatchedFile*>(f)->log) {
        std::lock_guard lock(logWatch.mutex);
        ++logWatch.writes;
        logWatch.syncedSinceWrite = false;
    }
    return rc;
}

int watchedSync(sqlite3_file* f, int flags) {
    int rc = real(f)->pMethods->xSync(real(f), flags);
    if (reinterpret_cast<WatchedFile*>(f)->log && rc == SQLITE_OK) {
        std::lock_guard lock(logWatch.mutex);
        ++logWatch.syncs;
        logWatch.syncedSinceWrite = true;
    }
    return rc;
}

sqlite3_io_methods watchedMethods = {
    3,
    [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
    [](sqlite3_file* f, void* d, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), d, n, at);
    },
    watchedWrite,
    [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
    watchedSync,
    [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
    [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int at, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), at, n, flags);
    },
    [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        return real(f)->pMethods->xFetch(real(f), at, n, out);
    },
    [](sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); },
};

int watchedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* w = reinterpret_cast<WatchedFile*>(f);
    w->real = reinterpret_cast<sqlite3_file*>(w + 1);
    w->log = (flags & SQLITE_OPEN_WAL) != 0;
    int rc = realVfs->xOpen(realVfs, name, w->real, flags, outFlags);
    w->base.pMethods = w->real->pMethods ? &watchedMethods : nullptr;
    return rc;
}

// Made the default for as long as it lives, so that every connection the store opens goes through it.
class WatchedFiles {
  public:
    WatchedFiles() {
        realVfs = sqlite3_vfs_find(nullptr);
        watchingVfs = *realVfs;
        watchingVfs.zName = "watching";
        watchingVfs.szOsFile = static_cast<int>(sizeof(WatchedFile)) + realVfs->szOsFile;
        watchingVfs.xOpen = watchedOpen;
        watchingVfs.pNext = nullptr;
        sqlite3_vfs_register(&watchingVfs, 1);
    }
    ~WatchedFiles() {
        sqlite3_vfs_unregister(&watchingVfs);
        sqlite3_vfs_register(realVfs, 1);
    }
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

// Acknowledged means on the disk: when addScore returns, the log has been synced since its last
// write, for records sent one by one and for records that share a commit.
TEST_F(StoreTest, AScoreIsSyncedToTheDiskBeforeAddScoreReturns) {
    WatchedFiles watched;
    const TimeMs now = 1709722800000;
    SqliteStore store(db_, 2, true);
    addPlayers(store, 8, now);
    auto syncs = [] {
        std::lock_guard lock(logWatch.mutex);
        return logWatch.syncs;
    };
    for (int i = 0; i < 5; ++i) {
        int before = syncs();
        store.addScore(record(i, 0, 100 + i, now + i), periodStartsAt(now));
        std::lock_guard lock(logWatch.mutex);
        EXPECT_GT(logWatch.syncs, before);
        EXPECT_TRUE(logWatch.syncedSinceWrite) << "record " << i << " was answered before the log was synced";
    }
    // Concurrent senders: each one's sync must come after its own call began.
    std::atomic<int> early{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                int before = syncs();
                store.addScore(record(t, 1, 1000 * t + i, now + i), periodStartsAt(now));
                early += syncs() <= before;
            }
        });
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(early, 0);
    EXPECT_EQ(store.ownBest(100000003, 1, 100).size(), 20u);
}

// Counting a rate is bookkeeping a power cut may take: it waits for the next durable commit to be
// synced along, instead of a sync of its own on every request.
TEST_F(StoreTest, ARateCountedIsSyncedWithTheNextScoreNotOnItsOwn) {
    WatchedFiles watched;
    const TimeMs now = 1709722800000;
    SqliteStore store(db_, 2, true);
    addPlayers(store, 1, now);
    int before = 0;
    {
        std::lock_guard lock(logWatch.mutex);
        before = logWatch.syncs;
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store.takeRate("score id 1", now + i, 60000, 4));
    EXPECT_TRUE(store.rateFull("score id 1", now + 3, 60000, 3)); // counted all the same
    {
        std::lock_guard lock(logWatch.mutex);
        EXPECT_EQ(logWatch.syncs, before);
        EXPECT_FALSE(logWatch.syncedSinceWrite);
    }
    store.addScore(record(0, 0, 100, now), periodStartsAt(now));
    std::lock_guard lock(logWatch.mutex);
    EXPECT_TRUE(logWatch.syncedSinceWrite);
}

} // namespace
} // namespace tfs
