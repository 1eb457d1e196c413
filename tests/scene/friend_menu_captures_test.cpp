// The friend menu and each of its dialogs drawn in four scripts, saved under build/captures/ for
// review.
#include "scene/headless_fixture.h"
#include "screens/friend_menu_scene.h"

namespace tf::testing {
namespace {

using FriendMenuCaptures = HeadlessTest;

// Draws the shots in table order within one launch per language. A step may lean on the state the
// one before it left, or set the account itself and start from a scene entered anew.
TEST_F(FriendMenuCaptures, TheSceneAndEveryDialogAreDrawnInFourScripts) {
    for (const char* lang : {"en", "th", "ko", "zh-CN"}) {
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        AppRoot& root = app->root();
        // Writes the whole record first and enters the scene afterwards, because the scene shows
        // the account it finds on entry. Entering again also clears away the dialog of the shot
        // before.
        auto account = [&](bool on) {
            root.userID = on ? "123456789" : "";
            root.secretID = on ? "abcdefghijklmnopqrstuvwxyz012345" : "";
            root.userName = on ? "Zoë" : "";
            root.enterScene("friend");
        };
        // Looked up again at each call, since account() enters the scene anew between shots and a
        // reference kept from earlier could point to the old one.
        auto menu = [&]() -> FriendMenuScene& { return *root.scene<FriendMenuScene>(); };
        // Steps that open a dialog from the menu close the last one with fm_closeMenu() first.
        // Moving or removing a row can therefore change what the rows after it show.
        const std::pair<const char*, std::function<void()>> shots[] = {
            {"scene", [&] { account(false); }},
            {"scene_account", [&] { account(true); }},
            {"entryBefore", [&] { menu().fm_goEntry(); }},
            {"changeBefore",
             [&] {
                 menu().fm_closeMenu();
                 menu().fm_goChange();
             }},
            {"linkSelect",
             [&] {
                 menu().fm_closeMenu();
                 menu().fm_goLink();
             }},
            {"link", [&] { menu().fm_oldLinkMenu(); }},
            {"link_noAccount",
             [&] {
                 account(false);
                 menu().fm_goLink();
                 menu().fm_oldLinkMenu();
             }},
            {"linkOther",
             [&] {
                 menu().fm_closeMenu();
                 menu().fm_goLink();
                 menu().fm_newLinkMenu();
             }},
            {"linkSameError", [&] { menu().fm_TransfarID2(); }},
            {"dispID",
             [&] {
                 account(true);
                 root.showDialog(nullptr);
                 root.menuDispIDInit(root.userID, "04718263");
                 // The tap brings up the copied notice, so the picture includes it. A failed
                 // ASSERT here ends only this step, and the capture after it is still taken.
                 ASSERT_TRUE(app->tap("friend/menuDispID/btnCopyPass"));
             }},
            {"dispID2",
             [&] {
                 account(true);
                 root.showDialog(nullptr);
                 root.menuDispID2Init("k3v9q0x2m7wa");
             }},
            {"entryID",
             [&] {
                 account(false);
                 root.showDialog(nullptr);
                 root.menuEntryIDInit(1);
                 ASSERT_TRUE(app->type("friend/menuEntryID/idMC", "123456789"));
             }},
            {"entryID2",
             [&] {
                 account(true);
                 root.showDialog(nullptr);
                 root.menuEntryID2Init(1, root.userName);
             }},
            {"entryIDE",
             [&] {
                 account(false);
                 root.showDialog(nullptr);
                 root.menuEntryIDEInit(1);
             }},
            {"entryIDE_OK",
             [&] {
                 account(true);
                 root.showDialog(nullptr);
                 root.menuEntryIDE_OKInit(1, root.userName);
             }},
            {"entryIDE_ER",
             [&] {
                 account(false);
                 root.showDialog(nullptr);
                 root.menuEntryIDE_ERInit(1);
             }},
        };
        // The file name joins shot and language, as in friend_linkSelect_zh-CN.
        for (auto& [name, show] : shots) {
            show();
            capture("friend_" + std::string(name) + "_" + lang);
        }
        restart();
    }
}

} // namespace
} // namespace tf::testing
