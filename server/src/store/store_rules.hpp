// The rules both stores apply to what they read, written once so that SQLite and PostgreSQL
// answer alike: each store only reads the figures and hands them here.
#pragma once

#include <cstdint>
#include <optional>

#include "store/store.hpp"

namespace tfs {

// Ranking order: the higher score first, then the earlier record, then the lower record ID.
inline bool ranksBefore(TimeMs aCreated, std::int64_t aId, int aScore, TimeMs bCreated, std::int64_t bId,
                        int bScore) {
    if (aScore != bScore) return aScore > bScore;
    if (aCreated != bCreated) return aCreated < bCreated;
    return aId < bId;
}

// What an ID-and-pass try finds before it is evaluated, as either backend reads it.
struct PassTryState {
    bool hasPass = false;
    bool matches = false;
    TimeMs expires = 0;
    int passTries = 0; // wrong tries at this pass, from anywhere
    int tries = 0;     // wrong tries from this address still counted
    TimeMs until = 0;  // this address is shut out until then
};

// The answer a try gets without being evaluated, if any.
inline std::optional<RedeemOutcome> refusedUnevaluated(const PassTryState& t, TimeMs now,
                                                       const TryPolicy& policy) {
    if (!t.hasPass) return RedeemOutcome::NoPass;
    if (now < t.until) return RedeemOutcome::Locked;
    if (t.passTries >= policy.perPass) return RedeemOutcome::WornOut;
    return std::nullopt;
}

// A rate of zero (or less) is lifted: every request passes and none is counted.
inline bool rateLifted(int limit) {
    return limit <= 0;
}

// An address's wrong tries at an account, as counted: forgotten `forgetAfter` past the last one.
inline int countedTries(int tries, TimeMs lastTry, TimeMs now, const TryPolicy& policy) {
    return now - lastTry < policy.forgetAfter ? tries : 0;
}

// The friend caps, checked on a request with the sender's and the receiver's figures.
struct FriendCounts {
    std::int64_t friends = 0;
    std::int64_t sent = 0;     // open requests this player sent
    std::int64_t received = 0; // open requests this player received
};
inline std::optional<FriendOutcome> requestCapRefusal(const FriendCounts& from, const FriendCounts& to,
                                                      int maxFriends, int maxPending) {
    if (from.friends >= maxFriends || to.friends >= maxFriends) return FriendOutcome::Limit;
    if (from.sent >= maxPending || to.received >= maxPending) return FriendOutcome::PendingLimit;
    return std::nullopt;
}
// On an acceptance only the friends count: the request it answers is already counted.
inline std::optional<FriendOutcome> acceptCapRefusal(std::int64_t myFriends, std::int64_t otherFriends,
                                                     int maxFriends) {
    if (myFriends >= maxFriends || otherFriends >= maxFriends) return FriendOutcome::Limit;
    return std::nullopt;
}

// Seeds issued after this moment count against the day's issue.
inline TimeMs seedDayStart(TimeMs now) {
    return now - 24LL * 3600 * 1000;
}

// Whether an account holding `live` unused seeds, issued `issuedToday` in the last day, gets one more.
inline bool mayIssueSeed(std::int64_t live, std::int64_t issuedToday, const SeedPolicy& policy) {
    return live < policy.live && issuedToday < policy.perDay;
}

// A stored seed's row as the stores read it; state 0 unused, 1 used, 2 voided by a later one.
struct SeedRow {
    UserId owner = 0;
    TimeMs expires = 0;
    std::int64_t state = 0;
};
// What `asker` may do with a seed at `now`; nothing found is Unknown.
inline SeedOutcome seedOutcome(const std::optional<SeedRow>& row, UserId asker, TimeMs now) {
    if (!row || row->owner != asker) return SeedOutcome::Unknown;
    if (row->state == 1) return SeedOutcome::Used;
    if (row->state == 2) return SeedOutcome::Skipped;
    if (now >= row->expires) return SeedOutcome::Expired;
    return SeedOutcome::Ok;
}

} // namespace tfs
