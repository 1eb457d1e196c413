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
    sendName(name);
}

void AppRoot::rn_closeMenu() {
    closeNameDialogs();
}

} // namespace tf
