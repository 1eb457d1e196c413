// The game clock and the pause: running time from set-up to game over, pauses left out.
#include "app/app_root.h"

namespace tf {

void AppRoot::timerStart() {
    pastTime = 0;
    startTime = int64_t(scheduler.nowMs());
    gameTimerFlag = 1;
    gameTimerRunning = true;
}

void AppRoot::timerPause() {
    if (gameTimerFlag != 1 || !gameTimerRunning) return;
    pastTime += int64_t(scheduler.nowMs()) - startTime;
    gameTimerRunning = false;
}

void AppRoot::timerReStart() {
    if (gameTimerFlag != 1 || gameTimerRunning) return;
    startTime = int64_t(scheduler.nowMs());
    gameTimerRunning = true;
}

void AppRoot::timerStop() {
    if (gameTimerFlag != 1 || !gameTimerRunning) return;
    endTime = int64_t(scheduler.nowMs());
    gameTimerFlag = 0;
    gameTimerRunning = false;
}

void AppRoot::dispGameStopMenu() {
    // Once the game is over there is nothing left to pause: the game-over display waits for its tap.
    if (gamePlayFlag == 1) return;
    timerPause();
    gameFlag = 1;
    pauseFall();
    setMenu(dialog("menuMC"), {
                                  {"btnContinue", [this] { g_continueGame(); }},
                                  {"btnGameEnd", [this] { g_exitGame(); }},
                              });
    playBGM(0);
}

} // namespace tf
