/*
 * Builds a friends' ranking from entries kept per player in locked shards, and reads from the
 * store just the players it cannot answer for. A list begins with the accepted friends, then
 * collects each member's best, then sorts and cuts the rows. One shard is locked at a time and no
 * store read runs under a lock. Each read therefore notes the shard's generation first, and its
 * result is kept only if that number still stands. The change methods raise the generation and
 * drop the part of the entry that went stale.
 */
#include "service/friend_board.hpp"

#include <algorithm>

#include "store/store_rules.hpp"

namespace tfs {

FriendBoard::Player& FriendBoard::entry(Shard& shard, UserId id) {
    auto& players = shard.players;
    auto it = players.find(id);
    if (it != players.end()) return it->second;
    // IDs in one shard share the same remainder by 256, so the quotient serves as the draw: ID
    // 100000513 lies in shard 1 and draws 390627. Room is made before the insert, so the entry
    // returned is never the one dropped.
    if (players.size() >= perShard) dropOneDrawnBy(players, static_cast<std::uint64_t>(id) / shards);
    return players[id];
}

std::optional<std::vector<UserId>> FriendBoard::friendsOf(Store* store, UserId me) {
    Shard& shard = shardOf(me);
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(shard.mutex);
        auto it = shard.players.find(me);
        if (it != shard.players.end() && it->second.friendsKnown) return it->second.friends;
        seen = shard.generation;
    }
    if (!store) return std::nullopt;
    std::vector<UserId> friends;
    for (const FriendRow& row : store->friendList(me))
        if (row.status == 1) friends.push_back(row.id);
    std::lock_guard lock(shard.mutex);
    // If a change came in during the read, the friends found still answer this call but are not
    // kept.
    if (shard.generation == seen) {
        Player& p = entry(shard, me);
        p.friends = friends;
        p.friendsKnown = true;
    }
    return friends;
}

std::vector<RankRow> FriendBoard::ranking(Store& store, UserId me, Period period, TimeMs start, int level,
                                          int limit) {
    return *assemble(&store, me, period, start, level, limit);
}

std::optional<std::vector<RankRow>> FriendBoard::kept(UserId me, Period period, TimeMs start, int level,
                                                      int limit) {
    return assemble(nullptr, me, period, start, level, limit);
}

std::optional<std::vector<RankRow>> FriendBoard::assemble(Store* store, UserId me, Period period,
                                                          TimeMs start, int level, int limit) {
    std::optional<std::vector<UserId>> friends = friendsOf(store, me);
    if (!friends) return std::nullopt;
    std::vector<UserId> members = std::move(*friends);
    members.insert(members.begin(), me);
    const int kind = static_cast<int>(period);
    auto sameList = [&](const Best& b) { return b.period == kind && b.level == level; };

    const auto now = std::chrono::steady_clock::now();
    std::vector<PlayerBest> rows;
    rows.reserve(members.size());
    std::vector<UserId> missing;
    std::vector<std::uint64_t> seen;
    for (UserId id : members) {
        Shard& shard = shardOf(id);
        std::lock_guard lock(shard.mutex);
        bool known = false;
        if (auto it = shard.players.find(id); it != shard.players.end()) {
            const Player& p = it->second;
            for (const Best& b : p.bests)
                if (sameList(b) && b.start == start && now - b.readAt < bestsMaxAge) {
                    // A kept best without a record is a full answer: the player adds no row and is
                    // not read again. One with a record needs the name too, which renamed()
                    // clears; without it the player counts as missing.
                    known = !b.has || p.name.has_value();
                    if (b.has && p.name)
                        rows.push_back(PlayerBest{id, *p.name, b.score, b.responseMs, b.created, b.order,
                                                  false, b.replayId});
                    break;
                }
        }
        if (!known) {
            missing.push_back(id);
            // Index i here belongs to index i of missing. The number is taken under the same lock
            // as the look-up, before the store is read.
            seen.push_back(shard.generation);
        }
    }

    if (!missing.empty()) {
        if (!store) return std::nullopt;
        std::vector<PlayerBest> read = store->periodBests(period, start, level, missing);
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const UserId id = missing[i];
            auto got =
                std::find_if(read.begin(), read.end(), [&](const PlayerBest& b) { return b.user == id; });
            // A player for whom the store returned no row is kept with has = false, so the absence
            // is remembered as well.
            Best b{kind, start, level, got != read.end(), 0, 0, 0, 0, now, {}};
            if (b.has) {
                b.score = got->score;
                b.responseMs = got->responseMs;
                b.created = got->created;
                b.order = got->order;
                b.replayId = got->replayId;
            }
            // A provisional row still reaches this answer through read, but it is not kept.
            if (b.has && got->provisional) continue;
            Shard& shard = shardOf(id);
            std::lock_guard lock(shard.mutex);
            if (shard.generation != seen[i]) continue;
            Player& p = entry(shard, id);
            // Each player has one slot for a period and level. A read for an older start, as by a
            // request begun just before the day changed, leaves a newer slot alone.
            auto same = std::find_if(p.bests.begin(), p.bests.end(), sameList);
            // A new day or week takes the place of the one before.
            if (same == p.bests.end())
                p.bests.push_back(b);
            else if (same->start <= start)
                *same = b;
            if (b.has) p.name = got->name;
        }
        // Moved out only now, because the loop above still takes names and scores from read.
        for (PlayerBest& b : read)
            rows.push_back(std::move(b));
    }

    std::sort(rows.begin(), rows.end(), [](const PlayerBest& a, const PlayerBest& b) {
        return ranksBefore(a.created, a.order, a.score, b.created, b.order, b.score);
    });
    // A negative limit gives an empty list; without std::max it would turn into a huge size.
    if (static_cast<int>(rows.size()) > limit) rows.resize(static_cast<std::size_t>(std::max(limit, 0)));
    std::vector<RankRow> out;
    out.reserve(rows.size());
    for (PlayerBest& b : rows)
        out.push_back(RankRow{b.user, std::move(b.name), b.score, b.responseMs, std::move(b.replayId)});
    return out;
}

void FriendBoard::scoresChanged(UserId user) {
    Shard& shard = shardOf(user);
    std::lock_guard lock(shard.mutex);
    // Raised even when the player has no entry, since a read for them may be under way and must
    // not be kept.
    ++shard.generation;
    if (auto it = shard.players.find(user); it != shard.players.end()) it->second.bests.clear();
}

void FriendBoard::friendsChanged(UserId user) {
    Shard& shard = shardOf(user);
    std::lock_guard lock(shard.mutex);
    ++shard.generation;
    if (auto it = shard.players.find(user); it != shard.players.end()) {
        it->second.friendsKnown = false;
        it->second.friends.clear();
    }
}

void FriendBoard::renamed(UserId user) {
    Shard& shard = shardOf(user);
    std::lock_guard lock(shard.mutex);
    ++shard.generation;
    // The bests stay. Those with a record count as missing until the next read brings the name
    // back.
    if (auto it = shard.players.find(user); it != shard.players.end()) it->second.name.reset();
}

void FriendBoard::forgetAll() {
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        ++shard.generation;
        shard.players.clear();
    }
}

} // namespace tfs
