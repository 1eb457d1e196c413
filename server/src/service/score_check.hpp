// The check of a sent score against the replay of its game, played again through the game's own
// rules (tenfall_gamecore). Used by scoreRegist when the server verifies scores: reading the
// replay is cheap and gives its seed, which is checked before the costly play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gamecore/replay.h"

namespace tfs {

// The replay sent with a score (nullptr: none), decoded; otherwise nothing and `why`, the
// error_msg for the player.
std::optional<tf::Replay> readScoreReplay(const std::string* replay, std::string& why);

// An empty text when the replay reaches the sent level, score and play time; otherwise the
// error_msg for the player.
std::string checkScoreReplay(const tf::Replay& replay, int level, int score, int64_t responseMs);

} // namespace tfs
