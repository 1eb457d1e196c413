// Server time: the wall clock, or a fixed moment that tests set and move.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tfs {

using TimeMs = std::int64_t; // milliseconds since the Unix epoch

class Clock {
  public:
    TimeMs now() const;
    // Freezes the clock at the given moment; from then on only set/advance move it.
    void fix(TimeMs at);
    void advance(TimeMs by);
    bool isFixed() const { return fixed_.load(); }

  private:
    std::atomic<bool> fixed_{false};
    std::atomic<TimeMs> at_{0};
};

// Local calendar text "YYYY-MM-DD HH:MM:SS" to a moment; nullopt for anything malformed.
std::optional<TimeMs> parseLocalDateTime(std::string_view text);
std::string formatLocal(TimeMs at, const char* format); // strftime format, local zone
std::string formatUtcIso(TimeMs at);                    // 2024-03-10T14:59:59Z, lock free

// Makes the IANA zone `name` (Asia/Tokyo) the local zone of this process: its midnight starts the
// day, its Monday the week. Call before any thread starts. Throws when the system has no such zone.
void useTimeZone(const std::string& name);
// The local zone by name and its offset now, for the log: "Asia/Tokyo (UTC+09:00)".
std::string describeTimeZone(TimeMs at);

// Period starts in the server's local zone.
struct PeriodStarts {
    TimeMs day = 0;  // today 00:00
    TimeMs week = 0; // this week's Monday 00:00
};
PeriodStarts periodStartsAt(TimeMs at);
// The oldest day and week whose rankings are still kept: two days and two weeks back.
PeriodStarts retainedPeriodsAt(TimeMs at);

} // namespace tfs
