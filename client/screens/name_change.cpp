// The name change scene's notices.
#include "app/app_root.h"

namespace tf {

void AppRoot::delMenu() {
    hideCover();
    hideDialog(menuMC);
    hideDialog(menuNG);
}

} // namespace tf
