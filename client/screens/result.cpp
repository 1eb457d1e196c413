// The result screen's way into the rankings: registering a name for a player without an account.
#include "app/app_root.h"

namespace tf {

void AppRoot::r_joinRank() {
    playSE("Tap");
    hideDialog(menuError);
    showDialog(nullptr); // the cover
    r_nameEntry();
}

void AppRoot::r_nameEntry() {
    menuEntryInit(2);
}

void AppRoot::r_decideName(const std::string& name) {
    sendName(name);
}

void AppRoot::r_closeMenu() {
    closeNameDialogs();
}

} // namespace tf
