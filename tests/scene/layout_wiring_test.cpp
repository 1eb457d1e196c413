// Every scene entered headlessly: each shown button is wired, every dialog's buttons are wired
// right after it is shown, and every view the code looks up is in the layout.
#include "game/game_scene.h"
#include "game/select_scene.h"
#include "scene/headless_fixture.h"
#include "screens/friend_list_scene.h"
#include "screens/friend_menu_scene.h"
#include "screens/friend_search_scene.h"

#include <functional>

namespace tf::testing {
namespace {

// Walks the tree depth first and hands each child whether everything above it is visible, so a
// button under a hidden parent is passed over even if its own visible flag is true. The buttons of
// a closed dialog are therefore not reported, and a test must open the dialog before it checks.
// Paths are appended to out, which is not cleared here.
void unwiredButtons(const View& v, bool shown, std::vector<std::string>& out) {
    shown = shown && v.visible;
    if (shown && v.kind == ViewKind::Button && !v.onTap) out.push_back(v.path());
    for (auto& c : v.children)
        unwiredButtons(*c, shown, out);
}

// How each dialog is opened, by scene ("*": every scene that carries it).
struct DialogCase {
    // Either "*" or a name exactly as AppRoot::sceneNames() gives it; a misspelt name would match
    // no scene and its case would be skipped without a word.
    const char* scene;
    const char* dialog;
    // Run only after the scene has been entered, since most of these take the current scene object
    // and dereference it unchecked.
    std::function<void(AppRoot&)> open;
};

// Holds only while the friend scene is the current one, as the result of scene() is dereferenced
// without a test for null.
FriendMenuScene& menu(AppRoot& a) {
    return *a.scene<FriendMenuScene>();
}

// A friend list of one row of the status, drawn, and the row's button pressed.
void openFriendQuestion(AppRoot& a, int status, void (FriendListScene::*open)(int)) {
    // Replaces the whole list, so the one row has index 0, the index the handler gets below.
    a.friendList = {{"Bo", "100000002", status}};
    FriendListScene& list = *a.scene<FriendListScene>();
    list.dispFriendList();
    (list.*open)(0);
}

std::vector<DialogCase> dialogCases() {
    std::vector<DialogCase> cases = {
        {"*", "menuErrorSystem", [](AppRoot& a) { a.menuErrorSystemInit("Save error"); }},
        {"game", "menuMC", [](AppRoot& a) { a.scene<GameScene>()->dispGameStopMenu(); }},
        {"title", "menuErrorConnection",
         [](AppRoot& a) { a.menuErrorConnectionInit(a.getDayStartServerConnectErrorMsg(), nullptr); }},
        {"select", "menuLock", [](AppRoot& a) { a.scene<SelectScene>()->s_lockMsg(); }},
        {"friendList", "menuLock",
         [](AppRoot& a) {
             // checkLockRelease() takes no arguments, so the state it is to act on, level 0 and
             // two friends of status 1, is put in place first.
             a.lockLevel = 0;
             a.friendList = {{"a", "100000001", 1}, {"b", "100000002", 1}};
             a.checkLockRelease();
         }},
        {"friendList", "menuMC",
         [](AppRoot& a) { openFriendQuestion(a, 1, &FriendListScene::deleteFriend); }},
        {"friendList", "menuBecomeF",
         [](AppRoot& a) { openFriendQuestion(a, 2, &FriendListScene::fl_becomeFriend); }},
        {"friendList", "menuOK", [](AppRoot& a) { a.scene<FriendListScene>()->menuOKInit(); }},
        {"friendList", "menuNG", [](AppRoot& a) { a.scene<FriendListScene>()->menuNGInit(); }},
        {"friendSearch", "foundMC", [](AppRoot& a) { a.scene<FriendSearchScene>()->fs_searchFound("Sora"); }},
        {"friendSearch", "notFoundMC", [](AppRoot& a) { a.scene<FriendSearchScene>()->fs_searchNotFound(); }},
        {"friendSearch", "menuRequest", [](AppRoot& a) { a.scene<FriendSearchScene>()->menuRequestInit(); }},
    };
    // The name registration dialogs of the three scenes that carry a scene number.
    const std::pair<const char*, int> accountScenes[] = {{"friend", 1}, {"result", 2}, {"ranking", 3}};
    // The lambdas run long after this loop has ended, so scNo is captured by value; a reference
    // would dangle.
    for (auto [scene, scNo] : accountScenes) {
        cases.push_back({scene, "menuEntry", [scNo](AppRoot& a) { a.menuEntryInit(scNo); }});
        cases.push_back({scene, "menuEntry2", [scNo](AppRoot& a) {
                             a.menuEntryInit(scNo);
                             // Without this the first dialog could still be showing, and
                             // checkScene would report its buttons under the name of the second.
                             a.hideDialog(a.dialog("menuEntry"));
                             a.menuEntry2Init();
                         }});
        cases.push_back({scene, "menuError", [scNo](AppRoot& a) { a.menuErrorInit(scNo); }});
        cases.push_back(
            {scene, "menuErrorID", [scNo](AppRoot& a) { a.menuErrorIDInit(scNo, "Connect error"); }});
    }
    // The friend menu's own dialogs; the chain's state (an account or none) is set for the step
    // and let go after, so that later scenes see none.
    auto withAccount = [](bool on, std::function<void(AppRoot&)> open) {
        // Both values are copied into the returned function, because the parameters of withAccount
        // are gone by the time a test calls it.
        return [on, open](AppRoot& a) {
            // The id is empty again before checkScene runs, so a dialog that depends on the
            // account has to read it while open(a) runs.
            a.secretID = on ? "s" : "";
            open(a);
            a.secretID.clear();
        };
    };
    // menuLink stands here twice, with an account and without, as each state is opened and checked
    // as a case of its own.
    const std::pair<const char*, std::function<void(AppRoot&)>> friendDialogs[] = {
        {"menuEntryBefore", [](AppRoot& a) { menu(a).fm_goEntry(); }},
        {"menuChangeBefore", [](AppRoot& a) { menu(a).fm_goChange(); }},
        {"menuLinkSelect", [](AppRoot& a) { menu(a).fm_goLink(); }},
        {"menuLink", withAccount(true, [](AppRoot& a) { menu(a).fm_oldLinkMenu(); })},
        {"menuLink", withAccount(false, [](AppRoot& a) { menu(a).fm_oldLinkMenu(); })},
        {"menuLinkOther", [](AppRoot& a) { menu(a).fm_newLinkMenu(); }},
        {"menuLinkSameError", withAccount(false, [](AppRoot& a) { menu(a).fm_TransfarID2(); })},
        {"menuDispID", [](AppRoot& a) { a.menuDispIDInit("123456789", "04718263"); }},
        {"menuDispID2", [](AppRoot& a) { a.menuDispID2Init("k3v9q0x2m7wa"); }},
        {"menuEntryID", [](AppRoot& a) { menu(a).fm_alreadyNameEntry(); }},
        {"menuEntryID2", [](AppRoot& a) { a.menuEntryID2Init(1, "Ann"); }},
        {"menuEntryIDE", [](AppRoot& a) { menu(a).fm_alreadyNameEntry2(); }},
        {"menuEntryIDE_OK", [](AppRoot& a) { a.menuEntryIDE_OKInit(1, "Ann"); }},
        {"menuEntryIDE_ER", [](AppRoot& a) { a.menuEntryIDE_ERInit(1); }},
    };
    for (auto& [dialog, open] : friendDialogs)
        cases.push_back({"friend", dialog, open});
    return cases;
}

// Returns one line per fault, or an empty string when there is none. It looks at the whole scene
// and not just at a dialog, and it reports every lookup miss since the caller last cleared
// lookupMisses.
std::string checkScene(AppRoot& root, const std::string& scene) {
    std::string failures;
    std::vector<std::string> unwired;
    unwiredButtons(*root.sceneRoot(), true, unwired);
    for (auto& u : unwired)
        failures += scene + ": button " + u + " is shown but does nothing\n";
    for (auto& m : root.lookupMisses)
        failures += scene + ": the code looks for " + m + "\n";
    return failures;
}

using LayoutWiring = HeadlessTest;

TEST_F(LayoutWiring, EverySceneWiresItsButtonsAndFindsItsViews) {
    launchToTitle();
    for (const std::string& s : AppRoot::sceneNames()) {
        if (s.empty()) continue; // the start-up scene is entered only at start
        // Cleared before the scene is entered, so that misses made while it is being built count
        // for it and those of the scene before do not.
        app->root().lookupMisses.clear();
        app->root().enterScene(s);
        ASSERT_EQ(app->root().sceneName(), s);
        // ADD_FAILURE lets the loop go on, so one run lists the faults of all scenes.
        if (std::string f = checkScene(app->root(), s); !f.empty()) ADD_FAILURE() << f;
    }
}

TEST_F(LayoutWiring, EveryDialogWiresItsButtonsWhenShown) {
    launchToTitle();
    int checked = 0;
    for (const std::string& s : AppRoot::sceneNames()) {
        if (s.empty()) continue;
        for (const DialogCase& c : dialogCases()) {
            // The literal is wrapped in std::string because comparing two char pointers would
            // compare addresses, not text.
            if (c.scene != s && std::string(c.scene) != "*") continue;
            // Each case enters the scene anew, so the order of the cases does not matter; the
            // dialog is looked up afterwards, in the tree of this entry.
            app->root().enterScene(s);
            View* dialog = app->root().sceneRoot()->findDeep(c.dialog);
            if (!dialog) {
                // A case that names its scene must find its dialog there, while a "*" case just
                // skips a scene that lacks it.
                if (c.scene == s) ADD_FAILURE() << s << " lacks its dialog " << c.dialog;
                continue;
            }
            // Misses from entering belong to the test above; from here only those made by opening
            // the dialog are counted.
            app->root().lookupMisses.clear();
            c.open(app->root());
            // A dialog that stayed hidden would have its buttons skipped by unwiredButtons and so
            // pass unchecked, which is why being shown is tested on its own.
            EXPECT_TRUE(dialog->visibleOnStage()) << s << "/" << c.dialog << " is not shown";
            if (std::string f = checkScene(app->root(), s + " with " + c.dialog); !f.empty())
                ADD_FAILURE() << f;
            ++checked;
        }
    }
    EXPECT_GT(checked, int(AppRoot::sceneNames().size())); // the shared error dialog on every scene, and more
}

// The capture is asserted before its size is read, since file_size throws when there is no file.
TEST_F(LayoutWiring, AScriptedRunCapturesTheTitle) {
    launchToTitle();
    std::string file = dirs.front() + "/title.png";
    std::string why;
    ASSERT_TRUE(app->shot(file, &why)) << why;
    EXPECT_GT(std::filesystem::file_size(file), 10000u); // a drawn screen, not an empty one
}

} // namespace
} // namespace tf::testing
