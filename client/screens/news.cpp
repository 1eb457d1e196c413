// The news scene's operations.
#include "platform/web_address.h"
#include "screens/news_scene.h"

#include <cmath>
#include <memory>

namespace tf {

namespace {

constexpr float kNewsLeading = 10;     // room under the wrapped text
constexpr float kNewsLineSpacing = 10; // between two lines of the text
constexpr float kSeparatorGap = 10;    // from the text's bottom to the separator
constexpr float kBaseBelow = 5;        // the background reaches this far below the separator
constexpr float kTapSlop = 12;         // a press that moved further was a drag, not a tap on a link

// A row's link back to the app, as every clip of the scene carries it.
struct NewsDocData : ViewData {
    AppRoot* rootMC = nullptr;
    float pressY = NAN; // where the press on the text began, in stage units
};

} // namespace

void NewsScene::enter() {
    scrollList.listBaseX = 0;
    scrollList.listBaseY = 0;
    scrollList.listHeight = 180;
    scrollList.defaultY = 144;
    setNews();
}

void NewsScene::setNews() {
    wireControls({{"btnReturn", [this] { nw_goBack(); }}});
    app.hideCover();
    app.hideDialog(dialog("menuErrorSystem"));
    scrollList.fl_setList();
    loadNewsList();
}

void NewsScene::loadNewsList() {
    newsList.clear();
    // The indicator turns over the empty list; without its cover the return button stays usable.
    app.dispLoaderMC();
    app.hideCover();
    app.getNewsList(app.secretID);
}

void NewsScene::dispNewsList() {
    if (app.sceneName() != "news") return;
    app.deleteLoaderMC(0);
    scrollList.fl_toTop();
    std::vector<std::unique_ptr<View>> rows;
    rows.reserve(newsList.size());
    for (const NewsItem& item : newsList) {
        std::unique_ptr<View> row = makeNewsDoc();
        newsDocInit(*row, item.comment, item.date);
        rows.push_back(std::move(row));
    }
    // The container holds the rows alone: they stack by their heights from listBaseY.
    scrollList.fl_setStackedRows(std::move(rows));
    if (View* empty = view("newsEmpty")) empty->visible = newsList.empty();
    app.platform.requestRedraw();
}

std::unique_ptr<View> NewsScene::makeNewsDoc() {
    auto texts = [this](const std::string& key) { return app.text(key); };
    std::unique_ptr<View> row = app.layouts.hasScene("newsDoc") ? app.layouts.build("newsDoc", texts)
                                                                : makeView("newsDoc", ViewKind::Container);
    row->name = "newsDocMC";
    fillPictureSizes(*row, app.pictures);
    auto data = std::make_unique<NewsDocData>();
    data->rootMC = &app;
    row->data = std::move(data);
    return row;
}

void NewsScene::newsDocInit(View& row, const std::string& comment, const std::string& date) {
    View* dateText = row.child("dateText");
    View* newsText = row.child("newsText");
    View* separate = row.child("separateMC");
    View* base = row.child("baseMC");
    if (dateText) dateText->text = date;
    float bottom = 0;
    if (newsText) {
        newsText->html = true;
        newsText->style.wrap = true;
        newsText->style.leading = kNewsLineSpacing;
        newsText->text = comment;
        newsText->h = app.platform.measureTextHeight(*newsText) + kNewsLeading;
        bottom = newsText->y + newsText->h;
        // A tap on a link opens it in the browser; a drag of the list that ends on the text does not.
        NewsDocData* data = row.as<NewsDocData>();
        newsText->mouseEnabled = true;
        newsText->onPress = [data](const PointerEvent& e) {
            if (data) data->pressY = e.stageY;
        };
        newsText->onTap = [this, data, newsText](const PointerEvent& e) {
            if (!data || std::isnan(data->pressY) || std::fabs(e.stageY - data->pressY) > kTapSlop) return;
            data->pressY = NAN;
            // Only web pages leave the app: never a file, a script, a relative path or a text that
            // the browser's launcher would read as an option.
            const std::string href = app.platform.linkAt(*newsText, e.localX, e.localY);
            if (isWebAddress(href)) app.platform.openBrowser(href);
        };
        // The keyboard's focus rests on each link in turn; pressing it is a tap on the link.
        newsText->mouseChildren = false;
        newsText->removeAllChildren();
        for (const focus::Rect& box : app.platform.linkBoxes(*newsText)) {
            View& link =
                newsText->addChild(makeView("linkMC", ViewKind::Container, box.x, box.y, box.w, box.h));
            link.buttonMode = true;
        }
    }
    if (separate) {
        separate->y = bottom + kSeparatorGap;
        bottom = separate->y + separate->h;
    }
    if (base) base->h = bottom + kBaseBelow;
    // The accent down the row's edge runs its whole height.
    if (View* stripe = row.child("stripeMC"); stripe && base) stripe->h = base->h;
    row.h = base ? base->y + base->h : bottom;
}

void NewsScene::nw_goBack() {
    app.playSE("Tap");
    app.enterScene("title");
}

void NewsScene::removeAllNewsEvent(View& control) {
    AppRoot::unwireControl(control);
}

} // namespace tf
