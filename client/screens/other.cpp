// The "other" scene's operations.
#include "screens/other_scene.h"

namespace tf {

// Clears any cover and system error still showing, then wires three buttons; each plays the tap
// sound first, then enters the title scene or hands an address held by the root to the platform's
// browser call.
void OtherScene::setOther() {
    app.hideCover();
    app.hideDialog(dialog("menuErrorSystem"));
    wireControls({
        {"btnHome", [this] { o_goTitle(); }},
        {"btnKiyaku", [this] { o_goKiyaku(); }},
        {"btnOther", [this] { o_goOtherApp(); }},
    });
}

void OtherScene::o_goTitle() {
    app.playSE("Tap");
    app.enterScene("title"); // this scene is gone when it returns
}

void OtherScene::o_goKiyaku() {
    app.playSE("Tap");
    app.platform.openBrowser(app.kiyakuURL);
}

void OtherScene::o_goOtherApp() {
    app.playSE("Tap");
    app.platform.openBrowser(app.appURL);
}

void OtherScene::removeAllOtherEvent(View& control) {
    AppRoot::unwireControl(control);
}

} // namespace tf
