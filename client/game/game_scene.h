// The game scene: the field, the falling block and the preview drawn from the game simulation,
// the clock and the pause, game over and the way on to the result. A replay handed in at entry
// plays instead of the player.
#pragma once

#include "app/scene.h"
#include "game/effects.h"
#include "gamecore/game_sim.h"
#include "gamecore/replay.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tf {

class GameScene : public SceneOf<GameScene> {
  public:
    // Entered without a level handed over (a script's scene change), it plays the level last played.
    GameScene(AppRoot& a, std::string name) : SceneOf(a, std::move(name)), gameLevel(a.gameLevel) {}

    // Enters the game on a level, or watching a replay (which brings its own level and seed).
    static void start(AppRoot& app, int level, std::optional<Replay> watch = std::nullopt);

    // The replay being watched: it plays instead of the player, and leads back to the title.
    struct Watching {
        Replay replay;
        size_t next = 0; // its next input
    };

    // The rules and state of the game: grid, falling block, cycle, combo, speed, draws.
    std::optional<GameSim> game;
    int score = 0; // the score shown, handed to the result

    // The field's views.
    ViewRef blockBase;           // the field layer: "btmp" and "b" + cell index
    ViewRef nextBlockMC;         // the preview
    ViewRef charaMC;             // the character, four poses
    ViewRef scoreMC;             // the score text
    ViewRef levelMC;             // the level's picture
    ViewRef gameOverMC;          // the game-over sign
    ViewRef gameOverCoverMC;     // the cover over the field at game over
    FieldEffects effects;        // the passes' badges, points and bursts over the field
    FrameId effectsFrameId = 0;  // their frames while any shows
    uint64_t goNextListener = 0; // the screen tap after game over

    int gameLevel = 0;    // 0 Easy, 1 Normal, 2 Hard, 3 Very Hard
    int gameFlag = 0;     // 1 while the pause menu is up
    int gameHolds = 0;    // dialogs other than the pause menu over the running game
    int gamePlayFlag = 0; // 1 from game over on
    int64_t startTime = 0, endTime = 0,
            pastTime = 0;                // game clock readings and the time run before the last pause, ms
    int gameTimerFlag = 0;               // 1 from the clock's start until it stops
    bool gameTimerRunning = false;       // running rather than paused, while gameTimerFlag is 1
    bool fallPaused = false;             // the falling block asks for no frames while a dialog covers it
    uint64_t gameSeed = 0;               // the game's random source
    int64_t gameFrame0 = 0;              // the scheduler's logical frame at set-up: the game's frame 0
    FrameId gameFrameId = 0;             // the game's frames while a block falls
    TimerId gameWakeTimer = 0;           // otherwise one wake at its next timed step
    int64_t gameWakeAt = -1;             // that step's frame
    std::vector<ReplayInput> gameInputs; // what the player did, with its frames
    std::string lastReplay;              // this game's replay once it is over, sent with its score
    bool newBest = false;                // this game beat the level's kept best
    std::optional<Watching> watch;       // a replay being watched

    void enter() override { setGame(); }

    // Field and falling block.
    void bornNewBlock(int column, int number);
    void putNewBlock(int column, int row, int number);
    void moveRight();
    void moveLeft();
    void moveDrop();
    // The falling block stops asking for frames while a dialog covers the game, and goes on
    // where it was. Either may be called again; the second call does nothing.
    void pauseFall();
    void resumeFall();
    // The game simulation on the scene's clock: an input now, the frames up to now, its events
    // drawn and sounded, and the next frame or wake it needs.
    void gameInput(GameInput in);
    void gameCatchUp();
    void feedWatchedInputs();
    void onGameFrame();
    void armGame();
    void applyGameEvents();
    void showFallingBlock();
    // Frames for the effects while any shows, none once they are done.
    void armEffects();
    // The finished game's replay: sent with the score, kept as the last and, when it scored
    // most, as the level's best.
    void keepReplay();
    // Game flow.
    void setGame();
    void bornRandomBlock(int mode);
    void timerStart();
    void timerPause();
    void timerReStart();
    void timerStop();
    void gameOver();
    void waitGameOverDisp();
    void goNext();
    void dispStopMenu();
    void dispGameStopMenu();
    void g_continueGame();
    void g_exitGame();
    void removeAllEvent();
    void dellAllParts();
    // The arrow keys and space act as the move and drop buttons during a game.
    void onGameKey(DeviceKey key);

  protected:
    void leave() override { leaveGame(); }
    void removeControl(View& control) override { removeAllGameEvent(control); }

  private:
    void removeAllGameEvent(View& control);
    void leaveGame();
};

} // namespace tf
