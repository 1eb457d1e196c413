// A simulated game controller on the real screens: plugged in and out at any time, its d-pad and
// stick moving the block and the focus, A pressing, B back, Start pausing.
#include "game/game_scene.h"
#include "scene/headless_fixture.h"
#include "screens/howto_scene.h"

namespace tf::testing {
namespace {

struct GamePad : HeadlessTest {
    std::string ringPath() {
        View* f = app->host.stage.focusRing();
        return f ? f->path() : "";
    }
};

TEST_F(GamePad, TheStickAndTheDpadDriveTheBlockWithRepeatAndStartPauses) {
    launchToTitle();
    app->padConnect(true);
    app->padPress(PadButton::Down); // shows the focus on Play
    app->padPress(PadButton::A);
    ASSERT_EQ(app->sceneName(), "select");
    app->padPress(PadButton::A);
    ASSERT_EQ(app->sceneName(), "game") << "the focus went on to the first level";
    GameScene* game = root().scene<GameScene>();
    View* falling = game->blockBase->child("btmp");
    ASSERT_NE(falling, nullptr);
    const float x = falling->x;
    // A stick inside the dead zone does nothing; pushed left it moves once at once, then again
    // only after the repeat delay.
    app->padStick(-0.2f, 0.1f);
    EXPECT_EQ(falling->x, x);
    app->padStick(-0.9f, 0.1f);
    const float once = falling->x;
    EXPECT_LT(once, x);
    app->frames(6);
    EXPECT_EQ(falling->x, once) << "no repeat before the delay";
    app->padStick(0, 0);
    app->frames(30);
    EXPECT_EQ(falling->x, once) << "let go: no more moves";
    // The d-pad held right repeats.
    app->padButton(PadButton::Right, true);
    const float right1 = falling->x;
    EXPECT_GT(right1, once);
    app->frames(30); // past the delay
    EXPECT_GT(falling->x, right1);
    app->padButton(PadButton::Right, false);
    // Start pauses, B is the back key (the pause menu as well), A resumes from its focus.
    app->padPress(PadButton::Start);
    ASSERT_TRUE(shown("game/menuMC"));
    app->padPress(PadButton::Down);
    EXPECT_EQ(ringPath(), "game/menuMC/btnContinue");
    app->padPress(PadButton::A);
    EXPECT_FALSE(shown("game/menuMC"));
    app->padPress(PadButton::B);
    EXPECT_TRUE(shown("game/menuMC"));
    // Pulled out while held: the held direction goes with it.
    app->padPress(PadButton::A);
    app->padButton(PadButton::Left, true);
    const float held = falling->x;
    app->padConnect(false);
    app->frames(60);
    EXPECT_EQ(falling->x, held);
}

TEST_F(GamePad, TheHowToSaysWhichButtonsDoWhatWhileAPadIsConnected) {
    for (const char* lang : {"en", "ko"}) {
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        root().enterScene("howto");
        root().scene<HowtoScene>()->howToPage = 2;
        root().scene<HowtoScene>()->dispPage();
        const std::string touch = app->find("howto/pageText")->text;
        app->padConnect(true);
        const std::string pad = app->find("howto/pageText")->text;
        EXPECT_NE(pad, touch);
        EXPECT_NE(pad.find("Start"), std::string::npos) << pad;
        // Plugged in before the page is shown, as after.
        root().enterScene("howto");
        root().scene<HowtoScene>()->howToPage = 2;
        root().scene<HowtoScene>()->dispPage();
        EXPECT_EQ(app->find("howto/pageText")->text, pad);
        app->padPress(PadButton::Down); // the focus shows; the pad moves the pages
        app->padConnect(false);
        EXPECT_EQ(app->find("howto/pageText")->text, touch);
        restart();
    }
}

} // namespace
} // namespace tf::testing
