// Replays of the player's games: the last finished game's goes with its score to the server and
// into the data folder, and the best game of each level is kept there to be watched again.
#include "app/app_root.h"
#include "game/game_scene.h"
#include "platform/files.h"

#include <algorithm>

namespace tf {

std::string bestReplayFileName(int level) {
    return "replay_best_" + std::to_string(level) + ".txt";
}

void GameScene::keepReplay() {
    lastReplay.clear();
    newBest = false;
    if (!game || !game->over || watch) return;
    lastReplay = encodeReplay(Replay{game->level, gameSeed, gameInputs});
    // A replay that cannot be written is let go: the game and its score stand without it.
    const std::string dir = app.platform.dataDir();
    if (dir.empty() || !ensureDirectory(dir)) return;
    writeFileAtomically(dir + "/" + lastReplayFileName, lastReplay, sharedFileMode);
    const std::string bestPath = dir + "/" + bestReplayFileName(game->level);
    // The kept best is judged by playing it again, so a damaged file is simply replaced.
    bool better = true;
    if (std::optional<std::string> kept = readFile(bestPath, maxReplayBytes))
        if (std::optional<Replay> r = decodeReplay(*kept))
            if (std::optional<ReplayOutcome> o = runReplay(*r)) better = game->score > o->score;
    if (better) writeFileAtomically(bestPath, lastReplay, sharedFileMode);
    // Nothing kept (or nothing readable) is beaten by any points at all; a tie beats nothing.
    newBest = better && game->score > 0;
}

bool AppRoot::watchReplayText(const std::string& text, std::string* error) {
    std::optional<Replay> r = decodeReplay(text, error);
    if (!r) return false;
    GameScene::start(*this, r->level, std::move(*r));
    return true;
}

void GameScene::watchReplay(AppRoot& app, Watching watching) {
    const int level = watching.replay.level;
    app.enterScene("game", [&](Scene& s) {
        auto* game = dynamic_cast<GameScene*>(&s);
        if (!game) return;
        game->gameLevel = level;
        game->watch = std::move(watching);
    });
}

int64_t GameScene::gameDueFrame() const {
    const int64_t now = app.scheduler.frameNow();
    if (!watch) return now - gameFrame0;
    // A replay's pace is logical: each frame steps it by its speed, and a held one stands still.
    if (watch->held) return watch->paceFrame;
    return watch->paceFrame + (now - watch->paceAt) * watch->speed;
}

int64_t GameScene::schedulerFrameOf(int64_t gameFrame) const {
    if (!watch) return gameFrame0 + gameFrame;
    if (watch->held) return -1;
    const int64_t ahead = std::max<int64_t>(0, gameFrame - watch->paceFrame);
    return watch->paceAt + (ahead + watch->speed - 1) / watch->speed;
}

int64_t GameScene::effectFrame() const {
    // A held replay has no frame of its own: its effects start now.
    const int64_t at = game ? schedulerFrameOf(game->frame) : -1;
    return at < 0 ? app.scheduler.frameNow() : at;
}

void GameScene::setWatchPace(int speed, bool held) {
    if (!watch || !game) return;
    gameCatchUp();
    watch->paceFrame = gameDueFrame();
    watch->paceAt = app.scheduler.frameNow();
    watch->speed = speed;
    watch->held = held;
    // The wake set for the old pace falls due at another time now.
    if (gameWakeTimer != 0) app.scheduler.stopTimer(gameWakeTimer);
    gameWakeTimer = 0;
    gameWakeAt = -1;
    armGame();
}

void GameScene::leaveWatching() {
    // The way back is taken out first: entering the next scene ends this one and its fields.
    std::function<void()> back = watch ? std::move(watch->back) : nullptr;
    if (back)
        back();
    else
        app.enterScene("title");
}

} // namespace tf
