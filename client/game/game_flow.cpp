// One game on the scene "game": set-up, number draws and the preview, game over, the way on to the
// result, and what leaving the scene undoes.
#include "app/app_root.h"
#include "game/block.h"
#include "gamecore/field_rules.h"
#include "screens/result_scene.h"

#include <algorithm>

namespace tf {

namespace {

constexpr int kGameOverWaitTicks = 2;
constexpr int kGameOverTickMs = 1000;

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void AppRoot::setGame() {
    // Dialogs away, the character and the level shown.
    hideCover();
    hideDialog(dialog("menuMC"));
    blockBase = sceneView("blockBase");
    nextBlockMC = sceneView("nextBlockMC");
    charaMC = sceneView("charaMC");
    scoreMC = sceneView("scoreMC");
    levelMC = sceneView("levelMC");
    gameOverMC = sceneView("gameOverMC");
    gameOverCoverMC = sceneView("gameOverCoverMC");
    goNextListener = 0;
    chara::init(charaMC);
    if (levelMC) levelMC->frame = std::clamp(gameLevel, 0, 3) + 1;
    show(gameOverCoverMC, false);
    // The cover lies over the field, wherever the field geometry puts it.
    if (gameOverCoverMC) {
        gameOverCoverMC->x = float(fieldFrameX);
        gameOverCoverMC->y = float(fieldFrameTopY);
    }
    show(sceneView("tapHintMC"), false);

    // The pause button.
    wireControls({{"btnStopGame", [this] { dispStopMenu(); }}});

    // A fresh game.
    gameFlag = 0;
    fallPaused = false;
    gameHolds = 0;
    gamePlayFlag = 0;
    score = 0;
    if (scoreMC) scoreMC->text = std::to_string(score);
    if (nextBlockMC) Block::attach(*nextBlockMC, *this);

    // The game itself, on frames counted from now: the grid (Very Hard with its bottom row,
    // not searched until a block settles) and the first preview draw. A watched replay brings its
    // own level and seed.
    show(gameOverMC, false);
    watchReplay = std::move(watchNextGame);
    watchNextGame.reset();
    if (watchReplay) {
        gameLevel = watchReplay->level;
        gameSeed = watchReplay->seed;
    } else if (std::optional<uint64_t> issued = takeGameSeed()) {
        gameSeed = *issued; // a verifying server ranks games on its own seeds only
    } else {
        gameSeed =
            (uint64_t(platform.random() * 4294967296.0) << 32) | uint64_t(platform.random() * 4294967296.0);
    }
    watchNext = 0;
    gameInputs.clear();
    lastReplay.clear();
    gameFrameId = 0;
    gameWakeTimer = 0;
    gameWakeAt = -1;
    gameFrame0 = int64_t(scheduler.nowMicros() / Scheduler::kFrameMicros);
    game.emplace(gameLevel, gameSeed);
    applyGameEvents();

    // 5.-6. The clock and the move buttons.
    timerStart();
    wireControls({
        {"btnR", [this] { moveRight(); }},
        {"btnL", [this] { moveLeft(); }},
        {"btnDrop", [this] { moveDrop(); }},
    });
    if (View* drop = sceneView("btnDrop")) drop->mouseChildren = false;

    // 7.-12. The first draw came with the game, and with it the level's base speed.
    playBGM(1);
    sceneNo = 2;
    playCount = maxPlayCount; // starting a game never uses up the day's plays
    saveData();
    game->enterFirstBlock();
    applyGameEvents();
    armGame();
}

void AppRoot::bornRandomBlock(int mode) {
    if (!game) return;
    gameCatchUp();
    game->bornRandomBlock(mode);
    applyGameEvents();
    armGame();
}

void AppRoot::dispStopMenu() {
    playSE("Tap");
    dispGameStopMenu();
}

void AppRoot::g_continueGame() {
    // Another dialog still over the game keeps it held until that one closes too.
    if (gameHolds == 0) timerReStart();
    playSE("Tap");
    hideCover();
    hideDialog(dialog("menuMC"));
    playBGM(1);
    gameFlag = 0;
    if (gameHolds == 0) resumeFall();
}

void AppRoot::g_exitGame() {
    playSE("Tap");
    timerStop();
    dellAllParts();
    removeAllEvent();
    if (watchReplay) {
        enterScene("title");
        return;
    }
    savePlayData(0);
    enterScene("select");
}

void AppRoot::gameOver() {
    if (gamePlayFlag == 1) return;
    // Ended here rather than by the rules (a test's shortcut): nothing to keep of it.
    const bool played = game && game->over;
    if (game && !game->over) {
        game->endGame();
        game->takeEvents();
    }
    if (played) keepReplay();
    removeAllEvent();
    chara::gameOver(charaMC);
    playBGM(0);
    playSE("Incorrect");
    timerStop();
    show(gameOverMC, true);
    show(gameOverCoverMC, true);
    gamePlayFlag = 1;
    // No pause from here on: the game-over display only waits for its tap. The move buttons
    // are dimmed now that they do nothing.
    show(sceneView("btnStopGame"), false);
    for (const char* name : {"btnR", "btnL", "btnDrop"})
        if (View* b = sceneView(name)) b->alpha = 0.45f;
    scheduler.startTimer(
        kGameOverTickMs, kGameOverWaitTicks, nullptr, [this] { waitGameOverDisp(); }, sceneOwner());
}

void AppRoot::waitGameOverDisp() {
    show(sceneView("tapHintMC"), true);
    goNextListener = listenStage(StageEvent::Tap, [this](const PointerEvent&) { goNext(); });
}

void AppRoot::goNext() {
    if (goNextListener != 0) unlistenStage(goNextListener);
    goNextListener = 0;
    dellAllParts();
    // A watched replay goes back to the title: it is no game of the player's.
    if (watchReplay) {
        enterScene("title");
        return;
    }
    // Only the running stretches count.
    ResultScene::start(*this, FinishedGame{gameLevel, score, pastTime + (endTime - startTime), lastReplay});
}

void AppRoot::removeAllEvent() {
    for (const char* name : {"btnR", "btnL", "btnDrop"})
        if (View* b = sceneView(name)) b->onTap = nullptr;
}

void AppRoot::removeAllGameEvent(View& control) {
    unwireControl(control);
    if (control.name != "btnStopGame") return;
    playBGM(0);
    sceneNo = 0;
}

void AppRoot::leaveGame() {
    // The game's view fields let go by themselves as the scene's views go.
    fallPaused = false;
    gameHolds = 0;
    goNextListener = 0;
    gameFrameId = 0; // the scene's frames and timers went with it
    gameWakeTimer = 0;
    gameWakeAt = -1;
    watchReplay.reset(); // whichever way the scene is left, the next game is the player's
    if (sceneNo == 2) {
        playBGM(0);
        sceneNo = 0;
    }
}

void AppRoot::dellAllParts() {
    if (!blockBase) return;
    if (View* falling = blockBase->child("btmp")) blockBase->removeChild(*falling);
    blockBase->removeAllChildren();
}

void AppRoot::onGameKey(DeviceKey key) {
    // The keys stand for the buttons: nothing while a cover lies over them or once they are unwired.
    if (gameFlag != 0 || (cover() && cover()->visible)) return;
    const char* name = key == DeviceKey::Left    ? "btnL"
                       : key == DeviceKey::Right ? "btnR"
                       : key == DeviceKey::Drop  ? "btnDrop"
                                                 : nullptr;
    if (!name) return;
    View* button = sceneView(name);
    if (!button || !button->onTap) return;
    if (key == DeviceKey::Left)
        moveLeft();
    else if (key == DeviceKey::Right)
        moveRight();
    else
        moveDrop();
}

} // namespace tf
