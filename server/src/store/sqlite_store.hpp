// The embedded backend: one SQLite file in WAL mode. Writes go through one connection behind a
// mutex (SQLite has a single writer anyway, and waiting on a mutex beats its busy-sleep loop);
// reads use a pool of connections so they run beside the writer. Score records that arrive
// together share a commit, and checkpoints run on a thread of their own. With a score journal, a
// record is acknowledged once synced to the journal beside the file and applied to the database
// in large commits behind the answers; reads of rankings and own records include what the journal
// holds and the database does not yet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "store/period_bests.hpp"
#include "store/score_batches.hpp"
#include "store/score_journal.hpp"
#include "store/store.hpp"

struct sqlite3;

namespace tfs {

class SqliteConnection;

class SqliteStore : public Store {
  public:
    // readers = 0: reads share the writer connection and its mutex. With backgroundCheckpoints a
    // thread of its own folds the write-ahead log into the file, off the path of requests, and
    // keeps the log under `logPages` pages: past half of them it holds the writer for the short
    // rest of a checkpoint and starts the log over (4 KiB pages: 16 MiB by default). Should it
    // fall behind, a commit that finds four times that does it itself.
    // scoreJournal: records go to path + "-scores" first (see score_journal.hpp); whatever a
    // killed server left there is taken into the database here. Should another process hold it,
    // this one commits its records as they come.
    SqliteStore(const std::string& path, int readers, bool backgroundCheckpoints = false, int logPages = 4096,
                bool scoreJournal = false);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    bool createAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) override;
    std::optional<Account> accountBySecret(const Digest& secret) override;
    std::optional<Account> accountById(UserId id) override;
    bool rename(UserId id, std::string_view name) override;

    bool putPass(UserId id, PassKind kind, const Digest& pass, TimeMs expires) override;
    RedeemResult redeemPassForId(UserId id, std::string_view address, const Digest& pass, TimeMs now,
                                 const TryPolicy& policy, const Digest& newSecret) override;
    RedeemResult redeemPass(const Digest& pass, TimeMs now, const Digest& newSecret) override;
    bool bookFailure(std::string_view address, TimeMs at, TimeMs since, int limit) override;
    void forgiveFailure(std::string_view address, TimeMs at) override;
    bool failuresFull(std::string_view address, TimeMs since, int limit) override;
    std::optional<RedeemOutcome> passTryRefusal(UserId id, std::string_view address, const Digest& pass,
                                                TimeMs now, const TryPolicy& policy) override;

    FriendOutcome requestFriend(UserId from, UserId to, int maxFriends, int maxPending, TimeMs now) override;
    FriendOutcome acceptFriend(UserId me, UserId other, int maxFriends, TimeMs now) override;
    FriendOutcome removeFriend(UserId me, UserId other) override;
    std::vector<FriendRow> friendList(UserId me) override;

    void addScore(const ScoreRecord& record, const PeriodStarts& periods) override;
    bool addsScoresLater() const override { return journal_ != nullptr; }
    std::uint64_t scoresWaiting() const override { return unappliedCount_; }
    void addScoreLater(ScoreRecord record, const PeriodStarts& periods,
                       std::function<void(const std::string* why)> then) override;
    std::vector<std::uint64_t> liveSeeds(UserId id, TimeMs now, const SeedPolicy& policy,
                                         const std::function<std::uint64_t()>& draw) override;
    SeedOutcome seedState(UserId id, std::uint64_t seed, TimeMs now) override;
    SeedOutcome useSeed(UserId id, std::uint64_t seed, TimeMs now) override;
    std::vector<RankRow> worldRanking(Period period, TimeMs start, int level, int limit) override;
    std::vector<RankRow> friendRanking(UserId me, Period period, TimeMs start, int level, int limit) override;
    std::vector<PlayerBest> periodBests(Period period, TimeMs start, int level,
                                        std::span<const UserId> users) override;
    // While no other store has the file open (each holds a lock on the file beside it, `-servers`).
    bool hearsEveryChange() override;
    std::vector<OwnRecord> ownBest(UserId me, int level, int limit) override;
    std::optional<KeptReplay> keptReplay(ReplayToken kind, std::string_view token) override;
    std::int64_t forgetPeriodsBefore(const PeriodStarts& keepFrom, int maxRows) override;

    std::int64_t addNews(std::string_view comment, std::string_view date, TimeMs published) override;
    bool removeNews(std::int64_t id) override;
    std::vector<NewsItem> news(TimeMs publishedUpTo, int limit) override;
    std::int64_t newsCount(TimeMs publishedAfter, TimeMs publishedUpTo) override;

    bool takeRate(std::string_view key, TimeMs now, TimeMs window, int limit) override;
    bool rateFull(std::string_view key, TimeMs now, TimeMs window, int limit) override;

    // Many rows in one transaction, holding the writer throughout (seeding, imports). Ranking
    // data is gathered in memory (PeriodBests) and written once per player and period at the commit.
    class Bulk {
      public:
        Bulk(SqliteStore& store, const PeriodStarts& keepFrom);
        ~Bulk();
        Bulk(const Bulk&) = delete;
        Bulk& operator=(const Bulk&) = delete;
        void addAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now);
        void addScore(const ScoreRecord& record, const PeriodStarts& periods);
        void makeFriends(UserId a, UserId b, TimeMs now);
        void commit();

      private:
        std::unique_lock<std::mutex> lock_;
        SqliteConnection& db_;
        PeriodBests bests_;
        bool done_ = false;
    };

  private:
    template <class F> auto read(F&& f);
    static int walHook(void* self, sqlite3* db, const char* name, int frames);
    void checkpointLoop();
    void applyLoop();
    // Journals a batch of records and syncs it; marks the records it could not keep.
    void journalBatch(const std::vector<ScoreBatches::Pending*>& batch);
    // Writes the entries to the database in one commit; a record it refuses is logged and left
    // out. False when the commit failed (the entries stay in the journal).
    bool applyEntries(const std::vector<JournalEntry>& entries);
    // Syncs what applyEntries committed, before the journal may forget it.
    void syncApplied();
    // What the journal holds and the database may not yet, of it what `wanted` keeps, copied.
    std::vector<JournalEntry> unappliedCopy(const std::function<bool(const JournalEntry&)>& wanted);

    // A shared lock on the file beside the database that every store on it holds, so that one can
    // tell whether it is alone on the file (open file description locks: per store, not per process).
    struct Presence {
        int fd = -1;
        explicit Presence(const std::string& path);
        ~Presence();
        Presence(const Presence&) = delete;
        Presence& operator=(const Presence&) = delete;
        bool alone() const;
    };
    Presence presence_;

    // Two batches under way at once: with the journal, one is written while the other syncs;
    // without it, one is gathered while the other commits (SQLite has a single writer).
    ScoreBatches scoreBatches_{2};

    std::unique_ptr<SqliteConnection> writer_;
    std::mutex writerMutex_;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
    std::mutex readersMutex_;
    std::condition_variable readerFreed_;
    int readers_ = 0;

    std::unique_ptr<SqliteConnection> checkpointer_;
    std::thread checkpointThread_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointWanted_ = false;
    bool checkpointStop_ = false;
    int logPages_ = 4096;

    std::unique_ptr<ScoreJournal> journal_; // none: each batch is committed before its answers
    std::int64_t nextSeq_ = 1;              // taken under journalMutex_
    std::int64_t lastJournaled_ = 0;        // the last entry appended, under journalMutex_
    std::mutex journalMutex_;               // appends, and the applier when it retires a file
    std::mutex unappliedMutex_;
    std::vector<JournalEntry> unapplied_; // synced to the journal, oldest first
    std::atomic<std::size_t> unappliedCount_{0};
    std::condition_variable applyWake_;
    std::condition_variable appliedSome_;
    bool applyStop_ = false;
    std::thread applyThread_;
};

} // namespace tfs
