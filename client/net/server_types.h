// The records the game server's answers carry.
#pragma once

#include <string>

namespace tf {

// One related player. status 0: this player's request is pending; 1: friends; 2: the other
// player's request awaits an answer.
struct FriendEntry {
    std::string name;
    std::string user_id;
    int status = 0;
};

struct RankingRow {
    std::string name; // a player's name, or a record's creation date on the own list
    int score = 0;
    int time = 0;         // milliseconds
    std::string replayId; // the server's token for the record's kept replay; empty: none kept
};

struct NewsItem {
    std::string comment; // HTML
    std::string date;
};

} // namespace tf
