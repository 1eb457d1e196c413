// One game on the scene "game": set-up, number draws and the preview, game over, the way on to the
// result, and what leaving the scene undoes.
#include "app/app_root.h"
#include "game/block.h"
#include "game/game_scene.h"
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

void GameScene::setGame() {
    // Dialogs away, the character and the level shown.
    app.hideCover();
    app.hideDialog(dialog("menuMC"));
    blockBase = view("blockBase");
    nextBlockMC = view("nextBlockMC");
    charaMC = view("charaMC");
    scoreMC = view("scoreMC");
    levelMC = view("levelMC");
    gameOverMC = view("gameOverMC");
    gameOverCoverMC = view("gameOverCoverMC");
    effects.attach(view("effectsMC"));
    goNextListener = 0;
    chara::init(charaMC);
    if (levelMC) levelMC->frame = std::clamp(gameLevel, 0, 3) + 1;
    show(gameOverCoverMC, false);
    // The cover lies over the field, wherever the field geometry puts it.
    if (gameOverCoverMC) {
        gameOverCoverMC->x = float(fieldFrameX);
        gameOverCoverMC->y = float(fieldFrameTopY);
    }
    show(view("tapHintMC"), false);

    // The pause button.
    wireControls({{"btnStopGame", [this] { dispStopMenu(); }}});

    // A fresh game.
    gameFlag = 0;
    fallPaused = false;
    gameHolds = 0;
    gamePlayFlag = 0;
    score = 0;
    if (scoreMC) scoreMC->text = std::to_string(score);
    if (nextBlockMC) Block::attach(*nextBlockMC, app);

    // The game itself, on frames counted from now: the grid (Very Hard with its bottom row,
    // not searched until a block settles) and the first preview draw. A watched replay brings its
    // own level and seed.
    show(gameOverMC, false);
    if (watch) {
        gameLevel = watch->replay.level;
        gameSeed = watch->replay.seed;
    } else if (std::optional<uint64_t> issued = app.takeGameSeed()) {
        gameSeed = *issued; // a verifying server ranks games on its own seeds only
    } else {
        gameSeed = (uint64_t(app.platform.random() * 4294967296.0) << 32) |
                   uint64_t(app.platform.random() * 4294967296.0);
    }
    if (watch) watch->next = 0;
    // The ranking lists open on the level last played, after this scene is gone; watching plays none.
    if (!watch) app.gameLevel = gameLevel;
    gameInputs.clear();
    lastReplay.clear();
    gameFrameId = 0;
    gameWakeTimer = 0;
    gameWakeAt = -1;
    gameFrame0 = int64_t(app.scheduler.nowMicros() / Scheduler::kFrameMicros);
    game.emplace(gameLevel, gameSeed);
    applyGameEvents();

    // The clock and the move buttons.
    timerStart();
    wireControls({
        {"btnR", [this] { moveRight(); }},
        {"btnL", [this] { moveLeft(); }},
        {"btnDrop", [this] { moveDrop(); }},
    });
    if (View* drop = view("btnDrop")) drop->mouseChildren = false;

    // The first draw came with the game, and with it the level's base speed.
    app.playBGM(1);
    app.sceneNo = 2;
    app.playCount = app.maxPlayCount; // starting a game never uses up the day's plays
    app.saveData();
    if (watch) setWatchOverlay();
    game->enterFirstBlock();
    applyGameEvents();
    armGame();
}

void GameScene::start(AppRoot& app, int level, std::optional<Replay> watch) {
    app.enterScene("game", [&](Scene& s) {
        auto* game = dynamic_cast<GameScene*>(&s);
        if (!game) return;
        game->gameLevel = level;
        if (watch) {
            game->watch.emplace();
            game->watch->replay = std::move(*watch);
        }
    });
}

void GameScene::bornRandomBlock(int mode) {
    if (!game) return;
    gameCatchUp();
    game->bornRandomBlock(mode);
    applyGameEvents();
    armGame();
}

void GameScene::dispStopMenu() {
    app.playSE("Tap");
    dispGameStopMenu();
}

void GameScene::g_continueGame() {
    // Another dialog still over the game keeps it held until that one closes too.
    if (gameHolds == 0) timerReStart();
    app.playSE("Tap");
    app.hideCover();
    app.hideDialog(dialog("menuMC"));
    app.playBGM(1);
    gameFlag = 0;
    if (gameHolds == 0) resumeFall();
}

void GameScene::g_exitGame() {
    app.playSE("Tap");
    timerStop();
    dellAllParts();
    removeAllEvent();
    if (watch) {
        leaveWatching();
        return;
    }
    app.savePlayData(0);
    app.enterScene("select");
}

void GameScene::gameOver() {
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
    app.playBGM(0);
    app.playSE("Incorrect");
    timerStop();
    show(gameOverMC, true);
    show(gameOverCoverMC, true);
    gamePlayFlag = 1;
    if (watch) showWatchControls();
    // No pause from here on: the game-over display only waits for its tap. The move buttons
    // are dimmed now that they do nothing.
    show(view("btnStopGame"), false);
    for (const char* name : {"btnR", "btnL", "btnDrop"})
        if (View* b = view(name)) b->alpha = 0.45f;
    app.scheduler.startTimer(
        kGameOverTickMs, kGameOverWaitTicks, nullptr, [this] { waitGameOverDisp(); }, owner());
}

void GameScene::waitGameOverDisp() {
    show(view("tapHintMC"), true);
    goNextListener = listenStage(StageEvent::Tap, [this](const PointerEvent&) { goNext(); });
}

void GameScene::goNext() {
    if (goNextListener != 0) unlistenStage(goNextListener);
    goNextListener = 0;
    dellAllParts();
    // A watched replay goes back where it was opened from: it is no game of the player's.
    if (watch) {
        leaveWatching();
        return;
    }
    // Only the running stretches count.
    ResultScene::start(app,
                       FinishedGame{gameLevel, score, pastTime + (endTime - startTime), lastReplay, newBest});
}

void GameScene::removeAllEvent() {
    for (const char* name : {"btnR", "btnL", "btnDrop"})
        if (View* b = view(name)) b->onTap = nullptr;
}

void GameScene::removeAllGameEvent(View& control) {
    AppRoot::unwireControl(control);
    if (control.name != "btnStopGame") return;
    app.playBGM(0);
    app.sceneNo = 0;
}

void GameScene::leaveGame() {
    // The game, its views, frames and timers go with the scene; the music and the scene number
    // are the app's.
    if (app.sceneNo == 2) {
        app.playBGM(0);
        app.sceneNo = 0;
    }
}

void GameScene::dellAllParts() {
    if (!blockBase) return;
    if (View* falling = blockBase->child("btmp")) blockBase->removeChild(*falling);
    blockBase->removeAllChildren();
}

void GameScene::onGameKey(DeviceKey key) {
    // Over, and waiting for its tap: the pressing keys (and the pad's A) go on as the tap does.
    if (goNextListener != 0) {
        if (key == DeviceKey::Enter || key == DeviceKey::Drop) goNext();
        return;
    }
    // The keys stand for the buttons: nothing while a cover lies over them or once they are unwired.
    if (gameFlag != 0 || (app.cover() && app.cover()->visible)) return;
    const char* name = key == DeviceKey::Left                             ? "btnL"
                       : key == DeviceKey::Right                          ? "btnR"
                       : key == DeviceKey::Drop || key == DeviceKey::Down ? "btnDrop"
                                                                          : nullptr;
    if (!name) return;
    View* button = view(name);
    if (!button || !button->onTap) return;
    if (key == DeviceKey::Left)
        moveLeft();
    else if (key == DeviceKey::Right)
        moveRight();
    else
        moveDrop();
}

} // namespace tf
