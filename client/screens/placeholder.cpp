// Scenes whose screens are still to come show their name and a way back to the title.
#include "app/app_root.h"

namespace tf {

void AppRoot::setPlaceholderScene() {
    if (View* title = sceneView("sceneTitle")) title->text = text("scene." + sceneName());
    wireControls({{"btnHome", [this] {
                       playSE("Tap");
                       enterScene("title");
                   }}});
}

void AppRoot::removeAllPlaceholderEvent(View& control) {
    unwireControl(control);
}

} // namespace tf
