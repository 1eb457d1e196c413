#include "base/clock.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tfs {

TimeMs Clock::now() const {
    if (fixed_.load()) return at_.load();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::fix(TimeMs at) {
    at_.store(at);
    fixed_.store(true);
}

void Clock::advance(TimeMs by) {
    if (!fixed_.load()) fix(now());
    at_.fetch_add(by);
}

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

TimeMs toMs(std::time_t t) {
    return static_cast<TimeMs>(t) * 1000;
}

std::time_t toTime(TimeMs at) {
    // Floor division so that moments before 1970 still land in the right second.
    TimeMs s = at / 1000;
    if (at % 1000 < 0) --s;
    return static_cast<std::time_t>(s);
}

} // namespace

namespace {

// Seconds since the epoch of the civil date and time read as UTC (Hinnant's days_from_civil).
std::int64_t civilAsUtc(int y, int mo, int d, int h, int mi, int se) {
    std::int64_t year = y - (mo <= 2 ? 1 : 0);
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yoe = year - era * 400;
    std::int64_t doy = (153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + h * 3600 + mi * 60 + se;
}

std::time_t mktimeOf(int y, int mo, int d, int h, int mi, int se) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// mktime of a local time. mktime takes the zone lock and looks at the zone file on every call,
// and every badge reads a date: each thread keeps the zone's offset of the hours it has met. An
// hour is kept only when it starts and ends on one offset, so a change of offset within it
// (summer time) still goes to mktime.
std::time_t localToTime(int y, int mo, int d, int h, int mi, int se) {
    struct Hour {
        std::int64_t start = -1; // civilAsUtc of the hour
        std::int64_t offset = 0;
    };
    thread_local std::array<Hour, 256> hours;
    std::int64_t start = civilAsUtc(y, mo, d, h, 0, 0);
    Hour& slot = hours[static_cast<std::size_t>(start / 3600) % hours.size()];
    if (slot.start != start) {
        std::time_t first = mktimeOf(y, mo, d, h, 0, 0);
        std::time_t last = mktimeOf(y, mo, d, h, 59, 59);
        if (first == static_cast<std::time_t>(-1) || last - first != 3599)
            return mktimeOf(y, mo, d, h, mi, se);
        slot.start = start;
        slot.offset = static_cast<std::int64_t>(first) - start;
    }
    return static_cast<std::time_t>(civilAsUtc(y, mo, d, h, mi, se) + slot.offset);
}

} // namespace

std::optional<TimeMs> parseLocalDateTime(std::string_view s) {
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
        !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
        return std::nullopt;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    return toMs(localToTime(y, mo, d, h, mi, se));
}

std::string formatLocal(TimeMs at, const char* format) {
    std::time_t t = toTime(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string formatUtcIso(TimeMs at) {
    // Civil date from days since the epoch (Hinnant's algorithm); gmtime_r takes a global lock.
    std::int64_t secs = toTime(at);
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d), static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                  static_cast<int>(rem % 60));
    return buf;
}

void useTimeZone(const std::string& name) {
    // A name, never a path: glibc would read any file TZ points at, and take a bad name for UTC.
    bool plain =
        !name.empty() && name.front() != '/' && name.find("..") == std::string::npos &&
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
            std::string::npos;
    const char* dir = std::getenv("TZDIR");
    std::ifstream zone(std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / name,
                       std::ios::binary);
    char magic[4] = {};
    if (!plain || !zone.read(magic, 4) || std::string_view(magic, 4) != "TZif")
        throw std::runtime_error("no such time zone (an IANA name such as Asia/Tokyo)");
    setenv("TZ", (":" + name).c_str(), 1);
    tzset();
}

std::string describeTimeZone(TimeMs at) {
    std::string name;
    const char* tz = std::getenv("TZ");
    if (tz && *tz) name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty() || name == "/etc/localtime") {
        // The system's zone: the name is where /etc/localtime points.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
        auto pos = target.find("zoneinfo/");
        name = ec ? "/etc/localtime" : pos == std::string::npos ? target : target.substr(pos + 9);
    }
    std::string offset = formatLocal(at, "%z"); // +0900
    if (offset.size() == 5) offset = offset.substr(0, 3) + ":" + offset.substr(3);
    return name + " (UTC" + offset + ")";
}

PeriodStarts periodStartsAt(TimeMs at) {
    // localtime_r and mktime serialise on the zone lock, so each thread keeps the current day.
    thread_local TimeMs cachedFrom = 1;
    thread_local TimeMs cachedTo = 0;
    thread_local PeriodStarts cached;
    if (at >= cachedFrom && at < cachedTo) return cached;

    std::time_t t = toTime(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::tm day = tm;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    std::tm next = day;
    next.tm_mday += 1;
    std::tm monday = day;
    monday.tm_mday -= (tm.tm_wday + 6) % 7;
    PeriodStarts p;
    p.day = toMs(std::mktime(&day));
    p.week = toMs(std::mktime(&monday));
    cachedFrom = p.day;
    cachedTo = toMs(std::mktime(&next));
    cached = p;
    return p;
}

PeriodStarts retainedPeriodsAt(TimeMs at) {
    constexpr TimeMs day = 86400LL * 1000;
    return PeriodStarts{periodStartsAt(at - 2 * day).day, periodStartsAt(at - 14 * day).week};
}

} // namespace tfs
