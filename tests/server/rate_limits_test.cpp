// The sliding window on its own, with moments given by hand in place of a clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "rate_limits.hpp"

namespace tfs {

namespace {

TEST(ServerRateLimits, SlidingWindowAllowsLimitPerKey) {
    struct Case {
        const char* key;
        TimeMs at;
        bool allowed;
    };
    // A limit of 3 a minute.
    const Case cases[] = {
        {"a", 0, true},        {"a", 10'000, true},
        {"a", 59'999, true},   {"a", 59'999, false}, // the fourth inside the window
        {"b", 59'999, true},                         // keys count apart
        {"a", 60'000, true},                         // the first moment has left the window
        {"a", 60'001, false},  {"a", 70'000, true},  // the second has left too
        {"a", 70'000, false},  {"a", 200'000, true},
        {"a", 100'000, true}, // the clock set back starts the key afresh
        {"a", 100'000, true},  {"a", 100'000, true},
        {"a", 100'000, false},
    };
    WindowLimiter limiter(3, 60'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.at));
        EXPECT_EQ(limiter.tryTake(c.key, c.at), c.allowed);
    }
}

TEST(ServerRateLimits, ZeroLiftsTheLimit) {
    WindowLimiter limiter(0, 60'000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(limiter.tryTake("a", 0));
    EXPECT_EQ(limiter.keys(), 0u);
}

TEST(ServerRateLimits, IdleKeysAreSweptAndBusyOnesCapped) {
    WindowLimiter limiter(1, 1000, 3);
    EXPECT_TRUE(limiter.tryTake("a", 0));
    EXPECT_TRUE(limiter.tryTake("b", 0));
    EXPECT_TRUE(limiter.tryTake("c", 0));
    EXPECT_FALSE(limiter.tryTake("d", 500)); // full of busy keys: refused, not let through
    EXPECT_FALSE(limiter.tryTake("a", 500));
    EXPECT_TRUE(limiter.tryTake("d", 1000)); // the others went idle and were swept
    EXPECT_EQ(limiter.keys(), 1u);
}

TEST(ServerRateLimits, RacingTakesNeverPassTheLimit) {
    WindowLimiter limiter(20, 60'000);
    std::vector<std::thread> threads;
    std::atomic<int> allowed{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (limiter.tryTake("same", 5)) ++allowed;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(allowed.load(), 20);
}

} // namespace

} // namespace tfs
