#include "game/play_days.h"

#include <algorithm>

namespace tf {
namespace {

// Exactly `width` ASCII digits, read as a decimal number.
std::optional<int> readDigits(std::string_view text, int width) {
    if (int(text.size()) != width) return std::nullopt;
    int value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

} // namespace

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int monthLength(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && isLeapYear(year)) return 29;
    return lengths[month - 1];
}

PlayDate dayAfter(PlayDate date) {
    date.day += 1;
    if (date.day > monthLength(date.year, date.month)) {
        date.day = 1;
        date.month += 1;
    }
    if (date.month > 12) {
        date.month = 1;
        date.year += 1;
    }
    return date;
}

std::optional<PlayDate> parsePlayDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = readDigits(text.substr(0, 4), 4);
    const auto month = readDigits(text.substr(5, 2), 2);
    const auto day = readDigits(text.substr(8, 2), 2);
    if (!year || !month || !day) return std::nullopt;
    if (*day < 1 || *day > monthLength(*year, *month)) return std::nullopt;
    return PlayDate{*year, *month, *day};
}

int checkMaxPlayCount(std::string_view lastStartedDate, std::string_view today, int maxPlayCount,
                      int friendCount) {
    if (lastStartedDate == today) return maxPlayCount;
    const int base = friendCount >= 1 ? basePlayCountWithFriend : basePlayCount;
    const auto last = parsePlayDate(lastStartedDate);
    const auto now = parsePlayDate(today);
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
