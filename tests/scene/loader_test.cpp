// The loading indicator: over everything, turning, gone after 60 seconds or when its caller says.
#include "scene/headless_fixture.h"

namespace tf::testing {
namespace {

struct Loader : HeadlessTest {
    bool coverShown() { return root().cover() && root().cover()->visible; }
};

TEST_F(Loader, ShowsOverTheSceneTurnsAndTimesOutAfterSixtySeconds) {
    launchToTitle();
    root().enterScene("rankingWorld");
    // The scene's own list answers with neither result, which leaves the indicator to time out.
    ASSERT_EQ(http().answerAll("list/world/past/", "<response><result>maybe</result></response>"), 1);
    root().cover()->child("msgMC")->text = "posting";
    root().dispLoaderMC();
    ASSERT_NE(root().loaderMC, nullptr);
    EXPECT_EQ(root().loaderMC->parent, &app->host.stage.overlayLayer()); // above the scene and its dialogs
    EXPECT_TRUE(coverShown());
    EXPECT_EQ(root().cover()->child("msgMC")->text, "");
    EXPECT_FLOAT_EQ(root().loaderMC->x + root().loaderMC->w / 2, 240);
    EXPECT_FLOAT_EQ(root().loaderMC->y + root().loaderMC->h / 2, 400);
    const int frame = root().loaderMC->frame;
    app->frames(30);
    EXPECT_NE(root().loaderMC->frame, frame);
    app->waitMs(59'000);
    EXPECT_NE(root().loaderMC, nullptr);
    app->waitMs(1'000);
    EXPECT_EQ(root().loaderMC, nullptr);
    EXPECT_FALSE(coverShown());
    EXPECT_TRUE(app->host.stage.overlayLayer().children.empty());
    EXPECT_FALSE(app->host.scheduler.hasFrameHandlers()); // nothing turns any more
    root().deleteLoaderMC();                              // a late answer's removal does nothing
    EXPECT_FALSE(coverShown());
}

TEST_F(Loader, TheCallersRemovalStopsTheTimeOutAndCanKeepTheCover) {
    launchToTitle();
    root().enterScene("news");
    root().dispLoaderMC();
    root().deleteLoaderMC(1);
    EXPECT_EQ(root().loaderMC, nullptr);
    EXPECT_TRUE(coverShown()); // for the dialog that follows
    root().menuErrorSystemInit("Connect error");
    app->waitMs(61'000); // the stopped time-out never hides the dialog's cover
    EXPECT_TRUE(coverShown());
    EXPECT_TRUE(root().dialog("menuErrorSystem")->visible);
}

TEST_F(Loader, LeavingTheSceneTakesTheIndicatorAlong) {
    launchToTitle();
    root().enterScene("rankingSelf");
    root().dispLoaderMC();
    app->key(DeviceKey::Back);
    EXPECT_EQ(app->sceneName(), "title");
    EXPECT_EQ(root().loaderMC, nullptr);
    EXPECT_TRUE(app->host.stage.overlayLayer().children.empty());
    EXPECT_TRUE(app->tap("title/btnStart")); // nothing lies over the title
}

} // namespace
} // namespace tf::testing
