// The headless platform on its own: what it knows of the app comes from the app.
#include "platform/headless/headless_platform.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(PlatformHeadless, StageAndTextLanguageComeFromTheApp) {
    Scheduler clock;
    LaunchOptions o;
    o.lang = "ja";
    // Declared before the platform because the callback writes to it by reference and so must not
    // outlive it.
    std::string askedFor;
    HeadlessPlatform p(clock, o, {320, 640, [&](const DeviceInfo& info) {
                                      askedFor = info.languageCode;
                                      return std::string("ja");
                                  }});
    EXPECT_EQ(p.stageWidth(), 320);
    EXPECT_EQ(p.stageHeight(), 640);
    // Asking for the renderer first lets the check on askedFor hold whether the callback runs at
    // construction or on first use.
    ASSERT_NE(p.textRenderer(), nullptr);
    EXPECT_EQ(askedFor, "ja");
}

TEST(PlatformHeadless, SetNowTakesOnlyRealTimesAndKeepsTheClockOtherwise) {
    Scheduler clock;
    LaunchOptions o;
    o.now = "2024-02-28 23:59:30";
    HeadlessPlatform p(clock, o, {480, 800, {}});
    clock.advanceMs(45000); // over midnight into the leap day
    // 23:59:30 plus 45 s is 00:00:15 on the 29th, as 2024 has a leap day.
    LocalDateTime t = p.localNow();
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 15);

    // In turn: a day February lacks even in a leap year, a date without a time, no date at all,
    // and a second past 59.
    for (const char* bad : {"2024-02-30 10:00:00", "2024-03-01", "garbage", "2024-03-01 10:00:60"})
        EXPECT_FALSE(p.setNow(bad)) << bad;
    EXPECT_EQ(p.localNow().day, 29) << "a refused time must leave the clock alone";

    ASSERT_TRUE(p.setNow("2025-01-01 00:00:00"));
    EXPECT_EQ(p.localNow().year, 2025);
}

} // namespace
} // namespace tf
