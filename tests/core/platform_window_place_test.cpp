/*
 * Checks how a remembered window rectangle is fitted to the screens present now, and how it is
 * stored as a JSON entry and read back. Placement takes the kept rectangle, the list of screens
 * and a minimum size, and its results are compared as whole rectangles. Reading gives either a
 * complete place or nothing, so a damaged entry cannot yield half a place.
 */
#include "platform/window_place.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(PlatformWindowPlace, AKeptPlaceComesBackOnAScreenThatIsThere) {
    // The numbers follow from these sizes. A window from 1800 to 2280 has 120 units on the first
    // screen and 360 on the second, so it moves to 1920. One 800 high must start at 1040 - 800 =
    // 240 or above, and centring gives (1920 - 480) / 2 = 720 and (1040 - 800) / 2 = 120.
    const std::vector<WindowRect> two = {{0, 0, 1920, 1040}, {1920, 0, 1280, 984}};
    struct Case {
        const char* what;
        WindowRect kept;
        std::vector<WindowRect> screens;
        WindowRect placed;
    } cases[] = {
        {"inside the first screen: as it was", {100, 50, 480, 800}, two, {100, 50, 480, 800}},
        {"on the second screen: stays there", {2000, 100, 480, 800}, two, {2000, 100, 480, 800}},
        {"across both: onto the one it covers most", {1800, 100, 480, 800}, two, {1920, 100, 480, 800}},
        {"half off the bottom: pulled up", {100, 700, 480, 800}, two, {100, 240, 480, 800}},
        {"on a screen since unplugged: centred on the first",
         {2000, 100, 480, 800},
         {two[0]},
         {720, 120, 480, 800}},
        {"taller than its screen: no taller", {2000, 0, 480, 1200}, two, {2000, 0, 480, 984}},
        {"below the minimum: the minimum", {10, 10, 50, 60}, two, {10, 10, 240, 400}},
        {"a screen smaller than the minimum: its corner",
         {10, 10, 480, 800},
         {{0, 0, 200, 300}},
         {0, 0, 240, 400}},
        {"no screens known: as it was", {-5000, 3, 480, 800}, {}, {-5000, 3, 480, 800}},
        {"a left screen at negative places",
         {-1500, 100, 480, 800},
         {{-1920, 0, 1920, 1080}, two[0]},
         {-1500, 100, 480, 800}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeOnScreens(c.kept, c.screens, 240, 400), c.placed) << c.what;
}

TEST(PlatformWindowPlace, OnlyAWholeSaneEntryIsAPlace) {
    const WindowPlace p{{-1200, 40, 600, 1000}, true};
    EXPECT_EQ(windowPlaceIn(windowPlaceEntry(p)), p);
    // An entry without "fullscreen" is still whole and reads as false; if the key is there, it
    // must hold a boolean.
    EXPECT_EQ(windowPlaceIn({{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}), (WindowPlace{{1, 2, 3, 4}, false}));
    // Numbers must be integers, not fractions or strings, sizes must be above zero, and 4000000000
    // is more than a 32-bit int holds.
    const nlohmann::json notOurs[] = {
        nlohmann::json::array(),
        {{"x", 1}, {"y", 2}, {"w", 3}},
        {{"x", 1.5}, {"y", 2}, {"w", 3}, {"h", 4}},
        {{"x", "1"}, {"y", 2}, {"w", 3}, {"h", 4}},
        {{"x", 1}, {"y", 2}, {"w", 0}, {"h", 4}},
        {{"x", 1}, {"y", 2}, {"w", 3}, {"h", -4}},
        {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4000000000LL}},
        {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}, {"fullscreen", 1}},
    };
    for (const nlohmann::json& e : notOurs)
        EXPECT_FALSE(windowPlaceIn(e)) << e.dump();
}

} // namespace
} // namespace tf
