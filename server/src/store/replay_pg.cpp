/*
 * Keeps replays in PostgreSQL beside their scores and removes those that no list can show any
 * more. addScore opens a transaction, notes which records hold the player's ranking rows, runs the
 * caller's insert, stores the packed replay and then tests the records that may have lost their
 * place with dropIfHidden, which afterForget uses too. Replay bytes cross the connection as hex:
 * hexOf on the way in, bytesOf on the way out in find, where unpackReplay restores the text.
 */
#include "store/replay_pg.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "store/pg_connection.hpp"
#include "store/replay_pack.hpp"
#include "store/replay_rules.hpp"

namespace tfs::pg_replays {

namespace {

std::string hexOf(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Takes lowercase digits only, which is what encode(..., 'hex') produces; an odd length or another
// character gives nothing, and find reports that as damage.
std::optional<std::string> bytesOf(std::string_view hex) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Drops the record's replay when the record is no ranking row and not among its player's best.
void dropIfHidden(PgConnection& db, std::int64_t scoreId) {
    // One statement does the whole test. The day and week compared are those stored with the
    // replay, not today's. The inner LIMIT stops counting at 20 better records, so a record with
    // 19 better ones is the 20th and stays, while one with 20 is the 21st and goes. Ties fall to
    // the earlier time, then the lower ID, the same order as the query for the pushed-out record
    // in addScore.
    db.run(
        "DELETE FROM replays r USING scores s WHERE r.score_id = $1 AND s.score_id = r.score_id "
        "AND NOT EXISTS (SELECT 1 FROM best b WHERE b.level = s.level AND b.user_id = s.user_id "
        "AND b.score_id = s.score_id AND ((b.period = 1 AND b.start_ms = r.day_start) OR "
        "(b.period = 2 AND b.start_ms = r.week_start) OR (b.period = 3 AND b.start_ms = 0))) "
        "AND (SELECT count(*) FROM (SELECT 1 FROM scores o WHERE o.user_id = s.user_id AND o.level = s.level "
        "AND (o.score > s.score OR (o.score = s.score AND (o.created_ms < s.created_ms OR "
        "(o.created_ms = s.created_ms AND o.score_id < s.score_id)))) LIMIT $2) t) >= $2",
        PgParams().add(scoreId).add(keptOwnRecords));
}

} // namespace

void addScore(PgConnection& db, const ScoreRecord& r, const PeriodStarts& periods,
              const std::function<void()>& insert) {
    db.exec("BEGIN");
    try {
        // Has to run ahead of insert(): once the new record takes over a ranking row, that row no
        // longer names the record that held it.
        PgResult before = db.run("SELECT score_id FROM best WHERE level = $1 AND user_id = $2 AND "
                                 "((period = 1 AND start_ms = $3) OR (period = 2 AND start_ms = $4) OR "
                                 "(period = 3 AND start_ms = 0))",
                                 PgParams().add(r.level).add(r.user).add(periods.day).add(periods.week));
        std::vector<std::int64_t> ids;
        for (int i = 0; i < before.rows(); ++i)
            ids.push_back(before.integer(i, 0));
        insert();
        // currval is per session, so insert() must have drawn the scores ID on this same
        // connection. RETURNING hands that ID back for the checks below.
        PgResult kept =
            db.run("INSERT INTO replays(score_id, day_start, week_start, replay_id, watch, data) "
                   "VALUES(currval(pg_get_serial_sequence('scores', 'score_id')), $1, $2, $3, $4, "
                   "decode($5, 'hex')) RETURNING score_id",
                   PgParams()
                       .add(periods.day)
                       .add(periods.week)
                       .add(r.replayId)
                       .add(r.watchToken)
                       .add(hexOf(packReplay(r.replay))));
        const std::int64_t scoreId = kept.integer(0, 0);
        // Who may have lost their place: the rows it took over, the record it pushed out of the
        // player's best, and itself.
        ids.push_back(scoreId);
        // With the new record already in, skipping the 20 best leaves the 21st, the only one that
        // this insert can have pushed out. A player with 20 records or fewer on the level gets no
        // row.
        PgResult pushed = db.run("SELECT score_id FROM scores WHERE user_id = $1 AND level = $2 "
                                 "ORDER BY score DESC, created_ms, score_id LIMIT 1 OFFSET $3",
                                 PgParams().add(r.user).add(r.level).add(keptOwnRecords));
        if (pushed.rows() > 0) ids.push_back(pushed.integer(0, 0));
        // One record can hold the day, week and all-time rows at once, and the new record may
        // itself be the 21st, so the same ID can be listed several times.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (std::int64_t id : ids)
            dropIfHidden(db, id);
        db.exec("COMMIT");
    } catch (...) {
        // Takes back the record, its ranking rows and the replay together; the caller still gets
        // the first error.
        db.rollback();
        throw;
    }
}

void afterForget(PgConnection& db, const std::vector<std::int64_t>& scoreIds) {
    for (std::int64_t id : scoreIds)
        dropIfHidden(db, id);
}

std::optional<KeptReplay> find(PgConnection& db, ReplayToken kind, std::string_view token) {
    PgResult q =
        db.run(kind == ReplayToken::Id
                   ? "SELECT s.user_id, u.name, s.level, s.score, s.response_ms, s.created_ms, "
                     "encode(r.data, 'hex'), r.replay_id, r.watch FROM replays r "
                     "JOIN scores s ON s.score_id = r.score_id JOIN users u ON u.user_id = s.user_id "
                     "WHERE r.replay_id = $1"
                   : "SELECT s.user_id, u.name, s.level, s.score, s.response_ms, s.created_ms, "
                     "encode(r.data, 'hex'), r.replay_id, r.watch FROM replays r "
                     "JOIN scores s ON s.score_id = r.score_id JOIN users u ON u.user_id = s.user_id "
                     "WHERE r.watch = $1",
               PgParams().add(token));
    // An unknown token is an ordinary miss and gives nothing, whereas a row whose bytes do not
    // unpack throws, so that damage is not taken for a missing replay.
    if (q.rows() == 0) return std::nullopt;
    std::optional<std::string> bytes = bytesOf(q.text(0, 6));
    std::optional<std::string> text = bytes ? unpackReplay(*bytes) : std::nullopt;
    if (!text) throw std::runtime_error("PostgreSQL: a kept replay is damaged");
    return KeptReplay{q.integer(0, 0), q.text(0, 1),     q.int32(0, 2), q.int32(0, 3), q.int32(0, 4),
                      q.integer(0, 5), std::move(*text), q.text(0, 7),  q.text(0, 8)};
}

} // namespace tfs::pg_replays
