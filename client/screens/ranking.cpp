// The ranking menu's name entry, for a player without an account who wants the lists.
#include "app/app_root.h"

namespace tf {

void AppRoot::rn_noName() {
    hideDialog(menuError);
    showDialog(nullptr); // the cover
    rn_nameEntry();
}

void AppRoot::rn_nameEntry() {
    hideDialog(menuError);
    menuEntryInit(3);
}

void AppRoot::rn_decideName(const std::string& name) {
    playSE("Tap");
    hideDialog(menuEntry);
    nameEntry(name);
}

void AppRoot::rn_closeMenu() {
    playSE("Tap");
    hideCover();
    for (View* dialog : {menuEntry, menuEntry2, menuError, menuErrorID}) {
        unwireMenu(dialog);
        hideDialog(dialog);
    }
}

} // namespace tf
