// Replays of the player's games: the last finished game's goes with its score to the server and
// into the data folder, and the best game of each level is kept there to be watched again.
#include "app/app_root.h"
#include "game/game_scene.h"
#include "platform/files.h"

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

} // namespace tf
