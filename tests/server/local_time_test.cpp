// Local date-times read as the server's zone reads them: the same moment mktime gives, also on
// the days the zone changes its offset.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.hpp"

namespace tfs {
namespace {

class LocalTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved_;
};

std::time_t byMktime(int y, int mo, int d, int h, int mi, int se) {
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

TEST_F(LocalTimeTest, EveryMomentOfADayIsWhatMktimeMakesOfIt) {
    struct Zone {
        const char* tz;
        int year, month, day; // a day on which the offset changes, or not
    };
    const Zone zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 3, 31},              // an hour skipped
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 10, 27},             // an hour twice
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 2024, 10, 6},            // south of the equator
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 2024, 4, 7},     // half an hour's change
        {"<+01>-1<+02>-2,M3.5.0/2:30,M10.5.0/3:30", 2024, 3, 31}, // within an hour
        {"<+01>-1<+02>-2,M3.5.0/2:30,M10.5.0/3:30", 2024, 10, 27},
        {"JST-9", 2024, 2, 29},
        {"UTC0", 1970, 1, 1},
    };
    for (const Zone& z : zones) {
        setenv("TZ", z.tz, 1);
        tzset();
        // A thread of its own: what a thread learnt of one zone must not meet the next.
        std::thread([&z] {
            for (int s = 0; s < 86400; s += 97) {
                int h = s / 3600, mi = s / 60 % 60, se = s % 60;
                char text[32];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", z.year, z.month, z.day, h,
                              mi, se);
                auto got = parseLocalDateTime(text);
                ASSERT_TRUE(got) << z.tz << " " << text;
                EXPECT_EQ(*got, static_cast<TimeMs>(byMktime(z.year, z.month, z.day, h, mi, se)) * 1000)
                    << z.tz << " " << text;
            }
        }).join();
    }
}

} // namespace
} // namespace tfs
