// The friend menu's account operations: registration and the two ways of taking an account over.
#include "app/app_root.h"

namespace tf {

namespace {

// Every dialog the friend menu carries; closing any chain hides them all.
const char* const kFriendMenuDialogs[] = {
    "menuEntry",       "menuEntry2",        "menuError",    "menuEntryID",     "menuEntryID2",
    "menuErrorID",     "menuLink",          "menuDispID",   "menuLinkSelect",  "menuLinkOther",
    "menuDispID2",     "menuLinkSameError", "menuEntryIDE", "menuEntryIDE_OK", "menuEntryIDE_ER",
    "menuEntryBefore", "menuChangeBefore",
};

} // namespace

void AppRoot::clearFriendAllMenu() {
    hideCover();
    if (!sceneMC) return;
    for (const char* name : kFriendMenuDialogs) {
        View* dialog = sceneMC->findDeep(name);
        unwireMenu(dialog);
        hideDialog(dialog);
    }
}

void AppRoot::fm_closeMenu() {
    playSE("Tap");
    clearFriendAllMenu();
}

void AppRoot::fm_nameEntry() {
    playSE("Tap");
    hideDialog(menuError);
    menuEntryInit(1);
}

void AppRoot::fm_decideName(const std::string& name) {
    sendName(name);
}

void AppRoot::fm_sendIDPASS(const std::string& id, const std::string& pass) {
    playSE("Tap");
    hideDialog(menuEntryID);
    getSecretID(id, pass);
}

void AppRoot::fm_alreadyNameEntry2() {
    playSE("Tap");
    if (View* other = sceneView("menuLinkOther")) hideDialog(other);
    menuEntryIDEInit(1);
}

void AppRoot::fm_sendIDPASS2(const std::string& pass) {
    playSE("Tap");
    hideDialog(menuEntryIDE);
    getSecretID2(pass);
}

void AppRoot::fm_easyIDRetry() {
    hideDialog(menuEntryIDE_ER);
    fm_alreadyNameEntry2();
}

} // namespace tf
