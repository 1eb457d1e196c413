// The title counts a new day of play and shows the day's plays.
#include "scene/headless_fixture.h"

#include <algorithm>

namespace tf::testing {
namespace {

using TitleDay = HeadlessTest;

TEST_F(TitleDay, ConsecutiveDaysRaiseTheDaysPlaysAndAMissedDayResetsThem) {
    launchToTitle();
    AppRoot& r = app->root();
    EXPECT_EQ(r.lastStartedDate, "2026-12-23");
    EXPECT_EQ(r.maxPlayCount, 5);
    View* counter = app->find("title/playCountMC");
    EXPECT_EQ(counter->frame, 6);
    EXPECT_FALSE(app->find("title/playCountMC/ex6")->visible);
    const int expected[] = {6, 7, 8};
    for (int want : expected) {
        app->platform.shiftClockSeconds(24 * 3600);
        r.enterScene("title");
        settleTitle(); // a new day counts its friends first
        EXPECT_EQ(r.maxPlayCount, want);
        EXPECT_EQ(r.playCount, want);
        EXPECT_EQ(app->find("title/playCountMC")->frame, want + 1);
        // Filled, so no empty outline over it.
        EXPECT_FALSE(app->find("title/playCountMC/ex" + std::to_string(want))->visible);
    }
    r.enterScene("title"); // the same day again changes nothing
    EXPECT_EQ(r.maxPlayCount, 8);
    app->platform.shiftClockSeconds(2 * 24 * 3600);
    r.enterScene("title");
    settleTitle();
    EXPECT_EQ(r.maxPlayCount, 5);
}

TEST_F(TitleDay, ARestartOnTheDayTheMaximumGrewShowsEveryPlay) {
    launchToTitle({.now = "2026-12-22 10:00:00"});
    EXPECT_EQ(app->root().maxPlayCount, 5);
    relaunchToTitle({.now = "2026-12-23 09:00:00"});
    EXPECT_EQ(app->root().maxPlayCount, 6);
    EXPECT_EQ(app->root().playCount, 6);
    // Later the same day the record alone says how many plays are left.
    relaunchToTitle({.now = "2026-12-23 18:00:00"});
    AppRoot& r = app->root();
    EXPECT_EQ(r.maxPlayCount, 6);
    EXPECT_EQ(r.playCount, 6);
    EXPECT_EQ(app->find("title/playCountMC")->frame, 7);
    tap("title/btnStart");
    EXPECT_EQ(app->find("select/playCountMC")->frame, 7);
}

// The marks on show: the picture's first five slots and its filled ones, then every visible
// outline of an empty extra slot.
float marksRight(const View& counter) {
    float right = counter.x + 30.0f * float(std::max(5, counter.frame - 1));
    for (const auto& ex : counter.children)
        if (ex->visible) right = std::max(right, counter.x + ex->x + 30);
    return right;
}

TEST_F(TitleDay, TheMarksAreCentredUnderTheirLabelForEveryMaximum) {
    launchToTitle();
    AppRoot& r = app->root();
    for (const char* scene : {"title", "select"}) {
        for (int maximum = 5; maximum <= 10; ++maximum) {
            r.maxPlayCount = maximum;
            r.playCount = maximum - 2; // filled marks and empty ones
            r.enterScene(scene);
            const std::string path = std::string(scene) + "/playCountMC";
            View* counter = app->find(path);
            View* label = app->find(std::string(scene) + "/playsLabel");
            ASSERT_NE(counter, nullptr) << scene;
            ASSERT_NE(label, nullptr) << scene;
            const float right = marksRight(*counter);
            EXPECT_FLOAT_EQ(right - counter->x, 30.0f * float(maximum)) << scene << " " << maximum;
            EXPECT_FLOAT_EQ((counter->x + right) / 2, label->x + label->w / 2) << scene << " " << maximum;
            for (const auto& ex : counter->children) {
                if (!ex->visible) continue;
                EXPECT_GT(ex->x, 30.0f * float(r.playCount - 1)) << "over a filled mark";
            }
        }
    }
}

} // namespace
} // namespace tf::testing
