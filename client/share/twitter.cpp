// The posting view for Twitter with its close button and its reactions to the page's addresses,
// and the hand-over of a text to LINE in the browser.
#include "screens/ranking_lists_scene.h"
#include "share/share_text.h"

namespace tf {

namespace {

constexpr const char* kCloseName = "tw_closeBtn";
constexpr float kCloseW = 200, kCloseH = 80;

} // namespace

void RankingListScene::setCoverMessage(const std::string& message) {
    if (View* msg = app.cover() ? app.cover()->child("msgMC") : nullptr) msg->text = message;
}

void RankingListScene::dispTWCloseBtn() {
    app.playSE("Tap");
    if (View* old = app.stage.overlayLayer().child(kCloseName)) app.stage.overlayLayer().removeChild(*old);
    auto button =
        makeView(kCloseName, ViewKind::Button, app.stageW - kCloseW, app.stageH - kCloseH, kCloseW, kCloseH);
    button->picture = "web_btnClose";
    button->text = app.text("ranking.closeView");
    button->style.size = 24;
    button->style.bold = true;
    button->style.color = 0xffffffff;
    button->style.align = TextAlign::Center;
    button->style.wrap = false;
    // On the overlay, above the scene and its cover; the view leaves the stage's bottom free for it.
    View& b = app.stage.overlayLayer().addChild(std::move(button));
    app.wireControl(
        &b, [this] { closeTwView(); }, [](View& v) { AppRoot::unwireControl(v); });
}

void RankingListScene::twitterView() {
    if (root()) {
        twitterInit();
        return;
    }
    // Not on the stage yet: open as soon as the scene is.
    if (twWaitFrame) return;
    twWaitFrame = app.scheduler.addFrameHandler(
        [this] {
            if (!root()) return;
            app.scheduler.removeFrameHandler(twWaitFrame);
            twWaitFrame = 0;
            twitterInit();
        },
        owner());
}

void RankingListScene::twitterInit() {
    WebView& web = app.platform.webView();
    twWebView = &web;
    // Each handler's call is its last step: closing the view from inside unwires it.
    web.onLocationChange = [this](const std::string& url) { twitterPageChange(url); };
    web.onLoadError = [this](const std::string& error) { twitterPageError(error); };
    web.open(webX, webY, webWidth, webHeight);
    tw_sendMSG = app.twRoot + "intent/tweet?text=" + tw_postMessage;
    web.load(tw_sendMSG);
}

void RankingListScene::twitterPageChange(const std::string& url) {
    if (!twWebView) return;
    // The posting page itself carries the post in its address, which may hold any word.
    if (url == app.twRoot + "intent/tweet?text=" + tw_postMessage) return;
    if (url == app.twMobileRoot || url == app.twRoot) {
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

void RankingListScene::twitterPageError(const std::string&) {
    // The view would lie over the error as a blank page: it goes, and the error shows on the
    // cover in its place until the close button takes the cover away.
    setCoverMessage("Twitter Access Error");
    disposeTwView();
}

void RankingListScene::closeTwView() {
    if (View* b = app.stage.overlayLayer().child(kCloseName)) {
        AppRoot::unwireControl(*b);
        app.stage.overlayLayer().removeChild(*b);
    }
    twitterLogOut();
}

void RankingListScene::twitterLogOut() {
    if (View* b = app.stage.overlayLayer().child(kCloseName)) {
        AppRoot::unwireControl(*b);
        app.stage.overlayLayer().removeChild(*b);
    }
    if (twWaitFrame) app.scheduler.removeFrameHandler(twWaitFrame);
    twWaitFrame = 0;
    disposeTwView();
    app.hideCover();
}

void RankingListScene::disposeTwView() {
    if (!twWebView) return;
    WebView* web = twWebView;
    twWebView = nullptr;
    tw_sendMSG.clear();
    web->onLocationChange = nullptr;
    web->onLoadError = nullptr;
    web->close();
}

void RankingListScene::sendLine(const std::string& message) {
    ln_sendMSG = share::lineShareAddress(app.lineRoot, message);
    app.platform.openBrowser(ln_sendMSG);
}

} // namespace tf
