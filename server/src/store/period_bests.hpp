// Each player's best record per level and period, gathered in memory the way the ranking upsert
// keeps it, for loads of many records at once; written out once per player and period.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/store.hpp"

namespace tfs {

class PeriodBests {
  public:
    struct Key {
        int period;
        TimeMs start;
        int level;
        UserId user;
        auto operator<=>(const Key&) const = default;
    };
    struct Best {
        int score;
        int responseMs;
        TimeMs created;
        std::int64_t scoreId;
    };

    // Days and weeks before `keepFrom` get none, as the server would drop them anyway.
    explicit PeriodBests(const PeriodStarts& keepFrom) : keepFrom_(keepFrom) {}

    // Higher score first, then the earlier record, as the upsert decides.
    void consider(const ScoreRecord& r, std::int64_t scoreId, const PeriodStarts& periods) {
        auto put = [&](Period period, TimeMs start) {
            Best candidate{r.score, r.responseMs, r.created, scoreId};
            auto [it, fresh] =
                best_.try_emplace(Key{static_cast<int>(period), start, r.level, r.user}, candidate);
            Best& b = it->second;
            if (!fresh && (r.score > b.score || (r.score == b.score && r.created < b.created))) b = candidate;
        };
        if (periods.day >= keepFrom_.day) put(Period::Day, periods.day);
        if (periods.week >= keepFrom_.week) put(Period::Week, periods.week);
        put(Period::All, 0);
    }

    // In key order, so that the rows land next to each other in the table's B-tree; empties this.
    std::vector<std::pair<Key, Best>> take() {
        std::vector<std::pair<Key, Best>> rows(best_.begin(), best_.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        best_.clear();
        return rows;
    }

  private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = std::hash<std::int64_t>()(k.user);
            h = h * 1000003 ^ std::hash<std::int64_t>()(k.start);
            return h * 31 + static_cast<std::size_t>(k.period * 4 + k.level);
        }
    };
    PeriodStarts keepFrom_;
    std::unordered_map<Key, Best, KeyHash> best_;
};

} // namespace tfs
