#include "pg_seed.hpp"

#include <string>
#include <type_traits>

#include "store/pg_store.hpp"

namespace tfs::bench {

namespace {

// bytea in COPY's text format: \x and hex, the backslash doubled.
void appendBytea(std::string& out, const Digest& d) {
    static const char hex[] = "0123456789abcdef";
    out += "\\\\x";
    for (unsigned char c : d) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
}

// Names and systems of the benchmark carry no tab, newline or backslash, so they go as they are.
template <class... T> void appendRow(std::string& out, const T&... fields) {
    bool first = true;
    auto one = [&](const auto& f) {
        if (!first) out.push_back('\t');
        first = false;
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Digest>)
            appendBytea(out, f);
        else if constexpr (std::is_arithmetic_v<F>)
            out += std::to_string(f);
        else
            out += f;
    };
    (one(fields), ...);
    out.push_back('\n');
}

} // namespace

PgBulk::PgBulk(const std::string& url, const PeriodStarts& keepFrom) : bests_(keepFrom) {
    {
        PgConnection admin(url);
        admin.exec("DROP SCHEMA public CASCADE");
        admin.exec("CREATE SCHEMA public");
    }
    {
        PgStore schema(url, 1); // makes the tables
    }
    db_ = std::make_unique<PgConnection>(url);
    db_->exec("SET synchronous_commit = off");
    db_->exec("SET maintenance_work_mem = '1GB'");
    db_->exec("BEGIN");
    // Secondary indexes and foreign keys are built once after the load instead of row by row:
    // taken from the catalog as the server made them, dropped, and made again before the commit.
    PgResult indexes =
        db_->run("SELECT format('DROP INDEX %I', indexname), indexdef FROM pg_indexes "
                 "WHERE schemaname = 'public' AND tablename IN ('scores', 'best', 'friendships') "
                 "AND indexname NOT IN (SELECT conname FROM pg_constraint)");
    PgResult keys =
        db_->run("SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', conrelid::regclass, conname), "
                 "format('ALTER TABLE %s ADD CONSTRAINT %I %s', conrelid::regclass, conname, "
                 "pg_get_constraintdef(oid)) FROM pg_constraint WHERE contype = 'f' "
                 "AND conrelid::regclass::text IN ('scores', 'friendships')");
    for (const PgResult* r : {&keys, &indexes})
        for (int i = 0; i < r->rows(); ++i) {
            db_->exec(r->text(i, 0).c_str());
            rebuild_.push_back(r->text(i, 1));
        }
}

// Unfinished, the connection just closes: the server rolls back whatever it had.
PgBulk::~PgBulk() = default;

void PgBulk::switchTo(Table table) {
    if (copying_ == table) return;
    if (copying_ != Table::None) {
        flush(true);
        db_->copyEnd();
    }
    copying_ = table;
    if (table == Table::Users)
        db_->copyStart("COPY users(user_id, secret_hash, name, created_ms) FROM STDIN");
    else if (table == Table::Friendships)
        db_->copyStart("COPY friendships(owner, other, status, since_ms) FROM STDIN");
    else if (table == Table::Scores)
        db_->copyStart(
            "COPY scores(score_id, user_id, level, score, response_ms, os, created_ms) FROM STDIN");
}

void PgBulk::flush(bool all) {
    if (buffer_.empty() || (!all && buffer_.size() < (1u << 20))) return;
    db_->copySend(buffer_);
    buffer_.clear();
}

void PgBulk::addAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) {
    switchTo(Table::Users);
    appendRow(buffer_, id, secret, std::string(name), now);
    flush(false);
}

void PgBulk::makeFriends(UserId a, UserId b, TimeMs now) {
    switchTo(Table::Friendships);
    appendRow(buffer_, a, b, 1, now);
    appendRow(buffer_, b, a, 1, now);
    flush(false);
}

void PgBulk::addScore(const ScoreRecord& r, const PeriodStarts& periods) {
    switchTo(Table::Scores);
    std::int64_t scoreId = nextScoreId_++;
    appendRow(buffer_, scoreId, r.user, r.level, r.score, r.responseMs, r.os, r.created);
    flush(false);
    bests_.consider(r, scoreId, periods);
}

void PgBulk::commit() {
    switchTo(Table::None);
    db_->copyStart("COPY best(period, start_ms, level, user_id, score, response_ms, created_ms, score_id) "
                   "FROM STDIN");
    copying_ = Table::Scores; // a COPY is open: the destructor must not roll back over it
    for (const auto& [k, b] : bests_.take()) {
        appendRow(buffer_, k.period, k.start, k.level, k.user, b.score, b.responseMs, b.created, b.scoreId);
        flush(false);
    }
    flush(true);
    db_->copyEnd();
    copying_ = Table::None;
    db_->run("SELECT setval('scores_score_id_seq', $1::bigint)", PgParams().add(nextScoreId_));
    // Indexes first (dropped after the keys, so listed after them), then the keys they serve.
    for (auto it = rebuild_.rbegin(); it != rebuild_.rend(); ++it)
        db_->exec(it->c_str());
    db_->exec("COMMIT");
    // Fresh statistics for the planner, and a visibility map so that ranking reads stay in the index.
    db_->exec("VACUUM ANALYZE");
    db_.reset();
}

} // namespace tfs::bench
