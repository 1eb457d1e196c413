// The dialogs every scene shares.
#include "app/app_root.h"

namespace tf {

void AppRoot::menuErrorSystemInit(const std::string& message) {
    View* dlg = menuErrorSystem;
    if (!dlg) return;
    showDialog(dlg);
    if (View* msg = dlg->find("errorMSG")) msg->text = message;
    View* ok = dlg->find("btnY");
    if (!ok) return;
    ok->buttonMode = true;
    ok->onTap = [this, dlg, ok](const PointerEvent&) {
        ok->onTap = nullptr; // acts once per showing
        playSE("Tap");
        hideDialog(dlg);
        hideCover();
    };
}

} // namespace tf
