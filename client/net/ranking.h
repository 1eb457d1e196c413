// Reading the ranking lists out of the server's answers.
#pragma once

#include "net/server_reply.h"
#include "net/server_types.h"

#include <cstddef>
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

} // namespace tf
