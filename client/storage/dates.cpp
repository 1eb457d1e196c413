/*
 * Turns the local clock into date and time texts, reads such texts back, and does small calendar
 * sums. Two readers stand side by side: splitDate takes nearly anything and serves checkDate and
 * getNewDate, while parseDateText and parseDateTimeText refuse whatever lacks the exact shape or
 * is no real day. monthLength decides which days exist, for parseDateText as well as dayAfter.
 * Nothing here keeps state between calls.
 */
#include "storage/dates.h"

#include <cstdio>
#include <optional>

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
        // Once value reaches the limit, further digits are skipped, so it stays below 10^13, far
        // inside long long with either sign.
        if (value < limit) value = value * 10 + (piece[i] - '0');
    }
    return negative ? -value : value;
}

struct DateParts {
    long long year = 0, month = 0, day = 0;
};

// Cuts at the dashes, so a minus never reaches readInteger as a sign: "-5-3" gives year 0, month
// 5, day 3. Missing pieces stay 0, and whatever follows a third dash is dropped.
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

// minWidth..maxWidth ASCII digits and nothing else, read as a decimal number.
std::optional<int> readDigits(std::string_view s, std::size_t minWidth, std::size_t maxWidth) {
    if (s.size() < minWidth || s.size() > maxWidth) return std::nullopt;
    int value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Needs no overflow check: callers ask for at most six digits, which fit an int.
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HH:MM:SS" on a 24-hour clock.
std::optional<CalendarDateTime> parseClock(std::string_view time) {
    // The length test comes first, so the indexing and the substr calls stay in range. The date is
    // left zero for parseDateTimeText to fill.
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    const auto h = readDigits(time.substr(0, 2), 2, 2);
    const auto m = readDigits(time.substr(3, 2), 2, 2);
    const auto s = readDigits(time.substr(6, 2), 2, 2);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
    return CalendarDateTime{{}, *h, *m, *s};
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
    // Numbers are compared, not characters, so "2024-9-1" comes before "2024-10-1".
    if (x.year != y.year) return x.year < y.year;
    if (x.month != y.month) return x.month < y.month;
    return x.day <= y.day;
}

std::string getNewDate(std::string_view date, int n) {
    DateParts d = splitDate(date);
    d.month += n;
    // For "2024-03-05" and n = 1, month 3 becomes 4 and then 5, giving "2024-05-01".
    if (d.day != 1) d.month += 1;
    if (d.month > 12) {
        // December 5 with n = 0 gives month 13, which becomes month 1 of the next year. With n up
        // to 10 the month is at most 12 + 10 + 1 = 23, so the remainder is not 0.
        d.month %= 12;
        d.year += 1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld-%02lld-01", d.year, d.month);
    return buf;
}

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int monthLength(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && isLeapYear(year)) return 29;
    return lengths[month - 1];
}

CalendarDate dayAfter(CalendarDate date) {
    date.day += 1;
    // The day rolls over before the month is tested, so 2024-12-31 becomes day 1 of month 13 and
    // then 2025-01-01.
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

std::optional<CalendarDate> parseDateText(std::string_view text) {
    // The year is as long as it prints; month and day always take two digits.
    if (text.size() < 7 || text[text.size() - 3] != '-' || text[text.size() - 6] != '-') return std::nullopt;
    // Positions count from the end because the year's width varies: the last six characters are
    // "-MM-DD".
    const auto year = readDigits(text.substr(0, text.size() - 6), 1, 6);
    const auto month = readDigits(text.substr(text.size() - 5, 2), 2, 2);
    const auto day = readDigits(text.substr(text.size() - 2), 2, 2);
    if (!year || !month || !day) return std::nullopt;
    // monthLength is 0 for a month such as 13, so every day fails there and the month needs no
    // range check of its own.
    if (*day < 1 || *day > monthLength(*year, *month)) return std::nullopt;
    return CalendarDate{*year, *month, *day};
}

std::optional<CalendarDateTime> parseDateTimeText(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const auto date = parseDateText(text.substr(0, blank));
    // A second blank ends up in the clock part, where parseClock refuses it.
    auto clock = parseClock(text.substr(blank + 1));
    if (!date || !clock) return std::nullopt;
    clock->date = *date;
    return clock;
}

} // namespace tf
