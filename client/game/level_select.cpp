// The level select with its lock notice, the day check of the plays, the plays counter, and the
// friends rule that opens Very Hard for good.
#include "app/app_root.h"
#include "game/game_scene.h"
#include "game/play_days.h"
#include "game/select_scene.h"
#include "storage/dates.h"

#include <algorithm>

namespace tf {

namespace {

constexpr int kLevelButtons = 4;

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void SelectScene::setSelect() {
    // The plays counter.
    app.showPlayCount(view("playCountMC"), app.maxPlayCount, app.playCount);
    // No cover or lock notice left from before.
    app.hideCover();
    app.hideDialog(dialog("menuLock"));
    if (View* title = view("sceneTitle")) title->text = app.text("scene.select");

    // The level names follow the device language.
    for (int level = 0; level < kLevelButtons; ++level) {
        View* label = view("btn" + std::to_string(level) + "/label");
        if (label && size_t(level) < app.rankNameArray.size()) label->text = app.rankNameArray[size_t(level)];
    }
    if (View* label = view("btnLock/label"); label && app.rankNameArray.size() > 3)
        label->text = app.rankNameArray[3];

    // No control of this scene plays a tap sound.
    std::vector<SceneControl> controls = {
        {"btnHome", [this] { s_goTitle(); }},
        {"btnRanking", [this] { s_goRanking(); }},
    };
    for (int level = 0; level < 3; ++level) {
        const std::string name = "btn" + std::to_string(level);
        controls.push_back({name, [this, name] {
                                if (View* b = view(name)) selMonHandler(*b);
                            }});
    }

    // Very Hard, or the lock in its place.
    const bool open = veryHardOpen(app.lockLevel, app.maxPlayCount);
    show(view("btn3"), open);
    show(view("btnLock"), !open);
    if (open)
        controls.push_back({"btn3", [this] {
                                if (View* b = view("btn3")) selMonHandler(*b);
                            }});
    else
        controls.push_back({"btnLock", [this] { s_lockMsg(); }});
    wireControls(controls);
}

void SelectScene::selMonHandler(View& button) {
    // The level is the digit after "btn".
    if (button.name.size() != 4 || button.name.compare(0, 3, "btn") != 0) return;
    const int level = button.name[3] - '0';
    if (level < 0 || level >= kLevelButtons) return;
    GameScene::start(app, level);
}

void SelectScene::s_goTitle() {
    app.enterScene("title");
}

void SelectScene::s_goRanking() {
    app.enterScene("ranking");
}

void SelectScene::s_lockMsg() {
    // The notice's one button leads to the friends; a tap on the cover around it closes it, for
    // players without a back key who do not want friends.
    app.setMenu(dialog("menuLock"), {{"btnFriend", [this] { s_goFriend(); }}}, [this] { s_closeLockMsg(); });
}

void SelectScene::s_closeLockMsg() {
    app.hideCover();
    app.hideDialog(dialog("menuLock"));
}

void SelectScene::s_goFriend() {
    app.hideCover();
    app.hideDialog(dialog("menuLock"));
    s_goFriendContinue();
}

void SelectScene::s_goFriendContinue() {
    // An unregistered player registers on the friend menu first.
    app.enterScene(app.userID.empty() ? "friend" : "friendSearch");
}

void SelectScene::removeAllSelectEvent(View& control) {
    AppRoot::unwireControl(control);
}

void AppRoot::t_checkPlayCount() {
    const std::string today = dateText(platform.localNow());
    if (lastStartedDate == today) return;
    checkMaxPlayCount(lastStartedDate, today);
    playCount = maxPlayCount;
    // One save once the plays are refilled: a record with the new day but the old count would
    // show a play fewer after a restart the same day.
    saveData();
}

void AppRoot::checkMaxPlayCount(const std::string& last, const std::string& today) {
    if (lastStartedDate == today) return;
    maxPlayCount = tf::checkMaxPlayCount(last, today, maxPlayCount, countFriends(friendList));
    lastStartedDate = today;
}

void AppRoot::showPlayCount(View* counter, int places, int marked) {
    if (!counter) return;
    // Centred under the counter's label, or on the stage when the scene has none.
    const View* label = counter->parent ? counter->parent->child("playsLabel") : nullptr;
    counter->x = playCounterLeft(label ? label->x + label->w / 2 : stageW / 2, places);
    for (int mark = 6; mark <= topPlayCount; ++mark)
        // The outline of an empty slot; over a filled one it would dim the mark.
        if (View* ex = counter->find("ex" + std::to_string(mark)))
            ex->visible = places >= mark && marked < mark;
    counter->frame = std::clamp(marked, 0, topPlayCount) + 1;
}

void AppRoot::checkLockRelease() {
    if (!lockReleaseDue(lockLevel, countFriends(friendList))) return;
    setMenu(dialog("menuLock"), {
                                    {"btnPlay", [this] { fl_playVeryHard(); }},
                                    {"btnClose", [this] { fl_closeMenu(); }},
                                });
    lockLevel = 1;
}

void AppRoot::fl_playVeryHard() {
    playSE("Tap");
    hideCover();
    hideDialog(dialog("menuLock"));
    enterScene("select");
}

void AppRoot::fl_closeMenu() {
    playSE("Tap");
    hideCover();
    for (View* dialog :
         {dialog("menuMC"), dialog("menuLock"), dialog("menuNG"), dialog("menuErrorSystem"),
          dialog("menuErrorConnection"), dialog("menuEntry"), dialog("menuEntry2"), dialog("menuError"),
          dialog("menuErrorID"), dialog("menuFriend"), dialog("menuBecomeF"), dialog("menuOK")})
        hideDialog(dialog);
}

} // namespace tf
