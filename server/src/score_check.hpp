// The check of a sent score against the replay of its game, played again through the game's own
// rules (tenfall_gamecore). Used by scoreRegist when the server verifies scores.
#pragma once

#include <cstdint>
#include <string>

namespace tfs {

// An empty text when the replay reaches the sent level, score and play time; otherwise the
// error_msg for the player. A missing replay (nullptr) is refused.
std::string checkScoreReplay(const std::string* replay, int level, int score, int64_t responseMs);

} // namespace tfs
