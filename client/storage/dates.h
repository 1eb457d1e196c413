// Date and time texts of the local clock and the two date operations of the review prompt.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

namespace tf {

// "2024-03-05": the year as it prints, two-digit month and day.
std::string dateText(const LocalDateTime& t);
// "09:07:30"
std::string timeText(const LocalDateTime& t);
// "2024-03-05 09:07:30"
std::string dateTimeText(const LocalDateTime& t);

// True when date text a is on or before date text b. Each piece between "-" is read as a decimal
// integer (leading digits only; none reads as 0), so malformed texts compare without failing.
bool checkDate(std::string_view a, std::string_view b);

// The first of the month n months after the date's month when the date is a first, else n + 1
// months after it. A month above 12 is taken modulo 12 with one year added, as the prompt dates
// have always been computed; that rule gives valid dates for n from 0 to 10.
std::string getNewDate(std::string_view date, int n);

// Shape checks for texts read back from storage: "Y-MM-DD" and "Y-MM-DD HH:MM:SS" with real
// month, day and clock ranges.
bool isDateText(std::string_view text);
bool isDateTimeText(std::string_view text);

} // namespace tf
