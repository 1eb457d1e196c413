// The kept replays in the SQLite file: a table of their own beside the records, written in the
// same transaction as the record, and the checks that drop a replay once its record can show on
// no list (see replay_rules.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/store.hpp"

struct sqlite3;

namespace tfs::sqlite_replays {

// The table, for a new database and the step up from version 5.
inline constexpr const char* kTable = R"sql(
CREATE TABLE replays(
  score_id INTEGER PRIMARY KEY REFERENCES scores(score_id),
  day_start INTEGER NOT NULL,
  week_start INTEGER NOT NULL,
  replay_id TEXT NOT NULL UNIQUE,
  watch TEXT NOT NULL UNIQUE,
  data BLOB NOT NULL);
)sql";

// The records behind the player's ranking rows that `record` may take over; read before it goes in.
std::vector<std::int64_t> rowsBefore(sqlite3* db, const ScoreRecord& record, const PeriodStarts& periods);
// After the record `scoreId` and its ranking rows went in: keeps its replay, and drops those that
// can no longer show (its own included, when it shows nowhere).
void keep(sqlite3* db, std::int64_t scoreId, const ScoreRecord& record, const PeriodStarts& periods,
          const std::vector<std::int64_t>& before);
// After ranking rows of ended periods went: drops the replays of their records that show nowhere now.
void afterForget(sqlite3* db, const std::vector<std::int64_t>& scoreIds);
std::optional<KeptReplay> find(sqlite3* db, ReplayToken kind, std::string_view token);

} // namespace tfs::sqlite_replays
