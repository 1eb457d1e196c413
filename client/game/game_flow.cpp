// One game on the scene "game": set-up, number draws and the preview, game over, the way on to the
// result, and what leaving the scene undoes.
#include "app/app_root.h"
#include "game/block.h"
#include "game/field_rules.h"

#include <algorithm>

namespace tf {

namespace {

constexpr int kGameOverWaitTicks = 2;
constexpr int kGameOverTickMs = 1000;
constexpr int kFirstColumn = 2; // new blocks enter in the middle column

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void AppRoot::setGame() {
    // 1. Dialogs away, the character and the level shown.
    hideCover();
    hideDialog(menuMC);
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

    // 2. The pause button.
    wireControls({{"btnStopGame", [this] { dispStopMenu(); }}});

    // 3. A fresh game.
    gameFlag = 0;
    fallPaused = false;
    gameHolds = 0;
    gamePlayFlag = 0;
    score = 0;
    comboCounter = 0;
    delCheck = false;
    delBlockArray.clear();
    if (scoreMC) scoreMC->text = std::to_string(score);
    if (nextBlockMC) Block::attach(*nextBlockMC, *this);

    // 4. The grid; Very Hard starts with a filled bottom row that is not searched until a block settles.
    for (auto& row : blockArray)
        row.fill(0);
    show(gameOverMC, false);
    if (gameLevel == levelVeryHard) {
        for (int column = 0; column < fieldX; ++column) {
            int n = veryHardBottomNumber(platform.random());
            blockArray[0][size_t(column)] = n;
            putNewBlock(column, 0, n);
        }
    }

    // 5.-6. The clock and the move buttons.
    timerStart();
    wireControls({
        {"btnR", [this] { moveRight(); }},
        {"btnL", [this] { moveLeft(); }},
        {"btnDrop", [this] { moveDrop(); }},
    });
    if (View* drop = sceneView("btnDrop")) drop->mouseChildren = false;

    // 7.-12.
    bornRandomBlock(0);
    setDropSpeed();
    playBGM(1);
    sceneNo = 2;
    playCount = maxPlayCount; // starting a game never uses up the day's plays
    saveData();
    bornRandomBlock(1);
}

void AppRoot::bornRandomBlock(int mode) {
    if (gamePlayFlag == 1) return;
    playSE("Next");
    chara::drop(charaMC);
    const int number = drawNumberFromRandom(gameLevel, score, platform.random());
    show(nextBlockMC, previewShown(gameLevel, score));
    if (mode == 1) bornNewBlock(kFirstColumn, nxBlock);
    nxBlock = number;
    if (Block* preview = nextBlockMC ? nextBlockMC->as<Block>() : nullptr) preview->dispNextBlock(number);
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
    hideDialog(menuMC);
    playBGM(1);
    gameFlag = 0;
    if (gameHolds == 0) resumeFall();
}

void AppRoot::g_exitGame() {
    playSE("Tap");
    timerStop();
    dellAllParts();
    removeAllEvent();
    savePlayData(0);
    enterScene("select");
}

void AppRoot::gameOver() {
    if (gamePlayFlag == 1) return;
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
        kGameOverTickMs, kGameOverWaitTicks, nullptr, [this] { waitGameOverDisp(); }, sceneOwner);
}

void AppRoot::waitGameOverDisp() {
    show(sceneView("tapHintMC"), true);
    goNextListener = listenStage(StageEvent::Tap, [this](const PointerEvent&) { goNext(); });
}

void AppRoot::goNext() {
    if (goNextListener != 0) unlistenStage(goNextListener);
    goNextListener = 0;
    dellAllParts();
    enterScene("result");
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
    // The game's views go with the scene, whatever its layout held.
    fallPaused = false;
    gameHolds = 0;
    blockBase = nextBlockMC = charaMC = scoreMC = levelMC = gameOverMC = gameOverCoverMC = nullptr;
    goNextListener = 0;
    if (sceneNo == 2) {
        playBGM(0);
        sceneNo = 0;
    }
}

void AppRoot::dellAllParts() {
    if (!blockBase) return;
    if (View* falling = blockBase->child("btmp")) {
        if (Block* b = falling->as<Block>()) b->stopFall();
        blockBase->removeChild(*falling);
    }
    blockBase->removeAllChildren();
}

void AppRoot::onGameKey(DeviceKey key) {
    // The keys stand for the buttons: nothing while a cover lies over them or once they are unwired.
    if (gameFlag != 0 || (coverScreenMC && coverScreenMC->visible)) return;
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
