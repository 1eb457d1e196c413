/*
 * Splits the check of a sent replay in two: readScoreReplay decodes it or fills why with the
 * player's text, and checkScoreReplay hands the decoded replay to tf::verifyReplay. Both put their
 * reasons into the same sentence through refusal.
 */
#include "service/score_check.hpp"

namespace tfs {

namespace {

std::string refusal(const std::string& why) {
    return "The score was not accepted: " + why + ".";
}

} // namespace

std::optional<tf::Replay> readScoreReplay(const std::string* replay, std::string& why) {
    if (!replay || replay->empty()) {
        why = "This server only ranks scores sent with the replay of their game.";
        return std::nullopt;
    }
    std::string reason;
    std::optional<tf::Replay> r = tf::decodeReplay(*replay, &reason);
    if (!r) why = refusal(reason);
    return r;
}

std::string checkScoreReplay(const tf::Replay& replay, int level, int score, int64_t responseMs) {
    const std::string why = tf::verifyReplay(replay, level, score, responseMs);
    return why.empty() ? "" : refusal(why);
}

} // namespace tfs
