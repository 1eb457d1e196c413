/*
 * Refuses a score that comes without a replay, and otherwise wraps the reason tf::verifyReplay
 * gives for the player; an empty reason means accepted.
 */
#include "score_check.hpp"

#include "gamecore/replay.h"

namespace tfs {

std::string checkScoreReplay(const std::string* replay, int level, int score, int64_t responseMs) {
    if (!replay || replay->empty())
        return "This server only ranks scores sent with the replay of their game.";
    const std::string why = tf::verifyReplay(*replay, level, score, responseMs);
    if (why.empty()) return "";
    return "The score was not accepted: " + why + ".";
}

} // namespace tfs
