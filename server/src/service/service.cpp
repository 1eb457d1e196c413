/*
 * Answers the app's requests: a table maps each path to a handler, and handle parses the form,
 * runs the handler and turns an exception into a 500. Beside it stand shortcuts that answer from
 * memory, refuse early or finish a score later; where they cannot decide, they return nothing or
 * false and handle takes the whole request. Handlers acting for a player find the account by its
 * secret before they check the other fields. Caches spare store reads; writes tell the caches they
 * affect, and epoch or version numbers keep a read that overlapped a change from being kept.
 */
#include "service/service.hpp"

#include "base/cores.hpp"
#include "log/log.hpp"
#include "service/score_check.hpp"
#include "store/replay_rules.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <variant>

namespace tfs {

namespace {

// Texts the app shows to the player as they stand.
constexpr std::string_view kUnknownAccount = "Unknown account. Please register again.";
constexpr std::string_view kMalformed = "The request could not be read.";
constexpr std::string_view kBadName = "Please use a name of 1 to 16 characters.";
constexpr std::string_view kWrongPass = "The ID or the pass is wrong or has expired.";
constexpr std::string_view kTooManyTries = "Too many wrong tries. Please try again later.";
constexpr std::string_view kNoPlayer = "No player has this ID.";
constexpr std::string_view kSelf = "This is your own ID.";
constexpr std::string_view kExists = "A request or friendship with this player already exists.";
constexpr std::string_view kNotPending = "There is no request from this player.";
constexpr std::string_view kNoRelation = "This player is not on your list.";
constexpr std::string_view kFriendLimit = "The list of friends is full.";
constexpr std::string_view kPendingLimit = "Too many friend requests are waiting for an answer.";
constexpr std::string_view kBadLevel = "Unknown level.";
constexpr std::string_view kReplayNotFound = "Replay not found";
constexpr std::string_view kNoReplays = "This server keeps no replays";
constexpr std::string_view kBadScore = "The score is out of range.";
constexpr std::string_view kBadTime = "The play time is out of range.";
constexpr std::string_view kBadOs = "The system name is not acceptable.";
constexpr std::string_view kTooFast = "Too many requests. Please try again in a minute.";
constexpr std::string_view kServerError = "The server could not complete the request.";
constexpr std::string_view kPassWornOut =
    "Too many wrong tries at this pass. Please get a new pass on your other device.";
constexpr std::string_view kBusy = "The server is too busy to check this game. Please try again later.";
constexpr std::string_view kSeedUnknown = "This game was not started on a seed from this server for your "
                                          "account (it was played offline), so its score is not ranked.";
constexpr std::string_view kSeedUsed = "The score of this game has already been sent.";
constexpr std::string_view kSeedSkipped =
    "A game started after this one has been sent already, so this one is not ranked.";
constexpr std::string_view kSeedExpired =
    "This game was started on a seed that has expired, so its score is not ranked.";

// A request turned away for its pace, its tries or the load, which the metrics count by cause.
Reply refusal(std::string_view message) {
    Reply r = falseReply(message);
    // Any message other than these two is counted as pass_tries, so a refusal for a new cause
    // needs its own branch here.
    r.refusal = message == kTooFast ? "rate" : message == kBusy ? "verify_busy" : "pass_tries";
    return r;
}

// How long an answer to a send past its pace waits before it goes out.
constexpr int kFloodHoldMs = 200;

constexpr UserId kFirstUserId = 100000000; // nine digits without a leading zero
// With a draw below this count the highest ID is 100000000 + 899999999 = 999999999, still nine
// digits.
constexpr UserId kUserIdCount = 900000000;

const std::string* field(const Form& form, std::string_view name) {
    auto it = form.find(name);
    return it == form.end() ? nullptr : &it->second;
}

// A first digit of 0 is refused, because regist hands out no ID below 100000000. A missing field
// and a malformed one look the same to the caller.
std::optional<UserId> userIdField(const Form& form, std::string_view name) {
    const std::string* v = field(form, name);
    if (!v || !isToken(*v, 9, true) || (*v)[0] == '0') return std::nullopt;
    return parseDecimal(*v, 9);
}

bool validName(const std::string* name) {
    if (!name) return false;
    auto n = nameLength(*name);
    return n && *n >= 1 && *n <= Limits::maxNameChars;
}

// Levels run from 0 to 3. The result later indexes RankingCache::versions_, so raising the bound
// here means that array must have room for the new level too.
std::optional<int> levelField(const Form& form) {
    const std::string* v = field(form, "level");
    if (!v) return std::nullopt;
    auto level = parseDecimal(*v, 1);
    if (!level || *level > 3) return std::nullopt;
    return static_cast<int>(*level);
}

// The switch has no default; a value outside the listed ones falls through to the general server
// error. The views returned point at constants, so a caller may hold them as long as it likes.
// friendMessage works the same way.
std::string_view seedMessage(SeedOutcome o) {
    switch (o) {
    case SeedOutcome::Ok:
        return "";
    case SeedOutcome::Unknown:
        return kSeedUnknown;
    case SeedOutcome::Used:
        return kSeedUsed;
    case SeedOutcome::Skipped:
        return kSeedSkipped;
    case SeedOutcome::Expired:
        return kSeedExpired;
    }
    return kServerError;
}

std::string_view friendMessage(FriendOutcome o) {
    switch (o) {
    case FriendOutcome::Ok:
        return "";
    case FriendOutcome::UnknownUser:
        return kNoPlayer;
    case FriendOutcome::Self:
        return kSelf;
    case FriendOutcome::Exists:
        return kExists;
    case FriendOutcome::NotPending:
        return kNotPending;
    case FriendOutcome::NoRelation:
        return kNoRelation;
    case FriendOutcome::Limit:
        return kFriendLimit;
    case FriendOutcome::PendingLimit:
        return kPendingLimit;
    }
    return kServerError;
}

} // namespace

Digest secretDigest(std::string_view secretId) {
    return sha256(secretId);
}

// The prefix keeps the two kinds of pass apart. For WithId the account is part of the input: pass
// 12345678 of ID 100000001 is hashed as "p1:100000001:12345678", so the same digits give another
// digest for another account. For Alone the ID is ignored, because secret2 has nothing but the
// pass to look it up by and hands in 0.
Digest passDigest(const Digest& key, PassKind kind, UserId id, std::string_view pass) {
    std::string input = kind == PassKind::WithId ? "p1:" + std::to_string(id) + ":" : std::string("p2:");
    input.append(pass);
    return hmacSha256(key, input);
}

std::string newSecretId() {
    return randomToken(kDigitsLower, 32);
}

// shardOf already picks the shard by byte 0, so the bytes from 8 on are used here; byte 0 would
// tell the entries inside one shard apart poorly. A Digest must hold at least 8 +
// sizeof(std::size_t) bytes.
std::size_t AccountCache::DigestHash::operator()(const Digest& d) const {
    std::size_t h = 0;
    std::memcpy(&h, d.data() + 8, sizeof h); // a digest's bytes are as good as random
    return h;
}

AccountCache::Shard& AccountCache::shardOf(const Digest& secret) {
    return shards_[secret[0] % shards];
}

// Entries may live longer while the store reports changes made elsewhere, since forgetAll then
// removes them in time. When hearing_ falls back to false, the shorter age applies to entries
// already kept as well.
std::chrono::steady_clock::duration AccountCache::age() const {
    if (hearing_.load()) return heardMaxAge;
    return maxAge;
}

// forgetAll touches no shard; it only raises the epoch. Entries from an older epoch therefore
// still lie in the map, and each is dropped here when it is next looked up, or in the sweep that
// store makes.
std::optional<Account> AccountCache::find(const Digest& secret) {
    auto now = std::chrono::steady_clock::now();
    std::uint64_t epoch = epoch_.load();
    auto oldest = now - age();
    Shard& shard = shardOf(secret);
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(secret);
    if (it == shard.entries.end()) return std::nullopt;
    if (it->second.epoch != epoch || it->second.made <= oldest) {
        shard.entries.erase(it);
        return std::nullopt;
    }
    return it->second.account;
}

// epochSeen must be taken before the account is read from the store, as authenticateReader does.
// If forgetAll ran in between, the numbers differ and nothing is kept. If it runs just after the
// comparison, the entry still carries the older epoch, and find will drop it.
void AccountCache::store(const Digest& secret, const Account& account, std::uint64_t epochSeen) {
    auto now = std::chrono::steady_clock::now();
    std::uint64_t epoch = epoch_.load();
    if (epochSeen != epoch) return; // it may predate a change
    auto oldest = now - age();
    Shard& shard = shardOf(secret);
    std::lock_guard lock(shard.mutex);
    auto& entries = shard.entries;
    // A full shard is swept at most once a second, so that a run of newcomers does not scan all
    // its entries each time. Between sweeps each store into a full shard pushes out a single entry
    // instead.
    if (entries.size() >= perShard && now - shard.swept >= std::chrono::seconds(1)) {
        std::erase_if(entries,
                      [&](const auto& e) { return e.second.epoch != epoch || e.second.made <= oldest; });
        shard.swept = now;
    }
    // More players asking than the cache holds: one of them, drawn by the newcomer's digest, makes
    // room.
    if (entries.size() >= perShard) dropOneDrawnBy(entries, DigestHash{}(secret));
    entries.insert_or_assign(secret, Entry{account, now, epoch});
}

void AccountCache::forgetAll() {
    epoch_.fetch_add(1);
}

// Counts the times with after < time <= upTo; the list must be sorted. For 10, 20, 20, 30 with
// after 10 and upTo 20 the bounds fall on index 1 and 3, which gives 2. If after lies beyond upTo,
// the difference would be negative, so the answer is 0.
std::int64_t NewsTimes::countIn(const Times& times, TimeMs after, TimeMs upTo) {
    auto from = std::upper_bound(times.begin(), times.end(), after);
    auto to = std::upper_bound(times.begin(), times.end(), upTo);
    return to > from ? to - from : 0;
}

std::int64_t NewsTimes::count(Store& store, TimeMs after, TimeMs upTo) {
    return countIn(*current(&store), after, upTo);
}

std::optional<std::int64_t> NewsTimes::countIfKept(TimeMs after, TimeMs upTo) {
    std::shared_ptr<const Times> times = current(nullptr);
    if (!times) return std::nullopt;
    return countIn(*times, after, upTo);
}

// Tries three sources in turn: the thread's own copy without a lock, the shared list under the
// lock, then the store with the lock released. Without a store it returns null where a read would
// be needed. Before the very first list exists, several threads may read it at once, as there is
// no older one to go on with.
std::shared_ptr<const NewsTimes::Times> NewsTimes::current(Store* store) {
    struct Held {
        const NewsTimes* owner = nullptr;
        std::uint64_t generation = 0;
        std::shared_ptr<const Times> times;
        std::chrono::steady_clock::time_point loaded;
    };
    // One per thread, but shared by all instances, hence the checks of owner and generation. The
    // age check matters too: without it a thread would never notice that the shared list is due to
    // be read again.
    thread_local Held held;
    auto now = std::chrono::steady_clock::now();
    if (held.owner == this && held.generation == generation_.load() && now - held.loaded < maxAge)
        return held.times;
    {
        std::lock_guard lock(mutex_);
        // One thread reads them again; the others go on with the list it replaces meanwhile.
        bool fresh = times_ && now - loaded_ < maxAge;
        if (fresh || (times_ && loading_)) {
            // If another thread is reading at this moment, loaded_ is still the old time. The copy
            // held then fails the age check above, so this thread comes back here on its next call
            // and picks up the new list.
            held = Held{this, generation_.load(), times_, loaded_};
            return times_;
        }
        if (!store) return nullptr;
        loading_ = true;
    }
    std::shared_ptr<Times> loaded;
    try {
        loaded = std::make_shared<Times>();
        // The bound is the largest TimeMs and not the present, because the list outlives this
        // moment. An item dated an hour ahead is already in it, and countIn starts to count it
        // once upTo reaches its time, without another read.
        for (const NewsItem& item : store->news(std::numeric_limits<TimeMs>::max(), -1))
            loaded->push_back(item.published);
        std::sort(loaded->begin(), loaded->end());
    } catch (...) {
        // loading_ has to fall on a failure as well. Left set, it would make the other threads go
        // on with the old list for good, since none of them would read again.
        std::lock_guard lock(mutex_);
        loading_ = false;
        throw;
    }
    std::lock_guard lock(mutex_);
    loading_ = false;
    times_ = std::move(loaded);
    // This is the time from before the read, so the age also covers the time the read took.
    loaded_ = now;
    // Unique across instances, so that a thread's list never passes for another's.
    static std::atomic<std::uint64_t> generations{0};
    generation_ = generations.fetch_add(1) + 1;
    held = Held{this, generation_.load(), times_, loaded_};
    return times_;
}

// The body is handed out as a shared pointer, so a caller can go on using it after recordAdded or
// namesChanged has removed the entry.
std::shared_ptr<const std::string> RankingCache::find(const Key& key) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.key == key && now - e.made < maxAge) return e.body;
    return nullptr;
}

std::uint64_t RankingCache::version(int level) {
    std::lock_guard lock(mutex_);
    return versions_[level];
}

// versionSeen is what version() gave before the list was read. An entry with the same key is
// replaced, and aged ones go at the same time, so lists of past days do not pile up. rows and
// lowestScore are what recordAdded later judges the entry by. The body is moved into its shared
// string before the lock is taken, which keeps the locked part short.
void RankingCache::store(const Key& key, std::uint64_t versionSeen, std::string body, std::size_t rows,
                         int lowestScore) {
    auto made = std::chrono::steady_clock::now();
    auto shared = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(mutex_);
    // A record or rename that landed while this list was read may be missing from it.
    if (versions_[key.level] != versionSeen) return;
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key || made - e.made >= maxAge; });
    entries_.push_back(Entry{key, std::move(shared), rows, lowestScore, made});
}

// A new score can change a kept list only if that list is not full or the score reaches its last
// row. With a full list whose lowest score is 500, a score of 499 leaves it standing and 500 drops
// it. The version rises in both cases, because a list being read right now is not in entries_ and
// cannot be judged.
void RankingCache::recordAdded(int level, int score) {
    std::lock_guard lock(mutex_);
    ++versions_[level];
    // An equal score comes after the kept ones, but dropping on equality costs little.
    std::erase_if(entries_, [&](const Entry& e) {
        return e.key.level == level && (e.rows < fullList || score >= e.lowest);
    });
}

// Any list on any level may show the changed name, so all entries go. The versions rise too, so
// that a list read before the rename is not stored after it.
void RankingCache::namesChanged() {
    std::lock_guard lock(mutex_);
    for (auto& v : versions_)
        ++v;
    entries_.clear();
}

// Takes a place for playing a replay, waiting if all are taken, and returns false at once when the
// waiting places are full as well. With 2 running and 8 waiting, the eleventh caller is turned
// away. Each true must be matched by exactly one leave(), also when the play throws.
bool VerifyQueue::enter() {
    std::unique_lock lock(mutex_);
    if (playing_ >= running_) {
        if (queued_ >= waiting_) return false;
        ++queued_;
        // The condition is tested again after each wake-up: a newcomer may have taken the freed
        // place first, as enter lets it pass whenever playing_ is below running_.
        freed_.wait(lock, [this] { return playing_ < running_; });
        --queued_;
    }
    ++playing_;
    return true;
}

bool VerifyQueue::full() {
    std::lock_guard lock(mutex_);
    return playing_ >= running_ && queued_ >= waiting_;
}

int VerifyQueue::waiting() {
    std::lock_guard lock(mutex_);
    return queued_;
}

void VerifyQueue::leave() {
    {
        std::lock_guard lock(mutex_);
        --playing_;
    }
    // One place became free, so waking one waiter is enough.
    freed_.notify_one();
}

// A note made at time t holds while t <= now < t + holdMs. The lower bound matters when the clock
// is set back: without it, a note from the later time would go on refusing until the clock had
// caught up.
bool RefusalMemo::refused(const std::string& key, TimeMs now) {
    std::lock_guard lock(mutex_);
    auto it = until_.find(key);
    return it != until_.end() && now < it->second && now >= it->second - holdMs;
}

void RefusalMemo::note(const std::string& key, TimeMs now) {
    std::lock_guard lock(mutex_);
    if (until_.size() >= maxKeys) {
        std::erase_if(until_, [now](const auto& e) { return e.second <= now; });
        if (until_.size() >= maxKeys) until_.clear(); // forgetting only costs a read
    }
    until_[key] = now + holdMs;
}

// The thread starts inside this initialiser and may enter run() at once. The members run() uses
// must therefore be declared before thread_ in the class, so that they are built first and
// destroyed after it.
PeriodPurge::PeriodPurge(Store& store) : store_(store), thread_([this] { run(); }) {}

// stop_ is set under the mutex, or the thread could test its condition, miss the change and go to
// sleep for good. The join waits for a batch already under way; what is left of the purge is given
// up.
PeriodPurge::~PeriodPurge() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// Just the latest wish is kept: a request made before the thread got round to the previous one
// replaces it. The caller does not wait for any deletion.
void PeriodPurge::request(const PeriodStarts& keepFrom) {
    {
        std::lock_guard lock(mutex_);
        wanted_ = keepFrom;
    }
    wake_.notify_one();
}

void PeriodPurge::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || wanted_; });
        if (stop_) return;
        PeriodStarts keep = *wanted_;
        wanted_.reset();
        // Released for the store's work, so that request() and the destructor can take the mutex
        // while a purge is running. wanted_ was cleared before, so a request made meanwhile is
        // seen on the next round.
        lock.unlock();
        try {
            // Each batch is its own short write step: submissions take turns with it.
            while (store_.forgetPeriodsBefore(keep, batchRows) > 0) {
                std::unique_lock check(mutex_);
                // A pause between batches lets waiting writes in first.
                if (wake_.wait_for(check, std::chrono::milliseconds(2), [this] { return stop_; })) break;
            }
        } catch (const std::exception& e) {
            // Left for the next day's purge; ranking lists never read ended periods anyway.
            logFault(std::string("purge of ended periods: ") + e.what());
        }
        lock.lock();
    }
}

std::span<const Service::Endpoint> Service::endpoints() {
    using S = Service;
    using A = std::string_view;
    // A row gives the path, the handler and whether it writes, then where needed the early
    // refusal, the test-only mark, the answer from memory and the form that finishes later. The
    // write mark is not derived from the handler: it has to be true for whatever changes the
    // store, counting a rate included. The table is static because routes_ keeps pointers to its
    // rows.
    static constexpr Endpoint table[] = {
        {"/regist/", [](S& s, const Form& f, A a) { return s.regist(f, a); }, true},
        {"/getname/", [](S& s, const Form& f, A) { return s.getName(f); }, false},
        {"/changename/", [](S& s, const Form& f, A) { return s.changeName(f); }, true},
        {"/onetimepass/", [](S& s, const Form& f, A) { return s.oneTimePass(f, PassKind::WithId); }, true},
        {"/secret/", [](S& s, const Form& f, A a) { return s.secret(f, a); }, true, &S::refuseSecret},
        {"/onetimepass2/", [](S& s, const Form& f, A) { return s.oneTimePass(f, PassKind::Alone); }, true},
        {"/secret2/", [](S& s, const Form& f, A a) { return s.secret2(f, a); }, true, &S::refuseSecret2},
        {"/friend/list/", [](S& s, const Form& f, A) { return s.friendList(f); }, false},
        // Counts its rates in the store.
        {"/friend/getname/", [](S& s, const Form& f, A a) { return s.friendGetName(f, a); }, true},
        {"/friend/add/", [](S& s, const Form& f, A) { return s.friendChange(f, FriendStep::Request); }, true},
        {"/friend/change/", [](S& s, const Form& f, A) { return s.friendChange(f, FriendStep::Accept); },
         true},
        {"/friend/delete/", [](S& s, const Form& f, A) { return s.friendChange(f, FriendStep::Remove); },
         true},
        {"/ranking/kovarin/regist/", [](S& s, const Form& f, A a) { return s.scoreRegist(f, a); }, true,
         &S::refuseScore, false, nullptr, &S::scoreRegistLater},
        // Issues them.
        {"/ranking/kovarin/seeds/", [](S& s, const Form& f, A) { return s.seeds(f); }, true},
        {"/ranking/kovarin/list/world/daily/",
         [](S& s, const Form& f, A) { return s.ranking(f, false, Period::Day); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptWorldList(f, Period::Day); }},
        {"/ranking/kovarin/list/world/weekly/",
         [](S& s, const Form& f, A) { return s.ranking(f, false, Period::Week); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptWorldList(f, Period::Week); }},
        {"/ranking/kovarin/list/world/past/",
         [](S& s, const Form& f, A) { return s.ranking(f, false, Period::All); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptWorldList(f, Period::All); }},
        {"/ranking/kovarin/list/friend/daily/",
         [](S& s, const Form& f, A) { return s.ranking(f, true, Period::Day); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptFriendList(f, Period::Day); }},
        {"/ranking/kovarin/list/friend/weekly/",
         [](S& s, const Form& f, A) { return s.ranking(f, true, Period::Week); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptFriendList(f, Period::Week); }},
        {"/ranking/kovarin/list/friend/past/",
         [](S& s, const Form& f, A) { return s.ranking(f, true, Period::All); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptFriendList(f, Period::All); }},
        {"/ranking/kovarin/list/self/", [](S& s, const Form& f, A) { return s.ownList(f); }, false},
        // Counts its rate in the store.
        {"/ranking/kovarin/replay/", [](S& s, const Form& f, A a) { return s.replay(f, a); }, true,
         &S::refuseReplay},
        {"/information/kovarin/android", [](S& s, const Form&, A) { return s.news(); }, false},
        {"/information/kovarin/ios", [](S& s, const Form&, A) { return s.news(); }, false},
        {"/badge/ios/", [](S& s, const Form& f, A) { return s.badge(f); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptBadge(f); }},
        {"/badge/android/", [](S& s, const Form& f, A) { return s.badge(f); }, false, nullptr, false,
         [](S& s, const Form& f) { return s.keptBadge(f); }},
        {"/_test/clock", [](S& s, const Form& f, A) { return s.testClock(f); }, false, nullptr, true},
    };
    return table;
}

Service::Service(Store& store, Clock& clock, const Digest& passKey, bool testHooks, const RequestCaps& caps)
    : store_(store), clock_(clock), passKey_(passKey), caps_(caps), purge_(store) {
    // Without testHooks a test-only path gets no route, so handle answers 404 for it as for any
    // unknown path.
    for (const Endpoint& e : endpoints())
        if (testHooks || !e.testOnly) routes_.emplace(e.path, &e);
    // The callback names no account, so all are forgotten. That comes before setHearing(true), so
    // that entries kept while changes could be missed do not gain the longer age.
    store_.watchAccounts([this](bool hearing) {
        accounts_.forgetAll();
        friends_.forgetAll();
        accounts_.setHearing(hearing);
    });
    store_.watchPlayers([this](Store::PlayerChange what, UserId who) {
        if (what == Store::PlayerChange::Scores)
            friends_.scoresChanged(who);
        else
            friends_.friendsChanged(who);
    });
}

// Both callbacks hold this. They are taken off in the body because the caches they touch are
// destroyed right after it.
Service::~Service() {
    store_.watchPlayers(nullptr);
    store_.watchAccounts(nullptr);
}

// At least one replay can play at a time, and four may wait for each that plays: 3 running gives
// 12 waiting. The old queue is replaced outright, so call this before requests are served; a
// thread still inside it would be left with a destroyed object.
void Service::setVerifyScores(bool on, int running) {
    verifyScores_ = on;
    running = std::max(1, running);
    verifyQueue_ = std::make_unique<VerifyQueue>(running, 4 * running);
}

// A quarter of the usable cores, so the rest stay free for other requests: 16 cores give 4, and 2
// cores give 0, which is raised to 1.
int Service::defaultVerifications() {
    return std::max(1, usableCores() / 4);
}

bool Service::knows(std::string_view path) const {
    return routes_.count(path) != 0;
}

bool Service::writes(std::string_view path) const {
    auto route = routes_.find(path);
    return route != routes_.end() && route->second->writes;
}

// An unknown path answers 404, an unreadable body 400 and an exception 500. The cause of an
// exception goes to the log, while the client gets a general text.
Reply Service::handle(std::string_view path, std::string_view body, std::string_view clientAddress) {
    auto route = routes_.find(path);
    if (route == routes_.end()) return falseReply("Not found.", 404);
    auto form = parseForm(body);
    if (!form) return falseReply(kMalformed, 400);
    try {
        return route->second->handle(*this, *form, clientAddress);
    } catch (const std::exception& e) {
        logFault(std::string(path) + ": " + e.what());
        return falseReply(kServerError, 500);
    }
}

// True means that answer has been called or will be; false means the caller still has to take the
// request to handle. An unreadable form also returns false, so that handle words the error.
bool Service::handleLater(std::string_view path, std::string_view body, std::string_view clientAddress,
                          Answer& answer) {
    auto route = routes_.find(path);
    if (route == routes_.end() || !route->second->later) return false;
    auto form = parseForm(body);
    if (!form) return false;
    try {
        return (this->*route->second->later)(*form, clientAddress, answer);
    } catch (const std::exception&) {
        return false; // the write pool's turn answers it
    }
}

// Nothing here means "not answerable from memory" and is no verdict on the request. The functions
// behind it also return nothing for a malformed field, and leave the error text to handle.
std::optional<Reply> Service::answerFromMemory(std::string_view path, std::string_view body) {
    auto route = routes_.find(path);
    if (route == routes_.end() || !route->second->fromMemory) return std::nullopt;
    auto form = parseForm(body);
    if (!form) return std::nullopt;
    try {
        return route->second->fromMemory(*this, *form);
    } catch (const std::exception&) {
        return std::nullopt; // handle() answers it
    }
}

// Asks the store each time, unlike authenticateReader, so that a secret replaced a moment ago no
// longer counts for the callers that change an account or issue a pass or seeds. The field's name
// is a parameter because oneTimePass receives the secret in "id".
std::optional<Account> Service::authenticate(const Form& form, const char* name) {
    const std::string* secret = field(form, name);
    if (!secret || !isToken(*secret, 32)) return std::nullopt;
    return store_.accountBySecret(secretDigest(*secret));
}

// The same check by way of the cache. keptStaysExact comes first because it may empty the cache,
// and the epoch is taken before the store is read so that a change in between keeps the result
// out. An unknown secret is not remembered and costs a read each time.
std::optional<Account> Service::authenticateReader(const Form& form) {
    const std::string* secret = field(form, "secret_id");
    if (!secret || !isToken(*secret, 32)) return std::nullopt;
    Digest digest = secretDigest(*secret);
    keptStaysExact();
    if (auto cached = accounts_.find(digest)) return cached;
    std::uint64_t epoch = accounts_.epoch();
    auto account = store_.accountBySecret(digest);
    if (account) accounts_.store(digest, *account, epoch);
    return account;
}

// The name is checked before the rate, so a bad name uses up none of the address's registrations.
// The secret itself appears just in this answer: the store receives its digest, from which it
// cannot be recovered. After 32 clashing IDs the request fails with a 500.
Reply Service::regist(const Form& form, std::string_view address) {
    const std::string* name = field(form, "name");
    if (!validName(name)) return falseReply(kBadName);
    TimeMs now = clock_.now();
    if (!withinRate("regist ", address, caps_.registrationsPerMinute, now)) return refusal(kTooFast);
    std::string secret = newSecretId();
    Digest digest = secretDigest(secret);
    // Random IDs, so that nobody can walk the player list; a clash just draws again.
    for (int attempt = 0; attempt < 32; ++attempt) {
        UserId id = kFirstUserId + static_cast<UserId>(randomBelow(kUserIdCount));
        if (store_.createAccount(id, digest, *name, now)) {
            ReplyBuilder b(true);
            ReplyBuilder::put(b.data(), "user_id", std::to_string(id));
            ReplyBuilder::put(b.data(), "secret_id", secret);
            return b.finish();
        }
    }
    return falseReply(kServerError, 500);
}

Reply Service::getName(const Form& form) {
    auto me = authenticate(form, "secret_id");
    if (!me) return falseReply(kUnknownAccount);
    ReplyBuilder b(true);
    ReplyBuilder::put(b.data(), "name", me->name);
    return b.finish();
}

Reply Service::changeName(const Form& form) {
    auto me = authenticate(form, "secret_id");
    if (!me) return falseReply(kUnknownAccount);
    const std::string* name = field(form, "name");
    if (!validName(name)) return falseReply(kBadName);
    bool renamed = false;
    try {
        renamed = store_.rename(me->id, *name);
    } catch (...) {
        // A call that throws may still have committed the new name, so the board forgets the old
        // one in this case too. If nothing changed, that costs one more read.
        friends_.renamed(me->id);
        throw;
    }
    friends_.renamed(me->id);
    if (!renamed) return falseReply(kUnknownAccount);
    // World lists carry names in their finished bodies and kept accounts carry them as well, so
    // both are dropped. This happens after the store has the new name; dropped earlier, they could
    // be filled with the old one again.
    worldCache_.namesChanged();
    accounts_.forgetAll();
    return trueReply();
}

// Draws a pass, stores its digest with an expiry time and returns the pass itself, which cannot be
// had again later. A pass tied to an ID has eight digits; one that works alone is longer, with
// twelve characters from a larger set. When putPass declines a draw, another is made, up to eight
// in all.
Reply Service::oneTimePass(const Form& form, PassKind kind) {
    auto me = authenticate(form, "id");
    if (!me) return falseReply(kUnknownAccount);
    TimeMs expires = clock_.now() + Limits::passLifetime;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pass = kind == PassKind::WithId ? randomToken(kDigits, 8) : randomToken(kDigitsLower, 12);
        if (store_.putPass(me->id, kind, passDigest(passKey_, kind, me->id, pass), expires)) {
            ReplyBuilder b(true);
            ReplyBuilder::put(b.data(), "pass", pass);
            return b.finish();
        }
    }
    return falseReply(kServerError, 500);
}

// Counted in the store, so that every server process on one database shares each rate.
bool Service::withinRate(std::string_view kind, std::string_view key, int perMinute, TimeMs now, bool take) {
    // With take the event is counted if it is allowed; without it the rate is merely looked at.
    // The early refusals look and the handler counts, so a request that passes both is counted
    // once. The kind stands before the key to keep rates apart: "lookup id 100000001" and "score
    // id 100000001" fill up separately.
    if (perMinute <= 0) return true;
    std::string rateKey(kind);
    rateKey += key;
    return take ? store_.takeRate(rateKey, now, 60 * 1000, perMinute)
                : !store_.rateFull(rateKey, now, 60 * 1000, perMinute);
}

// True when the try was booked, which means that the address still had some left within the
// window. A full address books nothing, and so has nothing to be forgiven.
bool Service::bookTry(std::string_view address, TimeMs now) {
    return store_.bookFailure(address, now, now - Limits::failureWindow, Limits::maxAddressFailures);
}

namespace {

// What a successful take-over answers: the account and its new key.
Reply takeOverReply(std::int64_t userId, const std::string& secret, const std::string& name) {
    ReplyBuilder b(true);
    ReplyBuilder::put(b.data(), "user_id", std::to_string(userId));
    ReplyBuilder::put(b.data(), "secret_id", secret);
    ReplyBuilder::put(b.data(), "name", name);
    return b.finish();
}

} // namespace

// Every try is booked as a failure before it is evaluated and forgiven when it turns out right,
// so simultaneous tries from one address cannot outrun the limit. An address that has used up its
// tries (one attacker behind a carrier's NAT uses it up for everyone there) still gets tries at an
// account with a live pass evaluated, under that account's own slow-down: that slow-down is what
// keeps guessing a pass infeasible, from any number of addresses, so evaluating them gives an
// attacker nothing, while the player there can still take over with their own pass. Wrong ones
// answer as refused, so a full address learns nothing of which accounts have a pass.
Reply Service::secret(const Form& form, std::string_view address) {
    TimeMs now = clock_.now();
    bool addressFree = bookTry(address, now);
    auto id = userIdField(form, "id");
    const std::string* pass = field(form, "pass");
    if (id && pass && isToken(*pass, 8, true)) {
        std::string secret = newSecretId();
        auto r = store_.redeemPassForId(*id, address, passDigest(passKey_, PassKind::WithId, *id, *pass), now,
                                        Limits::passTries, secretDigest(secret));
        if (r.outcome == RedeemOutcome::Ok) {
            accounts_.forgetAll(); // the old secret is void
            // A full address booked nothing for this try, so forgiving one here would remove an
            // earlier failure that was rightly counted.
            if (addressFree) store_.forgiveFailure(address, now);
            return takeOverReply(r.account.id, secret, r.account.name);
        }
        if (r.outcome == RedeemOutcome::Locked) return refusal(kTooManyTries);
        if (r.outcome == RedeemOutcome::WornOut) return refusal(kPassWornOut);
    }
    // Missing or malformed fields end here together with a wrong pass and get the same words.
    return addressFree ? falseReply(kWrongPass) : refusal(kTooManyTries);
}

// The pass alone names no account whose slow-down could bound guessing, so here the address limit
// is the bound and a full address waits for its window.
Reply Service::secret2(const Form& form, std::string_view address) {
    TimeMs now = clock_.now();
    if (!bookTry(address, now)) return refusal(kTooManyTries);
    const std::string* pass = field(form, "pass");
    if (pass && isToken(*pass, 12)) {
        std::string secret = newSecretId();
        auto r =
            store_.redeemPass(passDigest(passKey_, PassKind::Alone, 0, *pass), now, secretDigest(secret));
        if (r.outcome == RedeemOutcome::Ok) {
            accounts_.forgetAll(); // the old secret is void
            store_.forgiveFailure(address, now);
            return takeOverReply(r.account.id, secret, r.account.name);
        }
    }
    return falseReply(kWrongPass);
}

// Sends each row with its status as the store gives it. FriendBoard, by contrast, takes only rows
// of status 1 into a ranking.
Reply Service::friendList(const Form& form) {
    auto me = authenticateReader(form);
    if (!me) return falseReply(kUnknownAccount);
    ReplyBuilder b(true);
    auto data = b.data();
    for (const FriendRow& row : store_.friendList(me->id)) {
        auto f = ReplyBuilder::child(data, "friend");
        ReplyBuilder::put(f, "name", row.name);
        ReplyBuilder::put(f, "user_id", std::to_string(row.id));
        ReplyBuilder::put(f, "status", static_cast<std::int64_t>(row.status));
    }
    return b.finish();
}

Reply Service::friendGetName(const Form& form, std::string_view address) {
    auto me = authenticate(form, "secret_id");
    if (!me) return falseReply(kUnknownAccount);
    // Walking the IDs must stay slow: a try an account has used up spends nothing of its address.
    TimeMs now = clock_.now();
    if (!withinRate("lookup id ", std::to_string(me->id), caps_.lookupsPerMinute, now) ||
        !withinRate("lookup from ", address, caps_.addressLookupsPerMinute, now))
        return refusal(kTooFast);
    // Looked at after the rates were counted, so a malformed ID or the player's own costs a try as
    // well.
    auto id = userIdField(form, "user_id");
    if (!id) return falseReply(kNoPlayer);
    if (*id == me->id) return falseReply(kSelf);
    auto other = store_.accountById(*id);
    if (!other) return falseReply(kNoPlayer);
    ReplyBuilder b(true);
    ReplyBuilder::put(b.data(), "name", other->name);
    return b.finish();
}

// One body serves the request, accept and remove paths; step picks the store call. The player's
// own ID is refused before the store is asked.
Reply Service::friendChange(const Form& form, FriendStep step) {
    auto me = authenticate(form, "secret_id");
    if (!me) return falseReply(kUnknownAccount);
    auto id = userIdField(form, "user_id");
    if (!id) return falseReply(kNoPlayer);
    if (*id == me->id) return falseReply(kSelf);
    TimeMs now = clock_.now();
    // The relation may stand on both players' lists, so both are forgotten. This runs after a
    // refusal and after an exception too, since a call that threw may have committed; forgetting
    // needlessly costs just a read.
    auto changed = [&] {
        friends_.friendsChanged(me->id);
        friends_.friendsChanged(*id);
    };
    FriendOutcome outcome = FriendOutcome::Ok;
    try {
        outcome = step == FriendStep::Request
                      ? store_.requestFriend(me->id, *id, Limits::maxFriends, caps_.maxPendingRequests, now)
                  : step == FriendStep::Accept ? store_.acceptFriend(me->id, *id, Limits::maxFriends, now)
                                               : store_.removeFriend(me->id, *id);
    } catch (...) {
        changed();
        throw;
    }
    changed();
    if (outcome != FriendOutcome::Ok) return falseReply(friendMessage(outcome));
    return trueReply();
}

// Checks what can be told about a sent score without its replay and returns either the refusal or
// the parsed values. One request may pass through here twice: refuseScore calls it with take
// false, which counts nothing, and scoreRegist calls it with take true.
std::variant<Reply, Service::SentScore> Service::readScore(const Form& form, std::string_view address,
                                                           TimeMs now, bool take) {
    const std::string* secret = field(form, "secret_id");
    const Digest digest = secretDigest(secret ? *secret : std::string());
    // The memo goes by the digest of the secret as it was sent, so a sender already past the pace
    // is refused before the account is looked up.
    const std::string accountKey = "score " + std::string(digest.begin(), digest.end());
    const std::string addressKey = "score from " + std::string(address);
    if (refusals_.refused(accountKey, now) || refusals_.refused(addressKey, now)) return refusal(kTooFast);
    // From the cache as for the lists: a round trip per score was the database's largest cost.
    auto me = authenticateReader(form);
    if (!me) return falseReply(kUnknownAccount);
    auto level = levelField(form);
    if (!level) return falseReply(kBadLevel);
    const std::string* scoreText = field(form, "score");
    auto score = scoreText ? parseDecimal(*scoreText, 7) : std::nullopt;
    if (!score || *score > Limits::maxScore) return falseReply(kBadScore);
    const std::string* timeText = field(form, "response");
    auto response = timeText ? parseDecimal(*timeText, 8) : std::nullopt;
    if (!response || *response > Limits::maxResponseMs) return falseReply(kBadTime);
    const std::string* os = field(form, "os");
    auto osChars = os ? printableUtf8Length(*os) : std::nullopt;
    if (!osChars || *osChars > Limits::maxOsChars) return falseReply(kBadOs);
    // A game takes minutes: faster sends are a script's, refused before anything costs more.
    if (!withinRate("score id ", std::to_string(me->id), caps_.scoresPerMinute, now, take)) {
        // Further sends within the memo's hold are now refused without asking the store for the
        // rate. Here the account alone is noted, so others at the same address go on; below, it is
        // the address.
        refusals_.note(accountKey, now);
        return refusal(kTooFast);
    }
    if (!withinRate("score from ", address, caps_.addressScoresPerMinute, now, take)) {
        refusals_.note(addressKey, now);
        return refusal(kTooFast);
    }
    return SentScore{*me, *level, static_cast<int>(*score), static_cast<int>(*response), *os};
}

// Nothing means that no reason to refuse was found, or that the path has no such check. It does
// not stand in for the handler's own checks: the rate may fill up before the handler runs, so the
// handler makes them all again.
std::optional<Reply> Service::refuseEarly(std::string_view path, std::string_view body,
                                          std::string_view clientAddress) {
    auto route = routes_.find(path);
    if (route == routes_.end() || !route->second->refuseEarly) return std::nullopt;
    auto form = parseForm(body);
    if (!form) return std::nullopt;
    try {
        return (this->*route->second->refuseEarly)(*form, clientAddress, clock_.now());
    } catch (const std::exception&) {
        return std::nullopt; // the write pool's turn answers it
    }
}

bool Service::databaseAnswers() {
    try {
        // The count is thrown away; that the call returns without an exception is the answer.
        store_.newsCount(0, 0);
        return true;
    } catch (const std::exception& e) {
        logFault(std::string("readiness: ") + e.what());
        return false;
    }
}

std::optional<Reply> Service::refuseScore(const Form& form, std::string_view address, TimeMs now) {
    auto checked = readScore(form, address, now, false);
    Reply* refused = std::get_if<Reply>(&checked);
    // A full queue of replays turns the rest away here too, where they cost least.
    if (!refused && verifyScores_ && verifyQueue_->full()) {
        Reply busy = refusal(kBusy);
        busy.holdMs = kFloodHoldMs;
        return busy;
    }
    if (!refused) return std::nullopt;
    // The pace refusal is recognised by its text inside the XML body, so kTooFast must stay free
    // of characters that pugixml escapes, such as & or <. Other refusals, for instance a bad
    // level, go out without the wait.
    if (refused->body.find(kTooFast) != std::string::npos) refused->holdMs = kFloodHoldMs;
    return std::move(*refused);
}

// Asks the memo first and the store only if that has no note. A full address is noted, so its next
// tries within the hold cost no read. Nothing is booked here: a try let through is booked once, by
// secret2.
std::optional<Reply> Service::refuseSecret2(const Form&, std::string_view address, TimeMs now) {
    const std::string key = "tries from " + std::string(address);
    if (!refusals_.refused(key, now)) {
        if (!store_.failuresFull(address, now - Limits::failureWindow, Limits::maxAddressFailures))
            return std::nullopt;
        refusals_.note(key, now);
    }
    Reply refused = refusal(kTooManyTries);
    refused.holdMs = kFloodHoldMs;
    return refused;
}

std::optional<Reply> Service::refuseSecret(const Form& form, std::string_view address, TimeMs now) {
    // Only a full address books nothing: its tries are refused here when they would be turned
    // away unevaluated there.
    if (!store_.failuresFull(address, now - Limits::failureWindow, Limits::maxAddressFailures))
        return std::nullopt;
    auto id = userIdField(form, "id");
    const std::string* pass = field(form, "pass");
    if (!id || !pass || !isToken(*pass, 8, true)) return refusal(kTooManyTries);
    // An answer here means the account would refuse this try, and then it is turned away without
    // reaching secret(). No answer lets the try through to be evaluated there, even though the
    // address is full.
    auto refused = store_.passTryRefusal(*id, address, passDigest(passKey_, PassKind::WithId, *id, *pass),
                                         now, Limits::passTries);
    if (!refused) return std::nullopt;
    return refusal(*refused == RedeemOutcome::WornOut ? kPassWornOut : kTooManyTries);
}

Reply Service::scoreRegist(const Form& form, std::string_view address) {
    TimeMs now = clock_.now();
    auto checked = readScore(form, address, now, true);
    if (Reply* refused = std::get_if<Reply>(&checked)) return std::move(*refused);
    const SentScore& sent = std::get<SentScore>(checked);
    const UserId me = sent.me.id;
    if (verifyScores_) {
        // The cheap checks first: a replay that cannot be read, or whose seed this player may not
        // rank, is refused before it is played.
        std::string why;
        std::optional<tf::Replay> replay = readScoreReplay(field(form, "replay"), why);
        if (!replay) return scoreAnswer(me, now, why);
        // This only looks at the seed. Spending it here would use it up even when the replay then
        // fails its check or the queue turns the request away.
        if (SeedOutcome seen = store_.seedState(me, replay->seed, now); seen != SeedOutcome::Ok)
            return scoreAnswer(me, now, seedMessage(seen));
        // Just the play itself is done inside the queue. A place not given back when the check
        // throws would be lost for as long as the queue lives, hence the catch.
        if (!verifyQueue_->enter()) return refusal(kBusy);
        try {
            why = checkScoreReplay(*replay, sent.level, sent.score, sent.response);
        } catch (...) {
            verifyQueue_->leave();
            throw;
        }
        verifyQueue_->leave();
        // Returning here leaves the seed unspent. Past this point useSeed decides: two sends of
        // one game can both have passed seedState above before either was spent.
        if (!why.empty()) return scoreAnswer(me, now, why);
        // Of two sends of one game, only one gets here.
        if (SeedOutcome used = store_.useSeed(me, replay->seed, now); used != SeedOutcome::Ok)
            return scoreAnswer(me, now, seedMessage(used));
    }

    const PeriodStarts periods = periodStartsAt(now);
    ScoreRecord record = newRecord(form, sent, now, periods);
    try {
        store_.addScore(record, periods);
    } catch (...) {
        // A call that threw may still have stored the record, so the player's kept bests are
        // dropped in case they are out of date.
        friends_.scoresChanged(me);
        throw;
    }
    return scoreKept(record, now);
}

bool Service::scoreRegistLater(const Form& form, std::string_view address, Answer& answer) {
    // A replay to play, or rates counted by the store's writer, take the write pool's time.
    if (verifyScores_ || caps_.scoresPerMinute > 0 || caps_.addressScoresPerMinute > 0 ||
        !store_.addsScoresLater())
        return false;
    // Both score rates are lifted here, so take has no effect in readScore: withinRate returns
    // true before it reaches the store.
    TimeMs now = clock_.now();
    auto checked = readScore(form, address, now, true);
    if (Reply* refused = std::get_if<Reply>(&checked)) {
        answer(std::move(*refused));
        return true;
    }
    const PeriodStarts periods = periodStartsAt(now);
    ScoreRecord record = newRecord(form, std::get<SentScore>(checked), now, periods);
    // The callback may run after this function has returned, when form and address are gone, so it
    // holds copies of the record and the time. why is null on success. It also uses this, so the
    // Service must outlive the scores still to be added.
    store_.addScoreLater(record, periods,
                         [this, record, now, answer = std::move(answer)](const std::string* why) {
                             if (why) {
                                 friends_.scoresChanged(record.user);
                                 logFault("/ranking/kovarin/regist/: " + *why);
                                 answer(falseReply(kServerError, 500));
                                 return;
                             }
                             answer(scoreKept(record, now));
                         });
    return true;
}

// While scores are verified, the form must hold a replay, since the field is read without a test:
// scoreRegist has refused a missing one by then, and scoreRegistLater steps aside. The exchange on
// lastPurgedDay_ gives the change of day to a single caller, so several records arriving together
// ask for one purge.
ScoreRecord Service::newRecord(const Form& form, const SentScore& sent, TimeMs now,
                               const PeriodStarts& periods) {
    ScoreRecord record;
    if (verifyScores_) {
        // Kept as sent, without the line breaks at its end that are no part of it.
        std::string_view text = *field(form, "replay");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        record.replay = text;
        // Two separate draws, so that knowing a replay's ID, which the lists show, does not give
        // away the token of its watch page.
        record.replayId = randomToken(replayTokenAlphabet, replayTokenLength);
        record.watchToken = randomToken(replayTokenAlphabet, replayTokenLength);
    }
    record.user = sent.me.id;
    record.level = sent.level;
    record.score = sent.score;
    record.responseMs = sent.response;
    record.os = sent.os;
    record.created = now;
    // The first record of a day clears out ranking data of days and weeks long gone.
    if (lastPurgedDay_.exchange(periods.day) != periods.day)
        purge_.request(retainedPeriodsAt(record.created));
    return record;
}

// The answer to a score now kept, and what the process holds of the lists brought up to date.
Reply Service::scoreKept(const ScoreRecord& record, TimeMs now) {
    const UserId me = record.user;
    // The caches are told before rowSeen is asked, because it reads them. In the other order it
    // could find a list from before this record and leave out the watch link.
    friends_.scoresChanged(me);
    worldCache_.recordAdded(record.level, record.score);
    // The game's page, when its replay is kept: the record shows on one of the player's lists.
    if (!record.replay.empty() &&
        rowSeen(me, me, record.level, record.replayId, record.created) != RowSeen::Nowhere)
        return scoreAnswer(me, now, "", "watch/" + record.watchToken);
    return scoreAnswer(me, now, "");
}

void Service::putSeeds(ReplyBuilder& b, UserId id, TimeMs now) {
    // Gives 1 to 2^63 - 1: the draw is at most 2^63 - 2 and one is added. A seed is therefore
    // never 0 and always fits a signed 64-bit number.
    auto draw = [] { return 1 + randomBelow((std::uint64_t{1} << 63) - 1); };
    auto data = b.data();
    for (std::uint64_t seed : store_.liveSeeds(id, now, Limits::seeds, draw))
        ReplyBuilder::put(data, "seed", tf::seedText(seed));
}

// A verifying server's score answer brings the player's seeds along, so that the app's stock is
// refilled with each game sent without a request of its own. Other servers rank games on any seed
// and spend no write on issuing them here.
Reply Service::scoreAnswer(UserId id, TimeMs now, std::string_view refusal, std::string_view watch) {
    // An empty refusal means the score was kept. On a verifying server the seeds go along with a
    // refusal too, so a player whose seed was used or expired gets fresh ones in the same answer.
    ReplyBuilder b(refusal.empty());
    if (!refusal.empty()) ReplyBuilder::put(b.root(), "error_msg", refusal);
    if (!watch.empty()) ReplyBuilder::put(b.data(), "watch", watch);
    if (verifyScores_) putSeeds(b, id, now);
    return b.finish();
}

// Works whether or not scores are verified, while scoreAnswer adds seeds only on a verifying
// server.
Reply Service::seeds(const Form& form) {
    auto me = authenticate(form, "secret_id");
    if (!me) return falseReply(kUnknownAccount);
    ReplyBuilder b(true);
    putSeeds(b, me->id, clock_.now());
    return b.finish();
}

// World lists are the same for every asker: with the asker's account and the list both kept,
// nothing is read.
std::optional<Reply> Service::keptWorldList(const Form& form, Period period) {
    const std::string* secret = field(form, "secret_id");
    if (!secret || !isToken(*secret, 32)) return std::nullopt;
    keptStaysExact();
    if (!accounts_.find(secretDigest(*secret))) return std::nullopt;
    auto level = levelField(form);
    if (!level) return std::nullopt;
    PeriodStarts starts = periodStartsAt(clock_.now());
    // The start is part of the cache key. A day's list gets a new key when the day changes, so
    // yesterday's is no longer found and ages out. The list of all time has start 0 and keeps its
    // key.
    TimeMs start = period == Period::Day ? starts.day : period == Period::Week ? starts.week : 0;
    auto body = worldCache_.find(RankingCache::Key{period, start, *level});
    if (!body) return std::nullopt;
    return Reply{200, *body, "true"};
}

// Call this before using accounts_ or friends_, since it empties both when the store begins or
// ceases to hear of every change. The exchange makes one caller do so for each turn. On false,
// friendRanking and keptFriendList pass the board by.
bool Service::keptStaysExact() {
    bool hears = store_.hearsEveryChange();
    if (hears != keptExact_.exchange(hears)) {
        // What was kept before may have missed a change made meanwhile.
        friends_.forgetAll();
        accounts_.forgetAll();
        accounts_.setHearing(hears);
    }
    return hears;
}

std::vector<RankRow> Service::friendRanking(UserId me, Period period, TimeMs start, int level) {
    if (!keptStaysExact()) return store_.friendRanking(me, period, start, level, Limits::rankingRows);
    return friends_.ranking(store_, me, period, start, level, Limits::rankingRows);
}

// A friends' list that the account cache and the board answer whole: nothing is read.
std::optional<Reply> Service::keptFriendList(const Form& form, Period period) {
    const std::string* secret = field(form, "secret_id");
    if (!secret || !isToken(*secret, 32) || !keptStaysExact()) return std::nullopt;
    auto me = accounts_.find(secretDigest(*secret));
    auto level = levelField(form);
    if (!me || !level) return std::nullopt;
    PeriodStarts starts = periodStartsAt(clock_.now());
    TimeMs start = period == Period::Day ? starts.day : period == Period::Week ? starts.week : 0;
    auto rows = friends_.kept(me->id, period, start, *level, Limits::rankingRows);
    if (!rows) return std::nullopt;
    return rankingReply(*rows);
}

// For a world list the kept answer is tried first, and the account is looked up only if that
// fails. A friends' list goes through friendRanking, which uses the board or the store.
Reply Service::ranking(const Form& form, bool friends, Period period) {
    if (!friends)
        if (auto kept = keptWorldList(form, period)) return std::move(*kept);
    auto me = authenticateReader(form);
    if (!me) return falseReply(kUnknownAccount);
    auto level = levelField(form);
    if (!level) return falseReply(kBadLevel);
    PeriodStarts starts = periodStartsAt(clock_.now());
    TimeMs start = period == Period::Day ? starts.day : period == Period::Week ? starts.week : 0;
    RankingCache::Key key{period, start, *level};
    std::uint64_t version = 0;
    if (!friends) {
        // Looked up once more because keptWorldList also gives up when just the account was not
        // kept; by now it is known.
        if (auto body = worldCache_.find(key)) return Reply{200, *body, "true"};
        // Taken before the list is read. A record or rename that lands during the read raises the
        // version, and store then discards the body, which still answers this request.
        version = worldCache_.version(*level);
    }
    auto rows = friends ? friendRanking(me->id, period, start, *level)
                        : store_.worldRanking(period, start, *level, Limits::rankingRows);
    Reply reply = rankingReply(rows);
    if (!friends)
        worldCache_.store(key, version, reply.body, rows.size(), rows.empty() ? 0 : rows.back().score);
    return reply;
}

// The rows must come sorted by score, because each is compared only with the one before it. Equal
// scores that stood apart would otherwise get different numbers.
Reply Service::rankingReply(const std::vector<RankRow>& rows) {
    ReplyBuilder b(true);
    auto data = b.data();
    // Standard competition ranking: equal scores share a number, the next one skips (1, 2, 2, 4).
    std::int64_t num = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i].score != rows[i - 1].score) num = static_cast<std::int64_t>(i) + 1;
        auto row = ReplyBuilder::child(data, "rank");
        ReplyBuilder::put(row, "name", rows[i].name);
        ReplyBuilder::put(row, "score", static_cast<std::int64_t>(rows[i].score));
        ReplyBuilder::put(row, "response", static_cast<std::int64_t>(rows[i].responseMs));
        ReplyBuilder::put(row, "user_id", std::to_string(rows[i].id));
        ReplyBuilder::put(row, "num", num);
        // replay() serves nothing on a server that does not verify scores, so no replay ID is
        // offered there, even for a row that has one.
        if (verifyScores_ && !rows[i].replayId.empty()) ReplyBuilder::put(row, "replay_id", rows[i].replayId);
    }
    return b.finish();
}

Reply Service::ownList(const Form& form) {
    auto me = authenticateReader(form);
    if (!me) return falseReply(kUnknownAccount);
    auto level = levelField(form);
    if (!level) return falseReply(kBadLevel);
    ReplyBuilder b(true);
    auto data = b.data();
    for (const OwnRecord& r : store_.ownBest(me->id, *level, Limits::ownRows)) {
        auto row = ReplyBuilder::child(data, "record");
        ReplyBuilder::put(row, "created", formatLocal(r.created, "%Y-%m-%d %H:%M"));
        ReplyBuilder::put(row, "score", static_cast<std::int64_t>(r.score));
        ReplyBuilder::put(row, "response", static_cast<std::int64_t>(r.responseMs));
        if (verifyScores_ && !r.replayId.empty()) ReplyBuilder::put(row, "replay_id", r.replayId);
    }
    return b.finish();
}

// Tells whether the asker can find the record on some list, trying their own first, then the world
// lists, then the friends' lists. An owner's own record, or one on a world list, is Shareable. One
// found just through a friends' list is Seen, and then replay() leaves out the watch link.
Service::RowSeen Service::rowSeen(UserId asker, UserId owner, int level, const std::string& replayId,
                                  TimeMs created) {
    auto on = [&](const auto& rows) {
        return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.replayId == replayId; });
    };
    if (asker == owner && on(store_.ownBest(owner, level, Limits::ownRows))) return RowSeen::Shareable;
    // Only the lists of periods the record was made in can hold it; each is read once at most.
    PeriodStarts starts = periodStartsAt(clock_.now());
    std::pair<Period, TimeMs> periods[3];
    std::size_t count = 0;
    // A record from yesterday but in the current week skips the first test and passes the second,
    // which leaves two periods to search: the week and all time.
    if (created >= starts.day) periods[count++] = {Period::Day, starts.day};
    if (created >= starts.week) periods[count++] = {Period::Week, starts.week};
    periods[count++] = {Period::All, 0};
    const std::span<const std::pair<Period, TimeMs>> open(periods, count);
    // A world list answered lately is kept as its answer, which names its rows' replays.
    const std::string named = "<replay_id>" + replayId + "</replay_id>";
    // The text searched for is the element exactly as rankingReply writes it. If that name or the
    // raw output format changes, kept lists would stop matching here. Because the tags enclose it,
    // an ID cannot match part of another.
    for (auto [period, start] : open) {
        auto body = worldCache_.find(RankingCache::Key{period, start, level});
        if (body ? body->find(named) != std::string::npos
                 : on(store_.worldRanking(period, start, level, Limits::rankingRows)))
            return RowSeen::Shareable;
    }
    // Kept in memory for most players, so these mostly read nothing.
    for (auto [period, start] : open)
        if (on(friends_.ranking(store_, asker, period, start, level, Limits::rankingRows)))
            return asker == owner ? RowSeen::Shareable : RowSeen::Seen;
    return RowSeen::Nowhere;
}

// Finds who asks for a replay and applies the rates, in the same way as readScore. An unknown
// account gets the words for a replay not found, so the answer does not tell the two cases apart.
std::variant<Reply, UserId> Service::replayAsker(const Form& form, std::string_view address, TimeMs now,
                                                 bool take) {
    const std::string* secret = field(form, "secret_id");
    const Digest digest = secretDigest(secret ? *secret : std::string());
    const std::string accountKey = "replay " + std::string(digest.begin(), digest.end());
    const std::string addressKey = "replay from " + std::string(address);
    if (refusals_.refused(accountKey, now) || refusals_.refused(addressKey, now)) return refusal(kTooFast);
    auto me = authenticateReader(form);
    if (!me) return falseReply(kReplayNotFound);
    // Each replay costs several list reads: past its pace it is refused before any.
    if (!withinRate("replay id ", std::to_string(me->id), caps_.replaysPerMinute, now, take)) {
        refusals_.note(accountKey, now);
        return refusal(kTooFast);
    }
    if (!withinRate("replay from ", address, caps_.addressReplaysPerMinute, now, take)) {
        refusals_.note(addressKey, now);
        return refusal(kTooFast);
    }
    return me->id;
}

std::optional<Reply> Service::refuseReplay(const Form& form, std::string_view address, TimeMs now) {
    // Leaves the request to replay(), which answers that no replays are kept, and asks for no
    // rate.
    if (!verifyScores_) return std::nullopt;
    auto checked = replayAsker(form, address, now, false);
    Reply* refused = std::get_if<Reply>(&checked);
    if (!refused) return std::nullopt;
    if (refused->body.find(kTooFast) != std::string::npos) refused->holdMs = kFloodHoldMs;
    return std::move(*refused);
}

// A row's replay, for whoever may see the row; anything else is not found, in the same words, so
// that the answer tells nothing of what exists.
Reply Service::replay(const Form& form, std::string_view address) {
    if (!verifyScores_) return falseReply(kNoReplays);
    auto asker = replayAsker(form, address, clock_.now(), true);
    if (Reply* refused = std::get_if<Reply>(&asker)) return std::move(*refused);
    const UserId me = std::get<UserId>(asker);
    const std::string* id = field(form, "replay_id");
    if (!id || !isReplayToken(*id)) return falseReply(kReplayNotFound);
    std::optional<KeptReplay> kept = store_.keptReplay(ReplayToken::Id, *id);
    if (!kept) return falseReply(kReplayNotFound);
    // Owner, level and time come from the kept replay and not from the form, so the asker cannot
    // steer which lists are searched.
    RowSeen seen = rowSeen(me, kept->owner, kept->level, *id, kept->created);
    if (seen == RowSeen::Nowhere) return falseReply(kReplayNotFound);
    ReplyBuilder b(true);
    auto data = b.data();
    ReplyBuilder::put(data, "replay", kept->replay);
    ReplyBuilder::put(data, "name", kept->name);
    ReplyBuilder::put(data, "level", static_cast<std::int64_t>(kept->level));
    ReplyBuilder::put(data, "score", static_cast<std::int64_t>(kept->score));
    ReplyBuilder::put(data, "response", static_cast<std::int64_t>(kept->responseMs));
    ReplyBuilder::put(data, "created", formatLocal(kept->created, "%Y-%m-%d %H:%M"));
    if (seen == RowSeen::Shareable) ReplyBuilder::put(data, "watch", "watch/" + kept->watchToken);
    return b.finish();
}

// No account is asked for: whoever holds the watch token may see the game. A malformed token is
// turned away before the store is read.
std::optional<KeptReplay> Service::watchedReplay(std::string_view token) {
    if (!verifyScores_ || !isReplayToken(token)) return std::nullopt;
    return store_.keptReplay(ReplayToken::Watch, token);
}

// With count false just the memo is consulted, so the visit is neither counted nor costs a store
// access. With count true the rate is taken, and an address past it is noted, so its next visits
// are refused from memory.
bool Service::watchPageTooFast(std::string_view address, bool count) {
    const TimeMs now = clock_.now();
    const std::string key = "watch from " + std::string(address);
    if (refusals_.refused(key, now)) return true;
    if (!count || withinRate("watch from ", address, caps_.watchPagesPerMinute, now)) return false;
    refusals_.note(key, now);
    return true;
}

// Needs no account. The present time is passed as the bound, so items dated ahead are not sent
// before their time.
Reply Service::news() {
    ReplyBuilder b(true);
    for (const NewsItem& item : store_.news(clock_.now(), Limits::newsItems)) {
        auto info = ReplyBuilder::child(b.root(), "info");
        ReplyBuilder::put(info, "comment", item.comment);
        ReplyBuilder::put(info, "date", item.date);
    }
    return b.finish();
}

namespace {

// The moment the app last read the news; without a readable one every item is new.
TimeMs badgeSince(const Form& form) {
    if (const std::string* date = field(form, "date"))
        if (auto at = parseLocalDateTime(*date)) return *at;
    return std::numeric_limits<TimeMs>::min();
}

Reply badgeReply(std::int64_t count) {
    ReplyBuilder b(true);
    ReplyBuilder::put(b.root(), "badge", count);
    return b.finish();
}

} // namespace

Reply Service::badge(const Form& form) {
    return badgeReply(newsTimes_.count(store_, badgeSince(form), clock_.now()));
}

// Gives nothing until some request has loaded the times through badge. After that, it can go on
// with the old list while another thread reads the new one.
std::optional<Reply> Service::keptBadge(const Form& form) {
    auto count = newsTimes_.countIfKept(badgeSince(form), clock_.now());
    if (!count) return std::nullopt;
    return badgeReply(*count);
}

// Fixes or advances the clock and reports the time that results. If both fields are sent, set
// wins; with neither, the time is only reported.
Reply Service::testClock(const Form& form) {
    if (const std::string* set = field(form, "set")) {
        auto at = parseLocalDateTime(*set);
        if (!at) return falseReply("set wants YYYY-MM-DD HH:MM:SS");
        clock_.fix(*at);
    } else if (const std::string* by = field(form, "advance")) {
        auto seconds = parseDecimal(*by, 10);
        if (!seconds) return falseReply("advance wants whole seconds");
        // The field is in seconds and the clock in milliseconds: advance=90 moves it by 90000.
        clock_.advance(*seconds * 1000);
    }
    ReplyBuilder b(true);
    ReplyBuilder::put(b.data(), "now", formatLocal(clock_.now(), "%Y-%m-%d %H:%M:%S"));
    return b.finish();
}

} // namespace tfs
