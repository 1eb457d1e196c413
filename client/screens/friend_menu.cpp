// The friend menu: the player ID, the way to the friends and the ranking, and the account dialogs
// (registration, the notice before renaming, and the two ways of taking an account over).
#include "app/app_root.h"
#include "net/typed_codes.h"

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

const CopyButton kCopyButtons[] = {
    {"menuDispID", "btnCopyID", "idMC"},
    {"menuDispID", "btnCopyPass", "passMC"},
    {"menuDispID2", "btnCopyPass", "passMC"},
};

constexpr int kCopiedMs = 1500; // how long "Copied" shows

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void AppRoot::setFriendMenu() {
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
        View* dialog = this->dialog(c.dialog);
        View* button = dialog ? dialog->find(c.button) : nullptr;
        if (!dialog || !button) continue;
        wireControl(
            button, [this, dialog, field = std::string(c.field)] { fm_copy(dialog, field); },
            [](View& control) { unwireControl(control); });
    }
    // 3.-4.
    if (!secretID.empty() && userName.empty()) syncUserName(secretID);
    fm_showAccount();
}

void AppRoot::fm_showAccount() {
    // An account the server lost is no account to change: the scene offers registration again,
    // and says why.
    const bool account = !secretID.empty(), gone = accountGone();
    show(sceneView("btnChange"), account && !gone);
    show(sceneView("btnEntry"), !account || gone);
    show(sceneView("btnEntry/noIDMC"), !account);
    show(sceneView("idLabel"), !gone);
    show(sceneView("goneMC"), gone);
    if (View* id = sceneView("playerIDMC")) id->text = userID;
}

void AppRoot::removeAllFriendMenuEvent(View& control) {
    unwireControl(control);
}

void AppRoot::fm_goHome() {
    playSE("Tap");
    enterScene("title");
}

void AppRoot::fm_goRanking() {
    playSE("Tap");
    enterScene("ranking");
}

void AppRoot::fm_goList() {
    if (secretID.empty() || accountGone()) return fm_goEntry();
    playSE("Tap");
    enterScene("friendList");
}

void AppRoot::fm_goSearch() {
    if (secretID.empty() || accountGone()) return fm_goEntry();
    playSE("Tap");
    enterScene("friendSearch");
}

void AppRoot::fm_goEntry() {
    playSE("Tap");
    if (accountGone()) return fm_goneMenu();
    setMenu(dialog("menuEntryBefore"), {
                                           {"btnEntry", [this] { fm_goEntryContinue(); }},
                                           {"btnClose", [this] { fm_closeMenu(); }},
                                       });
}

void AppRoot::fm_goneMenu() {
    setMenu(dialog("menuAccountGone"), {
                                           {"btnEntry", [this] { fm_goEntryContinue(); }},
                                           {"btnLink", [this] { fm_goLink(); }},
                                           {"btnClose", [this] { fm_closeMenu(); }},
                                       });
}

void AppRoot::fm_goEntryContinue() {
    hideDialog(dialog("menuAccountGone"));
    hideDialog(dialog("menuEntryBefore"));
    fm_nameEntry();
}

void AppRoot::fm_goChange() {
    playSE("Tap");
    setMenu(dialog("menuChangeBefore"), {
                                            {"btnChange", [this] { fm_goChangeContinue(); }},
                                            {"btnClose", [this] { fm_closeMenu(); }},
                                        });
}

void AppRoot::fm_goChangeContinue() {
    playSE("Tap");
    enterScene("nameChange");
}

void AppRoot::fm_goLink() {
    playSE("Tap");
    hideDialog(dialog("menuAccountGone"));
    setMenu(dialog("menuLinkSelect"), {
                                          {"btnOLD", [this] { fm_oldLinkMenu(); }},
                                          {"btnNEW", [this] { fm_newLinkMenu(); }},
                                          {"btnClose", [this] { fm_closeMenu(); }},
                                      });
}

void AppRoot::fm_oldLinkMenu() {
    playSE("Tap");
    hideDialog(dialog("menuLinkSelect"));
    if (!dialog("menuLink")) return;
    // A pass is issued only where the account is; a device without one can only take one over.
    const bool account = !secretID.empty() && !accountGone();
    show(dialog("menuLink")->find("btnNEW"), account);
    show(dialog("menuLink")->find("noAccountMC"), !account);
    setMenu(dialog("menuLink"), {
                                    {"btnAL", [this] { fm_alreadyNameEntry(); }},
                                    {"btnNEW", [this] { fm_TransfarID(); }},
                                    {"btnClose", [this] { fm_closeMenu(); }},
                                });
}

void AppRoot::fm_newLinkMenu() {
    playSE("Tap");
    hideDialog(dialog("menuLinkSelect"));
    setMenu(dialog("menuLinkOther"), {
                                         {"btnEXPORT", [this] { fm_TransfarID2(); }},
                                         {"btnINPORT", [this] { fm_alreadyNameEntry2(); }},
                                         {"btnClose", [this] { fm_closeMenu(); }},
                                     });
}

void AppRoot::fm_TransfarID() {
    playSE("Tap");
    hideDialog(dialog("menuLink")); // the cover stays until the answer
    getOneTimePass();
}

void AppRoot::fm_alreadyNameEntry() {
    playSE("Tap");
    hideDialog(dialog("menuLink"));
    menuEntryIDInit(1);
}

void AppRoot::fm_TransfarID2() {
    playSE("Tap");
    hideDialog(dialog("menuLinkOther"));
    if (secretID.empty() || accountGone()) {
        setMenu(dialog("menuLinkSameError"), {
                                                 {"btnName", [this] { fm_noIDgoEntry(); }},
                                                 {"btnClose", [this] { fm_closeMenu(); }},
                                             });
        return;
    }
    getOneTimePass2();
}

void AppRoot::fm_noIDgoEntry() {
    hideDialog(dialog("menuLinkSameError"));
    fm_nameEntry();
}

void AppRoot::fm_copy(View* dialog, const std::string& field) {
    if (!dialog) return;
    playSE("Tap");
    // The code itself, without the blanks it is shown with.
    View* source = dialog->find(field);
    const std::string code = source ? normalizedCode(source->text) : "";
    if (!code.empty()) platform.setClipboardText(code);
    View* copied = dialog->find("copiedMC");
    if (!copied) return;
    copied->visible = true;
    scheduler.stopTimer(fm_copiedTimer);
    fm_copiedTimer = scheduler.after(
        kCopiedMs, [copied] { copied->visible = false; }, sceneOwner());
}

void AppRoot::clearFriendAllMenu() {
    hideCover();
    if (!sceneRoot()) return;
    for (const char* name : kFriendMenuDialogs) {
        View* dialog = sceneRoot()->findDeep(name);
        unwireMenu(dialog);
        hideDialog(dialog);
        show(dialog ? dialog->find("copiedMC") : nullptr, false);
    }
}

void AppRoot::fm_closeMenu() {
    playSE("Tap");
    clearFriendAllMenu();
}

void AppRoot::fm_nameEntry() {
    playSE("Tap");
    hideDialog(dialog("menuError"));
    menuEntryInit(1);
}

void AppRoot::fm_decideName(const std::string& name) {
    sendName(name);
}

void AppRoot::fm_sendIDPASS(const std::string& id, const std::string& pass) {
    playSE("Tap");
    hideDialog(dialog("menuEntryID"));
    getSecretID(id, pass);
}

void AppRoot::fm_alreadyNameEntry2() {
    playSE("Tap");
    hideDialog(dialog("menuLinkOther"));
    menuEntryIDEInit(1);
}

void AppRoot::fm_sendIDPASS2(const std::string& pass) {
    playSE("Tap");
    hideDialog(dialog("menuEntryIDE"));
    getSecretID2(pass);
}

void AppRoot::fm_easyIDRetry() {
    hideDialog(dialog("menuEntryIDE_ER"));
    fm_alreadyNameEntry2();
}

void AppRoot::fm_accountPresent() {
    // The scene switches to the account-present state at once.
    fm_showAccount();
}

} // namespace tf
