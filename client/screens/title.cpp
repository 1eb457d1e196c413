// The title: the hub with its nine buttons.
#include "app/app_root.h"
#include "storage/dates.h"

namespace tf {

namespace {

struct TitleButton {
    const char* name;
    const char* scene; // nullptr: opens an outside page
    std::string AppRoot::*url;
};

const TitleButton kTitleButtons[] = {
    {"btnStart", "select", nullptr},          {"btnRanking", "ranking", nullptr},
    {"btnHowto", "howto", nullptr},           {"btnRecomend", nullptr, &AppRoot::appURL},
    {"btnFriend", "friend", nullptr},         {"btnNews", "news", nullptr},
    {"btnSetting", "setting", nullptr},       {"btnOther", "other", nullptr},
    {"hpButton", nullptr, &AppRoot::webSite},
};

} // namespace

void AppRoot::setTitle() {
    sceneNo = 1;
    getNewsCount();
    hideCover();
    hideDialog(menuErrorSystem);
    // Five places, none marked, until the day is counted.
    showPlayCount(sceneView("playCountMC"), 5, 0);
    const std::string today = dateText(platform.localNow());
    friendList.clear();
    if (DemoEventFlag == 1) {
        lastStartedDate = today;
        maxPlayCount = 10;
        playCount = 10;
    }
    // A new day of play would first load the day's friend list from the server; until the
    // friends work lands the day is counted with no friends.
    setTitleContinue();
}

void AppRoot::setTitleContinue() {
    t_checkPlayCount();
    showPlayCount(sceneView("playCountMC"), maxPlayCount, playCount);
    std::vector<SceneControl> controls;
    for (const TitleButton& b : kTitleButtons) {
        if (b.scene)
            controls.push_back({b.name, [this, scene = std::string(b.scene)] { t_go(scene); }});
        else
            controls.push_back({b.name, [this, url = b.url] { t_openPage(this->*url); }});
    }
    wireControls(controls);
    // The news button and its badge take taps as one piece.
    if (View* news = sceneView("btnNews")) news->mouseChildren = false;
}

void AppRoot::removeAllTitleEvent(View& control) {
    unwireControl(control);
    sceneNo = 0;
}

void AppRoot::t_go(const std::string& scene) {
    playSE("Tap");
    enterScene(scene);
}

void AppRoot::t_openPage(const std::string& url) {
    playSE("Tap");
    platform.openBrowser(url);
}

} // namespace tf
