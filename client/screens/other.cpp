// The "other" scene: the privacy policy and the maker's other apps, both in the device's browser.
#include "app/app_root.h"

namespace tf {

void AppRoot::setOther() {
    hideCover();
    hideDialog(dialog("menuErrorSystem"));
    wireControls({
        {"btnHome", [this] { o_goTitle(); }},
        {"btnKiyaku", [this] { o_goKiyaku(); }},
        {"btnOther", [this] { o_goOtherApp(); }},
    });
}

void AppRoot::o_goTitle() {
    playSE("Tap");
    enterScene("title");
}

void AppRoot::o_goKiyaku() {
    playSE("Tap");
    platform.openBrowser(kiyakuURL);
}

void AppRoot::o_goOtherApp() {
    playSE("Tap");
    platform.openBrowser(appURL);
}

void AppRoot::removeAllOtherEvent(View& control) {
    unwireControl(control);
}

} // namespace tf
