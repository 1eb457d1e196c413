// The shared backend: one PostgreSQL database that any number of server processes, on as many
// machines, use at once. Reads and writes go through two pools of libpq connections, so a read
// never waits behind a write. Every operation is one transaction; the steps that must not race
// across processes (a failure booked against an address, a pass tried, a friend request against
// its caps, a rate counted) lock what they count first: the account rows with FOR UPDATE, or a
// transaction-scoped advisory lock on the address or rate key. Plain READ COMMITTED otherwise,
// with a retry on a deadlock or serialization failure.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/score_batches.hpp"
#include "store/store.hpp"

namespace tfs {

class PgConnection;

// After the database failed to answer, requests fail at once for this long before one tries again.
constexpr std::chrono::milliseconds kPgRetryAfter{1000};

// A bounded set of connections to one database, opened as they are first needed.
class PgPool {
  public:
    PgPool(std::string conninfo, int size);
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> conn);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PgConnection& operator*() { return *conn_; }
        PgConnection* operator->() { return conn_.get(); }

      private:
        PgPool& pool_;
        std::unique_ptr<PgConnection> conn_;
    };

    Lease acquire();

  private:
    void giveBack(std::unique_ptr<PgConnection> conn);
    void markDown(std::unique_lock<std::mutex>& held);

    std::string conninfo_;
    int size_;
    int open_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    bool down_ = false; // the last statement or connect got no answer
    std::chrono::steady_clock::time_point retryAt_;
};

class PgStore : public Store {
  public:
    // `url` is a libpq URI (postgresql://...). Creates or migrates the schema
    // and refuses a database made by a newer server. `readers` connections serve reads, at most
    // writeConnections serve writes.
    PgStore(const std::string& url, int readers);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    static bool isAddress(std::string_view db); // a postgresql:// or postgres:// URI
    static constexpr int schemaVersion = 3;
    // Writes wait for the database, not for each other: more connections than this add nothing but
    // load on it.
    static constexpr int writeConnections = 16;

    bool createAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) override;
    std::optional<Account> accountBySecret(const Digest& secret) override;
    std::optional<Account> accountById(UserId id) override;
    bool rename(UserId id, std::string_view name) override;
    void watchAccounts(std::function<void(bool hearing)> heard) override;
    void watchPlayers(std::function<void(PlayerChange what, UserId who)> heard) override;
    // While the listener hears every channel.
    bool hearsEveryChange() override { return listening_.load(); }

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
    std::vector<std::uint64_t> liveSeeds(UserId id, TimeMs now, const SeedPolicy& policy,
                                         const std::function<std::uint64_t()>& draw) override;
    SeedOutcome seedState(UserId id, std::uint64_t seed, TimeMs now) override;
    SeedOutcome useSeed(UserId id, std::uint64_t seed, TimeMs now) override;
    std::vector<RankRow> worldRanking(Period period, TimeMs start, int level, int limit) override;
    std::vector<RankRow> friendRanking(UserId me, Period period, TimeMs start, int level, int limit) override;
    std::vector<PlayerBest> periodBests(Period period, TimeMs start, int level,
                                        std::span<const UserId> users) override;
    std::vector<OwnRecord> ownBest(UserId me, int level, int limit) override;
    std::optional<KeptReplay> keptReplay(ReplayToken kind, std::string_view token) override;
    std::int64_t forgetPeriodsBefore(const PeriodStarts& keepFrom, int maxRows) override;

    std::int64_t addNews(std::string_view comment, std::string_view date, TimeMs published) override;
    bool removeNews(std::int64_t id) override;
    std::vector<NewsItem> news(TimeMs publishedUpTo, int limit) override;
    std::int64_t newsCount(TimeMs publishedAfter, TimeMs publishedUpTo) override;

    bool takeRate(std::string_view key, TimeMs now, TimeMs window, int limit) override;
    bool rateFull(std::string_view key, TimeMs now, TimeMs window, int limit) override;

    // For loaders (the benchmark's seeding): a connection of the write pool of its own.
    PgPool::Lease writeConnection() { return writers_.acquire(); }

  private:
    template <class F> auto transaction(F&& f);
    template <class F> auto read(F&& f);

    void addScores(const std::vector<ScoreBatches::Pending*>& batch);
    // The listener of watchAccounts(): a connection of its own that LISTENs for account changes,
    // opened again each kPgRetryAfter while the database cannot be reached.
    void listenForAccounts();
    void tellWatcher(bool hearing);
    void tellPlayers(PlayerChange what, std::string_view ids);
    // Hands the batch's players to the announcer, after its commit.
    void announceScores(const std::vector<ScoreBatches::Pending*>& batch);
    // The announcer's loop: every player that came while the last announcement went, in one.
    void announceUntilStopped();
    void hearUntilLost(PgConnection& conn);

    std::string url_;
    PgPool readers_;
    PgPool writers_;
    std::mutex watchMutex_; // held while the watcher runs, so that taking it back waits for it
    std::function<void(bool)> watcher_;
    std::function<void(PlayerChange, UserId)> playersWatcher_; // under watchMutex_ too
    std::atomic<bool> listening_{false};
    std::thread listener_;
    int wake_ = -1; // an eventfd that ends the listener
    std::atomic<bool> stopping_{false};
    // Two commits at once, each with every record that came while the other ran: one runs its
    // statement while the other waits for the log flush. More split the records into more and
    // smaller commits that queue for the same flush (with four, half of them held one record).
    ScoreBatches scoreBatches_{2};
    // Players whose records committed, for the other processes' boards. Announced by a thread of
    // its own, so that a commit's callers are answered without waiting for it and many commits
    // share one announcement.
    std::mutex announceMutex_;
    std::condition_variable announceWake_;
    std::vector<UserId> toAnnounce_;
    bool announcerStops_ = false;
    std::thread announcer_;
};

} // namespace tfs
