/*
 * Stores, drops and looks up replays in SQLite, through statements that Stmt prepares for one call
 * and finalizes. A caller adding a record runs rowsBefore first, then puts in the record and its
 * ranking rows, then calls keep, which inserts the packed replay and tests the former row holders,
 * the pushed-out record and the new one with dropIfHidden. Nothing here begins or commits a
 * transaction, so the caller's own must tie these steps together. SQLite errors surface as
 * std::runtime_error with the connection's message.
 */
#include "store/replay_sqlite.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "store/replay_pack.hpp"
#include "store/replay_rules.hpp"

namespace tfs::sqlite_replays {

namespace {

// A statement of its own, prepared for the call: these run once per verified record, beside a
// replay played through the rules, which costs far more.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        // When this throws, the destructor does not run, but a failed prepare leaves no statement
        // to finalize.
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) fail();
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& bind(int i, std::int64_t v) {
        if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK) fail();
        return *this;
    }
    Stmt& bind(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the result
        // of packReplay may be gone before step(). The length is passed along because a
        // string_view need not end in a zero.
        if (sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
            fail();
        return *this;
    }
    Stmt& blob(int i, std::string_view v) {
        if (sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT) != SQLITE_OK) fail();
        return *this;
    }
    // True while there is a row to read, false once the statement is done. A broken constraint,
    // such as a replay ID already in the table, ends up in fail().
    bool step() {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    std::int64_t integer(int c) { return sqlite3_column_int64(s_, c); }
    std::string text(int c) {
        // Reading as a blob serves text and blob columns alike, and the byte count keeps zero
        // bytes inside packed replays. SQLite gives a null pointer for NULL and for an empty blob;
        // both become an empty string.
        auto p = static_cast<const char*>(sqlite3_column_blob(s_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
    }

  private:
    // The message is the connection's latest, so this has to come straight after the call that
    // failed.
    [[noreturn]] void fail() { throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_)); }
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

bool isRow(sqlite3* db, int period, std::int64_t start, std::int64_t level, std::int64_t user,
           std::int64_t scoreId) {
    return Stmt(db, "SELECT 1 FROM best WHERE period = ?1 AND start_ms = ?2 AND level = ?3 AND user_id = ?4 "
                    "AND score_id = ?5")
        .bind(1, period)
        .bind(2, start)
        .bind(3, level)
        .bind(4, user)
        .bind(5, scoreId)
        .step();
}

// Drops the record's replay when the record is no ranking row and not among its player's best.
void dropIfHidden(sqlite3* db, std::int64_t scoreId) {
    Stmt q(db, "SELECT s.user_id, s.level, s.score, s.created_ms, r.day_start, r.week_start FROM replays r "
               "JOIN scores s ON s.score_id = r.score_id WHERE r.score_id = ?1");
    q.bind(1, scoreId);
    // No row means the record has no replay, or has lost it already, so there is nothing to drop.
    if (!q.step()) return;
    const std::int64_t user = q.integer(0), level = q.integer(1), score = q.integer(2),
                       created = q.integer(3);
    // The day and week starts were saved with the replay, so an old record is held against the
    // rows of its own day and week, not the current ones. The all-time row has start 0.
    if (isRow(db, 1, q.integer(4), level, user, scoreId) ||
        isRow(db, 2, q.integer(5), level, user, scoreId) || isRow(db, 3, 0, level, user, scoreId))
        return;
    // Counts the player's better records on the level, in the same order as the pushed-out query
    // in keep: higher score, then earlier time, then lower ID. LIMIT ends the count at 20, which
    // is enough to decide: 19 better ones make this the 20th, which stays, and 20 make it the
    // 21st.
    Stmt better(db,
                "SELECT count(*) FROM (SELECT 1 FROM scores WHERE user_id = ?1 AND level = ?2 AND "
                "(score > ?3 OR (score = ?3 AND (created_ms < ?4 OR (created_ms = ?4 AND score_id < ?5)))) "
                "LIMIT ?6)");
    better.bind(1, user)
        .bind(2, level)
        .bind(3, score)
        .bind(4, created)
        .bind(5, scoreId)
        .bind(6, keptOwnRecords);
    if (better.step() && better.integer(0) < keptOwnRecords) return;
    Stmt(db, "DELETE FROM replays WHERE score_id = ?1").bind(1, scoreId).step();
}

} // namespace

std::vector<std::int64_t> rowsBefore(sqlite3* db, const ScoreRecord& r, const PeriodStarts& periods) {
    // Up to three rows, for the day, the week and all time. The same record may hold several of
    // them; keep removes the repeats.
    Stmt q(db, "SELECT score_id FROM best WHERE level = ?1 AND user_id = ?2 AND "
               "((period = 1 AND start_ms = ?3) OR (period = 2 AND start_ms = ?4) OR (period = 3 AND "
               "start_ms = 0))");
    q.bind(1, r.level).bind(2, r.user).bind(3, periods.day).bind(4, periods.week);
    std::vector<std::int64_t> ids;
    while (q.step())
        ids.push_back(q.integer(0));
    return ids;
}

void keep(sqlite3* db, std::int64_t scoreId, const ScoreRecord& r, const PeriodStarts& periods,
          const std::vector<std::int64_t>& before) {
    // The scores row must exist by now: the replay refers to it, and dropIfHidden finds a replay
    // only by joining the two tables.
    Stmt(db, "INSERT INTO replays(score_id, day_start, week_start, replay_id, watch, data) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, scoreId)
        .bind(2, periods.day)
        .bind(3, periods.week)
        .bind(4, r.replayId)
        .bind(5, r.watchToken)
        .blob(6, packReplay(r.replay))
        .step();
    // Who may have lost their place: the rows it took over, the record it pushed out of the
    // player's best, and itself.
    std::vector<std::int64_t> ids = before;
    ids.push_back(scoreId);
    // Offset 20 is the 21st best with the new record counted in. One insert moves the others down
    // by one place at most, so no further record needs a look.
    Stmt pushed(db, "SELECT score_id FROM scores WHERE user_id = ?1 AND level = ?2 "
                    "ORDER BY score DESC, created_ms, score_id LIMIT 1 OFFSET ?3");
    pushed.bind(1, r.user).bind(2, r.level).bind(3, keptOwnRecords);
    if (pushed.step()) ids.push_back(pushed.integer(0));
    // Brings equal IDs together, since unique only removes neighbours.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::int64_t id : ids)
        dropIfHidden(db, id);
}

void afterForget(sqlite3* db, const std::vector<std::int64_t>& scoreIds) {
    // The ranking rows must be gone before this runs, as a row still in place would keep its
    // replay.
    for (std::int64_t id : scoreIds)
        dropIfHidden(db, id);
}

std::optional<KeptReplay> find(sqlite3* db, ReplayToken kind, std::string_view token) {
    // The token kind only chooses the column to match; the columns come in the same order in both
    // texts, because the reads below go by position.
    Stmt q(db, kind == ReplayToken::Id
                   ? "SELECT s.user_id, u.name, s.level, s.score, s.response_ms, s.created_ms, r.data, "
                     "r.replay_id, r.watch FROM replays r JOIN scores s ON s.score_id = r.score_id "
                     "JOIN users u ON u.user_id = s.user_id WHERE r.replay_id = ?1"
                   : "SELECT s.user_id, u.name, s.level, s.score, s.response_ms, s.created_ms, r.data, "
                     "r.replay_id, r.watch FROM replays r JOIN scores s ON s.score_id = r.score_id "
                     "JOIN users u ON u.user_id = s.user_id WHERE r.watch = ?1");
    q.bind(1, token);
    if (!q.step()) return std::nullopt;
    std::optional<std::string> text = unpackReplay(q.text(6));
    // The row exists but its bytes do not unpack: an error, unlike the empty result for an unknown
    // token.
    if (!text) throw std::runtime_error("SQLite: a kept replay is damaged");
    return KeptReplay{q.integer(0),
                      q.text(1),
                      static_cast<int>(q.integer(2)),
                      static_cast<int>(q.integer(3)),
                      static_cast<int>(q.integer(4)),
                      q.integer(5),
                      std::move(*text),
                      q.text(7),
                      q.text(8)};
}

} // namespace tfs::sqlite_replays
