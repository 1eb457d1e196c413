// The title: the hub with its nine buttons, the day count and at most one prompt per visit.
#include "app/app_root.h"
#include "storage/dates.h"
#include "tenfall_version.h"

#include <algorithm>

namespace tf {

void AppRoot::setTitle() {
    // 1.-3.
    sceneNo = 1;
    getNewsCount();
    requestSeeds();
    hideCover();
    for (View* dialog : {dialog("menuBegin"), dialog("reviewMenu"), dialog("menuFriend"),
                         dialog("menuErrorSystem"), dialog("menuErrorConnection")})
        hideDialog(dialog);
    // Five places, none marked, until the day is counted.
    showPlayCount(sceneView("playCountMC"), 5, 0);
    // The build's own version, under the game's name in the player's language.
    if (View* version = sceneView("version")) version->text = appName + " " + TENFALL_VERSION;
    // 5.-7.
    const std::string today = dateText(platform.localNow());
    friendList.clear();
    if (DemoEventFlag == 1) {
        lastStartedDate = today;
        maxPlayCount = 10;
        playCount = 10;
    }
    // A new day of play counts its friends first; the buttons stay dead until then.
    if (lastStartedDate == today)
        setTitleContinue();
    else
        loadDayStartFriendList([this] { setTitleContinue(); });
}

void AppRoot::setTitleContinue() {
    t_checkPlayCount();
    showPlayCount(sceneView("playCountMC"), maxPlayCount, playCount);
    wireControls({
        {"btnStart", [this] { t_goStart(); }},
        {"btnRanking", [this] { t_goRanking(); }},
        {"btnHowto", [this] { t_goHowto(); }},
        {"btnRecomend", [this] { t_goRecomend(); }},
        {"btnFriend", [this] { t_goFriend(); }},
        {"btnNews", [this] { t_goNews(); }},
        {"btnSetting", [this] { t_goSetting(); }},
        {"btnOther", [this] { t_goOther(); }},
        {"hpButton", [this] { t_goHP(); }},
    });
    // The news button and its badge take taps as one piece.
    if (View* news = sceneView("btnNews")) news->mouseChildren = false;
    t_checkReviewMsg();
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

void AppRoot::t_goStart() {
    t_go("select");
}
void AppRoot::t_goRanking() {
    t_go("ranking");
}
void AppRoot::t_goHowto() {
    t_go("howto");
}
void AppRoot::t_goRecomend() {
    t_openPage(appURL);
}
void AppRoot::t_goFriend() {
    t_go("friend");
}
void AppRoot::t_goNews() {
    t_go("news");
}
void AppRoot::t_goSetting() {
    t_go("setting");
}
void AppRoot::t_goOther() {
    t_go("other");
}
void AppRoot::t_goHP() {
    t_openPage(webSite);
}

void AppRoot::t_checkReviewMsg() {
    const std::string today = dateText(platform.localNow());
    if (nextMsgDate.empty()) {
        // The first title visit ever.
        nextMsgDate = getNewDate(today, 1);
        saveData();
        setMenu(dialog("menuBegin"), {{"btnClose", [this] { t_closeMenuB(); }}});
    } else if (checkDate(nextMsgDate, today)) {
        setMenu(dialog("reviewMenu"), {
                                          {"btnReview", [this] { t_goReview(); }},
                                          {"btnLater", [this] { t_reviewAfter(); }},
                                          {"btnClose", [this] { t_closeMenu(); }},
                                      });
    } else {
        t_friendRequestCheck();
    }
}

void AppRoot::t_friendRequestCheck() {
    const bool waiting =
        std::any_of(friendList.begin(), friendList.end(), [](const FriendEntry& f) { return f.status == 2; });
    if (!waiting) return;
    setMenu(dialog("menuFriend"), {{"btnClose", [this] { t_closeMenuF(); }}});
}

void AppRoot::t_closeMenuB() {
    playSE("Tap");
    hideCover();
    hideDialog(dialog("menuBegin"));
}

void AppRoot::t_goReview() {
    playSE("Tap");
    hideCover();
    hideDialog(dialog("reviewMenu"));
    nextMsgDate = getNewDate(dateText(platform.localNow()), 6);
    saveData();
    platform.openBrowser(thisURL);
}

void AppRoot::t_reviewAfter() {
    playSE("Tap");
    nextMsgDate = getNewDate(dateText(platform.localNow()), 1);
    saveData();
    hideCover();
    hideDialog(dialog("reviewMenu"));
}

void AppRoot::t_closeMenu() {
    playSE("Tap");
    nextMsgDate = getNewDate(dateText(platform.localNow()), 1);
    saveData();
    hideCover();
    for (View* prompt : {dialog("menuBegin"), dialog("reviewMenu"), dialog("menuFriend")})
        hideDialog(prompt);
}

void AppRoot::t_closeMenuF() {
    playSE("Tap");
    hideCover();
    hideDialog(dialog("reviewMenu"));
    hideDialog(dialog("menuFriend"));
}

} // namespace tf
