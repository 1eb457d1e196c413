// Which replays a verifying server keeps, and how their tokens look: written once for both stores
// and the endpoints.
#pragma once

#include <cstddef>
#include <string_view>

namespace tfs {

// A record's replay is kept while the record is one of a player's ranking rows (their best of a
// day, a week or all time, as long as the row is kept), or among their this many best records on
// its level (the own-records list). Nothing else can show on a list.
constexpr int keptOwnRecords = 20;

// Tokens: random, 16 of [0-9a-z] (82 bits), so that none can be guessed.
constexpr std::string_view replayTokenAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t replayTokenLength = 16;
constexpr std::size_t maxReplayTokenLength = 32;

// Whether a sent token can be one: 1-32 of [0-9a-z].
inline bool isReplayToken(std::string_view t) {
    if (t.empty() || t.size() > maxReplayTokenLength) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

} // namespace tfs
