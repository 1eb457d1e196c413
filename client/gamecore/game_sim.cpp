/*
 * Plays one game as a chain of delayed steps that step() drives frame by frame. A block that
 * reaches its row is written into the grid and starts a field search. The decision that follows
 * either lets the next block in or scores and clears the groups found; then the removal is
 * announced, the field is compacted and searched again, until a search finds no group. A single
 * pending slot with its due frame carries this chain, so at most one timed step waits at a time.
 */
#include "gamecore/game_sim.h"

namespace tf {

namespace {

GameEvent event(GameEvent::Kind kind, int column = 0, int row = 0, int number = 0) {
    GameEvent e;
    e.kind = kind;
    e.column = column;
    e.row = row;
    e.number = number;
    return e;
}

} // namespace

// The order of the draws is part of what a seed means: on Very Hard one per column from left to
// right, then one for the preview. The speed must be set before the first block enters, because
// bornNewBlock() copies it.
GameSim::GameSim(int lvl, uint64_t seed, bool keepEvents)
    : level(std::clamp(lvl, levelEasy, levelVeryHard)), rng_(seed), keepEvents_(keepEvents) {
    if (level == levelVeryHard) {
        for (int column = 0; column < fieldX; ++column) {
            const int n = veryHardBottomNumber(rng_.uniform());
            grid[0][size_t(column)] = n;
            GameEvent e = event(GameEvent::Kind::Placed, column, 0, n);
            emit(std::move(e));
        }
    }
    bornRandomBlock(0);
    setDropSpeed();
}

std::vector<GameEvent> GameSim::takeEvents() {
    std::vector<GameEvent> out;
    out.swap(events_);
    return out;
}

// Either mode takes one draw, but only mode 1 lets the previewed block in, and it must do so
// before nxBlock is overwritten. After game over nothing is drawn or born, which lets the cycle
// run out.
void GameSim::bornRandomBlock(int mode) {
    if (over) return;
    const int number = drawNumberFromRandom(level, score, rng_.uniform());
    previewShown = tf::previewShown(level, score);
    if (mode == 1) bornNewBlock(firstColumn, nxBlock);
    nxBlock = number;
    GameEvent e = event(GameEvent::Kind::Drawn, 0, 0, number);
    e.entered = mode == 1;
    e.previewShown = previewShown;
    emit(std::move(e));
}

void GameSim::bornNewBlock(int column, int number) {
    falling = FallingBlock{};
    falling.present = true;
    falling.inAir = true;
    falling.number = number;
    falling.column = std::clamp(column, 0, fieldX - 1);
    falling.posY = -1;
    falling.y = fieldFrameStartY;
    falling.speed = dropSpd;
    // The combo counts per block: it restarts here and not between the passes one block sets off.
    comboCounter = 0;
}

bool GameSim::input(GameInput in) {
    switch (in) {
    case GameInput::Pause:
        if (paused) return false;
        paused = true;
        return true;
    case GameInput::Resume:
        if (!paused) return false;
        paused = false;
        return true;
    case GameInput::Right:
    case GameInput::Left: {
        if (!falling.inAir || over) return false;
        const int target = moveTargetColumn(grid, falling.column, falling.y, in == GameInput::Right ? 0 : 1);
        if (target == falling.column) return false;
        falling.column = target;
        return true;
    }
    case GameInput::Drop: {
        if (!falling.inAir || over) return false;
        std::optional<int> row = dropRow(grid, falling.column);
        if (!row) {
            // A full column: the block stays above it and the game ends, with no settle.
            falling.y = fieldFrameTopY;
            falling.inAir = false;
            emit(event(GameEvent::Kind::Overflow, falling.column, fieldY));
            gameOver();
            return true;
        }
        falling.y = cellY(*row);
        settle(falling.column, *row);
        return true;
    }
    }
    return false;
}

void GameSim::step() {
    ++frame;
    if (!paused && !over) ++playFrames;
    if (falling.inAir && !paused) {
        const FallStep s = fallStep(grid, falling.column, falling.y, falling.speed);
        falling.y = s.y;
        falling.posY = s.posY;
        if (s.settles) settle(falling.column, s.settleRow);
    }
    // Waits run on while paused. A block settling in frame 100 is decided on in frame 160; if a
    // group was found, removal follows at 190, compaction at 220 and the next decision at 280.
    if (pending != Pending::None && frame >= pendingAt) {
        const Pending due = pending;
        // Emptied before the call, since the called step may fill the slot again; clearing it
        // afterwards would lose that next step.
        pending = Pending::None;
        if (due == Pending::Decision)
            decision();
        else if (due == Pending::Removal)
            removal();
        else
            close();
    }
}

void GameSim::skipIdle(int64_t n) {
    if (n <= 0) return;
    frame += n;
    if (!paused && !over) playFrames += n;
}

void GameSim::settle(int column, int row) {
    falling.inAir = false;
    falling.column = column;
    falling.posY = row;
    falling.y = cellY(row);
    emit(event(GameEvent::Kind::Settled, column, row, falling.number));
    if (row >= fieldY) {
        // The column was full: the block stays shown on top of it.
        gameOver();
    } else {
        falling.present = false;
        grid[size_t(row)][size_t(column)] = falling.number;
    }
    checkField();
}

void GameSim::gameOver() {
    if (over) return;
    over = true;
    emit(event(GameEvent::Kind::GameOver));
}

void GameSim::endGame() {
    gameOver();
}

void GameSim::checkField() {
    // Kept until the next search, because decision() and removal() both work from this one result.
    found = tf::checkField(grid);
    delCheck = found.delCheck;
    GameEvent e = event(GameEvent::Kind::Searched);
    e.clearPose = found.clearPose();
    emit(std::move(e));
    pending = Pending::Decision;
    pendingAt = frame + searchToDecisionFrames;
}

void GameSim::decision() {
    if (!delCheck) {
        bornRandomBlock(1);
        return;
    }
    ++comboCounter;
    // A block in several groups counts once: the pass scores the distinct cells it clears.
    int count = 0;
    for (const Group& g : found.delBlockArray) {
        for (Cell c : g) {
            int& cell = grid[size_t(c.row)][size_t(c.column)];
            if (cell != 0) ++count;
            cell = 0;
        }
    }
    // A first pass clearing 3 cells adds 3 points; a second one clearing 4 adds 4 * 2 = 8.
    score += count * comboCounter;
    setDropSpeed();
    GameEvent e = event(GameEvent::Kind::Pass);
    e.mask = found.clearedMask;
    emit(std::move(e));
    pending = Pending::Removal;
    pendingAt = frame + passToRemovalFrames;
}

// The cells have been 0 since decision(); this step only reports them and times the compaction.
void GameSim::removal() {
    GameEvent e = event(GameEvent::Kind::Removed);
    e.mask = found.clearedMask;
    emit(std::move(e));
    pending = Pending::Close;
    pendingAt = frame + removalToCloseFrames;
}

void GameSim::close() {
    CloseResult closed = closeArray(grid);
    grid = closed.grid;
    GameEvent e = event(GameEvent::Kind::Closed);
    e.moves = std::move(closed.moves);
    emit(std::move(e));
    // Compaction can bring new groups together, so the search runs again with the combo still
    // counting.
    checkField();
}

} // namespace tf
