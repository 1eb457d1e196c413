// The ranking menu: the way to the world, friend and own lists, and the name entry for a player
// without an account who wants them.
#include "app/app_root.h"

namespace tf {

void AppRoot::setRanking() {
    hideCover();
    for (View* dialog :
         {dialog("menuEntry"), dialog("menuEntry2"), dialog("menuError"), dialog("menuErrorID")})
        hideDialog(dialog);
    wireControls({
        {"btnHome", [this] { r_goTitle(); }},
        {"btnWorld", [this] { r_goWorld(); }},
        {"btnFriend", [this] { r_goFriend(); }},
        {"btnSelf", [this] { r_goSelf(); }},
        // Not offered on this platform: the tap sound and nothing else.
        {"btnGPG", [this] { playSE("Tap"); }},
        {"btnGPGA", [this] { playSE("Tap"); }},
    });
}

void AppRoot::removeAllRankingEvent(View& control) {
    unwireControl(control);
}

void AppRoot::r_goTitle() {
    playSE("Tap");
    enterScene("title");
}

void AppRoot::r_goWorld() {
    if (userID.empty()) return rn_noName();
    playSE("Tap");
    enterScene("rankingWorld");
}

void AppRoot::r_goFriend() {
    if (userID.empty()) return rn_noName();
    playSE("Tap");
    enterScene("rankingFriend");
}

void AppRoot::r_goSelf() {
    if (userID.empty()) return rn_noName();
    playSE("Tap");
    enterScene("rankingSelf");
}

void AppRoot::rn_noName() {
    hideDialog(dialog("menuError"));
    showDialog(nullptr); // the cover
    rn_nameEntry();
}

void AppRoot::rn_nameEntry() {
    // The tap of the button that asked: a list button without an account, or the rejected name's OK.
    playSE("Tap");
    hideDialog(dialog("menuError"));
    menuEntryInit(3);
}

void AppRoot::rn_decideName(const std::string& name) {
    sendName(name);
}

void AppRoot::rn_closeMenu() {
    closeNameDialogs();
}

} // namespace tf
