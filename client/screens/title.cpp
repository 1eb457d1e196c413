// The title's operations.
#include "screens/title_scene.h"
#include "storage/dates.h"
#include "tenfall_version.h"

#include <algorithm>

namespace tf {

void TitleScene::setTitle() {
    // The title is on show; the news badge and the seeds are asked for; no dialog shows.
    app.sceneNo = 1;
    app.getNewsCount();
    app.requestSeeds();
    app.hideCover();
    for (View* dialog : {dialog("menuBegin"), dialog("reviewMenu"), dialog("menuFriend"),
                         dialog("menuErrorSystem"), dialog("menuErrorConnection")})
        app.hideDialog(dialog);
    // Five places, none marked, until the day is counted.
    app.showPlayCount(view("playCountMC"), 5, 0);
    // The build's own version, under the game's name in the player's language.
    if (View* version = view("version")) version->text = app.appName + " " + TENFALL_VERSION;
    // Today, the friends counted afresh; a demo build starts every day with its plays full.
    const std::string today = dateText(app.platform.localNow());
    app.friendList.clear();
    if (app.DemoEventFlag == 1) {
        app.lastStartedDate = today;
        app.maxPlayCount = 10;
        app.playCount = 10;
    }
    // A new day of play counts its friends first; the buttons stay dead until then.
    if (app.lastStartedDate == today) {
        setTitleContinue();
        return;
    }
    // The continuation is the load's, which the app holds: it finds the scene again.
    app.loadDayStartFriendList([&a = app] {
        if (auto* title = a.scene<TitleScene>()) title->setTitleContinue();
    });
}

void TitleScene::setTitleContinue() {
    app.t_checkPlayCount();
    app.showPlayCount(view("playCountMC"), app.maxPlayCount, app.playCount);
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
    if (View* news = view("btnNews")) news->mouseChildren = false;
    t_checkReviewMsg();
}

void TitleScene::removeAllTitleEvent(View& control) {
    AppRoot::unwireControl(control);
    app.sceneNo = 0;
}

void TitleScene::t_go(const std::string& scene) {
    app.playSE("Tap");
    app.enterScene(scene);
}

void TitleScene::t_openPage(const std::string& url) {
    app.playSE("Tap");
    app.platform.openBrowser(url);
}

void TitleScene::t_goStart() {
    t_go("select");
}
void TitleScene::t_goRanking() {
    t_go("ranking");
}
void TitleScene::t_goHowto() {
    t_go("howto");
}
void TitleScene::t_goRecomend() {
    t_openPage(app.appURL);
}
void TitleScene::t_goFriend() {
    t_go("friend");
}
void TitleScene::t_goNews() {
    t_go("news");
}
void TitleScene::t_goSetting() {
    t_go("setting");
}
void TitleScene::t_goOther() {
    t_go("other");
}
void TitleScene::t_goHP() {
    t_openPage(app.webSite);
}

void TitleScene::t_checkReviewMsg() {
    const std::string today = dateText(app.platform.localNow());
    if (app.nextMsgDate.empty()) {
        // The first title visit ever.
        app.nextMsgDate = getNewDate(today, 1);
        app.saveData();
        app.setMenu(dialog("menuBegin"), {{"btnClose", [this] { t_closeMenuB(); }}});
    } else if (checkDate(app.nextMsgDate, today)) {
        app.setMenu(dialog("reviewMenu"), {
                                              {"btnReview", [this] { t_goReview(); }},
                                              {"btnLater", [this] { t_reviewAfter(); }},
                                              {"btnClose", [this] { t_closeMenu(); }},
                                          });
    } else {
        t_friendRequestCheck();
    }
}

void TitleScene::t_friendRequestCheck() {
    const bool waiting = std::any_of(app.friendList.begin(), app.friendList.end(),
                                     [](const FriendEntry& f) { return f.status == 2; });
    if (!waiting) return;
    app.setMenu(dialog("menuFriend"), {{"btnClose", [this] { t_closeMenuF(); }}});
}

void TitleScene::t_closeMenuB() {
    app.playSE("Tap");
    app.hideCover();
    app.hideDialog(dialog("menuBegin"));
}

void TitleScene::t_goReview() {
    app.playSE("Tap");
    app.hideCover();
    app.hideDialog(dialog("reviewMenu"));
    app.nextMsgDate = getNewDate(dateText(app.platform.localNow()), 6);
    app.saveData();
    app.platform.openBrowser(app.thisURL);
}

void TitleScene::t_reviewAfter() {
    app.playSE("Tap");
    app.nextMsgDate = getNewDate(dateText(app.platform.localNow()), 1);
    app.saveData();
    app.hideCover();
    app.hideDialog(dialog("reviewMenu"));
}

void TitleScene::t_closeMenu() {
    app.playSE("Tap");
    app.nextMsgDate = getNewDate(dateText(app.platform.localNow()), 1);
    app.saveData();
    app.hideCover();
    for (View* prompt : {dialog("menuBegin"), dialog("reviewMenu"), dialog("menuFriend")})
        app.hideDialog(prompt);
}

void TitleScene::t_closeMenuF() {
    app.playSE("Tap");
    app.hideCover();
    app.hideDialog(dialog("reviewMenu"));
    app.hideDialog(dialog("menuFriend"));
}

} // namespace tf
