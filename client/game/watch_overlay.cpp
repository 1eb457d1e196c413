// The overlay over a replay being watched: a sign that says so and whose game it is, and the
// viewer's controls (pause, 1x/2x/4x, leave) where the move buttons are in a game of one's own.
#include "app/app_root.h"
#include "game/game_scene.h"

#include <algorithm>

namespace tf {

namespace {

constexpr int kHoldFrame = 1; // btn_replay: pause, then play on
constexpr int kPlayOnFrame = 4;

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void GameScene::setWatchOverlay() {
    if (!watch) return;
    watch->paceFrame = 0;
    watch->paceAt = gameFrame0;
    watch->speed = 1;
    watch->held = false;
    // Nothing of the player's own game: its moves and its pause menu.
    for (const char* name : {"btnL", "btnR", "btnDrop", "btnStopGame"})
        show(view(name), false);
    show(view("watchMC"), true);
    if (View* who = view("watchMC/whoMC")) {
        const int level = std::clamp(watch->replay.level, 0, 3);
        std::string line = watch->who;
        if (size_t(level) < app.rankNameArray.size())
            line += (line.empty() ? "" : "  ·  ") + app.rankNameArray[size_t(level)];
        who->text = line + "  ·  " + std::to_string(watch->score);
    }
    wireControls({
        {"watchMC/btnWatchHold", [this] { w_hold(); }},
        {"watchMC/btnWatchSpeed", [this] { w_speed(); }},
        {"watchMC/btnWatchLeave", [this] { w_leave(); }},
    });
    showWatchControls();
}

void GameScene::showWatchControls() {
    if (!watch) return;
    // Once the game is over only the tap that leaves is left.
    const bool running = gamePlayFlag == 0;
    for (const char* name : {"watchMC/btnWatchHold", "watchMC/btnWatchSpeed", "watchMC/btnWatchLeave"})
        show(view(name), running);
    if (View* hold = view("watchMC/btnWatchHold")) hold->frame = watch->held ? kPlayOnFrame : kHoldFrame;
    if (View* speed = view("watchMC/btnWatchSpeed")) speed->text = std::to_string(watch->speed) + "x";
}

void GameScene::w_hold() {
    if (!watch) return;
    app.playSE("Tap");
    setWatchPace(watch->speed, !watch->held);
    showWatchControls();
}

void GameScene::w_speed() {
    if (!watch) return;
    app.playSE("Tap");
    setWatchPace(watch->speed >= 4 ? 1 : watch->speed * 2, watch->held);
    showWatchControls();
}

void GameScene::w_leave() {
    app.playSE("Tap");
    timerStop();
    dellAllParts();
    removeAllEvent();
    leaveWatching(); // this scene is gone when it returns
}

} // namespace tf
