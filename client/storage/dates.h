// Date and time texts of the local clock and the two date operations of the review prompt.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>
#include <string_view>

namespace tf {

// A calendar day, and the calendar arithmetic the daily plays need.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

struct CalendarDateTime {
    CalendarDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const CalendarDateTime&, const CalendarDateTime&) = default;
};

// Divisible by 4 and, when divisible by 100, also by 400.
bool isLeapYear(int year);

// 1..12; 29 for February of a leap year. 0 for a month outside 1..12.
int monthLength(int year, int month);

// The next calendar day: day + 1, rolling over into the next month and year.
CalendarDate dayAfter(CalendarDate date);

// "2024-03-05": the year as it prints, two-digit month and day.
std::string dateText(const LocalDateTime& t);
// "09:07:30"
std::string timeText(const LocalDateTime& t);
// "2024-03-05 09:07:30"
std::string dateTimeText(const LocalDateTime& t);

// True when date text a is on or before date text b. Each piece between "-" is read as a decimal
// integer (leading digits only; none reads as 0), so malformed texts compare without failing:
// the review prompt's dates have always been read this leniently, unlike parseDateText.
bool checkDate(std::string_view a, std::string_view b);

// The first of the month n months after the date's month when the date is a first, else n + 1
// months after it. A month above 12 is taken modulo 12 with one year added, as the prompt dates
// have always been computed; that rule gives valid dates for n from 0 to 10.
std::string getNewDate(std::string_view date, int n);

// The one reader of the game's date texts, as dateText and dateTimeText write them.
// "Y-MM-DD": 1 to 6 year digits, two-digit month and day, a real calendar day; nothing around it.
std::optional<CalendarDate> parseDateText(std::string_view text);
// "Y-MM-DD HH:MM:SS": such a date, one blank, a 24-hour clock (second 60 for a leap second).
std::optional<CalendarDateTime> parseDateTimeText(std::string_view text);

// Shape checks for texts read back from storage.
inline bool isDateText(std::string_view text) {
    return parseDateText(text).has_value();
}
inline bool isDateTimeText(std::string_view text) {
    return parseDateTimeText(text).has_value();
}

} // namespace tf
