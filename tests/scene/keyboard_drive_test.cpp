// Every screen driven by the keyboard alone, and again by a simulated controller: from the title
// to a finished game, the result, a ranking, the friend menu and back, no tap on the way.
#include "game/game_scene.h"
#include "scene/headless_fixture.h"

namespace tf::testing {
namespace {

// The keys of one device: the keyboard's, or a pad's (whose d-pad stands for Tab's steps here).
struct Device {
    const char* name;
    std::function<void(HeadlessApp&)> next, press, drop, back;
};

const Device kKeyboard{
    "keyboard",
    [](HeadlessApp& a) { a.key(DeviceKey::Next); },
    [](HeadlessApp& a) { a.key(DeviceKey::Enter); },
    [](HeadlessApp& a) { a.key(DeviceKey::Drop); },
    [](HeadlessApp& a) { a.key(DeviceKey::Back); },
};

// A pad has no Tab: its d-pad walks the screen in reading order, right along a line, then down
// to the next one's start, and round from the top left.
void padStep(HeadlessApp& a) {
    Stage& stage = a.host.stage;
    auto moved = [&](PadButton b) {
        View* before = stage.keyFocus();
        a.padPress(b);
        return stage.keyFocus() != before;
    };
    if (!stage.keyFocusShown()) {
        a.padPress(PadButton::Down); // shows it
        return;
    }
    if (moved(PadButton::Right)) return;
    if (!moved(PadButton::Down))
        while (moved(PadButton::Up)) {
        }
    while (moved(PadButton::Left)) {
    }
}

const Device kPad{
    "pad",
    padStep,
    [](HeadlessApp& a) { a.padPress(PadButton::A); },
    [](HeadlessApp& a) { a.padPress(PadButton::Down); },
    [](HeadlessApp& a) { a.padPress(PadButton::B); },
};

struct KeyboardDrive : HeadlessTest {
    std::string ringPath() {
        View* f = app->host.stage.focusRing();
        return f ? f->path() : "";
    }
    // Steps the focus on until it is on the control, as a player looking at the ring would.
    bool focusOn(const Device& d, const std::string& path) {
        for (int i = 0; i < 40; ++i) {
            if (ringPath() == path) return true;
            d.next(*app);
        }
        ADD_FAILURE() << d.name << ": the focus never reached " << path << ", it is on " << ringPath();
        return false;
    }
    void pressOn(const Device& d, const std::string& path) {
        if (focusOn(d, path)) d.press(*app);
    }

    void drive(const Device& d) {
        launch();
        if (&d == &kPad) app->padConnect(true);
        app->waitMs(3000);
        http().answerAll("friend/list/", "<response><result>false</result></response>");
        ASSERT_TRUE(shown("title/menuBegin"));
        pressOn(d, "title/menuBegin/btnClose");
        EXPECT_FALSE(shown("title/menuBegin"));

        pressOn(d, "title/btnStart");
        ASSERT_EQ(app->sceneName(), "select");
        pressOn(d, "select/btn0");
        ASSERT_EQ(app->sceneName(), "game");
        GameScene* game = root().scene<GameScene>();
        for (int i = 0; i < 400 && game->gamePlayFlag == 0; ++i) {
            d.drop(*app);
            app->waitMs(250);
        }
        ASSERT_EQ(game->gamePlayFlag, 1) << "the game never ended";
        app->waitMs(3000);
        ASSERT_TRUE(shown("game/tapHintMC"));
        d.press(*app);
        ASSERT_EQ(app->sceneName(), "result");
        // The result asks for a name first; closed by the keys too.
        for (int i = 0; i < 3 && app->host.stage.keyFocus() &&
                        app->host.stage.keyFocus()->path().find("/menu") != std::string::npos;
             ++i) {
            View* dialog = app->host.stage.keyFocus()->parent;
            ASSERT_NE(dialog, nullptr);
            pressOn(d, dialog->path() + "/btnClose");
        }
        pressOn(d, "result/btnRanking");
        ASSERT_EQ(app->sceneName(), "ranking");
        pressOn(d, "ranking/btnHome");
        ASSERT_EQ(app->sceneName(), "title");

        pressOn(d, "title/btnFriend");
        ASSERT_EQ(app->sceneName(), "friend");
        d.back(*app);
        EXPECT_EQ(app->sceneName(), "title") << "the back key goes home from a menu screen";
        pressOn(d, "title/btnFriend");
        ASSERT_EQ(app->sceneName(), "friend");
        pressOn(d, "friend/btnHome");
        EXPECT_EQ(app->sceneName(), "title");
    }
};

TEST_F(KeyboardDrive, FromTheTitleToAFinishedGameARankingTheFriendMenuAndBack) {
    drive(kKeyboard);
}

TEST_F(KeyboardDrive, TheSameByAGameController) {
    drive(kPad);
}

} // namespace
} // namespace tf::testing
