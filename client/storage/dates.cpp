#include "storage/dates.h"

#include <cstdio>

namespace tf {

namespace {

// Leading decimal digits of a piece, with an optional sign; no digits read as 0. Saturates instead
// of overflowing on absurd inputs.
long long readInteger(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
    long long value = 0;
    constexpr long long limit = 1'000'000'000'000LL;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        if (value < limit) value = value * 10 + (piece[i] - '0');
    }
    return negative ? -value : value;
}

struct DateParts {
    long long year = 0, month = 0, day = 0;
};

DateParts splitDate(std::string_view text) {
    long long parts[3] = {0, 0, 0};
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        if (start > text.size()) break;
        const std::size_t dash = text.find('-', start);
        const std::size_t end = dash == std::string_view::npos ? text.size() : dash;
        parts[k] = readInteger(text.substr(start, end - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return {parts[0], parts[1], parts[2]};
}

bool digitsOnly(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int twoDigits(std::string_view s) {
    return (s[0] - '0') * 10 + (s[1] - '0');
}

} // namespace

std::string dateText(const LocalDateTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

std::string timeText(const LocalDateTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string dateTimeText(const LocalDateTime& t) {
    return dateText(t) + " " + timeText(t);
}

bool checkDate(std::string_view a, std::string_view b) {
    const DateParts x = splitDate(a);
    const DateParts y = splitDate(b);
    if (x.year != y.year) return x.year < y.year;
    if (x.month != y.month) return x.month < y.month;
    return x.day <= y.day;
}

std::string getNewDate(std::string_view date, int n) {
    DateParts d = splitDate(date);
    d.month += n;
    if (d.day != 1) d.month += 1;
    if (d.month > 12) {
        d.month %= 12;
        d.year += 1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld-%02lld-01", d.year, d.month);
    return buf;
}

bool isDateText(std::string_view text) {
    const std::size_t first = text.find('-');
    if (first == std::string_view::npos || first == 0 || first > 6) return false;
    const std::string_view year = text.substr(0, first);
    const std::string_view rest = text.substr(first + 1);
    if (!digitsOnly(year) || rest.size() != 5 || rest[2] != '-') return false;
    const std::string_view month = rest.substr(0, 2);
    const std::string_view day = rest.substr(3, 2);
    if (!digitsOnly(month) || !digitsOnly(day)) return false;
    const int m = twoDigits(month);
    const int dd = twoDigits(day);
    return m >= 1 && m <= 12 && dd >= 1 && dd <= 31;
}

bool isDateTimeText(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || !isDateText(text.substr(0, blank))) return false;
    const std::string_view time = text.substr(blank + 1);
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
    const std::string_view h = time.substr(0, 2), m = time.substr(3, 2), s = time.substr(6, 2);
    if (!digitsOnly(h) || !digitsOnly(m) || !digitsOnly(s)) return false;
    return twoDigits(h) <= 23 && twoDigits(m) <= 59 && twoDigits(s) <= 60;
}

} // namespace tf
