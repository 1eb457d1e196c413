// The rules both stores apply, one table of cases: each row names the rule and the figures it
// was handed, what it answered and what it must answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "store/store_rules.hpp"

namespace tfs {
namespace {

constexpr TryPolicy kTries{5, 60 * 1000, 3600 * 1000, 24LL * 3600 * 1000, 100};
constexpr SeedPolicy kSeeds{5, 7LL * 24 * 3600 * 1000, 50};
constexpr TimeMs kNow = 1709722800000;
constexpr UserId kMe = 123456789;

// Answers as one number, so that every rule fits one table: -1 stands for "no refusal".
template <class Outcome> std::int64_t code(const std::optional<Outcome>& o) {
    return o ? static_cast<std::int64_t>(*o) : -1;
}
template <class Outcome> std::int64_t code(Outcome o) {
    return static_cast<std::int64_t>(o);
}

PassTryState tryState(bool hasPass, TimeMs until, int passTries) {
    PassTryState t;
    t.hasPass = hasPass;
    t.until = until;
    t.passTries = passTries;
    return t;
}

struct Case {
    const char* rule;
    std::int64_t got;
    std::int64_t want;
};

TEST(StoreRulesTest, EveryRuleAnswersAsItsTableSays) {
    const FriendCounts none{0, 0, 0};
    const Case cases[] = {
        // The pass slow-down: free tries, then a minute doubling up to an hour.
        {"wait after 4 wrong tries", kTries.waitAfter(4), 0},
        {"wait after 5 wrong tries", kTries.waitAfter(5), 60 * 1000},
        {"wait after 6 wrong tries", kTries.waitAfter(6), 120 * 1000},
        {"wait after 10 wrong tries", kTries.waitAfter(10), 32 * 60 * 1000},
        {"wait after 11 wrong tries is capped", kTries.waitAfter(11), 3600 * 1000},
        {"wait after 1000 wrong tries is capped", kTries.waitAfter(1000), 3600 * 1000},
        {"tries just made count", countedTries(7, kNow - 1, kNow, kTries), 7},
        {"tries a day old are forgotten", countedTries(7, kNow - kTries.forgetAfter, kNow, kTries), 0},
        {"try with no pass", code(refusedUnevaluated(tryState(false, 0, 0), kNow, kTries)),
         code(RedeemOutcome::NoPass)},
        {"try while shut out", code(refusedUnevaluated(tryState(true, kNow + 1, 0), kNow, kTries)),
         code(RedeemOutcome::Locked)},
        {"try as the shut-out ends", code(refusedUnevaluated(tryState(true, kNow, 0), kNow, kTries)), -1},
        {"try at a worn-out pass", code(refusedUnevaluated(tryState(true, 0, 100), kNow, kTries)),
         code(RedeemOutcome::WornOut)},
        {"try at a pass short of worn out", code(refusedUnevaluated(tryState(true, 0, 99), kNow, kTries)),
         -1},
        // Rates.
        {"rate of zero is lifted", rateLifted(0), 1},
        {"rate below zero is lifted", rateLifted(-1), 1},
        {"rate of one holds", rateLifted(1), 0},
        // The friend caps.
        {"request below every cap", code(requestCapRefusal({99, 49, 0}, {99, 0, 49}, 100, 50)), -1},
        {"request from a full list", code(requestCapRefusal({100, 0, 0}, none, 100, 50)),
         code(FriendOutcome::Limit)},
        {"request to a full list", code(requestCapRefusal(none, {100, 0, 0}, 100, 50)),
         code(FriendOutcome::Limit)},
        {"request with too many sent", code(requestCapRefusal({0, 50, 0}, none, 100, 50)),
         code(FriendOutcome::PendingLimit)},
        {"request to one with too many received", code(requestCapRefusal(none, {0, 0, 50}, 100, 50)),
         code(FriendOutcome::PendingLimit)},
        {"received requests of the sender do not count", code(requestCapRefusal({0, 0, 50}, none, 100, 50)),
         -1},
        {"a full list outranks full requests", code(requestCapRefusal({100, 50, 0}, none, 100, 50)),
         code(FriendOutcome::Limit)},
        {"accept below the cap", code(acceptCapRefusal(99, 99, 100)), -1},
        {"accept into a full list", code(acceptCapRefusal(100, 0, 100)), code(FriendOutcome::Limit)},
        {"accept from a full list", code(acceptCapRefusal(0, 100, 100)), code(FriendOutcome::Limit)},
        // Seeds.
        {"seed below both caps", mayIssueSeed(4, 49, kSeeds), 1},
        {"seed with all live ones held", mayIssueSeed(5, 0, kSeeds), 0},
        {"seed past the day's issue", mayIssueSeed(0, 50, kSeeds), 0},
        {"seed not found", code(seedOutcome(std::nullopt, kMe, kNow)), code(SeedOutcome::Unknown)},
        {"seed of another account", code(seedOutcome(SeedRow{kMe + 1, kNow + 1, 0}, kMe, kNow)),
         code(SeedOutcome::Unknown)},
        {"seed used", code(seedOutcome(SeedRow{kMe, kNow + 1, 1}, kMe, kNow)), code(SeedOutcome::Used)},
        {"seed voided by a later one", code(seedOutcome(SeedRow{kMe, kNow + 1, 2}, kMe, kNow)),
         code(SeedOutcome::Skipped)},
        {"seed used outranks expired", code(seedOutcome(SeedRow{kMe, kNow, 1}, kMe, kNow)),
         code(SeedOutcome::Used)},
        {"seed at its expiry", code(seedOutcome(SeedRow{kMe, kNow, 0}, kMe, kNow)),
         code(SeedOutcome::Expired)},
        {"seed live", code(seedOutcome(SeedRow{kMe, kNow + 1, 0}, kMe, kNow)), code(SeedOutcome::Ok)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.rule;
}

} // namespace
} // namespace tfs
