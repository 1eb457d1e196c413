// The game scene: the field, the falling block and the preview drawn from the game simulation,
// the clock and the pause, game over and the way on to the result. A replay handed in at entry
// plays instead of the player.
#pragma once

#include "app/scene.h"
#include "game/effects.h"
#include "gamecore/game_sim.h"
#include "gamecore/replay.h"

#include <functional>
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

    // The replay being watched: it plays instead of the player, at the viewer's pace, and leads
    // back to where it was opened from.
    struct Watching {
        Replay replay;
        size_t next = 0;            // its next input
        std::string who;            // whose game, on the overlay; empty: no overlay line
        int score = 0;              // the score it was opened for
        std::function<void()> back; // enters the screen it was opened from again; none: the title
        int speed = 1;              // game frames stepped per frame: 1, 2 or 4
        bool held = false;          // paused by the viewer
        int64_t paceFrame = 0;      // the game frame due at paceAt
        int64_t paceAt = 0;         // the scheduler frame the pace last changed on
    };
    // Enters the game watching a replay, with its overlay.
    static void watchReplay(AppRoot& app, Watching watching);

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
    // The game's clock: the game frame due now, and the scheduler frame a game frame falls due
    // on (-1: never, while the viewer holds a replay). A replay runs on its own pace.
    int64_t gameDueFrame() const;
    int64_t schedulerFrameOf(int64_t gameFrame) const;
    // The logical frame the game's current frame falls on, where its effects start.
    int64_t effectFrame() const;
    void onGameFrame();
    void armGame();
    void applyGameEvents();
    void showFallingBlock();
    // Frames for the effects while any shows, none once they are done.
    void armEffects();
    // The finished game's replay: sent with the score, kept as the last and, when it scored
    // most, as the level's best.
    void keepReplay();
    // The replay overlay: whose game, pause, the speed and the way back.
    void setWatchOverlay();
    void showWatchControls();
    void w_hold();
    void w_speed();
    void w_leave();
    // The pace changes from now on: the game is caught up on the old one first.
    void setWatchPace(int speed, bool held);
    // Back where the replay was opened from (the title when nothing says where).
    void leaveWatching();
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
