/*
 * Checks the date functions against tables of fixed values, without reading the clock, so the
 * tests can run in any order. The functions fall into two groups with different manners. Comparing
 * dates and stepping to a later month accept malformed text and still give an answer, while the
 * parsers and shape checks refuse whatever isn't a real date in the exact form. Writing dates as
 * text and the calendar rules for leap years and the next day are covered as well.
 */
#include "storage/dates.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

// Month, day, hour, minute and second are padded to two digits. dateTimeText must equal the other
// two texts joined by a single blank.
TEST(StorageDates, TextsFromTheLocalClock) {
    struct Case {
        LocalDateTime t;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {{2024, 3, 5, 9, 7, 30}, "2024-03-05", "09:07:30"},
        {{2024, 12, 31, 23, 59, 59}, "2024-12-31", "23:59:59"},
        {{2025, 1, 1, 0, 0, 0}, "2025-01-01", "00:00:00"},
        {{987, 6, 7, 1, 2, 3}, "987-06-07", "01:02:03"}, // the year is never padded
        {{12345, 10, 10, 10, 10, 10}, "12345-10-10", "10:10:10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateText(c.t), c.date);
        EXPECT_EQ(timeText(c.t), c.time);
        EXPECT_EQ(dateTimeText(c.t), std::string(c.date) + " " + c.time);
    }
}

// Year, month and day are compared as numbers taken from the leading digits. In "2024-0x1-01" the
// month therefore reads 0, equal to the other date's month, and day 1 is before 31. As plain text,
// "999" would sort after "1000". A year too large for an int must still count as later than 2024.
TEST(StorageDates, CheckDateIsOnOrBefore) {
    struct Case {
        const char* a;
        const char* b;
        bool onOrBefore;
    };
    const Case cases[] = {
        {"2024-03-05", "2024-03-05", true},
        {"2024-04-01", "2024-03-31", false},
        {"2023-12-31", "2024-01-01", true},
        {"2024-01-01", "2023-12-31", false},
        {"2024-03-04", "2024-03-05", true},
        {"2024-03-06", "2024-03-05", false},
        {"2024-08-09", "2024-08-10", true}, // 08 and 09 are decimal, not octal
        {"2024-09-01", "2024-08-31", false},
        {"999-12-31", "1000-01-01", true}, // numbers, not texts
        {"2024-3-5", "2024-03-05", true},
        {"", "", true}, // malformed texts compare without failing
        {"", "2024-01-01", true},
        {"2024-01-01", "junk", false},
        {"2024-0x1-01", "2024-0-31", true}, // leading digits only
        {"99999999999999999999-01-01", "2024-01-01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkDate(c.a, c.b), c.onOrBefore) << c.a << " vs " << c.b;
}

// A date already on the first moves n months; any other day moves one month more. For 2024-12-15
// and 6 that is 12 + 6 + 1 = 19, which is month 7 of 2025. In "garbage" all parts read as 0, and
// since day 0 isn't the first, the month becomes 0 + 1 + 1 = 2.
TEST(StorageDates, GetNewDateGivesTheFirstOfALaterMonth) {
    struct Case {
        const char* date;
        int n;
        const char* result;
    };
    const Case cases[] = {
        {"2024-03-01", 1, "2024-04-01"},
        {"2024-03-15", 1, "2024-05-01"},
        {"2024-11-20", 1, "2025-01-01"},
        {"2024-12-15", 6, "2025-07-01"},
        {"2024-06-01", 6, "2024-12-01"},
        {"2024-07-01", 6, "2025-01-01"},
        {"2024-12-01", 1, "2025-01-01"},
        {"2024-12-31", 1, "2025-02-01"},
        {"2024-05-01", 0, "2024-05-01"},
        {"2024-05-02", 0, "2024-06-01"},
        {"2024-12-02", 10, "2025-11-01"},
        {"987-01-01", 1, "987-02-01"},
        // Past its range the modulo rule gives month 00, as it always has.
        {"2024-12-01", 12, "2025-00-01"},
        {"garbage", 1, "0-02-01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getNewDate(c.date, c.n), c.result) << c.date << " + " << c.n;
}

// 1900 and 2100 divide by 100 but not by 400, so they are common years; 2000 and 2400 divide by
// 400 and are leap years.
TEST(StorageDates, LeapYears) {
    const std::pair<int, bool> cases[] = {{2023, false}, {2024, true}, {1900, false}, {2000, true},
                                          {2100, false}, {2400, true}, {1996, true},  {2001, false}};
    for (auto [year, leap] : cases)
        EXPECT_EQ(isLeapYear(year), leap) << year;
}

// 28 February is tried in four kinds of year: 2023 and 2100 go on to 1 March, 2024 and 2000 to the
// 29th.
TEST(StorageDates, DayAfterRollsOverMonthsAndYears) {
    const std::pair<CalendarDate, CalendarDate> cases[] = {
        {{2023, 1, 31}, {2023, 2, 1}},  {{2023, 12, 31}, {2024, 1, 1}}, {{2023, 2, 28}, {2023, 3, 1}},
        {{2024, 2, 28}, {2024, 2, 29}}, {{2024, 2, 29}, {2024, 3, 1}},  {{2100, 2, 28}, {2100, 3, 1}},
        {{2000, 2, 28}, {2000, 2, 29}}, {{2023, 4, 30}, {2023, 5, 1}},  {{2023, 6, 15}, {2023, 6, 16}},
        {{2023, 11, 30}, {2023, 12, 1}}};
    for (auto [date, next] : cases) {
        EXPECT_EQ(dayAfter(date), next) << date.year << "-" << date.month << "-" << date.day;
    }
}

// The year may have three to six digits in these cases, but month and day need exactly two.
TEST(StorageDates, ParsesOnlyRealDates) {
    EXPECT_EQ(parseDateText("987-01-31"), (CalendarDate{987, 1, 31})); // the year as it prints
    EXPECT_EQ(parseDateText("123456-01-31"), (CalendarDate{123456, 1, 31}));
    EXPECT_EQ(parseDateText("2024-03-09"), (CalendarDate{2024, 3, 9}));
    EXPECT_EQ(parseDateText("2024-02-29"), (CalendarDate{2024, 2, 29}));
    EXPECT_EQ(parseDateText("1999-12-31"), (CalendarDate{1999, 12, 31}));
    // Signs, blanks and letters in place of a digit are refused, though a general number reader
    // might accept some of them. Days are checked against the month and the leap year.
    for (const char* bad : {"",           "2024-3-09",   "2024-03-9",     "2024/03/09",    "2024-13-01",
                            "2024-00-10", "2024-01-00",  "2024-02-30",    "2023-02-29",    "2024-04-31",
                            "abcd-ef-gh", "2024-03-09 ", " 2024-03-09",   "+024-03-09",    "2024-03-0x",
                            "2024--3-09", "20240309",    "2024-03-09-01", "1234567-01-01", "-2024-01-01",
                            "-01-01"}) {
        EXPECT_EQ(parseDateText(bad), std::nullopt) << '"' << bad << '"';
    }
}

// Second 60 is accepted, as in a leap second. Date and time are separated by exactly one blank,
// and nothing may stand before or after.
TEST(StorageDates, ParsesDateTimes) {
    EXPECT_EQ(parseDateTimeText("2024-03-05 09:07:30"), (CalendarDateTime{{2024, 3, 5}, 9, 7, 30}));
    EXPECT_EQ(parseDateTimeText("1970-01-01 00:00:00"), (CalendarDateTime{{1970, 1, 1}, 0, 0, 0}));
    EXPECT_EQ(parseDateTimeText("2016-12-31 23:59:60"), (CalendarDateTime{{2016, 12, 31}, 23, 59, 60}));
    for (const char* bad : {"2024-02-30 10:00:00", "2024-03-05  09:07:30", "2024-03-05 09:07",
                            "2024-03-05 09:07:3x", " 2024-03-05 09:07:30", "2024-03-05 09:07:30 "})
        EXPECT_EQ(parseDateTimeText(bad), std::nullopt) << '"' << bad << '"';
}

// More than the shape is checked: 2023-02-29 has the right form but is refused because that day
// doesn't exist.
TEST(StorageDates, ShapeChecks) {
    for (const char* good : {"2024-03-05", "987-01-31", "2024-12-01"})
        EXPECT_TRUE(isDateText(good)) << good;
    for (const char* bad :
         {"", "2024", "2024-3-05", "2024-03-5", "2024-00-01", "2024-13-01", "2024-01-32", "-2024-01-01",
          "2024-01-01 ", "abcd-ef-gh", "2024-01-01x", "2023-02-29", "2024-04-31"})
        EXPECT_FALSE(isDateText(bad)) << bad;
    EXPECT_TRUE(isDateTimeText("1970-01-01 00:00:00"));
    EXPECT_TRUE(isDateTimeText("2024-03-05 23:59:59"));
    // Hour 24 and minute 60 are out of range, and an hour of one digit is refused even though its
    // value is valid.
    for (const char* bad : {"2024-03-05", "2024-03-05 24:00:00", "2024-03-05 9:07:30", "2024-03-05T09:07:30",
                            "2024-03-05 09:60:00", "x 09:07:30"})
        EXPECT_FALSE(isDateTimeText(bad)) << bad;
}

} // namespace
} // namespace tf
