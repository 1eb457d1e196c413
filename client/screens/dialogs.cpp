// The dialogs every scene shares.
#include "app/app_root.h"

namespace tf {

void AppRoot::menuErrorSystemInit(const std::string& message) {
    if (!menuErrorSystem) return;
    if (View* msg = menuErrorSystem->find("errorMSG")) msg->text = message;
    setMenu(menuErrorSystem, {{"btnY", [this] {
                                   playSE("Tap");
                                   hideDialog(menuErrorSystem);
                                   hideCover();
                               }}});
}

} // namespace tf
