#include "screens/scroll_list_math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tf::scroll {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ScrollListMath, ClampTakesTheLowerBoundFirstThenDefaultY) {
    struct Case {
        float target, defaultY, maxHeight, expected;
    };
    const Case cases[] = {
        {0, 145, 255, 0},         // inside
        {145, 145, 255, 145},     // resting at the top
        {-255, 145, 255, -255},   // at the bottom
        {-256, 145, 255, -255},   // below the last row
        {-10000, 145, 255, -255}, //
        {146, 145, 255, 145},     // above the first row
        {9000, 145, 255, 145},    //
        {-1000, 145, -465, 145},  // one friend: -listMaxHeight is 465, above defaultY, which wins
        {300, 145, -465, 145},    //
        {0, 145, -465, 145},      // even a target inside both
        {-500, 285, -285, 285},   // empty ranking
        {kNaN, 145, 255, 145},    // a broken target goes home
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampTarget(c.target, c.defaultY, c.maxHeight), c.expected)
            << c.target << " in [" << -c.maxHeight << ", " << c.defaultY << "]";
}

TEST(ScrollListMath, EasingClosesAFifthPerFrameAndSnapsUnderHalfAUnit) {
    struct Case {
        float y, target;
        EaseStep expected;
    };
    const Case cases[] = {
        {0, 100, {20, false}},      {20, 100, {36, false}},        {100, 0, {80, false}},
        {-255, 145, {-175, false}}, {99.3f, 100, {99.44f, false}}, // 0.56 left
        {99.4f, 100, {100, true}},                                 // 0.48 left: snaps
        {100.4f, 100, {100, true}},                                // from above too
        {100, 100, {100, true}},                                   // already there
        {kNaN, 100, {100, true}},                                  // a broken position lands on the target
    };
    for (const auto& c : cases) {
        EaseStep s = easeStep(c.y, c.target, 0.2f);
        EXPECT_NEAR(s.y, c.expected.y, 1e-3) << c.y << " -> " << c.target;
        EXPECT_EQ(s.done, c.expected.done) << c.y << " -> " << c.target;
    }
}

TEST(ScrollListMath, EasingEndsExactlyOnTheTargetWithoutOvershoot) {
    float y = 145, target = -255;
    int frames = 0;
    for (bool done = false; !done && frames < 1000; ++frames) {
        EaseStep s = easeStep(y, target, 0.2f);
        EXPECT_LE(s.y, y);
        EXPECT_GE(s.y, target);
        y = s.y;
        done = s.done;
    }
    EXPECT_EQ(y, target);
    // 400 units shrink by 0.8 a frame until under 0.5: 30 frames, the last one snapping.
    EXPECT_EQ(frames, 30);
}

TEST(ScrollListMath, FlickThrowsTenTimesAMovementAboveFive) {
    struct Case {
        float target, velocity, expected;
    };
    // A list of 10 friends in a 400-high window: from 145 down to -255.
    const Case cases[] = {
        {0, 6, 60},        // thrown 60 further
        {0, -6, -60},      //
        {0, 5, 0},         // exactly 5 is no flick
        {0, -5, 0},        //
        {0, 5.5f, 55},     //
        {0, 0, 0},         //
        {100, 20, 145},    // thrown past the first row: clamped
        {-200, -30, -255}, // past the last row
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flickTarget(c.target, c.velocity, 145, 255), c.expected)
            << c.target << " by " << c.velocity;
        EXPECT_EQ(isFlick(c.velocity), std::fabs(c.velocity) > 5);
    }
}

TEST(ScrollListMath, APressThatWandersPastTheSlopIsADrag) {
    struct Case {
        float pressY, pointerY;
        bool drag;
    };
    const Case cases[] = {
        {300, 300, false},   {300, 310, false}, {300, 290, false}, // up to 10 either way is still a tap
        {300, 310.5f, true}, {300, 289, true},  {300, -40, true},
        {300, kNaN, false}, // no pointer reading is no movement
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDrag(c.pressY, c.pointerY), c.drag) << c.pressY << " to " << c.pointerY;
}

TEST(ScrollListMath, LowestPositionPerKindOfList) {
    // Fixed rows: listBaseY + pitch x rows - window - defaultY. The room above the first row
    // counts, or the last row's bottom is cut by it.
    EXPECT_EQ(fixedRowsMaxHeight(10, 80, 10, 400, 145), 265);
    EXPECT_EQ(fixedRowsMaxHeight(0, 80, 10, 400, 145), 255);
    EXPECT_EQ(fixedRowsMaxHeight(10, 80, 1, 400, 145), -455);
    EXPECT_EQ(fixedRowsMaxHeight(0, 50, 100, 415, 285), 4300);
    EXPECT_EQ(fixedRowsMaxHeight(0, 50, 0, 415, 285), -700);
    // Stacked rows: listBaseY + the heights - window - defaultY.
    EXPECT_EQ(stackedRowsMaxHeight(0, {180, 240.25f, 90}, 300, 144), 66);
    EXPECT_EQ(stackedRowsMaxHeight(10, {180, 240, 90}, 300, 144), 76);
    EXPECT_EQ(stackedRowsMaxHeight(0, {}, 300, 144), -444);
    // A fixed page: its height - window - defaultY.
    EXPECT_EQ(pageMaxHeight(1200, 520, 141), 539);
    EXPECT_EQ(pageMaxHeight(300, 520, 141), -361);
    // Broken sizes never overflow the int field or poison it.
    EXPECT_EQ(fixedRowsMaxHeight(10, 80, std::numeric_limits<int>::max(), 400, 145), 100000000);
    EXPECT_EQ(fixedRowsMaxHeight(10, 80, 10, kNaN, 145), 665);
    EXPECT_EQ(stackedRowsMaxHeight(0, {kNaN, 100, std::numeric_limits<float>::infinity()}, 0, 0), 100);
    EXPECT_EQ(pageMaxHeight(std::numeric_limits<float>::infinity(), 520, 141), -661);
}

TEST(ScrollListMath, RowsGoAtTheirPitchOrStackUp) {
    struct Case {
        int baseX, baseY, pitch, index;
        RowPlace expected;
    };
    const Case cases[] = {
        {22, 10, 80, 0, {22, 10}},  // friends
        {22, 10, 80, 3, {22, 250}}, //
        {0, 0, 50, 0, {0, 0}},      // rankings
        {0, 0, 50, 99, {0, 4950}},  //
    };
    for (const auto& c : cases) {
        RowPlace p = fixedRowPlace(c.baseX, c.baseY, c.pitch, c.index);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y) << "row " << c.index;
    }
    EXPECT_EQ(stackedRowYs(0, {180, 60, 300}), (std::vector<float>{0, 180, 240}));
    EXPECT_EQ(stackedRowYs(12, {40}), (std::vector<float>{12}));
    EXPECT_TRUE(stackedRowYs(0, {}).empty());
}

TEST(ScrollListMath, AListShorterThanItsWindowNeverLeavesDefaultY) {
    // One friend in a window that holds its row and the room above it: every drag target and
    // every flick ends at 145.
    for (float window : {90.f, 400.f, 600.f}) {
        const int maxHeight = fixedRowsMaxHeight(10, 80, 1, window, 145);
        for (float target : {-5000.f, -145.f, 0.f, 144.f, 145.f, 146.f, 5000.f}) {
            EXPECT_EQ(clampTarget(target, 145, float(maxHeight)), 145) << target << " in " << window;
            for (float v : {-200.f, -6.f, 6.f, 200.f})
                EXPECT_EQ(flickTarget(target, v, 145, float(maxHeight)), 145);
        }
    }
}

TEST(ScrollListMath, RevealShiftsARowWholeIntoTheWindow) {
    struct Case {
        float top, bottom, expected;
    };
    // The window is 141 to 681.
    const Case cases[] = {
        {200, 278, 0},     // shows
        {141, 681, 0},     // exactly fills it
        {100, 178, 41},    // partly above: down by what is cut off
        {-300, -222, 441}, // far above
        {640, 718, -37},   // partly below: up
        {900, 978, -297},  //
        {100, 800, 41},    // taller than the window: its top shows
        {300, 900, -159},  //
    };
    for (const Case& c : cases)
        EXPECT_EQ(revealShift(c.top, c.bottom, 141, 681), c.expected) << c.top << ".." << c.bottom;
}

} // namespace
} // namespace tf::scroll
