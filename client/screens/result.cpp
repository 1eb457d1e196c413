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
    playSE("Tap");
    hideDialog(menuEntry);
    nameEntry(name);
}

void AppRoot::r_closeMenu() {
    playSE("Tap");
    hideCover();
    for (View* dialog : {menuEntry, menuEntry2, menuError, menuErrorID}) {
        unwireMenu(dialog);
        hideDialog(dialog);
    }
}

} // namespace tf
