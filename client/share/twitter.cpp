// The posting view for Twitter with its close button and its reactions to the page's addresses,
// and the hand-over of a text to LINE in the browser.
#include "app/app_root.h"
#include "share/share_text.h"

namespace tf {

namespace {

constexpr const char* kCloseName = "tw_closeBtn";
constexpr float kCloseW = 200, kCloseH = 80;

} // namespace

void AppRoot::setCoverMessage(const std::string& message) {
    if (View* msg = cover() ? cover()->child("msgMC") : nullptr) msg->text = message;
}

void AppRoot::dispTWCloseBtn() {
    playSE("Tap");
    if (View* old = stage.overlayLayer().child(kCloseName)) stage.overlayLayer().removeChild(*old);
    auto button =
        makeView(kCloseName, ViewKind::Button, stageW - kCloseW, stageH - kCloseH, kCloseW, kCloseH);
    button->picture = "web_btnClose";
    button->text = text("ranking.closeView");
    button->style.size = 24;
    button->style.bold = true;
    button->style.color = 0xffffffff;
    button->style.align = TextAlign::Center;
    button->style.wrap = false;
    // On the overlay, above the scene and its cover; the view leaves the stage's bottom free for it.
    View& b = stage.overlayLayer().addChild(std::move(button));
    wireControl(
        &b, [this] { closeTwView(); }, [](View& v) { unwireControl(v); });
}

void AppRoot::twitterView() {
    if (sceneRoot()) {
        twitterInit();
        return;
    }
    // Not on the stage yet: open as soon as a scene is.
    if (twWaitFrame) return;
    twWaitFrame = scheduler.addFrameHandler([this] {
        if (!sceneRoot()) return;
        scheduler.removeFrameHandler(twWaitFrame);
        twWaitFrame = 0;
        twitterInit();
    });
}

void AppRoot::twitterInit() {
    WebView& view = platform.webView();
    twWebView = &view;
    // Each handler's call is its last step: closing the view from inside unwires it.
    view.onLocationChange = [this](const std::string& url) { twitterPageChange(url); };
    view.onLoadError = [this](const std::string& error) { twitterPageError(error); };
    view.open(webX, webY, webWidth, webHeight);
    tw_sendMSG = twRoot + "intent/tweet?text=" + tw_postMessage;
    view.load(tw_sendMSG);
}

void AppRoot::twitterPageChange(const std::string& url) {
    if (!twWebView) return;
    // The posting page itself carries the post in its address, which may hold any word.
    if (url == twRoot + "intent/tweet?text=" + tw_postMessage) return;
    if (url == twMobileRoot || url == twRoot) {
        // The first arrival at a home page (after a sign-in) loads the posting page once more;
        // any later one means the player is done with it.
        if (tw_sendMSG.empty()) {
            twitterLogOut();
            return;
        }
        const std::string again = tw_sendMSG;
        tw_sendMSG.clear();
        twWebView->stopLoading();
        twWebView->load(again);
    } else if (url.find("complete") != std::string::npos) {
        setCoverMessage("Twitter Send Success");
        twitterLogOut();
    }
}

void AppRoot::twitterPageError(const std::string&) {
    // The view would lie over the error as a blank page: it goes, and the error shows on the
    // cover in its place until the close button takes the cover away.
    setCoverMessage("Twitter Access Error");
    disposeTwView();
}

void AppRoot::closeTwView() {
    if (View* b = stage.overlayLayer().child(kCloseName)) {
        unwireControl(*b);
        stage.overlayLayer().removeChild(*b);
    }
    twitterLogOut();
}

void AppRoot::twitterLogOut() {
    if (View* b = stage.overlayLayer().child(kCloseName)) {
        unwireControl(*b);
        stage.overlayLayer().removeChild(*b);
    }
    if (twWaitFrame) scheduler.removeFrameHandler(twWaitFrame);
    twWaitFrame = 0;
    disposeTwView();
    hideCover();
}

void AppRoot::disposeTwView() {
    if (!twWebView) return;
    WebView* view = twWebView;
    twWebView = nullptr;
    tw_sendMSG.clear();
    view->onLocationChange = nullptr;
    view->onLoadError = nullptr;
    view->close();
}

void AppRoot::sendLine(const std::string& message) {
    ln_sendMSG = share::lineShareAddress(lineRoot, message);
    platform.openBrowser(ln_sendMSG);
}

} // namespace tf
