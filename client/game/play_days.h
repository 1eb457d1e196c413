// The day's maximum of plays and the Very Hard unlock, as plain functions.
#pragma once

#include <string_view>

namespace tf {

inline constexpr int basePlayCount = 5;           // no friends
inline constexpr int basePlayCountWithFriend = 7; // at least one friend of status 1
inline constexpr int topPlayCount = 10;

// The day's maximum of plays after a day check, from the date of the last check (text, "" before
// the first), today's date text, the current maximum and the number of friends of status 1.
// The same day leaves the maximum as it is; the day after the last check raises it by one from
// at least the base, up to 10; any other day (or a last date that cannot be read) gives the base.
int checkMaxPlayCount(std::string_view lastStartedDate, std::string_view today, int maxPlayCount,
                      int friendCount);

// The friends that count for the base and the friends rule: entries of status 1 (friends), not
// requests sent (0) or received (2). Works on any list of entries with a `status` field.
template <typename Entries> int countFriends(const Entries& entries) {
    int count = 0;
    for (const auto& entry : entries)
        count += entry.status == 1 ? 1 : 0;
    return count;
}

// The plays counter: one 30-unit slot a mark. The left edge that centres `places` marks (held to
// 5..10) on centreX; the picture is wider, its empty slots past `places` draw nothing.
inline constexpr float playMarkWidth = 30;
float playCounterLeft(float centreX, int places);

// Very Hard is open once the friends rule has unlocked it or while the day's maximum is 10.
bool veryHardOpen(int lockLevel, int maxPlayCount);

// The friends rule: two friends of status 1 unlock Very Hard, once.
bool lockReleaseDue(int lockLevel, int friendCount);

} // namespace tf
