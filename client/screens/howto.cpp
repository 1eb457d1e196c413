// The how-to scene's operations.
#include "screens/howto_scene.h"

#include <algorithm>
#include <string>

namespace tf {

void HowtoScene::setHowto() {
    // Set again on each entry, so the scene opens at page 1.
    howToMaxPage = 8;
    howToPage = 1;
    app.hideCover();
    app.hideDialog(dialog("menuErrorSystem"));
    wireControls({
        {"btnPrev", [this] { h_prev(); }},
        {"btnNext", [this] { h_next(); }},
        {"btnHome", [this] { h_goHome(); }},
    });
    dispPage();
}

void HowtoScene::dispPage() {
    // The one place the range is kept: h_prev and h_next step without checking. On page 8, next
    // makes 9 and this brings it back to 8. howToMaxPage must stay at least 1, as std::clamp needs
    // ordered bounds.
    howToPage = std::clamp(howToPage, 1, howToMaxPage);
    const std::string page = std::to_string(howToPage);
    if (View* pictureMC = view("howtoMC")) pictureMC->frame = howToPage;
    if (View* title = view("pageTitle")) title->text = app.text("howto.p" + page + ".title");
    // With a pad plugged in, the page on moving says which of its buttons do what.
    const bool padPage = howToPage == 2 && app.padsConnected > 0;
    // Page 2 reads howto.p2.pad with a pad connected and howto.p2.text without; the choice is made
    // when the page is drawn.
    if (View* body = view("pageText")) body->text = app.text("howto.p" + page + (padPage ? ".pad" : ".text"));
    if (View* number = view("pageNumber")) number->text = page + " / " + std::to_string(howToMaxPage);
    auto showButton = [](View* button, bool shown) {
        if (!button) return;
        button->visible = shown;
        // A button that comes back after being hidden starts from its resting look, not the one it
        // had when last used.
        if (shown) button->look = ButtonLook::Up;
    };
    showButton(view("btnPrev"), howToPage > 1);
    showButton(view("btnNext"), howToPage < howToMaxPage);
}

void HowtoScene::h_prev() {
    app.playSE("Tap");
    --howToPage;
    dispPage();
}

void HowtoScene::h_next() {
    app.playSE("Tap");
    ++howToPage;
    dispPage();
}

void HowtoScene::h_goHome() {
    app.playSE("Tap");
    app.enterScene("title"); // this scene is gone when it returns
}

void HowtoScene::removeAllHowtoEvent(View& control) {
    AppRoot::unwireControl(control);
}

} // namespace tf
