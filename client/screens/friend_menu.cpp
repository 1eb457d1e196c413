// The friend menu: the player ID, the way to the friends and the ranking, and the account dialogs
// (registration, the notice before renaming, and the two ways of taking an account over).
#include "net/typed_codes.h"
#include "screens/friend_menu_scene.h"

namespace tf {

namespace {

// Every dialog the friend menu carries; closing any chain hides them all.
const char* const kFriendMenuDialogs[] = {
    "menuEntry",       "menuEntry2",        "menuError",       "menuEntryID",     "menuEntryID2",
    "menuErrorID",     "menuLink",          "menuDispID",      "menuLinkSelect",  "menuLinkOther",
    "menuDispID2",     "menuLinkSameError", "menuEntryIDE",    "menuEntryIDE_OK", "menuEntryIDE_ER",
    "menuEntryBefore", "menuChangeBefore",  "menuAccountGone",
};

// The copy buttons beside a shown ID or pass: dialog, button, the field it copies.
struct CopyButton {
    const char* dialog;
    const char* button;
    const char* field;
};

// Names are looked up when the scene is set up. menuDispID copies an ID or a pass, while
// menuDispID2 has a button for the pass alone.
const CopyButton kCopyButtons[] = {
    {"menuDispID", "btnCopyID", "idMC"},
    {"menuDispID", "btnCopyPass", "passMC"},
    {"menuDispID2", "btnCopyPass", "passMC"},
};

constexpr int kCopiedMs = 1500; // how long "Copied" shows

// Takes null so that callers can pass a lookup's result straight in; a control the layout lacks is
// simply skipped.
void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void FriendMenuScene::setFriendMenu() {
    // Every dialog of the menu put away.
    clearFriendAllMenu();
    // The controls.
    wireControls({
        {"btnHome", [this] { fm_goHome(); }},
        {"btnRanking", [this] { fm_goRanking(); }},
        {"btnList", [this] { fm_goList(); }},
        {"btnSearch", [this] { fm_goSearch(); }},
        {"btnEntry", [this] { fm_goEntry(); }},
        {"btnChange", [this] { fm_goChange(); }},
        {"btnLink", [this] { fm_goLink(); }},
    });
    // The copy buttons are not part of their dialog's one-shot table: copying leaves it open.
    for (const CopyButton& c : kCopyButtons) {
        // The local variable hides the scene's dialog() method, so the call needs this->.
        View* dialog = this->dialog(c.dialog);
        View* button = dialog ? dialog->find(c.button) : nullptr;
        if (!dialog || !button) continue;
        // The handler keeps the dialog's raw pointer and its own string copy of the field name, so
        // it may run only while this layout's views exist.
        app.wireControl(
            button, [this, dialog, field = std::string(c.field)] { fm_copy(dialog, field); },
            [](View& control) { AppRoot::unwireControl(control); });
    }
    // An account whose name this device lacks asks the server for it; then the account part shows.
    if (!app.secretID.empty() && app.userName.empty()) app.syncUserName(app.secretID);
    // Reads the secret ID, the gone flag and the user ID, not the user name, so it need not wait
    // for the name asked for above.
    fm_showAccount();
}

// Three states come out of the two flags. With a live account btnChange shows; with none, btnEntry
// shows together with its noIDMC note; with a lost one, btnEntry shows without that note and
// goneMC takes the place of idLabel.
void FriendMenuScene::fm_showAccount() {
    // An account the server lost is no account to change: the scene offers registration again,
    // and says why.
    const bool account = !app.secretID.empty(), gone = app.accountGone();
    show(view("btnChange"), account && !gone);
    // The exact opposite of the condition for btnChange, so one of the two buttons shows and never
    // both.
    show(view("btnEntry"), !account || gone);
    show(view("btnEntry/noIDMC"), !account);
    show(view("idLabel"), !gone);
    show(view("goneMC"), gone);
    if (View* id = view("playerIDMC")) id->text = app.userID;
}

void FriendMenuScene::removeAllFriendMenuEvent(View& control) {
    AppRoot::unwireControl(control);
}

void FriendMenuScene::fm_goHome() {
    app.playSE("Tap");
    app.enterScene("title");
}

void FriendMenuScene::fm_goRanking() {
    app.playSE("Tap");
    app.enterScene("ranking");
}

void FriendMenuScene::fm_goList() {
    // Checked before the sound: fm_goEntry plays the tap itself, and playing it here first would
    // sound it twice. The friend list is entered only with an account the server still has.
    if (app.secretID.empty() || app.accountGone()) return fm_goEntry();
    app.playSE("Tap");
    app.enterScene("friendList");
}

void FriendMenuScene::fm_goSearch() {
    if (app.secretID.empty() || app.accountGone()) return fm_goEntry();
    app.playSE("Tap");
    app.enterScene("friendSearch");
}

void FriendMenuScene::fm_goEntry() {
    app.playSE("Tap");
    // A lost account gets the dialog that also offers taking an account over; a device that has
    // none gets the plain notice before registration.
    if (app.accountGone()) return fm_goneMenu();
    app.setMenu(dialog("menuEntryBefore"), {
                                               {"btnEntry", [this] { fm_goEntryContinue(); }},
                                               {"btnClose", [this] { fm_closeMenu(); }},
                                           });
}

// Plays no sound, since fm_goEntry has already played the tap.
void FriendMenuScene::fm_goneMenu() {
    app.setMenu(dialog("menuAccountGone"), {
                                               {"btnEntry", [this] { fm_goEntryContinue(); }},
                                               {"btnLink", [this] { fm_goLink(); }},
                                               {"btnClose", [this] { fm_closeMenu(); }},
                                           });
}

// Both menuEntryBefore and menuAccountGone lead here, so both are hidden without asking which was
// open. The tap sound comes from fm_nameEntry.
void FriendMenuScene::fm_goEntryContinue() {
    app.hideDialog(dialog("menuAccountGone"));
    app.hideDialog(dialog("menuEntryBefore"));
    fm_nameEntry();
}

// Needs no account check: fm_showAccount shows btnChange only for an account that is present and
// not gone.
void FriendMenuScene::fm_goChange() {
    app.playSE("Tap");
    app.setMenu(dialog("menuChangeBefore"), {
                                                {"btnChange", [this] { fm_goChangeContinue(); }},
                                                {"btnClose", [this] { fm_closeMenu(); }},
                                            });
}

void FriendMenuScene::fm_goChangeContinue() {
    app.playSE("Tap");
    app.enterScene("nameChange");
}

void FriendMenuScene::fm_goLink() {
    app.playSE("Tap");
    // This step is also reached from the btnLink inside menuAccountGone, which would otherwise
    // stay up behind the selection.
    app.hideDialog(dialog("menuAccountGone"));
    app.setMenu(dialog("menuLinkSelect"), {
                                              {"btnOLD", [this] { fm_oldLinkMenu(); }},
                                              {"btnNEW", [this] { fm_newLinkMenu(); }},
                                              {"btnClose", [this] { fm_closeMenu(); }},
                                          });
}

void FriendMenuScene::fm_oldLinkMenu() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuLinkSelect"));
    // The two lines that follow call find() on this dialog directly, so a layout without it has to
    // stop here.
    if (!dialog("menuLink")) return;
    // A pass is issued only where the account is; a device without one can only take one over.
    const bool account = !app.secretID.empty() && !app.accountGone();
    show(dialog("menuLink")->find("btnNEW"), account);
    show(dialog("menuLink")->find("noAccountMC"), !account);
    app.setMenu(dialog("menuLink"), {
                                        {"btnAL", [this] { fm_alreadyNameEntry(); }},
                                        {"btnNEW", [this] { fm_TransfarID(); }},
                                        {"btnClose", [this] { fm_closeMenu(); }},
                                    });
}

// Unlike fm_oldLinkMenu, this shows both choices whatever the account state; fm_TransfarID2 checks
// for an account once btnEXPORT is tapped.
void FriendMenuScene::fm_newLinkMenu() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuLinkSelect"));
    app.setMenu(dialog("menuLinkOther"), {
                                             {"btnEXPORT", [this] { fm_TransfarID2(); }},
                                             {"btnINPORT", [this] { fm_alreadyNameEntry2(); }},
                                             {"btnClose", [this] { fm_closeMenu(); }},
                                         });
}

// Makes no account check of its own, relying on fm_oldLinkMenu to show btnNEW only where a live
// account exists.
void FriendMenuScene::fm_TransfarID() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuLink")); // the cover stays until the answer
    app.getOneTimePass();
}

void FriendMenuScene::fm_alreadyNameEntry() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuLink"));
    app.menuEntryIDInit(1);
}

void FriendMenuScene::fm_TransfarID2() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuLinkOther"));
    // Without a live account no pass is requested; the player is offered registration instead,
    // through fm_noIDgoEntry.
    if (app.secretID.empty() || app.accountGone()) {
        app.setMenu(dialog("menuLinkSameError"), {
                                                     {"btnName", [this] { fm_noIDgoEntry(); }},
                                                     {"btnClose", [this] { fm_closeMenu(); }},
                                                 });
        return;
    }
    app.getOneTimePass2();
}

void FriendMenuScene::fm_noIDgoEntry() {
    app.hideDialog(dialog("menuLinkSameError"));
    fm_nameEntry();
}

void FriendMenuScene::fm_copy(View* dialog, const std::string& field) {
    if (!dialog) return;
    app.playSE("Tap");
    // The code itself, without the blanks it is shown with.
    View* source = dialog->find(field);
    const std::string code = source ? normalizedCode(source->text) : "";
    if (!code.empty()) app.platform.setClipboardText(code);
    View* copied = dialog->find("copiedMC");
    if (!copied) return;
    copied->visible = true;
    // Both buttons of menuDispID share one copiedMC. Without this stop, a second copy 1000 ms
    // after the first would lose its confirmation after 500 ms, when the first timer ran out;
    // restarted, it shows for the full 1500 ms.
    app.scheduler.stopTimer(fm_copiedTimer);
    // The callback holds a raw view pointer, so the timer is given the scene as its owner and must
    // not outlast it.
    fm_copiedTimer = app.scheduler.after(
        kCopiedMs, [copied] { copied->visible = false; }, owner());
}

// The cover goes first, even when the scene has no root to search for dialogs.
void FriendMenuScene::clearFriendAllMenu() {
    app.hideCover();
    if (!root()) return;
    for (const char* name : kFriendMenuDialogs) {
        View* dialog = root()->findDeep(name);
        app.unwireMenu(dialog);
        app.hideDialog(dialog);
        // Closing within the 1500 ms must not leave the confirmation showing for the next opening.
        // The timer can't be relied on for that, as a copy in another dialog stops it.
        show(dialog ? dialog->find("copiedMC") : nullptr, false);
    }
}

void FriendMenuScene::fm_closeMenu() {
    app.playSE("Tap");
    clearFriendAllMenu();
}

// Shared by first registration and by re-entry after an error, hence the hiding of menuError. It
// plays the tap for callers that stay silent, such as fm_goEntryContinue.
void FriendMenuScene::fm_nameEntry() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuError"));
    app.menuEntryInit(1);
}

void FriendMenuScene::fm_decideName(const std::string& name) {
    app.sendName(name);
}

void FriendMenuScene::fm_sendIDPASS(const std::string& id, const std::string& pass) {
    app.playSE("Tap");
    app.hideDialog(dialog("menuEntryID"));
    app.getSecretID(id, pass);
}

// Reached from btnINPORT and again from fm_easyIDRetry; hiding menuLinkOther matters for the first
// route.
void FriendMenuScene::fm_alreadyNameEntry2() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuLinkOther"));
    app.menuEntryIDEInit(1);
}

// This way of taking over sends a pass alone, where fm_sendIDPASS sends an ID with it.
void FriendMenuScene::fm_sendIDPASS2(const std::string& pass) {
    app.playSE("Tap");
    app.hideDialog(dialog("menuEntryIDE"));
    app.getSecretID2(pass);
}

// Silent itself, because fm_alreadyNameEntry2 plays the tap.
void FriendMenuScene::fm_easyIDRetry() {
    app.hideDialog(dialog("menuEntryIDE_ER"));
    fm_alreadyNameEntry2();
}

void FriendMenuScene::fm_accountPresent() {
    // The scene switches to the account-present state at once.
    fm_showAccount();
}

} // namespace tf
