// Reading the ranking lists out of the server's answers.
#pragma once

#include "gamecore/replay.h"
#include "net/server_reply.h"
#include "net/server_types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tf {

// A ranking shows at most this many rows (the server sends no more).
constexpr size_t kMaxRankingRows = 100;

struct RankingRows {
    std::vector<RankingRow> rows;
    int playerPos = -1; // the player's num - 1, for the ranking message; -1: not in the list
    int playerRow = -1; // the index of the player's own row among rows; -1: not in the list
};

// Every child of data is one row, in document order, up to kMaxRankingRows. World and friend rows
// carry a name and mark the player by user_id (the last matching row counts; a num that is no
// rank leaves the player unranked); own records show their date. A row's replay_id is kept only
// when it is a token the replay request can carry back (1-32 of [0-9a-z]).
RankingRows readRankingRows(const ServerReply& reply, const std::string& userID, bool ownRecords);

// A replay token as the server writes them: 1 to 32 digits and lowercase letters.
bool isReplayToken(const std::string& text);

// A watch path as the server writes it: "watch/" and a token. Anything else makes no link.
bool isWatchPath(const std::string& text);

// The game of a replay answer, checked against the row it was asked for.
struct ReplayAnswer {
    Replay replay;
    int score = 0;
    std::string watchPath; // the game's public page below the server's address; empty: none given
};
// Nothing when the replay does not decode, is of another level than the list's, or does not play
// to the row's score: a replay that cannot be what the row shows is not shown as that game.
std::optional<ReplayAnswer> readReplayAnswer(const ServerReply& reply, int level, int score);

} // namespace tf
