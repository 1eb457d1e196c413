// The keyboard's focus on the real screens: shown by the first key, moved along the layout,
// pressing through the same hit testing as a finger, taken by a dialog and given back.
#include "app/scene.h"
#include "game/game_scene.h"
#include "scene/headless_fixture.h"
#include "screens/ranking_lists_scene.h"
#include "screens/setting_scene.h"

namespace tf::testing {
namespace {

struct KeyboardFocus : HeadlessTest {
    // Typed on the keyboard, into whatever field has the typing.
    void typeKeys(const std::string& text) {
        InputEvent e;
        e.type = InputEvent::Type::Text;
        e.text = text;
        app->host.handle(e);
    }
    std::string focusPath() {
        View* f = app->host.stage.keyFocus();
        return f ? f->path() : "";
    }
    std::string ringPath() {
        View* f = app->host.stage.focusRing();
        return f ? f->path() : "";
    }
};

TEST_F(KeyboardFocus, TheFirstKeyShowsItAndTheArrowsFollowTheLayout) {
    launchToTitle();
    EXPECT_EQ(ringPath(), "") << "no focus drawn before a key";
    app->key(DeviceKey::Down);
    EXPECT_EQ(ringPath(), "title/btnStart") << "the first key shows the focus where it is";
    struct Step {
        DeviceKey key;
        const char* expected;
    };
    const Step steps[] = {
        {DeviceKey::Down, "title/btnRanking"}, {DeviceKey::Down, "title/btnFriend"},
        {DeviceKey::Right, "title/btnNews"},   {DeviceKey::Right, "title/btnNews"},
        {DeviceKey::Down, "title/btnSetting"}, {DeviceKey::Left, "title/btnHowto"},
        {DeviceKey::Up, "title/btnFriend"},    {DeviceKey::Next, "title/btnNews"},
        {DeviceKey::Next, "title/btnHowto"},   {DeviceKey::Prev, "title/btnNews"},
        {DeviceKey::Up, "title/btnRanking"},   {DeviceKey::Up, "title/btnStart"},
        {DeviceKey::Prev, "title/hpButton"},   {DeviceKey::Next, "title/btnStart"},
    };
    for (const Step& s : steps) {
        app->key(s.key);
        EXPECT_EQ(ringPath(), s.expected) << "after key " << int(s.key);
    }
    // A press of the mouse hides the ring; the focus stays for the next key.
    app->tapAt(10, 780);
    EXPECT_EQ(ringPath(), "");
    EXPECT_EQ(focusPath(), "title/btnStart");
    // Enter then only shows it; the second one presses.
    app->key(DeviceKey::Enter);
    EXPECT_EQ(app->sceneName(), "title");
    app->key(DeviceKey::Down);
    app->key(DeviceKey::Enter);
    EXPECT_EQ(app->sceneName(), "ranking");
    // The next screen shows its focus at once, on its first control.
    EXPECT_NE(ringPath(), "");
    app->key(DeviceKey::Back);
    EXPECT_EQ(app->sceneName(), "title") << "Escape stays the back key";
}

TEST_F(KeyboardFocus, ADialogTakesTheFocusAndGivesItBack) {
    launchToTitle();
    app->key(DeviceKey::Down);
    app->key(DeviceKey::Down);
    app->key(DeviceKey::Down);
    ASSERT_EQ(focusPath(), "title/btnFriend");
    root().menuErrorSystemInit("Something went wrong");
    EXPECT_EQ(ringPath(), "title/menuErrorSystem/btnY");
    // Nothing under the cover can be reached while it shows.
    for (DeviceKey k : {DeviceKey::Up, DeviceKey::Left, DeviceKey::Next, DeviceKey::Prev}) {
        app->key(k);
        EXPECT_EQ(ringPath(), "title/menuErrorSystem/btnY") << int(k);
    }
    app->key(DeviceKey::Drop);
    EXPECT_FALSE(shown("title/menuErrorSystem"));
    EXPECT_EQ(ringPath(), "title/btnFriend");
    EXPECT_EQ(app->sceneName(), "title") << "the press went to the dialog's button only";

    // The welcome prompt of a first start holds the focus over the title the same way.
    restart();
    launch();
    app->waitMs(3000);
    http().answerAll("friend/list/", "<response><result>false</result></response>");
    ASSERT_TRUE(shown("title/menuBegin"));
    app->key(DeviceKey::Next);
    EXPECT_EQ(ringPath(), "title/menuBegin/btnClose");
    app->key(DeviceKey::Enter);
    EXPECT_FALSE(shown("title/menuBegin"));
    EXPECT_EQ(ringPath(), "title/btnStart");
}

TEST_F(KeyboardFocus, APressGoesThroughTheTapsOwnChecks) {
    launchToTitle();
    root().enterScene("friend");
    root().menuEntryInit(1);
    ASSERT_TRUE(shown("friend/menuEntry"));
    // The field has the focus and the typing as soon as the dialog shows.
    EXPECT_EQ(focusPath(), "friend/menuEntry/nameMC");
    EXPECT_EQ(app->host.stage.focused(), app->find("friend/menuEntry/nameMC"));
    // Decide without a name does nothing, pressed by the keyboard as by a finger.
    app->key(DeviceKey::Down); // from the field it moves on at once: the player was typing there
    ASSERT_EQ(ringPath(), "friend/menuEntry/btnClose");
    app->key(DeviceKey::Next);
    ASSERT_EQ(ringPath(), "friend/menuEntry/btnDecide");
    app->key(DeviceKey::Enter);
    EXPECT_TRUE(shown("friend/menuEntry"));
    EXPECT_TRUE(http().sentTo("regist/").empty());
    // A control a view lies over is not pressed by Enter: the press lands on what covers it.
    app->key(DeviceKey::Prev);
    ASSERT_EQ(ringPath(), "friend/menuEntry/btnClose");
    View* close = app->find("friend/menuEntry/btnClose");
    auto lid = makeView("lid", ViewKind::Container, close->stageX(), close->stageY(), close->w, close->h);
    lid->fill = 0x000000ff;
    View& over = app->host.stage.overlayLayer().addChild(std::move(lid));
    EXPECT_NE(ringPath(), "friend/menuEntry/btnClose") << "a covered control cannot keep the focus";
    app->host.stage.setKeyFocus(close);
    app->key(DeviceKey::Enter);
    EXPECT_TRUE(shown("friend/menuEntry")) << "the press went to the lid";
    app->host.stage.overlayLayer().removeChild(over);
}

TEST_F(KeyboardFocus, ScreensForTypingTakeTheTypingAsTheyShow) {
    launchToTitle();
    for (auto [scene, field] : {std::pair{"nameChange", "nameMC"}, std::pair{"friendSearch", "friendIDMC"}}) {
        root().enterScene(scene);
        typeKeys("12345");
        EXPECT_EQ(app->find(std::string(scene) + "/" + field)->text, "12345") << scene;
    }
}

TEST_F(KeyboardFocus, TheTakeOverDialogsTakeTypingTabAndEnter) {
    launchToTitle();
    root().enterScene("friend");
    // The ID and the pass: Tab goes from one field to the other, the ID keeps only its own.
    root().menuEntryIDInit(1);
    typeKeys("123456789");
    app->key(DeviceKey::Next);
    typeKeys("abcd efgh");
    EXPECT_EQ(app->find("friend/menuEntryID/idMC")->text, "123456789");
    EXPECT_EQ(app->find("friend/menuEntryID/passMC")->text, "abcd efgh");
    app->key(DeviceKey::Prev);
    typeKeys("0");
    EXPECT_EQ(app->find("friend/menuEntryID/idMC")->text, "1234567890");
    app->key(DeviceKey::Backspace);
    app->key(DeviceKey::Enter); // from the ID, with a pass typed: decides
    auto sent = http().sentTo("secret/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(http().requests[sent[0]].field("id"), "123456789");
    EXPECT_EQ(http().requests[sent[0]].field("pass"), "abcdefgh");
    EXPECT_FALSE(shown("friend/menuEntryID"));
    http().failAll("secret/");

    // Enter in the ID with the pass still empty goes on to the pass; Enter there decides.
    root().enterScene("friend");
    root().menuEntryIDInit(1);
    typeKeys("123456789");
    app->key(DeviceKey::Enter);
    EXPECT_TRUE(shown("friend/menuEntryID"));
    typeKeys("wxyz");
    EXPECT_EQ(app->find("friend/menuEntryID/passMC")->text, "wxyz");
    app->key(DeviceKey::Enter);
    EXPECT_EQ(http().sentTo("secret/").size(), 2u);
    http().failAll("secret/");

    // The pass alone, for the account already named.
    root().enterScene("friend");
    root().menuEntryIDEInit(1);
    app->key(DeviceKey::Enter); // nothing typed: nothing sent
    EXPECT_TRUE(http().sentTo("secret2/").empty());
    EXPECT_TRUE(shown("friend/menuEntryIDE"));
    typeKeys("abcdefgh");
    app->key(DeviceKey::Enter);
    sent = http().sentTo("secret2/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(http().requests[sent[0]].field("pass"), "abcdefgh");
}

TEST_F(KeyboardFocus, InAGameTheKeysDriveTheBlockAndThePauseMenuTakesTheFocus) {
    launchToTitle();
    app->key(DeviceKey::Enter); // shows
    app->key(DeviceKey::Enter); // Play
    ASSERT_EQ(app->sceneName(), "select");
    tap("select/btn0");
    ASSERT_EQ(app->sceneName(), "game");
    GameScene* game = root().scene<GameScene>();
    ASSERT_NE(game, nullptr);
    View* falling = game->blockBase->child("btmp");
    ASSERT_NE(falling, nullptr);
    const float x = falling->x;
    app->key(DeviceKey::Left);
    EXPECT_LT(falling->x, x) << "Left moves the block";
    EXPECT_EQ(ringPath(), "") << "no focus over a running game";
    app->key(DeviceKey::Next);
    app->key(DeviceKey::Up);
    EXPECT_EQ(ringPath(), "");
    app->key(DeviceKey::Back);
    ASSERT_TRUE(shown("game/menuMC"));
    app->key(DeviceKey::Down);
    EXPECT_EQ(ringPath(), "game/menuMC/btnContinue");
    app->key(DeviceKey::Left); // the arrows now move the focus, not the block
    const float held = falling->x;
    app->key(DeviceKey::Enter);
    EXPECT_FALSE(shown("game/menuMC"));
    EXPECT_EQ(game->gameFlag, 0);
    EXPECT_EQ(ringPath(), "") << "the game has the keys again";
    EXPECT_EQ(falling->x, held);
    app->key(DeviceKey::Right);
    EXPECT_GT(falling->x, held);
    // Down drops as Space does.
    app->key(DeviceKey::Down);
    EXPECT_EQ(game->blockBase->child("btmp"), nullptr);
}

TEST_F(KeyboardFocus, AListScrollsToTheFocusedRowAndTheRingIsDrawnInThreeScripts) {
    for (const char* lang : {"en", "th", "ko"}) {
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        app->key(DeviceKey::Down);
        app->key(DeviceKey::Down);
        app->key(DeviceKey::Down);
        capture(std::string("focus_title_") + lang);
        root().menuErrorSystemInit(root().text("common.close"));
        capture(std::string("focus_dialog_") + lang);
        app->key(DeviceKey::Enter);

        root().enterScene("setting");
        ScrollList& list = root().scene<SettingScene>()->scrollList;
        const float top = list.listMaskMC->stageY(), bottom = top + list.listMaskMC->h;
        const float restY = list.listBaseMC->y;
        const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
        // Down through the rows to the server address, each row whole in the window as it comes.
        bool reached = false;
        for (int i = 0; i < 20 && !reached; ++i) {
            app->key(DeviceKey::Down);
            View* f = app->host.stage.keyFocus();
            ASSERT_NE(f, nullptr);
            if (f->path().rfind(panel, 0) != 0) continue;
            EXPECT_GE(f->stageY(), top) << f->path();
            EXPECT_LE(f->stageY() + f->h, bottom) << f->path();
            reached = f->path() == panel + "serverMC";
        }
        ASSERT_TRUE(reached) << lang;
        EXPECT_LT(list.listBaseMC->y, restY) << "the list scrolled up to show the field";
        EXPECT_EQ(app->host.stage.focused(), app->find(panel + "serverMC")) << "the field takes the typing";
        capture(std::string("focus_list_") + lang);
        // And back up to the first row: the list follows.
        for (int i = 0; i < 20; ++i)
            app->key(DeviceKey::Up);
        EXPECT_EQ(list.listBaseMC->y, restY);
        restart();
    }
}

TEST_F(KeyboardFocus, AListWhoseRowsTakeNoFocusTakesItAndTheKeysScrollIt) {
    launchToTitle();
    root().userID = "9";
    root().secretID = "secret-9";
    root().enterScene("ranking");
    tap("ranking/btnWorld");
    ASSERT_EQ(app->sceneName(), "rankingWorld");
    std::string data;
    for (int i = 1; i <= 40; ++i)
        data += "<rank><name>P" + std::to_string(i) + "</name><score>" + std::to_string(1000 - i) +
                "</score><response>1000</response><user_id>" + std::to_string(100 + i) + "</user_id><num>" +
                std::to_string(i) + "</num></rank>";
    ASSERT_EQ(http().answerAll("ranking/kovarin/list/world/past/",
                               "<response><result>true</result><data>" + data + "</data></response>"),
              1);
    ScrollList& list = root().scene<RankingListScene>()->scrollList;
    const std::string window = "rankingWorld/listMaskMC";
    ASSERT_EQ(list.listMaskMC->path(), window);
    app->key(DeviceKey::Down);
    bool reached = false;
    for (int i = 0; i < 20 && !reached; ++i) {
        reached = app->host.stage.keyFocus() == list.listMaskMC.get();
        if (!reached) app->key(DeviceKey::Next);
    }
    ASSERT_TRUE(reached) << "the list is one stop of Tab";
    capture("focus_ranking_list");
    const float rest = list.listBaseMC->y;
    app->key(DeviceKey::Down);
    app->frames(60);
    const float once = list.listBaseMC->y;
    EXPECT_LT(once, rest) << "Down scrolls the list";
    EXPECT_EQ(app->host.stage.keyFocus(), list.listMaskMC.get()) << "and keeps the focus";
    // To its end, then on to what lies below it.
    for (int i = 0; i < 200 && app->host.stage.keyFocus() == list.listMaskMC.get(); ++i) {
        app->key(DeviceKey::Down);
        app->frames(30);
    }
    EXPECT_EQ(list.listBaseMC->y, -float(list.listMaxHeight));
    EXPECT_NE(app->host.stage.keyFocus(), list.listMaskMC.get());
    // Up comes back into the list from below, and scrolls it up again.
    app->key(DeviceKey::Up);
    ASSERT_EQ(app->host.stage.keyFocus(), list.listMaskMC.get());
    app->key(DeviceKey::Up);
    app->frames(60);
    EXPECT_GT(list.listBaseMC->y, -float(list.listMaxHeight));
}

} // namespace
} // namespace tf::testing
