// The endpoints: form fields in, XML answer out. Knows nothing of HTTP or of the database engine.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "service/friend_board.hpp"
#include "service/rate_limits.hpp"
#include "service/reply.hpp"
#include "store/store.hpp"

namespace tfs {

struct Limits {
    static constexpr std::size_t maxNameChars = 16;
    static constexpr std::size_t maxOsChars = 64;
    static constexpr TimeMs passLifetime = 24LL * 3600 * 1000;
    // Wrong ID-and-pass tries slow the address they come from down: after 5 at one account, its
    // next try there waits a minute, then two, four... minutes, at most an hour, so one address gets
    // about 5 + 6 + 23 = 34 guesses at a pass's 10^8 values in its 24 hours, and a stranger's
    // guesses never shut the owner out from another address. However many addresses guess, one
    // pass takes 100 wrong tries in all (a chance of one in a million); then it is worn out, and
    // the owner draws a new one, which starts a fresh count.
    static constexpr TryPolicy passTries{5, 60 * 1000, 3600 * 1000, passLifetime, 100};
    static constexpr SeedPolicy seeds{5, 7LL * 24 * 3600 * 1000, 50};
    static constexpr int maxAddressFailures = 20;
    static constexpr TimeMs failureWindow = 10LL * 60 * 1000;
    static constexpr int maxFriends = 100;
    static constexpr int rankingRows = 100;
    static constexpr int ownRows = 20; // keptOwnRecords: every row of it may carry its replay
    static constexpr int newsItems = 50;
    static constexpr int maxScore = 999999;
    static constexpr int maxResponseMs = 3599999;
};

// Hashes as stored. Secret IDs carry 165 random bits, so a plain digest holds. A pass has only
// 10^8 (or 36^12) values, so its digest is keyed with a secret kept outside the database: a leaked
// database alone gives nothing to test guesses against. The ID-and-pass digest mixes in the player
// ID so equal passes differ.
Digest secretDigest(std::string_view secretId);
Digest passDigest(const Digest& key, PassKind kind, UserId id, std::string_view pass);
std::string newSecretId();

// World lists are the same for every asker and change far more rarely than they are read, so their
// answers are kept. A new record drops a kept list only when it could enter it; a rename drops all.
// Entries also age out after `maxAge`, which bounds how stale a list can be when another server
// process on the same database took the new record.
class RankingCache {
  public:
    struct Key {
        Period period;
        TimeMs start;
        int level;
        bool operator==(const Key&) const = default;
    };

    std::shared_ptr<const std::string> find(const Key& key);
    std::uint64_t version(int level); // read before computing a list, hand to store()
    void store(const Key& key, std::uint64_t versionSeen, std::string body, std::size_t rows,
               int lowestScore);
    void recordAdded(int level, int score);
    void namesChanged();

    static constexpr auto maxAge = std::chrono::seconds(2);
    static constexpr std::size_t fullList = Limits::rankingRows;

  private:
    struct Entry {
        Key key;
        std::shared_ptr<const std::string> body;
        std::size_t rows;
        int lowest;
        std::chrono::steady_clock::time_point made;
    };
    std::mutex mutex_;
    std::uint64_t versions_[4] = {};
    std::vector<Entry> entries_;
};

// Accounts by the digest of their secret, for the lists: each asks for its account on every
// request, a database round trip that for a kept world list is all the work there is. A take-over
// or rename through this process forgets them all at once. One through another process on the same
// database is forgotten as the store hears of it; while the store hears nothing of other processes
// (a lost link, a file that another store has open too), an entry is trusted for `maxAge` only.
class AccountCache {
  public:
    std::optional<Account> find(const Digest& secret);
    // Read before asking the store, hand to store(): an account read before a change is not kept.
    std::uint64_t epoch() const { return epoch_.load(); }
    void store(const Digest& secret, const Account& account, std::uint64_t epochSeen);
    void forgetAll();
    // Whether every change through another process reaches forgetAll() as it commits.
    void setHearing(bool hearing) { hearing_.store(hearing); }

    static constexpr auto maxAge = std::chrono::seconds(2);
    static constexpr auto heardMaxAge = std::chrono::minutes(10);
    static constexpr std::size_t shards = 64;
    // 262,144 accounts in all, some 32 MiB: a population that asks more often than every ten
    // minutes seldom misses.
    static constexpr std::size_t perShard = 4096;

  private:
    struct Entry {
        Account account;
        std::chrono::steady_clock::time_point made;
        std::uint64_t epoch;
    };
    struct DigestHash {
        std::size_t operator()(const Digest& d) const;
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<Digest, Entry, DigestHash> entries;
        std::chrono::steady_clock::time_point swept; // stale entries are swept out at most each second
    };
    Shard& shardOf(const Digest& secret);
    std::chrono::steady_clock::duration age() const;
    std::atomic<std::uint64_t> epoch_{0};
    std::atomic<bool> hearing_{false};
    std::array<Shard, shards> shards_;
};

// The news items' publishing times, read again at most every `maxAge`: the badge is asked for on
// every start of the app, while items come and go only from the command line, in another process.
// An item added or removed there shows on the badge within `maxAge`; the count against the clock
// is exact, so a scheduled item counts from its moment on.
class NewsTimes {
  public:
    std::int64_t count(Store& store, TimeMs after, TimeMs upTo);
    // The same from the times kept, when they are fresh; never reads the store.
    std::optional<std::int64_t> countIfKept(TimeMs after, TimeMs upTo);
    static constexpr auto maxAge = std::chrono::seconds(1);

  private:
    using Times = std::vector<TimeMs>;                  // ascending
    std::shared_ptr<const Times> current(Store* store); // null store: kept ones only, or null
    static std::int64_t countIn(const Times& times, TimeMs after, TimeMs upTo);

    std::mutex mutex_;
    std::shared_ptr<const Times> times_; // guarded by mutex_
    std::chrono::steady_clock::time_point loaded_;
    bool loading_ = false;
    // Each thread keeps the list it last took, by generation: taking it costs no shared lock.
    std::atomic<std::uint64_t> generation_{0};
};

// Drops ranking data of ended days and weeks on a thread of its own, a small batch per write
// step, so that the first record of a day waits for none of it.
class PeriodPurge {
  public:
    explicit PeriodPurge(Store& store);
    ~PeriodPurge();
    PeriodPurge(const PeriodPurge&) = delete;
    PeriodPurge& operator=(const PeriodPurge&) = delete;

    void request(const PeriodStarts& keepFrom); // returns at once

    static constexpr int batchRows = 500;

  private:
    void run();
    Store& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PeriodStarts> wanted_;
    bool stop_ = false;
    std::thread thread_;
};

// Playing a replay again costs ten times any other request. At most `running` are played at once
// and `waiting` more wait their turn; past that a score is answered busy at once, so that however
// many scores arrive, replays never take the cores the lists need.
class VerifyQueue {
  public:
    VerifyQueue(int running, int waiting) : running_(running), waiting_(waiting) {}
    bool enter(); // false: full, answer busy
    void leave();
    int waiting();
    bool full(); // enter() would answer false now

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int running_, waiting_;
    int playing_ = 0, queued_ = 0;
};

// Keys (an account's key digest, an address) that the store just refused for a rate or a full
// address, remembered for a second in this process: a flood from them is then refused without
// reading the database at all, where its reads would contend with everyone's. It only repeats a
// refusal the store made, a second late at most.
class RefusalMemo {
  public:
    bool refused(const std::string& key, TimeMs now);
    void note(const std::string& key, TimeMs now);

    static constexpr TimeMs holdMs = 1000;
    static constexpr std::size_t maxKeys = 8192;

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, TimeMs> until_;
};

class Service {
  public:
    // `passKey` keys the stored digests of passes (see passDigest).
    Service(Store& store, Clock& clock, const Digest& passKey, bool testHooks, const RequestCaps& caps = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool knows(std::string_view path) const;
    // Whether the endpoint writes to the store (and may wait its turn for the writer).
    bool writes(std::string_view path) const;
    // `path` must be one that knows() accepts. Never throws: faults become a 500 answer.
    Reply handle(std::string_view path, std::string_view body, std::string_view clientAddress);
    // For a write: its answer when reads alone refuse it (a rate or a pass-try limit already
    // reached), so that a flood of refusals is answered where it arrives and never queues for
    // the writers; nothing when handle() must take it. Counts and books nothing.
    std::optional<Reply> refuseEarly(std::string_view path, std::string_view body,
                                     std::string_view clientAddress);
    // For a write the store keeps without a writer's wait (a score on a store with a journal):
    // checked here, with reads alone, and handed over; `answer` is called once, at once for a
    // refusal or on a thread of the store's once the record is durable. False, with `answer`
    // neither called nor kept, when handle() must take it.
    using Answer = std::function<void(Reply)>;
    bool handleLater(std::string_view path, std::string_view body, std::string_view clientAddress,
                     Answer& answer);
    // For a read: its answer when what the process keeps is enough (a kept world list, the news
    // times), so that it needs no thread that may wait for the database; nothing otherwise.
    std::optional<Reply> answerFromMemory(std::string_view path, std::string_view body);
    // Acknowledged scores the store has yet to take into its database (see Store::scoresWaiting).
    std::uint64_t scoresWaiting() const { return store_.scoresWaiting(); }
    // Whether the store answers a read: what the readiness probe asks. Never throws.
    bool databaseAnswers();
    // The kept replay behind a public page's token; nothing on a server that keeps none. Throws
    // what the store throws.
    std::optional<KeptReplay> watchedReplay(std::string_view token);
    // Whether a public page for `address` is past its pace, counting this one. Without `count`
    // only this process's memory of its recent refusals answers, reading nothing.
    bool watchPageTooFast(std::string_view address, bool count);
    // Scores then enter a ranking only when their replay, played on a seed this server issued to
    // the player, reaches them; at most `running` replays are played at once.
    void setVerifyScores(bool on, int running = defaultVerifications());
    static int defaultVerifications(); // a quarter of the cores

    // One row per endpoint, the only list of them: what answers it, whether it goes to the
    // write pool, and what may refuse it before it queues there.
    struct Endpoint {
        std::string_view path;
        Reply (*handle)(Service&, const Form&, std::string_view address);
        // Writes to the store, so may wait its turn for the writer.
        bool writes;
        // For a write: see refuseEarly(). Null when only handle() refuses.
        std::optional<Reply> (Service::*refuseEarly)(const Form&, std::string_view address,
                                                     TimeMs now) = nullptr;
        bool testOnly = false; // served only with the test hooks on
        // An answer that memory alone gives (a kept list), or nothing; see answerFromMemory().
        std::optional<Reply> (*fromMemory)(Service&, const Form&) = nullptr;
        // For a write: see handleLater(). Null when only handle() answers.
        bool (Service::*later)(const Form&, std::string_view address, Answer& answer) = nullptr;
    };
    static std::span<const Endpoint> endpoints();

  private:
    enum class FriendStep { Request, Accept, Remove };

    std::optional<Account> authenticate(const Form& form, const char* field);
    // The same for the lists and scores, which may take the account from the cache (see
    // AccountCache): the account a score is ranked for holds however its secret changes.
    std::optional<Account> authenticateReader(const Form& form);

    Reply regist(const Form& form, std::string_view address);
    Reply getName(const Form& form);
    Reply changeName(const Form& form);
    Reply oneTimePass(const Form& form, PassKind kind);
    Reply secret(const Form& form, std::string_view address);
    Reply secret2(const Form& form, std::string_view address);
    Reply friendList(const Form& form);
    Reply friendGetName(const Form& form, std::string_view address);
    Reply friendChange(const Form& form, FriendStep step);
    Reply scoreRegist(const Form& form, std::string_view address);
    bool scoreRegistLater(const Form& form, std::string_view address, Answer& answer);
    Reply seeds(const Form& form);
    // The player's live seeds, as the seed and score answers carry them.
    void putSeeds(ReplyBuilder& b, UserId id, TimeMs now);
    Reply scoreAnswer(UserId id, TimeMs now, std::string_view refusal, std::string_view watch = {});
    Reply ranking(const Form& form, bool friends, Period period);
    // From the board while what is kept stays exact, else from the store.
    std::vector<RankRow> friendRanking(UserId me, Period period, TimeMs start, int level);
    // Whether the store hears every change (Store::hearsEveryChange), so that accounts and the
    // friends' board are kept long; each time that turns, both forget what they hold.
    bool keptStaysExact();
    Reply ownList(const Form& form);
    Reply replay(const Form& form, std::string_view address);
    // The asker of a replay within its pace, or the answer: not found, or too fast.
    std::variant<Reply, UserId> replayAsker(const Form& form, std::string_view address, TimeMs now,
                                            bool take);
    // How a record's row shows to `asker`: on no list, on one of theirs, or on one that may be
    // shared (a world list, or any list of the record's owner).
    enum class RowSeen { Nowhere, Seen, Shareable };
    RowSeen rowSeen(UserId asker, UserId owner, int level, const std::string& replayId, TimeMs created);
    Reply news();
    Reply badge(const Form& form);
    std::optional<Reply> keptBadge(const Form& form);
    std::optional<Reply> keptWorldList(const Form& form, Period period);
    std::optional<Reply> keptFriendList(const Form& form, Period period);
    Reply rankingReply(const std::vector<RankRow>& rows);
    Reply testClock(const Form& form);

    // Books one failed try for the address; false when it has used up its window.
    bool bookTry(std::string_view address, TimeMs now);
    // Counts one request of `kind` for `key` against `perMinute` (only looks when !take); false
    // when it is over.
    bool withinRate(std::string_view kind, std::string_view key, int perMinute, TimeMs now, bool take = true);
    struct SentScore {
        Account me;
        int level = 0, score = 0, response = 0;
        std::string os;
    };
    // A score request's fields and rates, the checks that need no writer.
    std::variant<Reply, SentScore> readScore(const Form& form, std::string_view address, TimeMs now,
                                             bool take);
    // The record of a checked score made `now` (in `periods`), and what follows its keeping.
    ScoreRecord newRecord(const Form& form, const SentScore& sent, TimeMs now, const PeriodStarts& periods);
    Reply scoreKept(const ScoreRecord& record, TimeMs now);
    // The endpoints' early refusals.
    std::optional<Reply> refuseScore(const Form& form, std::string_view address, TimeMs now);
    std::optional<Reply> refuseSecret(const Form& form, std::string_view address, TimeMs now);
    std::optional<Reply> refuseSecret2(const Form& form, std::string_view address, TimeMs now);
    std::optional<Reply> refuseReplay(const Form& form, std::string_view address, TimeMs now);

    Store& store_;
    Clock& clock_;
    Digest passKey_;
    RequestCaps caps_;
    std::unordered_map<std::string_view, const Endpoint*> routes_;
    RankingCache worldCache_;
    AccountCache accounts_;
    FriendBoard friends_;
    std::atomic<bool> keptExact_{false}; // what keptStaysExact() last found
    NewsTimes newsTimes_;
    std::atomic<TimeMs> lastPurgedDay_{0};
    PeriodPurge purge_;
    bool verifyScores_ = false;
    std::unique_ptr<VerifyQueue> verifyQueue_;
    RefusalMemo refusals_;
};

} // namespace tfs
