#include "platform/local_time.h"

namespace tf {

namespace {

// The digits at [at, at + n) as a number, or -1 when any of them is not a digit.
int digitsAt(std::string_view s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

} // namespace

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::optional<LocalDateTime> parseLocalDateTime(std::string_view s) {
    // Fixed shape: YYYY-MM-DD HH:MM:SS, nineteen characters.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    LocalDateTime t;
    t.year = digitsAt(s, 0, 4);
    t.month = digitsAt(s, 5, 2);
    t.day = digitsAt(s, 8, 2);
    t.hour = digitsAt(s, 11, 2);
    t.minute = digitsAt(s, 14, 2);
    t.second = digitsAt(s, 17, 2);
    if (t.year < 1 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) return std::nullopt;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return std::nullopt;
    return t;
}

} // namespace tf
