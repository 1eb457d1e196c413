#include "platform/focus_order.h"
#include "platform/key_map.h"

#include <gtest/gtest.h>

namespace tf::focus {
namespace {

// A title-like screen: a wide button, two side by side under it, a small one at the top right
// and a last one low on the left.
//   0: start (80,300 300x80)      3: news (400,20 60x60)
//   1: ranking (40,420 180x70)    2: friend (260,420 180x70)
//   4: home (40,700 120x60)
const std::vector<Rect> kScreen = {
    {80, 300, 300, 80}, {40, 420, 180, 70}, {260, 420, 180, 70}, {400, 20, 60, 60}, {40, 700, 120, 60},
};

TEST(FocusOrder, ReadingOrderGoesByLinesThenLeftToRight) {
    EXPECT_EQ(readingOrder(kScreen), (std::vector<int>{3, 0, 1, 2, 4}));
    // Slightly uneven tops still make one line; a control under the first one's height does not.
    const std::vector<Rect> uneven = {{300, 104, 100, 40}, {20, 100, 100, 40}, {160, 150, 100, 40}};
    EXPECT_EQ(readingOrder(uneven), (std::vector<int>{1, 0, 2}));
    EXPECT_TRUE(readingOrder({}).empty());
}

TEST(FocusOrder, ArrowsGoToTheNearestControlThatWay) {
    struct Case {
        int from;
        Move move;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {0, Move::Down, 1, "both below overlap it; the left one is nearer by the middles"},
        {1, Move::Right, 2, "its row neighbour"},
        {2, Move::Left, 1, ""},
        {2, Move::Up, 0, "straight above, in line"},
        {1, Move::Down, 4, ""},
        {2, Move::Down, 4, "nothing straight below: the nearest below all the same"},
        {4, Move::Up, 1, "the one in line with it beats the one off to the side"},
        {0, Move::Up, 3, ""},
        {3, Move::Down, 0, ""},
        {4, Move::Down, 4, "nothing that way: it stays"},
        {0, Move::Left, 0, "ranking lies more below than to the left"},
        {1, Move::Left, 1, "home lies more below than to the left"},
        {3, Move::Right, 3, ""},
        {-1, Move::Down, 3, "no focus yet: the first in reading order"},
        {7, Move::Left, 3, "an index out of range counts as none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextFocus(kScreen, c.from, c.move), c.expected)
            << c.from << " " << int(c.move) << " " << c.why;
}

TEST(FocusOrder, TabGoesRoundTheReadingOrder) {
    EXPECT_EQ(nextFocus(kScreen, 3, Move::Next), 0);
    EXPECT_EQ(nextFocus(kScreen, 2, Move::Next), 4);
    EXPECT_EQ(nextFocus(kScreen, 4, Move::Next), 3); // round to the first
    EXPECT_EQ(nextFocus(kScreen, 3, Move::Prev), 4); // and back to the last
    EXPECT_EQ(nextFocus(kScreen, 1, Move::Prev), 0);
    EXPECT_EQ(nextFocus({{0, 0, 10, 10}}, 0, Move::Next), 0);
    EXPECT_EQ(nextFocus({}, -1, Move::Next), -1);
    EXPECT_EQ(nextFocus({}, -1, Move::Up), -1);
}

TEST(FocusOrder, AListOfRowsUnderATitleSteps) {
    // A dialog's field over its two buttons: Tab and Down go from the field to the left button
    // (in line with both, the earlier one wins).
    const std::vector<Rect> dialog = {{80, 348, 320, 56}, {70, 544, 150, 60}, {260, 544, 150, 60}};
    EXPECT_EQ(nextFocus(dialog, 0, Move::Next), 1);
    EXPECT_EQ(nextFocus(dialog, 0, Move::Down), 1);
    EXPECT_EQ(nextFocus(dialog, 1, Move::Right), 2);
    EXPECT_EQ(nextFocus(dialog, 2, Move::Up), 0);
    // Rows far below the window still follow one another.
    std::vector<Rect> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back({20, 100 + 84.f * float(i), 440, 78});
    for (int i = 0; i + 1 < 8; ++i) {
        EXPECT_EQ(nextFocus(rows, i, Move::Down), i + 1);
        EXPECT_EQ(nextFocus(rows, i + 1, Move::Up), i);
    }
}

} // namespace
} // namespace tf::focus

namespace tf {
namespace {

TEST(KeyMap, MenusTakeTheFocusKeysWhateverTheGamesMap) {
    // Left rebound to 'a': menus still move by the arrows, the game by 'a' alone.
    const GameKeyMap map = *rebound(GameKeyMap{}, GameAction::Left, 'a');
    struct Case {
        KeyCode code;
        bool shift;
        KeyUse use;
        std::optional<DeviceKey> expected;
    };
    const Case cases[] = {
        {keys::Escape, false, KeyUse::Menus, DeviceKey::Back},
        {keys::Left, false, KeyUse::Menus, DeviceKey::Left},
        {keys::Down, false, KeyUse::Menus, DeviceKey::Down},
        {keys::Space, false, KeyUse::Menus, DeviceKey::Drop},
        {keys::Up, true, KeyUse::Menus, DeviceKey::Up},
        {keys::Return, false, KeyUse::Menus, DeviceKey::Enter},
        {keys::Tab, false, KeyUse::Menus, DeviceKey::Next},
        {keys::Tab, true, KeyUse::Menus, DeviceKey::Prev},
        {'a', false, KeyUse::Menus, std::nullopt},
        {'p', false, KeyUse::Menus, std::nullopt},
        {'a', false, KeyUse::Game, DeviceKey::Left},
        {keys::Left, false, KeyUse::Game, std::nullopt},
        {keys::Up, false, KeyUse::Game, std::nullopt},
        {keys::Tab, true, KeyUse::Game, DeviceKey::Prev},
        {keys::Escape, false, KeyUse::Game, DeviceKey::Back},
        {0, false, KeyUse::Menus, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deviceKeyOf(map, c.code, c.shift, c.use), c.expected)
            << c.code << (c.shift ? " with Shift" : "") << (c.use == KeyUse::Game ? " in a game" : "");
}

} // namespace
} // namespace tf
