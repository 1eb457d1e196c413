// Start-up, the scene flow, the back key, deactivation and the dialog convention, on the
// headless app driven by view path.
#include "game/game_scene.h"
#include "scene/headless_fixture.h"
#include "screens/friend_list_scene.h"
#include "screens/howto_scene.h"
#include "screens/news_scene.h"
#include "screens/ranking_lists_scene.h"
#include "screens/setting_scene.h"

#include <fstream>

namespace tf::testing {
namespace {

using Shell = HeadlessTest;

// Every scene but the start-up scene, the title and the game.
std::vector<std::string> menuScenes() {
    std::vector<std::string> out;
    // The list comes from the app's own scene names, so a scene added there is tested without a
    // change here. The start-up scene is the one whose name is the empty string, although
    // sceneName() reports it as "startup".
    for (const std::string& s : AppRoot::sceneNames())
        if (!s.empty() && s != "title" && s != "game") out.push_back(s);
    return out;
}

TEST_F(Shell, LogoStaysThreeSecondsThenTitle) {
    launch();
    EXPECT_EQ(app->sceneName(), "startup");
    EXPECT_NE(app->find("startup/logo"), nullptr);
    // 2999 ms and then 1 ms more pin the change to exactly 3000 ms: a timer one step short or late
    // fails one of the two checks.
    app->waitMs(2999);
    EXPECT_EQ(app->sceneName(), "startup");
    app->waitMs(1);
    EXPECT_EQ(app->sceneName(), "title");
    EXPECT_EQ(app->root().sceneNo, 1);
}

TEST_F(Shell, BackKeyDuringLogoSkipsToTitleAndTheLogoTimerEnds) {
    launch();
    // This leaves 2000 ms of the logo's time to run, so the 5000 ms wait further down goes well
    // past the moment its timer was due.
    app->waitMs(1000);
    app->key(DeviceKey::Back);
    EXPECT_EQ(app->sceneName(), "title");
    settleTitle();
    tap("title/btnStart");
    EXPECT_EQ(app->sceneName(), "select");
    app->waitMs(5000); // the logo's end would have moved one scene on
    EXPECT_EQ(app->sceneName(), "select");
}

TEST_F(Shell, BackKeyOnTitleDoesNothing) {
    launchToTitle();
    for (DeviceKey k : {DeviceKey::Back, DeviceKey::Menu, DeviceKey::Search})
        app->key(k);
    EXPECT_EQ(app->sceneName(), "title");
    EXPECT_EQ(app->root().sceneNo, 1);
    // Staying on the title is not enough: the back key must not ask the host to quit either.
    EXPECT_FALSE(app->host.quitRequested);
}

TEST_F(Shell, BackKeyFromEveryMenuSceneReturnsToTitle) {
    launchToTitle();
    for (const std::string& scene : menuScenes()) {
        app->root().enterScene(scene);
        // An assertion that ends the test, since a scene that was not entered would leave the
        // title up and the back key check below would pass for nothing.
        ASSERT_EQ(app->sceneName(), scene);
        EXPECT_EQ(app->root().sceneNo, 0) << scene;
        app->key(DeviceKey::Menu); // menu and search keys do nothing anywhere
        app->key(DeviceKey::Search);
        EXPECT_EQ(app->sceneName(), scene);
        app->key(DeviceKey::Back);
        EXPECT_EQ(app->sceneName(), "title") << "back from " << scene;
    }
}

TEST_F(Shell, BackKeyWithADialogOpenStillReturnsToTitle) {
    launchToTitle();
    app->root().enterScene("news");
    app->root().menuErrorSystemInit("Connect error");
    // Makes sure the dialog is really up before the key is pressed. The cover is then looked for
    // under the title, because it must not stay over the scene returned to.
    ASSERT_TRUE(app->find("news/menuErrorSystem")->visible);
    app->key(DeviceKey::Back);
    EXPECT_EQ(app->sceneName(), "title");
    EXPECT_FALSE(app->find("title/coverScreenMC")->visible);
}

TEST_F(Shell, TitleButtonsLeadToTheirScenesWithATap) {
    struct Row {
        const char* button;
        const char* scene;
        // Rows that give two values fall back on this button; news names its own, btnReturn.
        const char* back = "btnHome";
    };
    const Row table[] = {
        {"btnStart", "select"},  {"btnRanking", "ranking"},        {"btnHowto", "howto"},
        {"btnFriend", "friend"}, {"btnNews", "news", "btnReturn"}, {"btnSetting", "setting"},
        {"btnOther", "other"},
    };
    launchToTitle();
    for (auto [button, scene, back] : table) {
        // The count before the tap is also the index of the first sound the tap adds: with 4
        // events recorded, the new one is events[4]. The size check below must come before that
        // index is used.
        size_t before = app->platform.headlessSound().events.size();
        tap(std::string("title/") + button);
        EXPECT_EQ(app->sceneName(), scene) << button;
        ASSERT_GT(app->platform.headlessSound().events.size(), before);
        EXPECT_EQ(app->platform.headlessSound().events[before].sound, "SeTap") << button;
        EXPECT_EQ(app->root().sceneNo, 0);
        tap(std::string(scene) + "/" + back);
        EXPECT_EQ(app->sceneName(), "title");
    }
}

TEST_F(Shell, OutsidePagesOpenInTheBrowserAndTheTitleStays) {
    launchToTitle();
    tap("title/btnRecomend");
    tap("title/hpButton");
    EXPECT_EQ(app->sceneName(), "title");
    ASSERT_EQ(app->platform.browserOpened.size(), 2u);
    EXPECT_EQ(app->platform.browserOpened[0], app->root().appURL);
    EXPECT_EQ(app->platform.browserOpened[1], app->root().webSite);
}

TEST_F(Shell, TheNewsBadgeCountsAsTheNewsButton) {
    launchToTitle();
    View* badge = app->find("title/btnNews/badgeMC");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->visible);
    // The badge starts hidden, so it is shown by hand. The tap goes by stage position rather than
    // by path, so it lands on the badge itself and has to be passed on to the button that holds
    // it.
    badge->visible = true;
    app->tapAt(badge->stageX() + 20, badge->stageY() + 20);
    EXPECT_EQ(app->sceneName(), "news");
}

TEST_F(Shell, LeavingTheTitleUnwiresItsButtonsAndClearsTheSceneIndicator) {
    launchToTitle();
    View* start = app->find("title/btnStart");
    ASSERT_TRUE(start->onTap);
    int removals = 0;
    // The capture copies the scene's own handler before the assignment replaces it, so the wrapper
    // can run that handler first and then check that it cleared both callbacks.
    start->onRemoved = [&, inner = start->onRemoved](View& v) {
        ++removals;
        inner(v);
        EXPECT_FALSE(v.onTap);
        EXPECT_FALSE(v.onRemoved);
    };
    app->root().enterScene("other");
    // Without this count the checks inside the wrapper would prove nothing, as they are silent
    // when it is never called.
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(app->root().sceneNo, 0);
}

TEST_F(Shell, LeavingTheGameLetsGoOfItsViewsEvenWhenThePauseButtonIsNotWired) {
    launchToTitle();
    AppRoot& root = app->root();
    root.gameLevel = 0;
    root.enterScene("game");
    ASSERT_NE(root.scene<GameScene>()->blockBase, nullptr);
    // With this handler gone, the clean-up on leaving the scene cannot depend on the pause button
    // being removed.
    app->find("game/btnStopGame")->onRemoved = nullptr;
    root.enterScene("select");
    EXPECT_EQ(root.scene<GameScene>(), nullptr) << "the field's views went with the scene";
    EXPECT_EQ(root.sceneNo, 0);
}

TEST_F(Shell, ADialogActsOnceAndItsButtonsComeBackToTheirNormalLook) {
    launchToTitle();
    AppRoot& root = app->root();
    root.enterScene("other");
    int yes = 0, no = 0;
    View* dialog = root.dialog("menuErrorSystem");
    ASSERT_NE(dialog, nullptr);
    // Both entries belong to one showing: the first tap on btnY uses up the errorMSG action too,
    // though it was never tapped.
    root.setMenu(dialog, {{"btnY", [&] { ++yes; }}, {"errorMSG", [&] { ++no; }}});
    View* y = dialog->find("btnY");
    // The pressed look is set by hand so that the later check shows the dialog put it back.
    y->look = ButtonLook::Down;
    tap("other/menuErrorSystem/btnY");
    tap("other/menuErrorSystem/btnY");
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 0);
    EXPECT_FALSE(dialog->find("errorMSG")->onTap);
    EXPECT_NE(y->look, ButtonLook::Down);
    // Shown again, it acts again, once.
    root.setMenu(dialog, {{"btnY", [&] { ++yes; }}});
    tap("other/menuErrorSystem/btnY");
    EXPECT_EQ(yes, 2);
}

TEST_F(Shell, TimersAndScreenTapsOfALeftSceneAreCancelled) {
    launchToTitle();
    AppRoot& root = app->root();
    root.enterScene("howto");
    int fired = 0, taps = 0;
    // The owner ties the timer to the howto scene. It is due after 500 ms, within the 1000 ms
    // waited on the title, so a zero count means it was cancelled and not merely pending.
    root.scheduler.after(
        500, [&] { ++fired; }, root.sceneOwner());
    root.listenStage(StageEvent::Tap, [&](const PointerEvent&) { ++taps; });
    app->tapAt(10, 10);
    // Shows that the listener works while its scene is up; the count staying at 1 later then means
    // it was dropped.
    EXPECT_EQ(taps, 1);
    root.enterScene("title");
    app->waitMs(1000);
    app->tapAt(10, 10);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(taps, 1);
}

TEST_F(Shell, ScenePresetsFollowTheSceneEntered) {
    launchToTitle();
    AppRoot& r = app->root();
    r.enterScene("rankingWorld");
    EXPECT_EQ(r.scene<RankingListScene>()->scrollList.listHeight, 50);
    EXPECT_EQ(r.scene<RankingListScene>()->scrollList.defaultY, 285);
    r.enterScene("news");
    EXPECT_EQ(r.scene<NewsScene>()->scrollList.listHeight, 180);
    EXPECT_EQ(r.scene<NewsScene>()->scrollList.defaultY, 144);
    r.enterScene("friendList");
    // This reference belongs to the friendList scene and is read only until the next enterScene.
    const tf::ScrollList& friends = r.scene<FriendListScene>()->scrollList;
    EXPECT_EQ(friends.listBaseX, 22);
    EXPECT_EQ(friends.listBaseY, 10);
    EXPECT_EQ(friends.listHeight, 80);
    EXPECT_EQ(friends.defaultY, 145);
    r.enterScene("setting");
    EXPECT_EQ(r.scene<SettingScene>()->scrollList.defaultY, 141);
    r.enterScene("howto");
    // Entering the scene that is already up is a real entry: page 5 goes back to 1.
    r.scene<HowtoScene>()->howToPage = 5;
    r.enterScene("howto");
    EXPECT_EQ(r.scene<HowtoScene>()->howToPage, 1);
    EXPECT_EQ(r.scene<HowtoScene>()->howToMaxPage, 8);
}

TEST_F(Shell, TheStartUpSceneCannotBeEnteredAgainAndUnknownScenesAreIgnored) {
    launchToTitle();
    // The empty string is the start-up scene's own name, so this is a refusal of a known scene,
    // unlike the unknown name below.
    app->root().enterScene("");
    EXPECT_EQ(app->sceneName(), "title");
    app->root().enterScene("nowhere");
    EXPECT_EQ(app->sceneName(), "title");
}

TEST_F(Shell, DeactivationOutsideAGameChangesNothing) {
    launchToTitle();
    app->deactivate();
    app->activate();
    EXPECT_EQ(app->sceneName(), "title");
    EXPECT_FALSE(app->find("title/coverScreenMC")->visible);
}

TEST_F(Shell, SystemErrorDialogFollowsTheDialogConvention) {
    launchToTitle();
    AppRoot& r = app->root();
    r.menuErrorSystemInit("Save error");
    View* dlg = app->find("title/menuErrorSystem");
    EXPECT_TRUE(app->find("title/coverScreenMC")->visible);
    EXPECT_TRUE(dlg->visible);
    EXPECT_EQ(app->find("title/menuErrorSystem/errorMSG")->text, "Save error");
    ASSERT_NE(dlg->as<DialogData>(), nullptr);
    EXPECT_EQ(dlg->as<DialogData>()->rootMC, &r);
    // The cover keeps taps away from the title's buttons while the dialog is up.
    std::string why;
    EXPECT_FALSE(app->tap("title/btnStart", &why));
    app->tapAt(240, 500); // on the cover, not on a button
    EXPECT_EQ(app->sceneName(), "title");
    View* ok = app->find("title/menuErrorSystem/btnY");
    // The position is worked out once and used for both taps, so the second one strikes the same
    // spot of the dialog.
    float x = ok->stageX() + 10, y = ok->stageY() + 10;
    app->tapAt(x, y);
    EXPECT_FALSE(dlg->visible);
    EXPECT_FALSE(app->find("title/coverScreenMC")->visible);
    // Its button acts once per showing.
    dlg->visible = true;
    // The dialog was made visible directly, not through menuErrorSystemInit, so its button has not
    // been wired again and the tap leaves it open.
    app->tapAt(x, y);
    EXPECT_TRUE(dlg->visible);
}

TEST_F(Shell, EnteringASceneHidesTheCoverAndItsDialogs) {
    launchToTitle();
    app->root().menuErrorSystemInit("x");
    app->root().enterScene("other");
    EXPECT_FALSE(app->find("other/coverScreenMC")->visible);
    EXPECT_FALSE(app->find("other/menuErrorSystem")->visible);
}

} // namespace
} // namespace tf::testing

namespace tf::testing {
namespace {

// A picture with one frame per language, as the notices whose wording is drawn have.
struct LocalisedPicture : HeadlessTest {
    int frameFor(const std::string& lang, std::vector<std::string> locales = {"en-US"}) {
        AppOptions o;
        o.lang = lang;
        o.locales = std::move(locales);
        launch(o);
        std::string file = makeTempDir("cat") + "/catalog.json";
        // The part before the last slash is the temporary directory itself, and that is what goes
        // into dirs.
        dirs.push_back(file.substr(0, file.rfind('/')));
        // The stream is a temporary that closes at the end of this statement, so the catalog is
        // completely written before load reads it.
        std::ofstream(file) << R"({"pictures": {"notice": {"file": "notice.svg", "frameW": 10, "frameH": 10,
            "frames": 6, "labels": {"en": 1, "ja": 2, "Thai": 3, "Indnesia": 4, "Vietnam": 5, "ko": 6}}}})";
        app->host.pictures.load(file);
        View v;
        v.picture = "notice";
        app->root().setLangFrame(v);
        return v.frame;
    }
};

TEST_F(LocalisedPicture, StopsOnTheDeviceLanguagesFrame) {
    EXPECT_EQ(frameFor("ja"), 2);
    app.reset();
    // The catalog has no label for "xu", so the frame has to come from the locale: th-TH gives the
    // one labelled Thai, 3.
    EXPECT_EQ(frameFor("xu", {"th-TH"}), 3);
    app.reset();
    // The language "en" has a frame of its own, 1, yet the locale en-ID wins and gives 4.
    EXPECT_EQ(frameFor("en", {"en-ID"}), 4);
    app.reset();
    EXPECT_EQ(frameFor("xu", {"vi-VN"}), 5);
    app.reset();
    EXPECT_EQ(frameFor("ko"), 6);
    app.reset();
    EXPECT_EQ(frameFor("fr"), 1); // no French frame: the English one
}

} // namespace
} // namespace tf::testing

namespace tf::testing {
namespace {

using TextFields = HeadlessTest;

TEST_F(TextFields, AutomaticHeightFollowsTheLaidOutText) {
    launchToTitle();
    View v;
    v.kind = ViewKind::Text;
    v.autoHeight = true;
    v.w = 200;
    v.style.size = 20;
    // Needed for the <br> tags below to break the text into lines.
    v.html = true;
    v.text = "One line";
    app->root().fitTextHeights(v);
    float one = v.h;
    EXPECT_GT(one, 0);
    v.text = "One line<br>two lines<br><b>three</b> lines";
    app->root().fitTextHeights(v);
    // Three lines must pass 2.5 times the height of one, which two lines of the same height would
    // not: if one is 24, the limit is 60, between 48 and 72.
    EXPECT_GT(v.h, 2.5f * one);
    v.autoHeight = false;
    v.text = "short";
    app->root().fitTextHeights(v);
    // The text is now one short line, so a fit would have brought the height back to about one
    // line and failed this check.
    EXPECT_GT(v.h, 2.5f * one); // a fixed height stays as it is
}

} // namespace
} // namespace tf::testing
