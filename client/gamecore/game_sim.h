// One game of the puzzle as a pure simulation on the logical 60 Hz frame: the field, the falling
// block, the settle and the search, the clearing cycle counted in frames, score and combo, the
// number draws and the preview, Very Hard's row and game over. The app's game scene is a view of
// it; the server replays a game's inputs through it to check a score. No screen, no clock, no
// platform: what happens depends only on the level, the seed and the inputs with their frames.
#pragma once

#include "gamecore/field_rules.h"
#include "gamecore/field_search.h"
#include "gamecore/game_random.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace tf {

// What the player (or a replay) can do between two frames.
enum class GameInput : uint8_t { Right, Left, Drop, Pause, Resume };

// What happened, in order, for the view to draw and sound.
struct GameEvent {
    enum class Kind : uint8_t {
        Placed,   // a settled block put straight into a cell (Very Hard's row): column, row, number
        Drawn,    // a number was drawn: number, entered (the previewed block entered), previewShown
        Settled,  // the falling block settled at column, row; row 6 is above the top, still "btmp"
        Overflow, // a drop into a full column: the block rests above it, no settle
        GameOver,
        Searched, // a field search ran: clearPose
        Pass,     // a clearing pass scored the cells in mask
        Removed,  // the cells in mask were taken off the field
        Closed,   // compaction: moves
    };
    Kind kind = Kind::Drawn;
    int column = 0, row = 0, number = 0;
    bool entered = false, previewShown = false, clearPose = false;
    uint32_t mask = 0;
    std::vector<BlockMove> moves;
};

struct FallingBlock {
    bool present = false; // a "btmp" exists: falling, or left above a full column at game over
    bool inAir = false;   // still falling (paused or not)
    int number = 1;
    int column = 0;
    int posY = -1; // -1 before the first fall step, then the row of the bottom edge
    double y = 0;  // bottom edge, stage units, y down
    double speed = 0;
};

class GameSim {
  public:
    // The clearing cycle's 1000, 500 and 500 ms steps in logical frames.
    static constexpr int searchToDecisionFrames = 60;
    static constexpr int passToRemovalFrames = 30;
    static constexpr int removalToCloseFrames = 30;
    static constexpr int firstColumn = 2;

    GameSim() = default;
    // Set-up: the empty grid (Very Hard: its bottom row), the first preview draw, the base speed.
    GameSim(int level, uint64_t seed, bool keepEvents = true);
    // The previewed block enters and the next number is drawn; the last step of set-up.
    void enterFirstBlock() { bornRandomBlock(1); }

    // Applies one input now, between frames. False when it changed nothing (refused, no block).
    bool input(GameInput in);
    // One logical frame: the fall, then whatever timed step of the cycle is due.
    void step();
    // Frames in a row that would change nothing but the counters: no fall and no step due.
    bool idle() const { return (!falling.inAir || paused) && pending == Pending::None; }
    // Counts n idle frames at once.
    void skipIdle(int64_t n);

    // The rules, public for the tests and the view's hooks.
    void bornRandomBlock(int mode);
    void bornNewBlock(int column, int number);
    void checkField();
    void setDropSpeed() { dropSpd = tf::setDropSpeed(level, score); }
    // Ends the game from outside the rules (the app's own game over); a replay never does.
    void endGame();

    // Events since the last take; the view drains them after every call.
    std::vector<GameEvent> takeEvents();

    // --- state ---
    int level = levelEasy;
    Grid grid{};
    FallingBlock falling;
    int nxBlock = 1; // the number that enters next
    bool previewShown = true;
    int score = 0;
    int comboCounter = 0;  // clearing passes of the current cycle
    int dropSpd = 6;       // given to every block born from now on
    bool delCheck = false; // the last search recorded a group
    FieldSearchResult found;
    bool paused = false;
    bool over = false;
    int64_t frame = 0;      // frames stepped since set-up
    int64_t playFrames = 0; // of them, those between set-up and game over that were not paused

    enum class Pending : uint8_t { None, Decision, Removal, Close };
    Pending pending = Pending::None;
    int64_t pendingAt = 0; // the frame at whose end the pending step runs

  private:
    void settle(int column, int row);
    void gameOver();
    void decision();
    void removal();
    void close();
    void emit(GameEvent e) {
        if (keepEvents_) events_.push_back(std::move(e));
    }

    GameRandom rng_;
    bool keepEvents_ = true;
    std::vector<GameEvent> events_;
};

} // namespace tf
