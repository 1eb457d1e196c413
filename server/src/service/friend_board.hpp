// Friends' lists put together from memory. Each player's accepted friends, name and bests of the
// periods asked for are read from the store once and kept until a change touches them: the
// service tells of its own changes as they commit, and the store's watcher of the others'. A read
// that may predate a change is never kept: each change moves its player's shard on, and what a
// read found is kept only where the shard stayed where it was when the read began.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store.hpp"

namespace tfs {

// Makes room in a full map by dropping one entry, the first at or after the bucket `draw` picks
// (a newcomer's hash), so that most stay kept instead of all being dropped at once.
template <class Map> void dropOneDrawnBy(Map& map, std::size_t draw) {
    std::size_t buckets = map.bucket_count();
    for (std::size_t b = draw % buckets;; b = (b + 1) % buckets)
        if (map.bucket_size(b) > 0) {
            auto key = map.begin(b)->first; // a copy: erase must not read the key it frees
            map.erase(key);
            return;
        }
}

class FriendBoard {
  public:
    // The list as Store::friendRanking gives it: the player and their friends, best first.
    std::vector<RankRow> ranking(Store& store, UserId me, Period period, TimeMs start, int level, int limit);
    // The same when memory holds all it needs; never reads the store.
    std::optional<std::vector<RankRow>> kept(UserId me, Period period, TimeMs start, int level, int limit);

    // Each after the change committed (or failed: forgetting costs only a read).
    void scoresChanged(UserId user);
    void friendsChanged(UserId user);
    void renamed(UserId user);
    void forgetAll();

    // A store may announce scores after they commit (PgStore::announceScores); should an
    // announcement be lost, a player's bests are read again after this anyway.
    static constexpr auto bestsMaxAge = std::chrono::minutes(10);
    static constexpr std::size_t shards = 256;
    // 262,144 players in all, a few hundred bytes each.
    static constexpr std::size_t perShard = 1024;

  private:
    struct Best {
        int period;
        TimeMs start;
        int level;
        bool has; // the player has a record there
        int score, responseMs;
        TimeMs created;
        std::int64_t order;
        std::chrono::steady_clock::time_point readAt;
        std::string replayId;
    };
    struct Player {
        bool friendsKnown = false;
        std::vector<UserId> friends;
        std::optional<std::string> name; // as the store named the player with a best
        std::vector<Best> bests;         // one a period and level, of the latest start asked for
    };
    struct Shard {
        std::mutex mutex;
        std::uint64_t generation = 0;
        std::unordered_map<UserId, Player> players;
    };
    Shard& shardOf(UserId id) { return shards_[static_cast<std::uint64_t>(id) % shards]; }
    // The player's entry, making room in a full shard. Called with the shard held.
    Player& entry(Shard& shard, UserId id);
    // Without a store, only what is kept: nothing where something would have to be read.
    std::optional<std::vector<UserId>> friendsOf(Store* store, UserId me);
    std::optional<std::vector<RankRow>> assemble(Store* store, UserId me, Period period, TimeMs start,
                                                 int level, int limit);

    std::array<Shard, shards> shards_;
};

} // namespace tfs
