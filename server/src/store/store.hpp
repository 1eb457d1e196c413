// What the server keeps, as whole operations. Each call is atomic on its own, also against other
// server processes on the same database, so a backend only has to implement these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/crypto.hpp"

namespace tfs {

using UserId = std::int64_t;

struct Account {
    UserId id = 0;
    std::string name;
};

enum class PassKind { WithId = 1, Alone = 2 };

enum class RedeemOutcome { Ok, NoPass, Expired, Wrong, Locked, WornOut };

// How wrong ID-and-pass tries slow down whoever makes them, instead of voiding the pass (which
// would let anyone who knows the public ID void it). The slow-down belongs to the account and the
// address the tries come from, so a stranger's guesses never shut the owner out from elsewhere:
// from the `freeTries`th wrong try on, each one shuts that address out for a wait that starts at
// `firstWait` and doubles up to `maxWait`; its count is forgotten `forgetAfter` past its last
// wrong try and on a take-over. Against guesses from many addresses one pass takes at most
// `perPass` wrong tries in all; past them it answers Locked until its owner draws a new one.
struct TryPolicy {
    int freeTries = 5;
    TimeMs firstWait = 60 * 1000;
    TimeMs maxWait = 3600 * 1000;
    TimeMs forgetAfter = 24LL * 3600 * 1000;
    int perPass = 100;
    // The shut-out after this many wrong tries.
    TimeMs waitAfter(int wrongTries) const {
        if (wrongTries < freeTries) return 0;
        TimeMs wait = firstWait;
        for (int k = freeTries; k < wrongTries && wait < maxWait; ++k)
            wait *= 2;
        return wait < maxWait ? wait : maxWait;
    }
};

struct RedeemResult {
    RedeemOutcome outcome = RedeemOutcome::NoPass;
    Account account; // set on Ok
};

enum class FriendOutcome { Ok, UnknownUser, Self, Exists, NotPending, NoRelation, Limit, PendingLimit };

// Status as the player `owner` sees the relation: 0 sent, 1 friends, 2 received.
struct FriendRow {
    UserId id = 0;
    std::string name;
    int status = 0;
};

enum class Period { Day = 1, Week = 2, All = 3 };

struct ScoreRecord {
    UserId user = 0;
    int level = 0;
    int score = 0;
    int responseMs = 0;
    std::string os;
    TimeMs created = 0;
    // A verified record's game, kept while a list can show the record; empty: none kept.
    std::string replay;
    std::string replayId;   // the token lists and the replay request name it by
    std::string watchToken; // the token of its public page
};

// Game seeds the server hands out, so that a verified score comes from a game it chose: each is
// the account's own, used once and only before it expires. An account holds at most `live` unused
// ones and is issued at most `perDay` in a day, and using one voids those issued before it, so
// that a player cannot look at many seeds and send only the best game among them.
struct SeedPolicy {
    int live = 5;
    TimeMs lifetime = 7LL * 24 * 3600 * 1000;
    int perDay = 50;
};

enum class SeedOutcome { Ok, Unknown, Used, Skipped, Expired };

struct RankRow {
    UserId id = 0;
    std::string name;
    int score = 0;
    int responseMs = 0;
    std::string replayId; // empty: no replay kept
};

// A player's best record of a period and level, with what orders equal scores: the earlier
// record first, then the lower `order` (the record's ID as the store numbers them).
struct PlayerBest {
    UserId user = 0;
    std::string name;
    int score = 0;
    int responseMs = 0;
    TimeMs created = 0;
    std::int64_t order = 0;
    // The order is the store's until the record is written where it numbers them (a journal
    // entry not yet applied): right against the others now, not to be kept.
    bool provisional = false;
    std::string replayId; // empty: no replay kept
};

struct OwnRecord {
    TimeMs created = 0;
    int score = 0;
    int responseMs = 0;
    std::string replayId;
};

// A record's kept replay, with what its page and the replay answer show.
struct KeptReplay {
    UserId owner = 0;
    std::string name;
    int level = 0;
    int score = 0;
    int responseMs = 0;
    TimeMs created = 0;
    std::string replay; // the text as sent
    std::string replayId;
    std::string watchToken;
};

enum class ReplayToken { Id, Watch };

struct NewsItem {
    std::int64_t id = 0;
    std::string comment;
    std::string date;
    TimeMs published = 0;
};

class Store {
  public:
    virtual ~Store() = default;

    // Accounts. createAccount answers false when the ID is taken (the caller draws another).
    virtual bool createAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) = 0;
    virtual std::optional<Account> accountBySecret(const Digest& secret) = 0;
    virtual std::optional<Account> accountById(UserId id) = 0;
    virtual bool rename(UserId id, std::string_view name) = 0;
    // Take-overs and renames made through other server processes on the same database, heard as
    // they commit, so that what a process keeps of accounts can live long. `heard` runs on a thread
    // of the store's, once for each change and once whenever the link to hear them comes or goes:
    // each call means what was kept may be stale, and `hearing` whether later changes will be
    // heard too. A store that cannot hear them never calls; null stops the calls. One listener.
    virtual void watchAccounts(std::function<void(bool hearing)> heard) { (void)heard; }
    // A player's scores or accepted friends changed through another process, heard (on the same
    // thread and link as the accounts) after it committed. Null stops the calls. One listener.
    enum class PlayerChange { Scores, Friends };
    virtual void watchPlayers(std::function<void(PlayerChange what, UserId who)> heard) { (void)heard; }

    // Transfer passes, one live pass per account and kind; a new one replaces the old. putPass
    // answers false when the digest clashes with another account's pass of the same kind.
    virtual bool putPass(UserId id, PassKind kind, const Digest& pass, TimeMs expires) = 0;
    // A new ID-and-pass pass starts with no wrong tries counted against it.
    // Both redeem calls void every pass of the account and install `newSecret` on success, in one
    // step. A wrong pass for an ID with a live pass counts against the account and `address` as
    // `policy` says; while that address is shut out, its tries answer Locked unevaluated, and once
    // the pass has taken its share of wrong tries, every try answers WornOut. Refusals that need
    // no evaluation are found without the writer.
    virtual RedeemResult redeemPassForId(UserId id, std::string_view address, const Digest& pass, TimeMs now,
                                         const TryPolicy& policy, const Digest& newSecret) = 0;
    virtual RedeemResult redeemPass(const Digest& pass, TimeMs now, const Digest& newSecret) = 0;
    // Checks the address's failures since `since` and, while fewer than `limit`, books one more in
    // the same step, so simultaneous tries cannot all pass the check. False: the address is full
    // (found without the writer when it already was).
    virtual bool bookFailure(std::string_view address, TimeMs at, TimeMs since, int limit) = 0;
    // Whether bookFailure would refuse now, read without the writer and booking nothing.
    virtual bool failuresFull(std::string_view address, TimeMs since, int limit) = 0;
    // What redeemPassForId would answer without evaluating the try, read without the writer.
    virtual std::optional<RedeemOutcome> passTryRefusal(UserId id, std::string_view address,
                                                        const Digest& pass, TimeMs now,
                                                        const TryPolicy& policy) = 0;
    // Takes back one failure booked at `at` (the try turned out right).
    virtual void forgiveFailure(std::string_view address, TimeMs at) = 0;

    // Friends: relations are kept from both sides.
    // `maxPending` caps the open requests the sender has sent and the receiver has received.
    virtual FriendOutcome requestFriend(UserId from, UserId to, int maxFriends, int maxPending,
                                        TimeMs now) = 0;
    virtual FriendOutcome acceptFriend(UserId me, UserId other, int maxFriends, TimeMs now) = 0;
    virtual FriendOutcome removeFriend(UserId me, UserId other) = 0;
    // Received requests, then friends, then sent requests.
    virtual std::vector<FriendRow> friendList(UserId me) = 0;

    // Scores. Rankings give each player's best record of the period, best first, earlier first
    // among equal scores.
    virtual void addScore(const ScoreRecord& record, const PeriodStarts& periods) = 0;
    // Acknowledged records kept durably beside the database (a journal) and not yet in it.
    virtual std::uint64_t scoresWaiting() const { return 0; }
    // Whether addScoreLater works here.
    virtual bool addsScoresLater() const { return false; }
    // addScore without waiting, the record kept as durably: `then` hears on a thread of the
    // store's that it is stored (nullptr) or why not. Only where addsScoresLater().
    virtual void addScoreLater(ScoreRecord record, const PeriodStarts& periods,
                               std::function<void(const std::string* why)> then) {
        (void)record;
        (void)periods;
        (void)then;
        throw std::logic_error("this store keeps no scores later");
    }
    // The account's unused, unexpired seeds, oldest first, topped up to policy.live as its day's
    // share allows with values from `draw` (positive and below 2^63; a clash draws again).
    // Touches the writer only when it issues one.
    virtual std::vector<std::uint64_t> liveSeeds(UserId id, TimeMs now, const SeedPolicy& policy,
                                                 const std::function<std::uint64_t()>& draw) = 0;
    // What using the seed would meet, read without the writer.
    virtual SeedOutcome seedState(UserId id, std::uint64_t seed, TimeMs now) = 0;
    // Ok marks the seed used and voids the account's unused ones issued before it, in one step. A
    // refusal is found without the writer.
    virtual SeedOutcome useSeed(UserId id, std::uint64_t seed, TimeMs now) = 0;
    virtual std::vector<RankRow> worldRanking(Period period, TimeMs start, int level, int limit) = 0;
    virtual std::vector<RankRow> friendRanking(UserId me, Period period, TimeMs start, int level,
                                               int limit) = 0;
    // The bests of these players in the period and level, of those who have one, in no order.
    virtual std::vector<PlayerBest> periodBests(Period period, TimeMs start, int level,
                                                std::span<const UserId> users) = 0;
    // Whether every change to names, friends and scores made by others than this object reaches
    // the watchers of watchAccounts() and watchPlayers(), or none can be made: while it holds, what
    // a process keeps of them and updates on its own changes stays exact. Asked before each use.
    virtual bool hearsEveryChange() { return false; }
    virtual std::vector<OwnRecord> ownBest(UserId me, int level, int limit) = 0;
    // The kept replay a token names, whoever may see it: the caller checks that against the lists.
    virtual std::optional<KeptReplay> keptReplay(ReplayToken kind, std::string_view token) = 0;
    // Drops at most `maxRows` ranking rows of days and weeks that ended before these starts, in one
    // short step; records stay. Answers how many went, so a caller repeats until none are left.
    virtual std::int64_t forgetPeriodsBefore(const PeriodStarts& keepFrom, int maxRows) = 0;

    // News. Lists are newest first; limit < 0 means all.
    virtual std::int64_t addNews(std::string_view comment, std::string_view date, TimeMs published) = 0;
    virtual bool removeNews(std::int64_t id) = 0;
    virtual std::vector<NewsItem> news(TimeMs publishedUpTo, int limit) = 0;
    virtual std::int64_t newsCount(TimeMs publishedAfter, TimeMs publishedUpTo) = 0;

    // Rates: true, and the moment counted, while `key` has fewer than `limit` moments within
    // (now - window, now]; checked and counted in one step, so that servers sharing the database
    // share the count. A limit of zero allows everything. A key already at its limit is refused
    // without the writer, so a flood of refused requests holds up no write.
    virtual bool takeRate(std::string_view key, TimeMs now, TimeMs window, int limit) = 0;
    // Whether takeRate would refuse now, read without the writer and counting nothing.
    virtual bool rateFull(std::string_view key, TimeMs now, TimeMs window, int limit) = 0;
};

} // namespace tfs
