#include "store/sqlite_store.hpp"

#include "log/log.hpp"
#include "store/replay_sqlite.hpp"
#include "store/store_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tfs {

namespace {

TimeMs wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct ConstraintError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A new database: the tables as of version 2; migrate() takes it on from there.
constexpr const char* kSchema = R"sql(
CREATE TABLE users(
  user_id INTEGER PRIMARY KEY,
  secret_hash BLOB NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE passes(
  user_id INTEGER NOT NULL REFERENCES users(user_id),
  kind INTEGER NOT NULL,
  pass_hash BLOB NOT NULL,
  expires_ms INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(user_id, kind)) WITHOUT ROWID;
CREATE UNIQUE INDEX passes_by_hash ON passes(kind, pass_hash);
CREATE TABLE pass_locks(
  user_id INTEGER PRIMARY KEY REFERENCES users(user_id),
  tries INTEGER NOT NULL,
  last_ms INTEGER NOT NULL,
  until_ms INTEGER NOT NULL);
CREATE TABLE auth_failures(
  address TEXT NOT NULL,
  at_ms INTEGER NOT NULL);
CREATE INDEX auth_failures_by_address ON auth_failures(address, at_ms);
CREATE INDEX auth_failures_by_time ON auth_failures(at_ms);
CREATE TABLE friendships(
  owner INTEGER NOT NULL REFERENCES users(user_id),
  other INTEGER NOT NULL REFERENCES users(user_id),
  status INTEGER NOT NULL,
  since_ms INTEGER NOT NULL,
  PRIMARY KEY(owner, other)) WITHOUT ROWID;
CREATE TABLE scores(
  score_id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(user_id),
  level INTEGER NOT NULL,
  score INTEGER NOT NULL,
  response_ms INTEGER NOT NULL,
  os TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE INDEX scores_own ON scores(user_id, level, score DESC, created_ms, score_id);
CREATE TABLE best(
  period INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  level INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  score INTEGER NOT NULL,
  response_ms INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  score_id INTEGER NOT NULL,
  PRIMARY KEY(period, start_ms, level, user_id)) WITHOUT ROWID;
CREATE INDEX best_rank ON best(period, start_ms, level, score DESC, created_ms, score_id, response_ms);
CREATE TABLE news(
  news_id INTEGER PRIMARY KEY,
  comment TEXT NOT NULL,
  date_text TEXT NOT NULL,
  published_ms INTEGER NOT NULL);
CREATE INDEX news_by_time ON news(published_ms);
)sql";

// Version 1 voided a pass after five wrong tries; version 2 slows the account down instead.
constexpr const char* kFrom1To2 = R"sql(
CREATE TABLE pass_locks(
  user_id INTEGER PRIMARY KEY REFERENCES users(user_id),
  tries INTEGER NOT NULL,
  last_ms INTEGER NOT NULL,
  until_ms INTEGER NOT NULL);
)sql";

// Version 3 counts request rates in the database, so that every server on it shares them.
constexpr const char* kFrom2To3 = R"sql(
CREATE TABLE rate_events(
  rate_key TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE INDEX rate_events_by_key ON rate_events(rate_key, at_ms);
CREATE INDEX rate_events_by_expiry ON rate_events(expires_ms);
PRAGMA user_version = 3;
)sql";

// Version 4 slows wrong pass tries down per account and address (the old counts go: they last a
// day at most) and keeps the game seeds it issues.
constexpr const char* kFrom3To4 = R"sql(
DROP TABLE pass_locks;
CREATE TABLE pass_locks(
  user_id INTEGER NOT NULL REFERENCES users(user_id),
  address TEXT NOT NULL,
  tries INTEGER NOT NULL,
  last_ms INTEGER NOT NULL,
  until_ms INTEGER NOT NULL,
  PRIMARY KEY(user_id, address)) WITHOUT ROWID;
UPDATE passes SET tries = 0;
CREATE TABLE seeds(
  seq INTEGER PRIMARY KEY,
  seed INTEGER NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(user_id),
  issued_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0);
CREATE INDEX seeds_by_user ON seeds(user_id, state, seq);
CREATE INDEX seeds_by_expiry ON seeds(expires_ms);
PRAGMA user_version = 4;
)sql";

// Version 5 notes how far the score journal beside the file has been taken in, so that taking
// it in again after a kill adds nothing twice.
constexpr const char* kFrom4To5 = R"sql(
CREATE TABLE score_journal(applied INTEGER NOT NULL);
INSERT INTO score_journal VALUES(0);
PRAGMA user_version = 5;
)sql";

// Version 6 keeps the replays of verified records (replay_sqlite.hpp).
constexpr const char* kSetVersion6 = "PRAGMA user_version = 6";
constexpr const char* kWriterCache = "PRAGMA cache_size = -262144";

} // namespace

// One connection with its prepared statements. Used by one thread at a time.
class SqliteConnection {
  public:
    enum class Role { Writer, Reader, Checkpointer };

    SqliteConnection(const std::string& path, Role role) {
        bool writer = role == Role::Writer;
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (writer ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot open database " + path + ": " + msg);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000); // another process (the news command) may hold the write lock
        exec("PRAGMA foreign_keys = ON");
        // No memory map: the file grows with every checkpoint, and each connection then maps it
        // again; the unmapping holds the process's page tables and stalled every thread (lists
        // beside submissions: p99 11 ms with it, 4 ms without).
        if (writer) {
            // Writes touch index pages all over the file; a cache smaller than the ranking
            // indexes (about 120 MB for a million records) reloads them for every batch applied.
            exec(kWriterCache);
            exec("PRAGMA journal_mode = WAL");
            // FULL syncs the log at every commit, so what is acknowledged survives a power cut
            // too; score records share their commits (addScore), which keeps the syncs few.
            exec("PRAGMA synchronous = FULL");
        } else if (role == Role::Reader) {
            exec("PRAGMA query_only = ON");
        } else {
            // A connection learns that the file is in log mode only on its first read; until then
            // its checkpoints do nothing at all.
            exec("SELECT count(*) FROM sqlite_schema");
        }
    }

    ~SqliteConnection() {
        for (auto& [sql, stmt] : cache_)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw std::runtime_error("SQLite: " + msg);
        }
    }

    // `sql` must be a string literal: the cache keys on its text and keeps the view.
    sqlite3_stmt* statement(std::string_view sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &stmt, nullptr) != SQLITE_OK)
            fail();
        cache_.emplace(sql, stmt);
        return stmt;
    }

    [[noreturn]] void fail() {
        int code = sqlite3_extended_errcode(db_);
        std::string msg = std::string("SQLite: ") + sqlite3_errmsg(db_);
        if ((code & 0xFF) == SQLITE_CONSTRAINT) throw ConstraintError(msg);
        throw std::runtime_error(msg);
    }

    sqlite3* handle() { return db_; }
    std::int64_t changes() { return sqlite3_changes64(db_); }

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string_view, sqlite3_stmt*> cache_;
};

namespace {

// A cached statement with its bindings; reset when it goes out of scope.
class Query {
  public:
    Query(SqliteConnection& db, std::string_view sql) : db_(db), stmt_(db.statement(sql)) {}
    ~Query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Query& bind(int i, std::string_view v) {
        check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    Query& bind(int i, const Digest& v) {
        check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }

    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        db_.fail();
    }
    void run() {
        while (step()) {
        }
    }

    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    int int32(int col) { return sqlite3_column_int(stmt_, col); }
    std::string text(int col) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    bool blobEquals(int col, const Digest& d) {
        const void* p = sqlite3_column_blob(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return p && n == static_cast<int>(d.size()) && std::memcmp(p, d.data(), d.size()) == 0;
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) db_.fail();
    }
    SqliteConnection& db_;
    sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE takes the write lock at once; inside a bulk load it joins the open transaction.
// Bookkeeping that a power cut may take without harm (rates, failure counts, old ranking rows)
// commits without a sync of its own: the next durable commit syncs it along.
class Transaction {
  public:
    enum class Sync { Durable, Bookkeeping };
    explicit Transaction(SqliteConnection& db, Sync sync = Sync::Durable) : db_(db) {
        nested_ = sqlite3_get_autocommit(db.handle()) == 0;
        if (nested_) return;
        // The level may only change outside a transaction.
        relaxed_ = sync == Sync::Bookkeeping;
        if (relaxed_) Query(db_, "PRAGMA synchronous = NORMAL").run();
        try {
            Query(db_, "BEGIN IMMEDIATE").run();
        } catch (...) {
            restore();
            throw;
        }
    }
    ~Transaction() {
        if (!nested_ && !done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        restore();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        if (!nested_) Query(db_, "COMMIT").run();
        done_ = true;
    }

  private:
    void restore() {
        if (relaxed_) sqlite3_exec(db_.handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        relaxed_ = false;
    }
    SqliteConnection& db_;
    bool nested_ = false;
    bool relaxed_ = false;
    bool done_ = false;
};

void migrate(SqliteConnection& db) {
    Transaction tx(db);
    int version = 0;
    {
        // Reset before the steps: a table cannot be dropped under a running statement.
        Query q(db, "PRAGMA user_version");
        version = q.step() ? q.int32(0) : 0;
    }
    if (version == 0) {
        // The tables of version 2, then the same steps an older database takes.
        db.exec(kSchema);
        db.exec(kFrom2To3);
        db.exec(kFrom3To4);
        db.exec(kFrom4To5);
        db.exec(sqlite_replays::kTable);
        db.exec(kSetVersion6);
    } else if (version >= 1 && version <= 5) {
        if (version == 1) db.exec(kFrom1To2);
        if (version <= 2) db.exec(kFrom2To3);
        if (version <= 3) db.exec(kFrom3To4);
        if (version <= 4) db.exec(kFrom4To5);
        db.exec(sqlite_replays::kTable);
        db.exec(kSetVersion6);
    } else if (version != 6)
        throw std::runtime_error("database was made by a newer server (schema " + std::to_string(version) +
                                 ")");
    tx.commit();
}

// --- operations on one connection; the callers pick the connection and the transaction ---

void insertAccount(SqliteConnection& db, UserId id, const Digest& secret, std::string_view name, TimeMs now) {
    Query(db, "INSERT INTO users(user_id, secret_hash, name, created_ms) VALUES(?1, ?2, ?3, ?4)")
        .bind(1, id)
        .bind(2, secret)
        .bind(3, name)
        .bind(4, now)
        .run();
}

std::optional<std::string> nameOf(SqliteConnection& db, UserId id) {
    Query q(db, "SELECT name FROM users WHERE user_id = ?1");
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

void setSecret(SqliteConnection& db, UserId id, const Digest& secret) {
    Query(db, "UPDATE users SET secret_hash = ?2 WHERE user_id = ?1").bind(1, id).bind(2, secret).run();
}

// A take-over ends every pass of the account: a leftover one would take it back.
void deleteAllPasses(SqliteConnection& db, UserId id) {
    Query(db, "DELETE FROM passes WHERE user_id = ?1").bind(1, id).run();
}

void deletePass(SqliteConnection& db, UserId id, PassKind kind) {
    Query(db, "DELETE FROM passes WHERE user_id = ?1 AND kind = ?2")
        .bind(1, id)
        .bind(2, static_cast<int>(kind))
        .run();
}

std::optional<int> relationStatus(SqliteConnection& db, UserId owner, UserId other) {
    Query q(db, "SELECT status FROM friendships WHERE owner = ?1 AND other = ?2");
    q.bind(1, owner).bind(2, other);
    if (!q.step()) return std::nullopt;
    return q.int32(0);
}

std::int64_t friendCount(SqliteConnection& db, UserId id) {
    Query q(db, "SELECT COUNT(*) FROM friendships WHERE owner = ?1 AND status = 1");
    q.bind(1, id);
    return q.step() ? q.integer(0) : 0;
}

std::int64_t relationCount(SqliteConnection& db, UserId owner, int status) {
    Query q(db, "SELECT COUNT(*) FROM friendships WHERE owner = ?1 AND status = ?2");
    q.bind(1, owner);
    q.bind(2, status);
    return q.step() ? q.integer(0) : 0;
}

FriendCounts friendCounts(SqliteConnection& db, UserId id) {
    return {friendCount(db, id), relationCount(db, id, 0), relationCount(db, id, 2)};
}

void putRelation(SqliteConnection& db, UserId owner, UserId other, int status, TimeMs now) {
    Query(db,
          "INSERT INTO friendships(owner, other, status, since_ms) VALUES(?1, ?2, ?3, ?4) "
          "ON CONFLICT(owner, other) DO UPDATE SET status = excluded.status, since_ms = excluded.since_ms")
        .bind(1, owner)
        .bind(2, other)
        .bind(3, status)
        .bind(4, now)
        .run();
}

std::int64_t insertRecord(SqliteConnection& db, const ScoreRecord& r) {
    Query(db, "INSERT INTO scores(user_id, level, score, response_ms, os, created_ms) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, r.user)
        .bind(2, r.level)
        .bind(3, r.score)
        .bind(4, r.responseMs)
        .bind(5, r.os)
        .bind(6, r.created)
        .run();
    return sqlite3_last_insert_rowid(db.handle());
}

// Keeps the better record of the two: higher score, then the earlier one. A macro, so that the
// statements stay string literals (the statement cache keys on them).
#define KEEP_BETTER_BEST                                                                                     \
    "ON CONFLICT(period, start_ms, level, user_id) DO UPDATE SET score = excluded.score, "                   \
    "response_ms = excluded.response_ms, created_ms = excluded.created_ms, score_id = excluded.score_id "    \
    "WHERE excluded.score > best.score OR (excluded.score = best.score AND "                                 \
    "(excluded.created_ms < best.created_ms OR "                                                             \
    "(excluded.created_ms = best.created_ms AND excluded.score_id < best.score_id)))"

void upsertBest(SqliteConnection& db, int period, TimeMs start, int level, UserId user, int score,
                int responseMs, TimeMs created, std::int64_t scoreId) {
    Query(db, "INSERT INTO best(period, start_ms, level, user_id, score, response_ms, created_ms, score_id) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) " KEEP_BETTER_BEST)
        .bind(1, period)
        .bind(2, start)
        .bind(3, level)
        .bind(4, user)
        .bind(5, score)
        .bind(6, responseMs)
        .bind(7, created)
        .bind(8, scoreId)
        .run();
}

// The record and its three ranking rows in two statements; each row is kept only when it beats
// the player's best of the period.
void insertScore(SqliteConnection& db, const ScoreRecord& r, const PeriodStarts& periods) {
    std::vector<std::int64_t> rowsBefore;
    if (!r.replay.empty()) rowsBefore = sqlite_replays::rowsBefore(db.handle(), r, periods);
    std::int64_t scoreId = insertRecord(db, r);
    Query(db, "INSERT INTO best(period, start_ms, level, user_id, score, response_ms, created_ms, score_id) "
              "SELECT p.column1, p.column2, ?1, ?2, ?3, ?4, ?5, ?6 FROM (VALUES (1, ?7), (2, ?8), (3, 0)) p "
              "WHERE true " KEEP_BETTER_BEST)
        .bind(1, r.level)
        .bind(2, r.user)
        .bind(3, r.score)
        .bind(4, r.responseMs)
        .bind(5, r.created)
        .bind(6, scoreId)
        .bind(7, periods.day)
        .bind(8, periods.week)
        .run();
    if (!r.replay.empty()) sqlite_replays::keep(db.handle(), scoreId, r, periods, rowsBefore);
}

// A record gets its ID when applied, after every record in the database: among equals, a journal
// entry ranks after them, in its order.
constexpr std::int64_t kUnappliedIds = std::int64_t{1} << 62;

// A ranking row with what orders it: score down, then the earlier record, then the lower ID.
struct Ranked {
    RankRow row;
    TimeMs created = 0;
    std::int64_t id = 0;
};

bool ranksBefore(const Ranked& a, const Ranked& b) {
    return tfs::ranksBefore(a.created, a.id, a.row.score, b.created, b.id, b.row.score);
}

// Columns: user, name, score, response, created, ID, replay ID.
std::vector<Ranked> rankedRows(Query& q) {
    std::vector<Ranked> rows;
    while (q.step())
        rows.push_back(Ranked{RankRow{q.integer(0), q.text(1), q.int32(2), q.int32(3), q.text(6)},
                              q.integer(4), q.integer(5)});
    return rows;
}

TimeMs periodStart(const PeriodStarts& periods, Period period) {
    return period == Period::Day ? periods.day : period == Period::Week ? periods.week : 0;
}

// A row the journal brought that the database has none for: every stored name has a character.
bool isNewcomer(const Ranked& r) {
    return r.id >= kUnappliedIds && r.row.name.empty();
}

// Folds the journal's records not yet in the database into the database's best rows: a player's
// journal record counts where it beats their row, or where they have none (a newcomer, left
// without a name for the caller to give: see isNewcomer). `member` says who belongs to the list.
// Answers whether any row changed.
// A newcomer that does not rank before `last` (the last row a full list can show) is left out: the
// list only gets better, so it could never show.
template <class Member>
bool foldUnapplied(std::vector<Ranked>& rows, const std::vector<JournalEntry>& unapplied, Period period,
                   TimeMs start, int level, Member&& member,
                   const std::optional<Ranked>& last = std::nullopt) {
    bool changed = false;
    // Each player's row by ID: a busy backlog holds thousands of records for one list.
    std::unordered_map<UserId, std::size_t> at;
    at.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        at.emplace(rows[i].row.id, i);
    for (const JournalEntry& e : unapplied) {
        const ScoreRecord& r = e.record;
        if (r.level != level || periodStart(e.periods, period) != start || !member(r.user)) continue;
        Ranked candidate{RankRow{r.user, {}, r.score, r.responseMs, r.replayId}, r.created,
                         kUnappliedIds + e.seq};
        auto own = at.find(r.user);
        if (own == at.end()) {
            if (last && !ranksBefore(candidate, *last)) continue;
            at.emplace(r.user, rows.size());
            rows.push_back(std::move(candidate));
        } else if (ranksBefore(candidate, rows[own->second])) {
            candidate.row.name = std::move(rows[own->second].row.name);
            rows[own->second] = std::move(candidate);
        } else
            continue;
        changed = true;
    }
    return changed;
}

// The database's best rows (at most `limit`, in order) with the journal's records not yet in it;
// `nameOf` names a newcomer.
template <class Member, class NameOf>
std::vector<RankRow> withUnapplied(std::vector<Ranked> rows, const std::vector<JournalEntry>& unapplied,
                                   Period period, TimeMs start, int level, int limit, Member&& member,
                                   NameOf&& nameOf) {
    std::optional<Ranked> last;
    if (limit > 0 && static_cast<int>(rows.size()) >= limit) last = rows[static_cast<std::size_t>(limit - 1)];
    if (foldUnapplied(rows, unapplied, period, start, level, member, last)) {
        const std::size_t keep = std::min(rows.size(), static_cast<std::size_t>(std::max(limit, 0)));
        std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(keep), rows.end(),
                          [](const Ranked& a, const Ranked& b) { return ranksBefore(a, b); });
        rows.resize(keep);
    }
    std::vector<RankRow> out;
    out.reserve(rows.size());
    for (Ranked& r : rows) {
        // Names only for the newcomers that made the list.
        if (isNewcomer(r)) {
            std::optional<std::string> name = nameOf(r.row.id);
            if (!name) continue;
            r.row.name = std::move(*name);
        }
        out.push_back(std::move(r.row));
    }
    return out;
}

} // namespace

SqliteStore::Presence::Presence(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
    fd = ::open((path + "-servers").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &l) != 0) {
        ::close(fd);
        fd = -1;
    }
}

SqliteStore::Presence::~Presence() {
    if (fd >= 0) ::close(fd);
}

bool SqliteStore::Presence::alone() const {
    if (fd < 0) return false;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
}

bool SqliteStore::hearsEveryChange() {
    return presence_.alone();
}

SqliteStore::SqliteStore(const std::string& path, int readers, bool backgroundCheckpoints, int logPages,
                         bool scoreJournal)
    : presence_(path), readers_(readers < 0 ? 0 : readers), logPages_(logPages < 16 ? 16 : logPages) {
    // Memory statistics put one global mutex around every allocation of every connection.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // The players' accounts are in it: a new file is its owner's alone, as the key file is. SQLite
    // gives the log and shared-memory files beside it the same mode.
    if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    writer_ = std::make_unique<SqliteConnection>(path, SqliteConnection::Role::Writer);
    migrate(*writer_);
    if (scoreJournal) {
        try {
            journal_ = std::make_unique<ScoreJournal>(path + "-scores");
        } catch (const JournalTaken& e) {
            // Another server on the same file keeps the journal; this one commits each batch.
            logLine(utcNow() + " " + e.what() + ": scores are committed to the database directly\n");
        }
    }
    if (journal_) {
        std::vector<JournalEntry> left;
        bool damaged = false, written = false;
        for (const auto& [name, text] : journal_->readAll()) {
            JournalContents contents = readJournalText(text);
            for (const std::string& problem : contents.problems)
                logLine(utcNow() + " score journal " + name + ": " + problem + ", left out\n");
            if (contents.tornTail)
                logLine(utcNow() + " score journal " + name +
                        ": a torn last line (never acknowledged) left out\n");
            damaged = damaged || !contents.problems.empty();
            written = written || !text.empty();
            for (JournalEntry& e : contents.entries)
                left.push_back(std::move(e));
        }
        // Either file may hold the older entries.
        std::stable_sort(left.begin(), left.end(),
                         [](const JournalEntry& a, const JournalEntry& b) { return a.seq < b.seq; });
        if (!left.empty() && !applyEntries(left))
            throw std::runtime_error("cannot take the score journal " + journal_->path() +
                                     " into the database");
        // A damaged line may still be a player's score: the file is kept for whoever looks.
        if (damaged) {
            syncApplied();
            logLine(utcNow() + " score journal set aside as " + journal_->setAside(wallMs()) + "\n");
        } else if (written) {
            syncApplied();
            journal_->clear();
        }
        Query q(*writer_, "SELECT applied FROM score_journal");
        nextSeq_ = (q.step() ? q.integer(0) : 0) + 1;
        applyThread_ = std::thread([this] { applyLoop(); });
        scoreBatches_.startLeaders([this](const auto& batch) { journalBatch(batch); });
    }
    for (int i = 0; i < readers_; ++i)
        idleReaders_.push_back(std::make_unique<SqliteConnection>(path, SqliteConnection::Role::Reader));
    if (backgroundCheckpoints) {
        // A checkpoint syncs the file; done by the committing thread it stalls every writer
        // queued behind it. Replacing the hook turns SQLite's own automatic checkpoint off.
        checkpointer_ = std::make_unique<SqliteConnection>(path, SqliteConnection::Role::Checkpointer);
        // The restarting checkpoint waits for readers still in the log while it holds the writer:
        // they finish within a query, so short naps are enough, and it gives up (until the next
        // round) rather than hold the writer for long.
        sqlite3_busy_handler(
            checkpointer_->handle(),
            [](void*, int tries) {
                if (tries >= 50) return 0;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                return 1;
            },
            nullptr);
        // A log that has grown past the bound once shrinks back to it when it starts over.
        Query q(*writer_, "SELECT page_size FROM pragma_page_size");
        std::int64_t pageSize = q.step() ? q.integer(0) : 4096;
        writer_->exec(("PRAGMA journal_size_limit = " + std::to_string(pageSize * logPages_)).c_str());
        sqlite3_wal_hook(writer_->handle(), &SqliteStore::walHook, this);
        checkpointThread_ = std::thread([this] { checkpointLoop(); });
    }
}

int SqliteStore::walHook(void* self, sqlite3* db, const char*, int frames) {
    auto* store = static_cast<SqliteStore*>(self);
    if (frames >= 4 * store->logPages_) {
        // The background has fallen far behind (a starved thread): this commit, still holding the
        // writer, folds the log in itself, so the log stays bounded whatever the scheduling. A
        // background pass in progress holds the checkpoint lock for a moment; wait it out.
        for (int i = 0; i < 500; ++i) {
            if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) !=
                SQLITE_BUSY)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (frames >= store->logPages_ / 8) {
        // An eighth of the bound: the background copies most of the log while it is still small.
        {
            std::lock_guard lock(store->checkpointMutex_);
            store->checkpointWanted_ = true;
        }
        store->checkpointWake_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteStore::checkpointLoop() {
    pthread_setname_np(pthread_self(), "checkpoint");
    std::unique_lock lock(checkpointMutex_);
    while (!checkpointStop_) {
        checkpointWake_.wait_for(lock, std::chrono::seconds(1),
                                 [this] { return checkpointStop_ || checkpointWanted_; });
        if (checkpointStop_) break;
        checkpointWanted_ = false;
        lock.unlock();
        // Passive: copies what no reader still needs, never waits for the writer or readers.
        int logFrames = 0, copied = 0;
        sqlite3_wal_checkpoint_v2(checkpointer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                  &copied);
        // Starting over at half the bound leaves the other half for what the commits add while
        // the passes below run: the log stayed past the bound (28 MB for 16 MiB) when it began there.
        if (logFrames >= logPages_ / 2) {
            // Each pass copies what came while the last one ran, far less than that pass copied;
            // once a pass has had little to do, the held writer is left only the last moments'
            // pages to copy. A log nearing the bound starts over at once.
            for (int pass = 0, before = copied; pass < 8; ++pass, before = copied) {
                sqlite3_wal_checkpoint_v2(checkpointer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          &logFrames, &copied);
                if (logFrames - before < 256 || logFrames >= logPages_ * 3 / 4) break;
            }
            // Under steady writes the log never drains by itself, so it could never start over:
            // hold the writer for the rest, which the passive pass has left short, and wait for
            // readers to leave the log, so that the next commit writes from its start again.
            std::lock_guard writer(writerMutex_);
            sqlite3_wal_checkpoint_v2(checkpointer_->handle(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr,
                                      nullptr);
        }
        lock.lock();
    }
}

SqliteStore::~SqliteStore() {
    // Before the applier: a leader may wait for it to make room in the backlog.
    scoreBatches_.stopLeaders();
    if (applyThread_.joinable()) {
        {
            std::lock_guard lock(unappliedMutex_);
            applyStop_ = true;
        }
        applyWake_.notify_one();
        applyThread_.join();
    }
    if (checkpointThread_.joinable()) {
        {
            std::lock_guard lock(checkpointMutex_);
            checkpointStop_ = true;
        }
        checkpointWake_.notify_one();
        checkpointThread_.join();
        sqlite3_wal_hook(writer_->handle(), nullptr, nullptr);
    }
    checkpointer_.reset();
    idleReaders_.clear();
    if (writer_) {
        // Fold the log back into the file so the database is one file again after a clean stop.
        try {
            writer_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
        }
    }
}

template <class F> auto SqliteStore::read(F&& f) {
    if (readers_ == 0) {
        std::lock_guard lock(writerMutex_);
        return f(*writer_);
    }
    std::unique_ptr<SqliteConnection> conn;
    {
        std::unique_lock lock(readersMutex_);
        readerFreed_.wait(lock, [&] { return !idleReaders_.empty(); });
        conn = std::move(idleReaders_.back());
        idleReaders_.pop_back();
    }
    struct Return {
        SqliteStore& s;
        std::unique_ptr<SqliteConnection>& c;
        ~Return() {
            {
                std::lock_guard lock(s.readersMutex_);
                s.idleReaders_.push_back(std::move(c));
            }
            s.readerFreed_.notify_one();
        }
    } giveBack{*this, conn};
    return f(*conn);
}

bool SqliteStore::createAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    {
        Query q(*writer_, "SELECT 1 FROM users WHERE user_id = ?1");
        q.bind(1, id);
        if (q.step()) return false;
    }
    insertAccount(*writer_, id, secret, name, now);
    tx.commit();
    return true;
}

std::optional<Account> SqliteStore::accountBySecret(const Digest& secret) {
    return read([&](SqliteConnection& db) -> std::optional<Account> {
        Query q(db, "SELECT user_id, name FROM users WHERE secret_hash = ?1");
        q.bind(1, secret);
        if (!q.step()) return std::nullopt;
        return Account{q.integer(0), q.text(1)};
    });
}

std::optional<Account> SqliteStore::accountById(UserId id) {
    return read([&](SqliteConnection& db) -> std::optional<Account> {
        auto name = nameOf(db, id);
        if (!name) return std::nullopt;
        return Account{id, std::move(*name)};
    });
}

bool SqliteStore::rename(UserId id, std::string_view name) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    Query(*writer_, "UPDATE users SET name = ?2 WHERE user_id = ?1").bind(1, id).bind(2, name).run();
    bool changed = writer_->changes() > 0;
    tx.commit();
    return changed;
}

bool SqliteStore::putPass(UserId id, PassKind kind, const Digest& pass, TimeMs expires) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    deletePass(*writer_, id, kind);
    try {
        Query(*writer_,
              "INSERT INTO passes(user_id, kind, pass_hash, expires_ms, tries) VALUES(?1, ?2, ?3, ?4, 0)")
            .bind(1, id)
            .bind(2, static_cast<int>(kind))
            .bind(3, pass)
            .bind(4, expires)
            .run();
    } catch (const ConstraintError&) {
        return false; // rolls back: the old pass stays until a fresh one is drawn
    }
    tx.commit();
    return true;
}

namespace {

PassTryState loadTry(SqliteConnection& db, UserId id, std::string_view address, const Digest& pass,
                     TimeMs now, const TryPolicy& policy) {
    PassTryState t;
    {
        Query q(db, "SELECT pass_hash, expires_ms, tries FROM passes WHERE user_id = ?1 AND kind = 1");
        q.bind(1, id);
        if (!q.step()) return t;
        t.hasPass = true;
        t.matches = q.blobEquals(0, pass);
        t.expires = q.integer(1);
        t.passTries = q.int32(2);
    }
    Query q(db, "SELECT tries, last_ms, until_ms FROM pass_locks WHERE user_id = ?1 AND address = ?2");
    q.bind(1, id).bind(2, address);
    if (q.step()) {
        t.until = q.integer(2);
        t.tries = countedTries(q.int32(0), q.integer(1), now, policy);
    }
    return t;
}

} // namespace

RedeemResult SqliteStore::redeemPassForId(UserId id, std::string_view address, const Digest& pass, TimeMs now,
                                          const TryPolicy& policy, const Digest& newSecret) {
    RedeemResult result;
    // A flood of tries that are refused anyway never queues for the writer.
    if (auto refused = passTryRefusal(id, address, pass, now, policy)) {
        result.outcome = *refused;
        return result;
    }
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    Transaction tx(db);
    PassTryState t = loadTry(db, id, address, pass, now, policy);
    if (auto refused = refusedUnevaluated(t, now, policy)) {
        result.outcome = *refused;
        return result;
    }
    if (now >= t.expires) {
        deletePass(db, id, PassKind::WithId);
        result.outcome = RedeemOutcome::Expired;
    } else if (!t.matches) {
        int tries = t.tries + 1;
        Query(db,
              "INSERT INTO pass_locks(user_id, address, tries, last_ms, until_ms) VALUES(?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT(user_id, address) DO UPDATE SET tries = ?3, last_ms = ?4, until_ms = ?5")
            .bind(1, id)
            .bind(2, address)
            .bind(3, tries)
            .bind(4, now)
            .bind(5, now + policy.waitAfter(tries))
            .run();
        Query(db, "UPDATE passes SET tries = tries + 1 WHERE user_id = ?1 AND kind = 1").bind(1, id).run();
        result.outcome = RedeemOutcome::Wrong;
    } else {
        deleteAllPasses(db, id);
        Query(db, "DELETE FROM pass_locks WHERE user_id = ?1").bind(1, id).run();
        setSecret(db, id, newSecret);
        result.outcome = RedeemOutcome::Ok;
        result.account = Account{id, nameOf(db, id).value_or("")};
    }
    tx.commit();
    return result;
}

RedeemResult SqliteStore::redeemPass(const Digest& pass, TimeMs now, const Digest& newSecret) {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    Transaction tx(db);
    RedeemResult result;
    UserId id = 0;
    TimeMs expires = 0;
    {
        Query q(db, "SELECT user_id, expires_ms FROM passes WHERE kind = 2 AND pass_hash = ?1");
        q.bind(1, pass);
        if (!q.step()) return result;
        id = q.integer(0);
        expires = q.integer(1);
    }
    if (now >= expires) {
        deletePass(db, id, PassKind::Alone);
        result.outcome = RedeemOutcome::Expired;
    } else {
        deleteAllPasses(db, id);
        setSecret(db, id, newSecret);
        result.outcome = RedeemOutcome::Ok;
        result.account = Account{id, nameOf(db, id).value_or("")};
    }
    tx.commit();
    return result;
}

std::optional<RedeemOutcome> SqliteStore::passTryRefusal(UserId id, std::string_view address,
                                                         const Digest& pass, TimeMs now,
                                                         const TryPolicy& policy) {
    return read([&](SqliteConnection& db) {
        return refusedUnevaluated(loadTry(db, id, address, pass, now, policy), now, policy);
    });
}

namespace {

int failuresSince(SqliteConnection& db, std::string_view address, TimeMs since) {
    Query count(db, "SELECT COUNT(*) FROM auth_failures WHERE address = ?1 AND at_ms > ?2");
    count.bind(1, address).bind(2, since);
    return count.step() ? count.int32(0) : 0;
}

} // namespace

bool SqliteStore::failuresFull(std::string_view address, TimeMs since, int limit) {
    return read([&](SqliteConnection& db) { return failuresSince(db, address, since) >= limit; });
}

bool SqliteStore::bookFailure(std::string_view address, TimeMs at, TimeMs since, int limit) {
    // An address already at its limit is refused without queueing for the writer.
    if (failuresFull(address, since, limit)) return false;
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_, Transaction::Sync::Bookkeeping);
    Query(*writer_, "DELETE FROM auth_failures WHERE at_ms <= ?1").bind(1, since).run();
    if (failuresSince(*writer_, address, since) >= limit) return false;
    Query(*writer_, "INSERT INTO auth_failures(address, at_ms) VALUES(?1, ?2)")
        .bind(1, address)
        .bind(2, at)
        .run();
    tx.commit();
    return true;
}

void SqliteStore::forgiveFailure(std::string_view address, TimeMs at) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_, Transaction::Sync::Bookkeeping);
    Query(*writer_, "DELETE FROM auth_failures WHERE rowid = "
                    "(SELECT rowid FROM auth_failures WHERE address = ?1 AND at_ms = ?2 LIMIT 1)")
        .bind(1, address)
        .bind(2, at)
        .run();
    tx.commit();
}

FriendOutcome SqliteStore::requestFriend(UserId from, UserId to, int maxFriends, int maxPending, TimeMs now) {
    if (from == to) return FriendOutcome::Self;
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    Transaction tx(db);
    if (!nameOf(db, to)) return FriendOutcome::UnknownUser;
    if (relationStatus(db, from, to)) return FriendOutcome::Exists;
    if (auto refused =
            requestCapRefusal(friendCounts(db, from), friendCounts(db, to), maxFriends, maxPending))
        return *refused;
    putRelation(db, from, to, 0, now);
    putRelation(db, to, from, 2, now);
    tx.commit();
    return FriendOutcome::Ok;
}

FriendOutcome SqliteStore::acceptFriend(UserId me, UserId other, int maxFriends, TimeMs now) {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    Transaction tx(db);
    if (relationStatus(db, me, other) != 2) return FriendOutcome::NotPending;
    if (auto refused = acceptCapRefusal(friendCount(db, me), friendCount(db, other), maxFriends))
        return *refused;
    putRelation(db, me, other, 1, now);
    putRelation(db, other, me, 1, now);
    tx.commit();
    return FriendOutcome::Ok;
}

FriendOutcome SqliteStore::removeFriend(UserId me, UserId other) {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    Transaction tx(db);
    Query(db, "DELETE FROM friendships WHERE (owner = ?1 AND other = ?2) OR (owner = ?2 AND other = ?1)")
        .bind(1, me)
        .bind(2, other)
        .run();
    bool removed = db.changes() > 0;
    tx.commit();
    return removed ? FriendOutcome::Ok : FriendOutcome::NoRelation;
}

std::vector<FriendRow> SqliteStore::friendList(UserId me) {
    return read([&](SqliteConnection& db) {
        Query q(db, "SELECT f.other, u.name, f.status FROM friendships f JOIN users u ON u.user_id = f.other "
                    "WHERE f.owner = ?1 "
                    "ORDER BY CASE f.status WHEN 2 THEN 0 WHEN 1 THEN 1 ELSE 2 END, f.since_ms, f.other");
        q.bind(1, me);
        std::vector<FriendRow> rows;
        while (q.step())
            rows.push_back(FriendRow{q.integer(0), q.text(1), q.int32(2)});
        return rows;
    });
}

namespace {

// `n` records in one commit, `insert(i)` writing the ith and `finish()` the last step. Should one fail, the
// batch goes again with a savepoint per record, so that it does not take the others with it: `refused(i,
// why)` hears of each left out. False, with the cause in `why`, when the commit itself failed.
template <class Insert, class Finish, class Refused>
bool writeScores(SqliteConnection& db, Transaction::Sync sync, std::size_t n, Insert&& insert,
                 Finish&& finish, Refused&& refused, std::string& why) {
    try {
        Transaction tx(db, sync);
        for (std::size_t i = 0; i < n; ++i)
            insert(i);
        finish();
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        why = e.what();
    }
    try {
        Transaction tx(db, sync);
        for (std::size_t i = 0; i < n; ++i) {
            Query(db, "SAVEPOINT score").run();
            try {
                insert(i);
                Query(db, "RELEASE score").run();
            } catch (const std::exception& e) {
                refused(i, e.what());
                Query(db, "ROLLBACK TO score").run();
                Query(db, "RELEASE score").run();
            }
        }
        finish();
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        why = e.what();
    }
    return false;
}

// A journal file this large retires (and is emptied once applied).
constexpr std::uint64_t kJournalSettled = 64u << 10;
// The backlog: about 100 bytes a record in memory, and at a restart about a second and a half to
// take in, when full.
constexpr std::size_t kMaxUnapplied = 32768;
constexpr std::size_t kApplyBatch = 16384;
constexpr std::size_t kApplyTrickle = 256;
constexpr std::chrono::milliseconds kApplyGather{1000};

} // namespace

void SqliteStore::journalBatch(const std::vector<ScoreBatches::Pending*>& batch) {
    {
        // Past this backlog the database cannot keep up: new scores wait for it, so that
        // the backlog, the reads that merge it and a final catch-up stay bounded.
        std::unique_lock backlog(unappliedMutex_);
        appliedSome_.wait(backlog, [this] { return unapplied_.size() < kMaxUnapplied; });
    }
    auto fail = [&](const char* why) {
        for (ScoreBatches::Pending* p : batch) {
            p->failed = true;
            p->why = why;
        }
    };
    bool wake = false;
    int file = 0;
    try {
        // Numbered, written and queued in the same order, under one lock.
        std::lock_guard lock(journalMutex_);
        std::vector<JournalEntry> entries;
        entries.reserve(batch.size());
        std::string lines;
        for (ScoreBatches::Pending* p : batch) {
            entries.push_back(JournalEntry{nextSeq_++, *p->record, *p->periods});
            lines += encodeJournalEntry(entries.back());
        }
        file = journal_->write(lines);
        lastJournaled_ = entries.back().seq;
        std::lock_guard pending(unappliedMutex_);
        wake = unapplied_.empty() || unapplied_.size() + entries.size() >= kApplyBatch;
        for (JournalEntry& e : entries)
            unapplied_.push_back(std::move(e));
        unappliedCount_ = unapplied_.size();
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    // The applier sleeps on an empty backlog, or gathers up to a batch.
    if (wake) applyWake_.notify_one();
    // Outside the lock: the next batch is written while this one syncs, and the two syncs
    // share the disk's flushes (two at once give about twice the syncs a second of one).
    // Should the sync fail, the records are not acknowledged, though the journal (and so
    // the rankings) may keep them.
    try {
        journal_->sync(file);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void SqliteStore::addScoreLater(ScoreRecord record, const PeriodStarts& periods,
                                std::function<void(const std::string* why)> then) {
    scoreBatches_.addLater(std::move(record), periods, std::move(then));
}

void SqliteStore::addScore(const ScoreRecord& record, const PeriodStarts& periods) {
    if (journal_) {
        scoreBatches_.add(record, periods, [this](const auto& batch) { journalBatch(batch); });
        return;
    }
    scoreBatches_.add(record, periods, [this](const std::vector<ScoreBatches::Pending*>& batch) {
        std::lock_guard lock(writerMutex_);
        std::string why;
        bool committed = writeScores(
            *writer_, Transaction::Sync::Durable, batch.size(),
            [&](std::size_t i) { insertScore(*writer_, *batch[i]->record, *batch[i]->periods); }, [] {},
            [&](std::size_t i, const char* cause) {
                batch[i]->failed = true;
                batch[i]->why = cause;
            },
            why);
        if (!committed)
            for (ScoreBatches::Pending* p : batch) {
                p->failed = true;
                if (p->why.empty()) p->why = why;
            }
    });
}

bool SqliteStore::applyEntries(const std::vector<JournalEntry>& entries) {
    std::lock_guard lock(writerMutex_);
    std::string why;
    std::int64_t applied = 0;
    // Each player's best of the batch per period is written once, in key order, so that a commit
    // changes each ranking row (and its place in the rank index) at most once and walks the
    // B-tree in order instead of three upserts a record at random places.
    constexpr TimeMs kEver = std::numeric_limits<TimeMs>::min();
    PeriodBests bests(PeriodStarts{kEver, kEver});
    // Replays are weighed once the batch's ranking rows are written, against the rows their
    // records found (which the batch does not change until its end).
    struct WithReplay {
        std::int64_t scoreId;
        const JournalEntry* entry;
        std::vector<std::int64_t> rowsBefore;
    };
    std::vector<WithReplay> replays;
    // Without a sync: the journal keeps the entries until syncedApplied() has synced the log.
    bool committed = writeScores(
        *writer_, Transaction::Sync::Bookkeeping, entries.size(),
        [&](std::size_t i) {
            if (i == 0) {
                Query q(*writer_, "SELECT applied FROM score_journal");
                applied = q.step() ? q.integer(0) : 0;
                bests.take(); // what a failed first try gathered
                replays.clear();
            }
            const JournalEntry& e = entries[i];
            if (e.seq <= applied) return;
            std::vector<std::int64_t> before;
            if (!e.record.replay.empty())
                before = sqlite_replays::rowsBefore(writer_->handle(), e.record, e.periods);
            const std::int64_t scoreId = insertRecord(*writer_, e.record);
            bests.consider(e.record, scoreId, e.periods);
            if (!e.record.replay.empty()) replays.push_back(WithReplay{scoreId, &e, std::move(before)});
        },
        [&] {
            for (const auto& [k, b] : bests.take())
                upsertBest(*writer_, k.period, k.start, k.level, k.user, b.score, b.responseMs, b.created,
                           b.scoreId);
            for (const WithReplay& r : replays)
                sqlite_replays::keep(writer_->handle(), r.scoreId, r.entry->record, r.entry->periods,
                                     r.rowsBefore);
            Query(*writer_, "UPDATE score_journal SET applied = max(applied, ?1)")
                .bind(1, entries.back().seq)
                .run();
        },
        [&](std::size_t i, const char* cause) {
            logLine(utcNow() + " score journal: entry " + std::to_string(entries[i].seq) + " of player " +
                    std::to_string(entries[i].record.user) + " refused by the database, left out: " + cause +
                    "\n");
        },
        why);
    if (!committed)
        logLine(utcNow() + " score journal: cannot apply to the database, retrying: " + why + "\n");
    return committed;
}

void SqliteStore::applyLoop() {
    pthread_setname_np(pthread_self(), "apply scores");
    std::unique_lock lock(unappliedMutex_);
    std::size_t lastBatch = 0;
    std::int64_t appliedUpTo = 0; // the last entry applied
    std::int64_t retiredUpTo = 0; // the last entry in the retired file
    for (;;) {
        applyWake_.wait(lock, [this] { return applyStop_ || !unapplied_.empty(); });
        if (unapplied_.empty()) break; // stopping, with everything applied
        // Records that come together share index pages: a commit of many dirties far fewer pages
        // a record than one of a few, so under load the applier lets a batch gather for a moment.
        // A trickle is applied at once, so that other processes on the file see it soon.
        if (lastBatch >= kApplyTrickle)
            applyWake_.wait_for(lock, kApplyGather,
                                [this] { return applyStop_ || unapplied_.size() >= kApplyBatch; });
        bool stopping = applyStop_;
        lock.unlock();
        // The last round: no new record may come in until all are applied, so that the files can
        // start over.
        std::unique_lock<std::mutex> appends(journalMutex_, std::defer_lock);
        if (stopping) appends.lock();
        // Readers keep seeing the entries here until the database shows them. A commit holds the
        // writer that every other write waits for: it takes at most a batch.
        std::vector<JournalEntry> batch;
        {
            std::lock_guard copy(unappliedMutex_);
            std::size_t n = stopping ? unapplied_.size() : std::min(unapplied_.size(), kApplyBatch);
            batch.assign(unapplied_.begin(), unapplied_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        bool applied = applyEntries(batch);
        lastBatch = batch.size();
        lock.lock();
        if (!applied) {
            // The database refuses writes (a full disk): the journal keeps the records meanwhile.
            if (stopping) break;
            lock.unlock();
            appends = {};
            std::this_thread::sleep_for(std::chrono::seconds(1));
            lock.lock();
            continue;
        }
        unapplied_.erase(unapplied_.begin(), unapplied_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
        unappliedCount_ = unapplied_.size();
        appliedSome_.notify_all();
        if (!batch.empty()) appliedUpTo = batch.back().seq;
        const bool drained = unapplied_.empty();
        lock.unlock();
        try {
            if (appends.owns_lock()) {
                if (drained) {
                    syncApplied();
                    journal_->clear();
                }
            } else {
                // A file that has grown a little retires, for a moment's hold on appends, and is
                // emptied once all it holds is applied; every commit's sync would hold them up.
                if (journal_->retiredSize() == 0 && journal_->size() >= kJournalSettled) {
                    std::lock_guard retire(journalMutex_);
                    if (journal_->rotate()) retiredUpTo = lastJournaled_;
                }
                if (journal_->retiredSize() > 0 && retiredUpTo <= appliedUpTo) {
                    syncApplied();
                    journal_->clearRetired();
                }
            }
        } catch (const std::exception& e) {
            logLine(utcNow() + " score journal: " + e.what() + "\n");
        }
        if (appends.owns_lock()) appends.unlock();
        lock.lock();
    }
}

void SqliteStore::syncApplied() {
    // A durable commit syncs the whole log, and with it the commits made without a sync before it.
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    Query(*writer_, "UPDATE score_journal SET applied = applied").run();
    tx.commit();
}

std::vector<JournalEntry> SqliteStore::unappliedCopy(const std::function<bool(const JournalEntry&)>& wanted) {
    if (unappliedCount_ == 0) return {};
    // Only what the read can use: under load the backlog holds tens of thousands of records, and
    // each list would copy them all while the writers wait for the lock.
    std::vector<JournalEntry> out;
    std::lock_guard lock(unappliedMutex_);
    for (const JournalEntry& e : unapplied_)
        if (wanted(e)) out.push_back(e);
    return out;
}

namespace {

// The records of one ranking: its level and period.
std::function<bool(const JournalEntry&)> inRanking(Period period, TimeMs start, int level) {
    return [=](const JournalEntry& e) {
        return e.record.level == level && periodStart(e.periods, period) == start;
    };
}

} // namespace

std::vector<RankRow> SqliteStore::worldRanking(Period period, TimeMs start, int level, int limit) {
    // Copied before the database is read: a record applied in between shows in both, never in
    // neither, and both give the same row.
    std::vector<JournalEntry> unapplied = unappliedCopy(inRanking(period, start, level));
    return read([&](SqliteConnection& db) {
        Query q(db, "SELECT b.user_id, u.name, b.score, b.response_ms, b.created_ms, b.score_id, p.replay_id "
                    "FROM best b JOIN users u ON u.user_id = b.user_id "
                    "LEFT JOIN replays p ON p.score_id = b.score_id "
                    "WHERE b.period = ?1 AND b.start_ms = ?2 AND b.level = ?3 "
                    "ORDER BY b.score DESC, b.created_ms, b.score_id LIMIT ?4");
        q.bind(1, static_cast<int>(period)).bind(2, start).bind(3, level).bind(4, limit);
        return withUnapplied(
            rankedRows(q), unapplied, period, start, level, limit, [](UserId) { return true; },
            [&](UserId id) { return nameOf(db, id); });
    });
}

std::vector<RankRow> SqliteStore::friendRanking(UserId me, Period period, TimeMs start, int level,
                                                int limit) {
    std::vector<JournalEntry> unapplied = unappliedCopy(inRanking(period, start, level));
    return read([&](SqliteConnection& db) {
        // Start from the at most 101 members and look each one up, rather than scanning the period;
        // two arms rather than a list of members, which SQLite would build as a table each time.
        Query q(
            db,
            "SELECT b.user_id, u.name, b.score, b.response_ms, b.created_ms, b.score_id, p.replay_id "
            "FROM best b "
            "JOIN users u ON u.user_id = b.user_id LEFT JOIN replays p ON p.score_id = b.score_id "
            "WHERE b.period = ?1 AND b.start_ms = ?2 AND b.level = ?3 AND b.user_id = ?4 "
            "UNION ALL "
            "SELECT b.user_id, u.name, b.score, b.response_ms, b.created_ms, b.score_id, p.replay_id "
            "FROM friendships f "
            "CROSS JOIN best b ON b.period = ?1 AND b.start_ms = ?2 AND b.level = ?3 AND b.user_id = f.other "
            "JOIN users u ON u.user_id = b.user_id LEFT JOIN replays p ON p.score_id = b.score_id "
            "WHERE f.owner = ?4 AND f.status = 1 "
            "ORDER BY 3 DESC, 5, 6 LIMIT ?5");
        q.bind(1, static_cast<int>(period)).bind(2, start).bind(3, level).bind(4, me).bind(5, limit);
        std::vector<Ranked> rows = rankedRows(q);
        // The friends are read only when the journal holds records the database may not show.
        std::vector<UserId> members;
        if (!unapplied.empty()) {
            members.push_back(me);
            Query f(db, "SELECT other FROM friendships WHERE owner = ?1 AND status = 1");
            f.bind(1, me);
            while (f.step())
                members.push_back(f.integer(0));
        }
        return withUnapplied(
            std::move(rows), unapplied, period, start, level, limit,
            [&](UserId id) { return std::find(members.begin(), members.end(), id) != members.end(); },
            [&](UserId id) { return nameOf(db, id); });
    });
}

std::vector<PlayerBest> SqliteStore::periodBests(Period period, TimeMs start, int level,
                                                 std::span<const UserId> users) {
    std::vector<JournalEntry> unapplied = unappliedCopy(inRanking(period, start, level));
    return read([&](SqliteConnection& db) {
        std::vector<Ranked> rows;
        for (UserId id : users) {
            Query q(db,
                    "SELECT b.user_id, u.name, b.score, b.response_ms, b.created_ms, b.score_id, p.replay_id "
                    "FROM best b JOIN users u ON u.user_id = b.user_id "
                    "LEFT JOIN replays p ON p.score_id = b.score_id "
                    "WHERE b.period = ?1 AND b.start_ms = ?2 AND b.level = ?3 AND b.user_id = ?4");
            q.bind(1, static_cast<int>(period)).bind(2, start).bind(3, level).bind(4, id);
            for (Ranked& r : rankedRows(q))
                rows.push_back(std::move(r));
        }
        foldUnapplied(rows, unapplied, period, start, level,
                      [&](UserId id) { return std::find(users.begin(), users.end(), id) != users.end(); });
        std::vector<PlayerBest> out;
        out.reserve(rows.size());
        for (Ranked& r : rows) {
            if (isNewcomer(r)) {
                std::optional<std::string> name = nameOf(db, r.row.id);
                if (!name) continue;
                r.row.name = std::move(*name);
            }
            out.push_back(PlayerBest{r.row.id, std::move(r.row.name), r.row.score, r.row.responseMs,
                                     r.created, r.id, r.id >= kUnappliedIds, std::move(r.row.replayId)});
        }
        return out;
    });
}

std::vector<OwnRecord> SqliteStore::ownBest(UserId me, int level, int limit) {
    std::vector<JournalEntry> unapplied =
        unappliedCopy([&](const JournalEntry& e) { return e.record.user == me && e.record.level == level; });
    return read([&](SqliteConnection& db) {
        // How far the journal was applied, in the same snapshot as the rows: an entry applied
        // since the copy is among them (or beaten by them) already. With no rows, none was.
        Query q(db, "SELECT s.created_ms, s.score, s.response_ms, s.score_id, "
                    "(SELECT applied FROM score_journal), p.replay_id "
                    "FROM scores s LEFT JOIN replays p ON p.score_id = s.score_id "
                    "WHERE s.user_id = ?1 AND s.level = ?2 "
                    "ORDER BY s.score DESC, s.created_ms, s.score_id LIMIT ?3");
        q.bind(1, me).bind(2, level).bind(3, limit);
        struct Row {
            OwnRecord record;
            std::int64_t id;
        };
        std::vector<Row> rows;
        std::int64_t applied = 0;
        while (q.step()) {
            rows.push_back(Row{OwnRecord{q.integer(0), q.int32(1), q.int32(2), q.text(5)}, q.integer(3)});
            applied = q.integer(4);
        }
        bool changed = false;
        for (const JournalEntry& e : unapplied) {
            const ScoreRecord& r = e.record;
            if (r.user != me || r.level != level || e.seq <= applied) continue;
            rows.push_back(
                Row{OwnRecord{r.created, r.score, r.responseMs, r.replayId}, kUnappliedIds + e.seq});
            changed = true;
        }
        if (changed) {
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                return tfs::ranksBefore(a.record.created, a.id, a.record.score, b.record.created, b.id,
                                        b.record.score);
            });
            if (static_cast<int>(rows.size()) > limit)
                rows.resize(static_cast<std::size_t>(limit < 0 ? 0 : limit));
        }
        std::vector<OwnRecord> out;
        out.reserve(rows.size());
        for (const Row& r : rows)
            out.push_back(r.record);
        return out;
    });
}

std::int64_t SqliteStore::forgetPeriodsBefore(const PeriodStarts& keepFrom, int maxRows) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_, Transaction::Sync::Bookkeeping);
    // Keys first, then one delete each by its key: a delete by a list of keys scans the table.
    struct Key {
        std::int64_t period, start, level, user;
    };
    std::vector<Key> keys;
    std::vector<std::int64_t> records; // their replays may show nowhere once the rows are gone
    {
        Query q(
            *writer_,
            "SELECT period, start_ms, level, user_id, score_id FROM best WHERE period = 1 AND start_ms < ?1 "
            "UNION ALL "
            "SELECT period, start_ms, level, user_id, score_id FROM best WHERE period = 2 AND start_ms < ?2 "
            "LIMIT ?3");
        q.bind(1, keepFrom.day).bind(2, keepFrom.week).bind(3, maxRows);
        while (q.step()) {
            keys.push_back(Key{q.integer(0), q.integer(1), q.integer(2), q.integer(3)});
            records.push_back(q.integer(4));
        }
    }
    for (const Key& k : keys)
        Query(*writer_,
              "DELETE FROM best WHERE period = ?1 AND start_ms = ?2 AND level = ?3 AND user_id = ?4")
            .bind(1, k.period)
            .bind(2, k.start)
            .bind(3, k.level)
            .bind(4, k.user)
            .run();
    sqlite_replays::afterForget(writer_->handle(), records);
    tx.commit();
    return static_cast<std::int64_t>(keys.size());
}

std::optional<KeptReplay> SqliteStore::keptReplay(ReplayToken kind, std::string_view token) {
    // A record the journal holds and the database may not yet: as in the lists, the copy first.
    std::vector<JournalEntry> unapplied = unappliedCopy([&](const JournalEntry& e) {
        return !e.record.replay.empty() &&
               (kind == ReplayToken::Id ? e.record.replayId : e.record.watchToken) == token;
    });
    return read([&](SqliteConnection& db) -> std::optional<KeptReplay> {
        for (const JournalEntry& e : unapplied) {
            const ScoreRecord& r = e.record;
            if (r.replay.empty() || (kind == ReplayToken::Id ? r.replayId : r.watchToken) != token) continue;
            std::optional<std::string> name = nameOf(db, r.user);
            if (!name) return std::nullopt;
            return KeptReplay{r.user,    std::move(*name), r.level,    r.score,     r.responseMs,
                              r.created, r.replay,         r.replayId, r.watchToken};
        }
        return sqlite_replays::find(db.handle(), kind, token);
    });
}

std::int64_t SqliteStore::addNews(std::string_view comment, std::string_view date, TimeMs published) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    Query(*writer_, "INSERT INTO news(comment, date_text, published_ms) VALUES(?1, ?2, ?3)")
        .bind(1, comment)
        .bind(2, date)
        .bind(3, published)
        .run();
    std::int64_t id = sqlite3_last_insert_rowid(writer_->handle());
    tx.commit();
    return id;
}

bool SqliteStore::removeNews(std::int64_t id) {
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    Query(*writer_, "DELETE FROM news WHERE news_id = ?1").bind(1, id).run();
    bool removed = writer_->changes() > 0;
    tx.commit();
    return removed;
}

std::vector<NewsItem> SqliteStore::news(TimeMs publishedUpTo, int limit) {
    return read([&](SqliteConnection& db) {
        Query q(db, "SELECT news_id, comment, date_text, published_ms FROM news WHERE published_ms <= ?1 "
                    "ORDER BY published_ms DESC, news_id DESC LIMIT ?2");
        q.bind(1, publishedUpTo).bind(2, limit);
        std::vector<NewsItem> items;
        while (q.step())
            items.push_back(NewsItem{q.integer(0), q.text(1), q.text(2), q.integer(3)});
        return items;
    });
}

std::int64_t SqliteStore::newsCount(TimeMs publishedAfter, TimeMs publishedUpTo) {
    return read([&](SqliteConnection& db) {
        Query q(db, "SELECT COUNT(*) FROM news WHERE published_ms > ?1 AND published_ms <= ?2");
        q.bind(1, publishedAfter).bind(2, publishedUpTo);
        return q.step() ? q.integer(0) : std::int64_t{0};
    });
}

SqliteStore::Bulk::Bulk(SqliteStore& store, const PeriodStarts& keepFrom)
    : lock_(store.writerMutex_), db_(*store.writer_), bests_(keepFrom) {
    // A big load touches index pages all over the file; keep them in memory until the commit.
    db_.exec("PRAGMA cache_size = -1048576");
    db_.exec("BEGIN IMMEDIATE");
}

SqliteStore::Bulk::~Bulk() {
    if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db_.handle(), kWriterCache, nullptr, nullptr, nullptr);
}

void SqliteStore::Bulk::addAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) {
    insertAccount(db_, id, secret, name, now);
}

void SqliteStore::Bulk::addScore(const ScoreRecord& r, const PeriodStarts& periods) {
    bests_.consider(r, insertRecord(db_, r), periods);
}

void SqliteStore::Bulk::makeFriends(UserId a, UserId b, TimeMs now) {
    putRelation(db_, a, b, 1, now);
    putRelation(db_, b, a, 1, now);
}

void SqliteStore::Bulk::commit() {
    for (const auto& [k, b] : bests_.take())
        upsertBest(db_, k.period, k.start, k.level, k.user, b.score, b.responseMs, b.created, b.scoreId);
    db_.exec("COMMIT");
    done_ = true;
}

bool SqliteStore::rateFull(std::string_view key, TimeMs now, TimeMs window, int limit) {
    if (rateLifted(limit)) return false;
    return read([&](SqliteConnection& db) {
        Query count(db,
                    "SELECT COUNT(*) FROM rate_events WHERE rate_key = ?1 AND at_ms > ?2 AND at_ms <= ?3");
        count.bind(1, key).bind(2, now - window).bind(3, now);
        return (count.step() ? count.int32(0) : 0) >= limit;
    });
}

bool SqliteStore::takeRate(std::string_view key, TimeMs now, TimeMs window, int limit) {
    if (rateLifted(limit)) return true;
    // A key at its limit is refused without queueing for the writer: counting a refusal would
    // change nothing anyway.
    if (rateFull(key, now, window, limit)) return false;
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_, Transaction::Sync::Bookkeeping);
    // Moments past the window go, and so do those ahead of a clock set back (tests do that).
    Query(*writer_, "DELETE FROM rate_events WHERE rate_key = ?1 AND (at_ms <= ?2 OR at_ms > ?3)")
        .bind(1, key)
        .bind(2, now - window)
        .bind(3, now)
        .run();
    Query(*writer_, "DELETE FROM rate_events WHERE expires_ms <= ?1").bind(1, now).run();
    {
        Query count(*writer_, "SELECT COUNT(*) FROM rate_events WHERE rate_key = ?1");
        count.bind(1, key);
        if ((count.step() ? count.int32(0) : 0) >= limit) return false;
    }
    Query(*writer_, "INSERT INTO rate_events(rate_key, at_ms, expires_ms) VALUES(?1, ?2, ?3)")
        .bind(1, key)
        .bind(2, now)
        .bind(3, now + window)
        .run();
    tx.commit();
    return true;
}

namespace {

std::vector<std::uint64_t> unusedSeeds(SqliteConnection& db, UserId id, TimeMs now) {
    std::vector<std::uint64_t> out;
    Query q(db, "SELECT seed FROM seeds WHERE user_id = ?1 AND state = 0 AND expires_ms > ?2 ORDER BY seq");
    q.bind(1, id).bind(2, now);
    while (q.step())
        out.push_back(static_cast<std::uint64_t>(q.integer(0)));
    return out;
}

int seedsIssuedSince(SqliteConnection& db, UserId id, TimeMs since) {
    Query q(db, "SELECT COUNT(*) FROM seeds WHERE user_id = ?1 AND issued_ms > ?2");
    q.bind(1, id).bind(2, since);
    return q.step() ? q.int32(0) : 0;
}

SeedOutcome seedStateOn(SqliteConnection& db, UserId id, std::uint64_t seed, TimeMs now) {
    Query q(db, "SELECT user_id, expires_ms, state FROM seeds WHERE seed = ?1");
    q.bind(1, static_cast<std::int64_t>(seed));
    if (!q.step()) return seedOutcome(std::nullopt, id, now);
    return seedOutcome(SeedRow{q.integer(0), q.integer(1), q.integer(2)}, id, now);
}

} // namespace

std::vector<std::uint64_t> SqliteStore::liveSeeds(UserId id, TimeMs now, const SeedPolicy& policy,
                                                  const std::function<std::uint64_t()>& draw) {
    auto full = [&](SqliteConnection& db, std::vector<std::uint64_t>& live) {
        live = unusedSeeds(db, id, now);
        return !mayIssueSeed(static_cast<std::int64_t>(live.size()),
                             seedsIssuedSince(db, id, seedDayStart(now)), policy);
    };
    std::vector<std::uint64_t> live;
    if (read([&](SqliteConnection& db) { return full(db, live); })) return live;
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    // Spent and expired seeds are kept for one more lifetime, so that a late replay is told why.
    Query(*writer_, "DELETE FROM seeds WHERE seq IN (SELECT seq FROM seeds WHERE expires_ms <= ?1 LIMIT 100)")
        .bind(1, now - policy.lifetime)
        .run();
    live = unusedSeeds(*writer_, id, now);
    int issued = seedsIssuedSince(*writer_, id, seedDayStart(now));
    for (int draws = 0; mayIssueSeed(static_cast<std::int64_t>(live.size()), issued, policy) && draws < 64;
         ++draws) {
        std::uint64_t seed = draw();
        try {
            Query(*writer_, "INSERT INTO seeds(seed, user_id, issued_ms, expires_ms) VALUES(?1, ?2, ?3, ?4)")
                .bind(1, static_cast<std::int64_t>(seed))
                .bind(2, id)
                .bind(3, now)
                .bind(4, now + policy.lifetime)
                .run();
        } catch (const ConstraintError&) {
            continue; // another account's: draw again
        }
        live.push_back(seed);
        ++issued;
    }
    tx.commit();
    return live;
}

SeedOutcome SqliteStore::seedState(UserId id, std::uint64_t seed, TimeMs now) {
    if (seed == 0 || seed >= (std::uint64_t{1} << 63)) return SeedOutcome::Unknown;
    return read([&](SqliteConnection& db) { return seedStateOn(db, id, seed, now); });
}

SeedOutcome SqliteStore::useSeed(UserId id, std::uint64_t seed, TimeMs now) {
    SeedOutcome seen = seedState(id, seed, now);
    if (seen != SeedOutcome::Ok) return seen;
    std::lock_guard lock(writerMutex_);
    Transaction tx(*writer_);
    seen = seedStateOn(*writer_, id, seed, now);
    if (seen != SeedOutcome::Ok) return seen;
    Query(*writer_, "UPDATE seeds SET state = 2 WHERE user_id = ?1 AND state = 0 AND "
                    "seq < (SELECT seq FROM seeds WHERE seed = ?2)")
        .bind(1, id)
        .bind(2, static_cast<std::int64_t>(seed))
        .run();
    Query(*writer_, "UPDATE seeds SET state = 1 WHERE seed = ?1")
        .bind(1, static_cast<std::int64_t>(seed))
        .run();
    tx.commit();
    return SeedOutcome::Ok;
}

} // namespace tfs
