// The how-to scene: eight pages, each a picture with its title and text, turned with the previous
// and next buttons.
#include "app/app_root.h"

#include <algorithm>
#include <string>

namespace tf {

void AppRoot::setHowto() {
    howToMaxPage = 8;
    howToPage = 1;
    hideCover();
    hideDialog(dialog("menuErrorSystem"));
    wireControls({
        {"btnPrev", [this] { h_prev(); }},
        {"btnNext", [this] { h_next(); }},
        {"btnHome", [this] { h_goHome(); }},
    });
    dispPage();
}

void AppRoot::dispPage() {
    howToPage = std::clamp(howToPage, 1, howToMaxPage);
    const std::string page = std::to_string(howToPage);
    if (View* pictureMC = sceneView("howtoMC")) pictureMC->frame = howToPage;
    if (View* title = sceneView("pageTitle")) title->text = text("howto.p" + page + ".title");
    if (View* body = sceneView("pageText")) body->text = text("howto.p" + page + ".text");
    if (View* number = sceneView("pageNumber")) number->text = page + " / " + std::to_string(howToMaxPage);
    auto showButton = [](View* button, bool shown) {
        if (!button) return;
        button->visible = shown;
        if (shown) button->look = ButtonLook::Up;
    };
    showButton(sceneView("btnPrev"), howToPage > 1);
    showButton(sceneView("btnNext"), howToPage < howToMaxPage);
}

void AppRoot::h_prev() {
    playSE("Tap");
    --howToPage;
    dispPage();
}

void AppRoot::h_next() {
    playSE("Tap");
    ++howToPage;
    dispPage();
}

void AppRoot::h_goHome() {
    playSE("Tap");
    enterScene("title");
}

void AppRoot::removeAllHowtoEvent(View& control) {
    unwireControl(control);
}

} // namespace tf
