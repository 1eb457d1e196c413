// Strict reading of local clock texts. The one parser of "YYYY-MM-DD HH:MM:SS" that both the
// backends and the game may use: it knows calendars, not the game.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string_view>

namespace tf {

// Days in the month of the proleptic Gregorian calendar; 0 for a month outside 1..12.
int daysInMonth(int year, int month);

// "2024-03-01 10:00:00": a four-digit year from 0001, two-digit fields, a day that exists in its month,
// hours 0..23, minutes and seconds 0..59. Anything else (a missing time, extra text, blanks,
// signs, 2024-02-30) reads as nothing.
std::optional<LocalDateTime> parseLocalDateTime(std::string_view text);

} // namespace tf
