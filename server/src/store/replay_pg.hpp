// The kept replays in PostgreSQL: the same table and the same rules as the SQLite file
// (replay_sqlite.hpp, replay_rules.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "store/store.hpp"

namespace tfs {
class PgConnection;
}

namespace tfs::pg_replays {

// The schema step that adds the table.
inline constexpr const char* kTable = R"sql(
CREATE TABLE replays(
  score_id bigint PRIMARY KEY REFERENCES scores(score_id),
  day_start bigint NOT NULL,
  week_start bigint NOT NULL,
  replay_id text NOT NULL UNIQUE,
  watch text NOT NULL UNIQUE,
  data bytea NOT NULL);
)sql";

// A record with a replay, in one transaction: `insert` adds the record and its ranking rows (the
// record's ID is the scores sequence's current value after it), then the replay is kept and those
// that can no longer show are dropped.
void addScore(PgConnection& db, const ScoreRecord& record, const PeriodStarts& periods,
              const std::function<void()>& insert);
// After ranking rows of ended periods went: drops the replays of their records that show nowhere now.
void afterForget(PgConnection& db, const std::vector<std::int64_t>& scoreIds);
std::optional<KeptReplay> find(PgConnection& db, ReplayToken kind, std::string_view token);

} // namespace tfs::pg_replays
