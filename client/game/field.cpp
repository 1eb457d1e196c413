// The field glue: the game simulation drawn on the field layer's block views. The simulation
// steps on the scene's logical frames; inputs reach it between frames, and its events become the
// views' changes and the sounds.
#include "app/app_root.h"
#include "game/block.h"
#include "game/game_scene.h"

#include <algorithm>

namespace tf {

namespace {

// The layer's views are found by name, so this must give the same text as the "b" plus bit index
// built for the Pass and Removed masks.
std::string cellName(int column, int row) {
    return "b" + std::to_string(cellIndex(Cell{column, row}));
}

// Null in gives null out, so a child lookup can be passed straight in and tested once.
Block* blockOf(View* v) {
    return v ? v->as<Block>() : nullptr;
}

void released(View* button) {
    if (button) button->look = ButtonLook::Up;
}

} // namespace

// The game is caught up first, so frames already due are stepped with the old block before the new
// one replaces it.
void GameScene::bornNewBlock(int column, int number) {
    if (!blockBase || !game) return;
    gameCatchUp();
    if (View* old = blockBase->child("btmp")) blockBase->removeChild(*old);
    game->bornNewBlock(column, number);
    showFallingBlock();
    armGame();
}

// Adds a "btmp" without looking for an old one; callers remove that first, since the name is how
// the falling block is found.
void GameScene::showFallingBlock() {
    if (!blockBase || !game) return;
    std::unique_ptr<View> v = Block::makeView(app, "btmp");
    Block* b = v->as<Block>();
    b->init(game->falling.column, -1, game->falling.number, game->falling.speed);
    b->inAir = game->falling.inAir;
    blockBase->addChild(std::move(v));
}

// The view starts without a name; blockSet gives it its cell's, by which later passes, removals
// and moves find it.
void GameScene::putNewBlock(int column, int row, int number) {
    if (!blockBase) return;
    std::unique_ptr<View> v = Block::makeView(app, "");
    v->as<Block>()->init(column, row, number, game ? game->dropSpd : 0);
    v->as<Block>()->blockSet(column, row);
    blockBase->addChild(std::move(v));
}

// The button goes back up even while a replay is watched, but the press then stays out of the
// game, whose inputs come from the replay alone.
void GameScene::moveRight() {
    released(view("btnR"));
    if (!watch) gameInput(GameInput::Right);
}

void GameScene::moveLeft() {
    released(view("btnL"));
    if (!watch) gameInput(GameInput::Left);
}

void GameScene::moveDrop() {
    released(view("btnDrop"));
    if (!watch) gameInput(GameInput::Drop);
}

void GameScene::pauseFall() {
    fallPaused = true;
    // A replay being watched keeps its own pauses.
    if (!watch) gameInput(GameInput::Pause);
}

void GameScene::resumeFall() {
    fallPaused = false;
    if (!watch) gameInput(GameInput::Resume);
}

// Catching up first makes the input act on, and be recorded with, the frame due now. The over flag
// is read before the input, so one that itself ends the game is still recorded, while refused or
// later ones are not.
void GameScene::gameInput(GameInput in) {
    if (!game || !blockBase) return;
    gameCatchUp();
    const bool over = game->over;
    if (game->input(in) && !over && !watch) gameInputs.push_back(ReplayInput{game->frame, in});
    applyGameEvents();
    armGame();
}

// Steps the game to the frame due now, jumping over idle stretches. A jump stops at the next
// watched input: idle at frame 100 with 160 due and an input at 130, it skips 30, feeds the input,
// then goes on. Feeding comes before the target check, so inputs on the target frame itself still
// get in.
void GameScene::gameCatchUp() {
    if (!game) return;
    const int64_t target = gameDueFrame();
    for (;;) {
        feedWatchedInputs();
        if (game->frame >= target) break;
        if (game->idle()) {
            int64_t to = target;
            if (watch && watch->next < watch->replay.inputs.size())
                to = std::min(to, std::max(game->frame + 1, watch->replay.inputs[watch->next].frame));
            game->skipIdle(to - game->frame);
            continue;
        }
        game->step();
        applyGameEvents();
    }
}

// Goes to the simulation directly, past gameInput, so nothing is recorded again. Several inputs on
// one frame are fed in their stored order.
void GameScene::feedWatchedInputs() {
    if (!watch || !game) return;
    const std::vector<ReplayInput>& inputs = watch->replay.inputs;
    while (watch->next < inputs.size() && inputs[watch->next].frame <= game->frame) {
        game->input(inputs[watch->next++].op);
        applyGameEvents();
    }
}

void GameScene::onGameFrame() {
    gameCatchUp();
    armGame();
}

// Chooses what drives the game next: a frame handler, a single timer or nothing. It compares with
// what is already armed, so it can be called after any change.
void GameScene::armGame() {
    if (!game || !blockBase) return;
    // The falling block follows the game after whatever moved it.
    if (game->falling.present)
        if (Block* b = blockOf(blockBase->child("btmp"))) b->follow(game->falling);

    // Frames while a block falls; otherwise one wake at the frame of the next timed step, so that
    // a paused or clearing game asks for no frames.
    const bool wantFrames = game->falling.inAir && !game->paused && !(watch && watch->held);
    if (wantFrames && gameFrameId == 0) {
        gameFrameId = app.scheduler.addFrameHandler([this] { onGameFrame(); }, owner());
    } else if (!wantFrames && gameFrameId != 0) {
        app.scheduler.removeFrameHandler(gameFrameId);
        gameFrameId = 0;
    }
    // -1 stands for no wake. Otherwise the earlier of the pending step and the next watched input
    // wins: 340 and 325 give 325.
    int64_t wake = -1;
    if (!wantFrames && !(watch && watch->held)) {
        if (game->pending != GameSim::Pending::None) wake = game->pendingAt;
        if (watch && watch->next < watch->replay.inputs.size()) {
            const int64_t at = std::max(game->frame + 1, watch->replay.inputs[watch->next].frame);
            wake = wake < 0 ? at : std::min(wake, at);
        }
    }
    // An unchanged wake keeps its running timer; any other is stopped and set anew.
    if (wake == gameWakeAt && (wake < 0 || gameWakeTimer != 0)) return;
    if (gameWakeTimer != 0) app.scheduler.stopTimer(gameWakeTimer);
    gameWakeTimer = 0;
    gameWakeAt = wake;
    if (wake < 0) return;
    // The wake lands just after that frame and before the next one.
    const int64_t dueMicros = schedulerFrameOf(wake) * Scheduler::kFrameMicros;
    // Rounded up, because a timer firing early would find the frame not yet due: 12300
    // microseconds left become 13 ms. An overdue wake still waits 1 ms.
    const int64_t delayMs = std::max<int64_t>(1, (dueMicros - app.scheduler.nowMicros() + 999) / 1000);
    gameWakeTimer = app.scheduler.after(
        int(delayMs),
        [this] {
            // Cleared before the frame runs, or armGame could take the fired timer for a live one
            // and set no other.
            gameWakeTimer = 0;
            gameWakeAt = -1;
            onGameFrame();
        },
        owner());
}

// One handler serves all live effects and removes itself when the last is done; the next pass or
// removal arms it again.
void GameScene::armEffects() {
    if (effects.idle() || effectsFrameId != 0) return;
    effectsFrameId = app.scheduler.addFrameHandler(
        [this] {
            effects.show(app.scheduler.frameNow());
            if (!effects.idle()) return;
            app.scheduler.removeFrameHandler(effectsFrameId);
            effectsFrameId = 0;
        },
        owner());
}

void GameScene::applyGameEvents() {
    if (!game) return;
    for (GameEvent& e : game->takeEvents()) {
        // Looked up afresh for each event, as an earlier one in the same batch may have replaced
        // or renamed the falling block.
        View* btmp = blockBase ? blockBase->child("btmp") : nullptr;
        switch (e.kind) {
        case GameEvent::Kind::Placed:
            putNewBlock(e.column, e.row, e.number);
            break;
        case GameEvent::Kind::Drawn:
            app.playSE("Next");
            chara::drop(charaMC);
            if (nextBlockMC) nextBlockMC->visible = e.previewShown;
            if (e.entered) {
                if (btmp) blockBase->removeChild(*btmp);
                showFallingBlock();
            }
            if (Block* preview = blockOf(nextBlockMC)) preview->dispNextBlock(e.number);
            break;
        case GameEvent::Kind::Settled:
            app.playSE("Fit");
            if (Block* b = blockOf(btmp)) {
                // A block set into a cell takes that cell's name and stops being "btmp".
                if (e.row < fieldY) {
                    b->blockSet(e.column, e.row);
                } else {
                    // The column was full: the block stays shown on top of it, still "btmp".
                    b->follow(game->falling);
                }
            }
            break;
        case GameEvent::Kind::Overflow:
            if (Block* b = blockOf(btmp)) b->follow(game->falling);
            break;
        case GameEvent::Kind::GameOver:
            gameOver();
            break;
        case GameEvent::Kind::Searched:
            if (e.clearPose) chara::delBlock(charaMC);
            break;
        case GameEvent::Kind::Pass: {
            // Events are taken after every step, so the game's combo is this pass's.
            const int combo = game->comboCounter;
            app.playSE(effects::passSound(combo));
            for (int i = 0; i < fieldCells; ++i)
                if (e.mask & (uint32_t{1} << i))
                    if (Block* b = blockOf(blockBase ? blockBase->child("b" + std::to_string(i)) : nullptr))
                        b->delMC->visible = true;
            // The points are the difference to the score still shown, so this must come before
            // score is updated: 120 shown and 200 now gives 80.
            effects.pass(e.mask, combo, game->score - score, effectFrame());
            armEffects();
            score = game->score;
            if (scoreMC) scoreMC->text = std::to_string(score);
            break;
        }
        case GameEvent::Kind::Removed:
            for (int i = 0; i < fieldCells && blockBase; ++i)
                if (e.mask & (uint32_t{1} << i))
                    if (View* v = blockBase->child("b" + std::to_string(i))) blockBase->removeChild(*v);
            effects.removed(e.mask, effectFrame());
            armEffects();
            break;
        case GameEvent::Kind::Closed:
            // Each move's target cell is already free, so renaming in this order never meets a namesake.
            for (const BlockMove& m : e.moves)
                if (Block* b =
                        blockOf(blockBase ? blockBase->child(cellName(m.from.column, m.from.row)) : nullptr))
                    b->blockSet(m.to.column, m.to.row);
            break;
        }
    }
}

} // namespace tf
