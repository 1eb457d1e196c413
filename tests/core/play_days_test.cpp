// The day's maximum of plays, the plays counter and the Very Hard unlock.
#include "game/play_days.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tf {
namespace {

TEST(PlayDaysTest, MaximumAfterOneDayCheck) {
    struct Case {
        const char* last;
        const char* today;
        int max, friends, expected;
    };
    const Case cases[] = {
        {"", "2024-03-09", 5, 0, 5},           // first start ever
        {"", "2024-03-09", 5, 1, 7},           // first start with a friend
        {"2024-03-09", "2024-03-09", 8, 0, 8}, // same day: unchanged
        {"2024-03-09", "2024-03-09", 8, 3, 8},
        {"2024-03-08", "2024-03-09", 5, 0, 6}, // consecutive
        {"2024-03-08", "2024-03-09", 9, 0, 10},
        {"2024-03-08", "2024-03-09", 10, 0, 10}, // held at 10
        {"2024-03-08", "2024-03-09", 6, 1, 8},   // a friend gained during a run: max(6, 7) + 1
        {"2024-03-08", "2024-03-09", 9, 1, 10},
        {"2024-03-07", "2024-03-09", 9, 0, 5}, // a missed day
        {"2024-03-07", "2024-03-09", 9, 2, 7},
        {"2024-03-10", "2024-03-09", 8, 0, 5}, // the clock went back
        {"2023-01-31", "2023-02-01", 5, 0, 6}, // month and year ends
        {"2023-12-31", "2024-01-01", 7, 0, 8},
        {"2023-02-28", "2023-03-01", 5, 0, 6},
        {"2024-02-28", "2024-03-01", 9, 0, 5}, // 2024-02-29 lies between
        {"2024-02-28", "2024-02-29", 5, 0, 6},
        {"2024-02-29", "2024-03-01", 6, 0, 7},
        {"2100-02-28", "2100-03-01", 5, 0, 6},
        {"2000-02-28", "2000-02-29", 5, 0, 6},
        {"garbage", "2024-03-09", 9, 0, 5}, // unreadable last dates are never the day before
        {"2024-02-30", "2024-03-01", 9, 0, 5},
        {"2024-03-08", "not a date", 9, 0, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkMaxPlayCount(c.last, c.today, c.max, c.friends), c.expected)
            << c.last << " -> " << c.today << " max " << c.max << " friends " << c.friends;
    }
}

// Day checks on a run of dates, each day's date becoming the next day's last date.
std::vector<int> run(const std::vector<const char*>& days, int friends) {
    std::vector<int> maxima;
    std::string last;
    int max = basePlayCount;
    for (const char* day : days) {
        max = checkMaxPlayCount(last, day, max, friends);
        last = day;
        maxima.push_back(max);
    }
    return maxima;
}

TEST(PlayDaysTest, RunsOfDaysRaiseTheMaximumAndOpenVeryHard) {
    const std::vector<const char*> week = {"2023-12-27", "2023-12-28", "2023-12-29", "2023-12-30",
                                           "2023-12-31", "2024-01-01", "2024-01-02"};
    const std::vector<int> alone = run(week, 0);
    EXPECT_EQ(alone, (std::vector<int>{5, 6, 7, 8, 9, 10, 10}));
    EXPECT_FALSE(veryHardOpen(0, alone[4]));
    EXPECT_TRUE(veryHardOpen(0, alone[5]));

    EXPECT_EQ(run({"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"}, 1),
              (std::vector<int>{7, 8, 9, 10}));

    // One missed day brings it back to the base and closes Very Hard again.
    const std::vector<int> missed = run(
        {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06", "2024-01-08"},
        0);
    EXPECT_EQ(missed.back(), 5);
    EXPECT_FALSE(veryHardOpen(0, missed.back()));
}

TEST(PlayDaysTest, VeryHardOpenAndFriendsRule) {
    EXPECT_FALSE(veryHardOpen(0, 5));
    EXPECT_FALSE(veryHardOpen(0, 9));
    EXPECT_TRUE(veryHardOpen(0, 10));
    EXPECT_TRUE(veryHardOpen(1, 5));

    EXPECT_FALSE(lockReleaseDue(0, 0));
    EXPECT_FALSE(lockReleaseDue(0, 1));
    EXPECT_TRUE(lockReleaseDue(0, 2));
    EXPECT_TRUE(lockReleaseDue(0, 5));
    EXPECT_FALSE(lockReleaseDue(1, 2)); // shown once: lockLevel stays 1
}

TEST(PlayDaysTest, OnlyStatusOneCountsAsAFriend) {
    struct Entry {
        int status;
    };
    const std::vector<Entry> pending = {{0}, {2}, {0}, {2}};
    EXPECT_EQ(countFriends(pending), 0);
    EXPECT_EQ(checkMaxPlayCount("", "2024-03-09", 5, countFriends(pending)), 5);
    EXPECT_FALSE(lockReleaseDue(0, countFriends(pending)));

    const std::vector<Entry> mixed = {{1}, {0}, {2}, {1}};
    EXPECT_EQ(countFriends(mixed), 2);
    EXPECT_TRUE(lockReleaseDue(0, countFriends(mixed)));
    EXPECT_EQ(checkMaxPlayCount("", "2024-03-09", 5, countFriends(mixed)), 7);
}

TEST(PlayDaysTest, TheCounterCentresItsMarksOnTheLabel) {
    // Left edges around a centre of 240: half of 30 units a mark to the left.
    const std::pair<int, float> cases[] = {{5, 165}, {6, 150}, {7, 135}, {8, 120}, {9, 105},
                                           {10, 90}, {4, 165}, {11, 90}, {0, 165}, {-3, 165}};
    for (auto [places, left] : cases)
        EXPECT_FLOAT_EQ(playCounterLeft(240, places), left) << places;
    EXPECT_FLOAT_EQ(playCounterLeft(100.5f, 7), -4.5f);
}

} // namespace
} // namespace tf
