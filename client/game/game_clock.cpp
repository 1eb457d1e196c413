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

namespace {

// The pause menu's init: both buttons pressable; each tap first unwires both, so it acts once.
void initPauseMenu(View* menu, AppRoot* rootMC) {
    if (!menu) return;
    View* cont = menu->find("btnContinue");
    View* end = menu->find("btnGameEnd");
    auto unwireBoth = [cont, end] {
        for (View* b : {cont, end})
            if (b) b->onTap = nullptr;
    };
    if (cont) {
        cont->buttonMode = true;
        cont->look = ButtonLook::Up;
        cont->onTap = [rootMC, unwireBoth](const PointerEvent&) {
            unwireBoth();
            rootMC->g_continueGame();
        };
    }
    if (end) {
        end->buttonMode = true;
        end->look = ButtonLook::Up;
        end->onTap = [rootMC, unwireBoth](const PointerEvent&) {
            unwireBoth();
            rootMC->g_exitGame();
        };
    }
}

} // namespace

void AppRoot::dispGameStopMenu() {
    // Once the game is over there is nothing left to pause: the game-over display waits for its tap.
    if (gamePlayFlag == 1) return;
    timerPause();
    gameFlag = 1;
    pauseFall();
    DialogData* menu = showDialog(menuMC);
    initPauseMenu(menuMC, menu ? menu->rootMC : this);
    playBGM(0);
}

} // namespace tf
