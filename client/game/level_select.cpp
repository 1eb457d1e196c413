// The level select with its lock notice, the day check of the plays, the plays counter, and the
// friends rule that opens Very Hard for good.
#include "app/app_root.h"
#include "game/play_days.h"
#include "storage/dates.h"

#include <algorithm>

namespace tf {

namespace {

constexpr int kLevelButtons = 4;

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void AppRoot::setSelect() {
    // 1. The plays counter.
    showPlayCount(sceneView("playCountMC"), maxPlayCount, playCount);
    // 2.
    hideCover();
    hideDialog(menuLock);
    if (View* title = sceneView("sceneTitle")) title->text = text("scene.select");

    // The level names follow the device language.
    for (int level = 0; level < kLevelButtons; ++level) {
        View* label = sceneView("btn" + std::to_string(level) + "/label");
        if (label && size_t(level) < rankNameArray.size()) label->text = rankNameArray[size_t(level)];
    }
    if (View* label = sceneView("btnLock/label"); label && rankNameArray.size() > 3)
        label->text = rankNameArray[3];

    // 3. No control of this scene plays a tap sound.
    auto removal = [this](View& c) { removeAllSelectEvent(c); };
    wireControl(
        sceneView("btnHome"), [this] { s_goTitle(); }, removal);
    wireControl(
        sceneView("btnRanking"), [this] { s_goRanking(); }, removal);
    for (int level = 0; level < 3; ++level) {
        View* button = sceneView("btn" + std::to_string(level));
        wireControl(
            button, [this, button] { selMonHandler(*button); }, removal);
    }

    // 4. Very Hard, or the lock in its place.
    View* veryHard = sceneView("btn3");
    View* lock = sceneView("btnLock");
    if (veryHardOpen(lockLevel, maxPlayCount)) {
        show(veryHard, true);
        show(lock, false);
        wireControl(
            veryHard, [this, veryHard] { selMonHandler(*veryHard); }, removal);
    } else {
        show(lock, true);
        show(veryHard, false);
        wireControl(
            lock, [this] { s_lockMsg(); }, removal);
    }
}

void AppRoot::selMonHandler(View& button) {
    // The level is the digit after "btn".
    if (button.name.size() != 4 || button.name.compare(0, 3, "btn") != 0) return;
    const int level = button.name[3] - '0';
    if (level < 0 || level >= kLevelButtons) return;
    gameLevel = level;
    enterScene("game");
}

void AppRoot::s_goTitle() {
    enterScene("title");
}

void AppRoot::s_goRanking() {
    enterScene("ranking");
}

void AppRoot::s_lockMsg() {
    View* notice = menuLock;
    DialogData* d = showDialog(notice);
    // setMenu: the notice's only button unwires itself, then goes on.
    View* button = notice ? notice->find("btnFriend") : nullptr;
    if (!d || !button) return;
    button->buttonMode = true;
    button->look = ButtonLook::Up;
    AppRoot* root = d->rootMC;
    button->onTap = [root, button](const PointerEvent&) {
        button->onTap = nullptr;
        root->s_goFriend();
    };
}

void AppRoot::s_goFriend() {
    hideCover();
    hideDialog(menuLock);
    s_goFriendContinue();
}

void AppRoot::s_goFriendContinue() {
    // An unregistered player registers on the friend menu first.
    enterScene(userID.empty() ? "friend" : "friendSearch");
}

void AppRoot::removeAllSelectEvent(View& control) {
    unwireControl(control);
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
    View* notice = menuLock;
    DialogData* d = showDialog(notice);
    // setMenu: each button first unwires both.
    View* play = notice ? notice->find("btnPlay") : nullptr;
    View* close = notice ? notice->find("btnClose") : nullptr;
    auto unwireBoth = [play, close] {
        for (View* b : {play, close})
            if (b) b->onTap = nullptr;
    };
    AppRoot* root = d ? d->rootMC : this;
    if (play) {
        play->buttonMode = true;
        play->onTap = [root, unwireBoth](const PointerEvent&) {
            unwireBoth();
            root->fl_playVeryHard();
        };
    }
    if (close) {
        close->buttonMode = true;
        close->onTap = [root, unwireBoth](const PointerEvent&) {
            unwireBoth();
            root->fl_closeMenu();
        };
    }
    lockLevel = 1;
}

void AppRoot::fl_playVeryHard() {
    playSE("Tap");
    hideCover();
    hideDialog(menuLock);
    enterScene("select");
}

void AppRoot::fl_closeMenu() {
    playSE("Tap");
    hideCover();
    for (View* dialog : {menuMC, menuLock, menuNG, menuErrorSystem, menuErrorConnection, menuEntry,
                         menuEntry2, menuError, menuErrorID, menuFriend})
        hideDialog(dialog);
}

} // namespace tf
