// The game clock and the pause: running time from set-up to game over, pauses left out.
#include "app/app_root.h"
#include "game/game_scene.h"

namespace tf {

void GameScene::timerStart() {
    pastTime = 0;
    startTime = int64_t(app.scheduler.nowMs());
    gameTimerFlag = 1;
    gameTimerRunning = true;
}

void GameScene::timerPause() {
    if (gameTimerFlag != 1 || !gameTimerRunning) return;
    pastTime += int64_t(app.scheduler.nowMs()) - startTime;
    gameTimerRunning = false;
}

void GameScene::timerReStart() {
    if (gameTimerFlag != 1 || gameTimerRunning) return;
    startTime = int64_t(app.scheduler.nowMs());
    gameTimerRunning = true;
}

void GameScene::timerStop() {
    if (gameTimerFlag != 1 || !gameTimerRunning) return;
    endTime = int64_t(app.scheduler.nowMs());
    gameTimerFlag = 0;
    gameTimerRunning = false;
}

void GameScene::dispGameStopMenu() {
    // Once the game is over there is nothing left to pause: the game-over display waits for its tap.
    if (gamePlayFlag == 1) return;
    // A replay has no pause menu: the viewer's pause holds it where it is.
    if (watch) {
        if (!watch->held) setWatchPace(watch->speed, true);
        showWatchControls();
        return;
    }
    timerPause();
    gameFlag = 1;
    pauseFall();
    app.setMenu(dialog("menuMC"), {
                                      {"btnContinue", [this] { g_continueGame(); }},
                                      {"btnGameEnd", [this] { g_exitGame(); }},
                                  });
    app.playBGM(0);
}

} // namespace tf
