/*
 * Works out the day's maximum of plays and the Very Hard unlock purely from the values passed in,
 * so the caller has to store the returned maximum and the new date.
 */
#include "game/play_days.h"

#include "storage/dates.h"

#include <algorithm>

namespace tf {

int checkMaxPlayCount(std::string_view lastStartedDate, std::string_view today, int maxPlayCount,
                      int friendCount) {
    if (lastStartedDate == today) return maxPlayCount;
    const int base = friendCount >= 1 ? basePlayCountWithFriend : basePlayCount;
    const auto last = parseDateText(lastStartedDate);
    const auto now = parseDateText(today);
    // The base applies before the increment: 5 plays with a first friend become 8, while 10 stays
    // 10.
    if (last && now && dayAfter(*last) == *now)
        return std::min(std::max(maxPlayCount, base) + 1, topPlayCount);
    return base;
}

float playCounterLeft(float centreX, int places) {
    return centreX - playMarkWidth * float(std::clamp(places, basePlayCount, topPlayCount)) / 2;
}

bool veryHardOpen(int lockLevel, int maxPlayCount) {
    return lockLevel > 0 || maxPlayCount >= topPlayCount;
}

bool lockReleaseDue(int lockLevel, int friendCount) {
    return lockLevel == 0 && friendCount >= 2;
}

} // namespace tf
