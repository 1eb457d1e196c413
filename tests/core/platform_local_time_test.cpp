/*
 * Checks that parseLocalDateTime accepts one fixed text shape and only times that exist on the
 * calendar, that daysInMonth gives the month lengths, and that launch options hold --now to a real
 * time as well. A refused text gives an empty result, not a corrected time.
 */
#include "platform/launch_options.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(PlatformLocalTime, ReadsRealTimesFieldByField) {
    struct Case {
        const char* text;
        LocalDateTime want;
    };
    const Case cases[] = {
        {"2024-03-01 10:00:00", {2024, 3, 1, 10, 0, 0}},
        {"2024-02-29 23:59:59", {2024, 2, 29, 23, 59, 59}}, // a leap year
        {"2000-02-29 00:00:00", {2000, 2, 29, 0, 0, 0}},    // every 400 years
        {"2026-12-31 07:08:09", {2026, 12, 31, 7, 8, 9}},
        {"0001-01-01 00:00:00", {1, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto t = parseLocalDateTime(c.text);
        // A failed parse ends the test here, before the lines below read fields from an empty
        // result.
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->year, c.want.year) << c.text;
        EXPECT_EQ(t->month, c.want.month) << c.text;
        EXPECT_EQ(t->day, c.want.day) << c.text;
        EXPECT_EQ(t->hour, c.want.hour) << c.text;
        EXPECT_EQ(t->minute, c.want.minute) << c.text;
        EXPECT_EQ(t->second, c.want.second) << c.text;
    }
}

TEST(PlatformLocalTime, RefusesAnythingButARealTimeInTheOneShape) {
    // Each text breaks one rule of shape or range. "+024" and " -1" fill their fields to the right
    // width and a lenient number reader would take them, so every digit place must hold a digit.
    const char* bad[] = {
        "",
        "garbage",
        "2024-03-01",           // no time
        "2024-03-01 10:00",     // no seconds
        "2024-03-01 10:00:00 ", // trailing blank
        " 2024-03-01 10:00:00",
        "2024-03-01T10:00:00",
        "2024-3-01 10:00:00x", // right length, wrong shape
        "2024-13-01 10:00:00",
        "2024-00-01 10:00:00",
        "2024-02-30 10:00:00",
        "2023-02-29 10:00:00", // not a leap year
        "1900-02-29 10:00:00", // nor is a century that 400 does not divide
        "2024-04-31 10:00:00",
        "2024-03-00 10:00:00",
        "2024-03-01 24:00:00",
        "2024-03-01 10:60:00",
        "2024-03-01 10:00:60",
        "0000-01-01 00:00:00",
        "+024-03-01 10:00:00",
        "2024-03-01 -1:00:00",
        "2024-03-01 1a:00:00",
    };
    for (const char* text : bad)
        EXPECT_FALSE(parseLocalDateTime(text)) << '"' << text << '"';
}

TEST(PlatformLocalTime, DaysInMonthFollowTheGregorianCalendar) {
    // 2024 divides by 4 and is a leap year, 2100 divides by 100 but not by 400 and is not, 2400
    // divides by 400 and is one again.
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2100, 2), 28);
    EXPECT_EQ(daysInMonth(2400, 2), 29);
    EXPECT_EQ(daysInMonth(2025, 1), 31);
    EXPECT_EQ(daysInMonth(2025, 11), 30);
    // A month outside 1 to 12 has 0 days, so any day from 1 up is too large for it.
    EXPECT_EQ(daysInMonth(2025, 0), 0);
    EXPECT_EQ(daysInMonth(2025, 13), 0);
}

TEST(PlatformLocalTime, LaunchOptionsTakeOnlyARealNow) {
    std::string error;
    auto good = parseLaunchOptions({"tenfall", "--headless", "--now", "2024-02-29 10:00:00"}, error);
    ASSERT_TRUE(good) << error;
    EXPECT_EQ(good->now, "2024-02-29 10:00:00");

    // Emptied so that the text found below can only come from the second call.
    error.clear();
    // --headless is given because --now is refused without it; here the date alone is at fault.
    EXPECT_FALSE(parseLaunchOptions({"tenfall", "--headless", "--now", "2024-02-30 10:00:00"}, error));
    EXPECT_NE(error.find("--now"), std::string::npos) << error;
    EXPECT_NE(error.find("2024-02-30 10:00:00"), std::string::npos) << error;
}

} // namespace
} // namespace tf
