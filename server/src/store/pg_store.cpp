/*
 * Keeps accounts, passes, friendships, scores, news, rate counts and game seeds in PostgreSQL, and
 * tells other processes of changes through LISTEN and NOTIFY. A call leases a connection from the
 * read or the write pool; when the lease ends, the connection's state decides whether the pool
 * keeps it and whether the database counts as down. Changes that depend on counts or states read
 * first run in transaction() under a row or advisory lock, so limits hold across processes. The
 * constructor migrates the schema before it returns. Two background threads hear and send
 * announcements, and the destructor joins both before the pools go.
 */
#include "store/pg_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "log/log.hpp"
#include "store/pg_connection.hpp"
#include "store/replay_pg.hpp"
#include "store/store_rules.hpp"

namespace tfs {

// --- connection, parameters, results ---

PgParams& PgParams::add(std::int64_t v) {
    // The order of the add() calls is the order of $1, $2 and so on. The number travels as decimal
    // text, and the server reads it as the type the statement gives that place.
    values_.push_back(Value{std::to_string(v)});
    return *this;
}

// Copies the text, so the view may end before the query is sent. run() hands it over as a C
// string, so text is expected to hold no zero byte.
PgParams& PgParams::add(std::string_view v) {
    values_.push_back(Value{std::string(v)});
    return *this;
}

PgParams& PgParams::add(const Digest& v) {
    // The only kind of value marked binary: a digest may contain zero bytes, so its length has to
    // travel with it, where a text value ends at its terminator.
    values_.push_back(Value{std::string(reinterpret_cast<const char*>(v.data()), v.size()), true});
    return *this;
}

PgParams& PgParams::addNull() {
    // The empty bytes do not make it NULL, the flag does: run() sends a null pointer for it, while
    // an empty string from add() arrives as ''.
    values_.push_back(Value{{}, false, true});
    return *this;
}

// A moved-from result holds nullptr, so each libpq result is cleared once, by its last owner.
PgResult::~PgResult() {
    if (r_) PQclear(r_);
}

int PgResult::rows() const {
    return PQntuples(r_);
}

// libpq gives the count as text, and an empty text for commands that have none, such as BEGIN;
// those answer 0.
std::int64_t PgResult::affected() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

// The way to tell SQL NULL from a value: libpq gives an empty string for NULL, so integer() reads
// it as 0, boolean() as false and text() as "".
bool PgResult::null(int row, int col) const {
    return PQgetisnull(r_, row, col) != 0;
}

// Results are requested in text format, so the column arrives as decimal digits. Text without
// leading digits gives 0 and no error.
std::int64_t PgResult::integer(int row, int col) const {
    return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10);
}

bool PgResult::boolean(int row, int col) const {
    return PQgetvalue(r_, row, col)[0] == 't';
}

// Takes the length from libpq rather than looking for a terminator. A NULL column has length 0;
// the replay ID of a record without a replay comes out as "" this way.
std::string PgResult::text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
}

PgConnection::PgConnection(const std::string& conninfo, std::chrono::milliseconds answerTimeout)
    : answerTimeout_(answerTimeout) {
    // Ours first, the address last: what the address itself sets wins.
    std::string connect = std::to_string(kPgConnectSeconds);
    // Idle links are probed after 5 seconds, then every 2 seconds, and given up after 2 unanswered
    // probes: a silently cut link is found after about 5 + 2 × 2 = 9 seconds. The user time-out,
    // in milliseconds, covers data that was sent and not acknowledged.
    const char* keys[] = {"connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    // Pairs with the keys by position, and both lists must end with nullptr. The buffers behind
    // c_str() have to live until the connect call returns.
    const char* values[] = {connect.c_str(), "1", "5", "2", "2", "5000", conninfo.c_str(), nullptr};
    // The last argument, 1, lets libpq expand the dbname entry as a whole address or connection
    // string instead of taking it as a plain database name.
    conn_ = PQconnectdbParams(keys, values, 1);
    // libpq returns an object even for a failed connect, and null only when it has no memory. The
    // object must be finished here: a constructor that throws gets no destructor call.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        // libpq ends its messages with a line break, which would split the log line the message
        // ends up in.
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        // Every failed connect is marked as `noAnswer`, a refused login as much as an unreachable
        // host, so PgPool::acquire() marks the database down for each of them.
        throw PgError("cannot connect to PostgreSQL: " + msg, "", true);
    }
    // Names and news are UTF-8 whatever the database's default; notices stay off our stderr.
    PQsetClientEncoding(conn_, "UTF8");
    // libpq writes server notices to stderr by default; this processor drops them.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // With an answer timeout, sending must not block either, or a full socket buffer would hold
    // the caller past the deadline await() keeps. Without one the connection stays blocking and
    // run() and exec() use libpq's plain blocking calls.
    if (answerTimeout_.count() > 0 && PQsetnonblocking(conn_, 1) != 0) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("cannot connect to PostgreSQL: no non-blocking mode", "");
    }
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

// Also true after giveUp(), which leaves no connection at all. It reports what libpq already knows
// and asks the server nothing, so a link that has just been cut can still look whole.
bool PgConnection::broken() const {
    return !conn_ || PQstatus(conn_) != CONNECTION_OK;
}

// Always throws, so code after a call to it in await() does not run. From here on broken() is
// true, rollback() does nothing, and timedOut() makes the pool mark the database down when the
// lease ends.
void PgConnection::giveUp(const char* why) {
    // Closed, not cancelled: a cancel request would wait on the same stuck server.
    PQfinish(conn_);
    conn_ = nullptr;
    timedOut_ = true;
    throw PgError(std::string("PostgreSQL: ") + why, "", true);
}

// Sends what libpq has buffered, then reads until no result is left, which is what makes the
// connection ready for its next statement. The caller owns the returned result. Null means that
// sending or receiving failed; check() turns it into an error with the connection's message.
pg_result* PgConnection::await(bool sent) {
    if (!sent) return nullptr; // check() reports the connection's error
    // One deadline for the whole statement, sending and all results included. Slow progress does
    // not extend it.
    auto deadline = std::chrono::steady_clock::now() + answerTimeout_;
    // Sleeps until the socket is ready or the deadline comes, without telling the two apart: the
    // loop around it looks again, and the next wait gives up if the time is over. The added
    // millisecond rounds up, so that with 1.7 ms left, cut to 1, poll sleeps 2 rather than waking
    // early. An interrupted poll counts as a normal wake-up.
    auto wait = [&](short events) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) giveUp("no answer in time (the database may be stuck)");
        pollfd p{PQsocket(conn_), events, 0};
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
            giveUp("lost the connection while waiting");
    };
    // PQflush answers 0 when all is sent, 1 when some is left, and a negative number on failure.
    // Input is read while sending as well: a server blocked on output we do not take would stop
    // reading ours, and both sides would wait.
    for (int pending; (pending = PQflush(conn_)) != 0;) {
        if (pending < 0) return nullptr;
        wait(POLLOUT | POLLIN);
        if (!PQconsumeInput(conn_)) return nullptr;
    }
    // Of several results (a script), the first failure or else the last, as PQexec gives.
    pg_result* kept = nullptr;
    // Once set, later results are read and dropped, so the caller sees the failure that came first
    // and not what followed it.
    bool keptFailure = false;
    for (;;) {
        // PQgetResult would block while a result is incomplete, so it is called only once libpq
        // has the whole of it.
        while (PQisBusy(conn_)) {
            wait(POLLIN);
            if (!PQconsumeInput(conn_)) {
                if (kept) PQclear(kept);
                return nullptr;
            }
        }
        pg_result* r = PQgetResult(conn_);
        // Null here is the normal end: the statement is complete and `kept` holds its outcome.
        if (!r) return kept;
        if (keptFailure) {
            PQclear(r);
            continue;
        }
        // Each earlier success gives way to the next result, so one result at most is held at a
        // time.
        if (kept) PQclear(kept);
        kept = r;
        ExecStatusType status = PQresultStatus(r);
        keptFailure = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    }
}

// Called from catch blocks that still have an error to pass on, so it must not throw. On a broken
// link there is nothing to undo from here: the server drops the open transaction with the session.
void PgConnection::rollback() noexcept {
    if (broken()) return;
    try {
        exec("ROLLBACK");
    } catch (const std::exception&) {
        // Closed by the failure; the pool opens a fresh one.
    }
}

// A look at the socket with no waiting and no round trip, cheap enough for each lease. Any answer
// but 0 counts as closed, a failed poll included. It holds only between statements, since a
// running one has input to read.
bool PgConnection::closedWhileIdle() {
    pollfd p{PQsocket(conn_), POLLIN, 0};
    return broken() || poll(&p, 1, 0) != 0;
}

// Takes over `r` and either returns it wrapped or throws PgError. PGRES_COPY_IN counts as success
// for the sake of copyStart().
PgResult PgConnection::check(pg_result* r) {
    // Wrapped before anything is tested, so the result is cleared on the throwing path too, and
    // only after its message has been copied.
    PgResult result(r);
    ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) return result;
    // Stays empty when there is no result, as with a lost link. An empty state matches nothing in
    // retryable(), so transaction() does not repeat such a failure.
    std::string state;
    if (r) {
        if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) state = s;
    }
    // The primary message alone: the detail may quote key values (a digest, a name).
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string msg = primary ? primary : conn_ ? PQerrorMessage(conn_) : "connection closed";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
        msg.pop_back();
    throw PgError("PostgreSQL: " + msg, state);
}

// Prepares the statement on its first use on this connection, then sends only its name and the
// values. The values are borrowed from `params` until the answer is there, which a temporary in
// the call outlives.
PgResult PgConnection::run(const char* sql, const PgParams& params) {
    // The map compares addresses, not text. A buffer reused for other SQL would find the statement
    // prepared for the earlier text.
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Numbered by the statements prepared so far: s0, s1 and so on. A failed preparation
        // throws before the emplace, so its number is used again by the next one.
        std::string name = "s" + std::to_string(prepared_.size());
        if (answerTimeout_.count() > 0)
            check(await(PQsendPrepare(conn_, name.c_str(), sql, 0, nullptr) == 1));
        else
            check(PQprepare(conn_, name.c_str(), sql, 0, nullptr));
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::size_t n = params.values_.size();
    std::vector<const char*> values(n);
    std::vector<int> lengths(n), formats(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& v = params.values_[i];
        // The null pointer is what makes the parameter SQL NULL; its length and format are then
        // ignored.
        values[i] = v.null ? nullptr : v.bytes.c_str();
        // libpq uses the length for binary values only, and reads text values up to their
        // terminator.
        lengths[i] = static_cast<int>(v.bytes.size());
        formats[i] = v.binary ? 1 : 0;
    }
    if (answerTimeout_.count() > 0)
        return check(await(PQsendQueryPrepared(conn_, it->second.c_str(), static_cast<int>(n), values.data(),
                                               lengths.data(), formats.data(), 0) == 1));
    return check(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(n), values.data(), lengths.data(),
                                formats.data(), 0));
}

// Sends the text unprepared, which is what allows several commands in one call, as the schema
// steps and the announcer's script do. A prepared statement can hold only one.
void PgConnection::exec(const char* sql) {
    if (answerTimeout_.count() > 0)
        check(await(PQsendQuery(conn_, sql) == 1));
    else
        check(PQexec(conn_, sql));
}

// Uses PQexec whatever the answer timeout: it returns once the COPY is open, while await() reads
// until no result is left, and an open COPY keeps reporting one.
void PgConnection::copyStart(const std::string& sql) {
    check(PQexec(conn_, sql.c_str()));
}

// For a connection without an answer timeout: in non-blocking mode libpq may answer 0 for a full
// buffer, and anything but 1 is an error here. A chunk's size must fit an int.
void PgConnection::copySend(std::string_view data) {
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1)
        throw PgError(std::string("PostgreSQL: ") + PQerrorMessage(conn_), "");
}

// Bad rows are often reported only here, by the result of the COPY as a whole. The remaining
// results are drained so that the connection can take another statement.
void PgConnection::copyEnd() {
    if (PQputCopyEnd(conn_, nullptr) != 1)
        throw PgError(std::string("PostgreSQL: ") + PQerrorMessage(conn_), "");
    check(PQgetResult(conn_));
    while (pg_result* rest = PQgetResult(conn_))
        PQclear(rest);
}

// --- pool ---

PgPool::PgPool(std::string conninfo, int size) : conninfo_(std::move(conninfo)), size_(std::max(1, size)) {}

// Defined here, where PgConnection is a complete type, which destroying the idle connections
// needs.
PgPool::~PgPool() = default;

// Owns the connection while the caller works with it. The pool is held by reference and must
// outlive the lease.
PgPool::Lease::Lease(PgPool& pool, std::unique_ptr<PgConnection> conn)
    : pool_(pool), conn_(std::move(conn)) {}

// Runs on exceptions too, so a connection or its slot returns to the pool however the caller
// leaves.
PgPool::Lease::~Lease() {
    pool_.giveBack(std::move(conn_));
}

// The lock parameter is not used; it makes callers show that they hold the mutex guarding `down_`
// and `retryAt_`.
void PgPool::markDown(std::unique_lock<std::mutex>&) {
    down_ = true;
    retryAt_ = std::chrono::steady_clock::now() + kPgRetryAfter;
}

// Hands out an idle connection or opens one, waiting when all `size_` are in use. `open_` counts
// the leased, the idle and those still connecting, and stays within `size_`. Throws PgError with
// `noAnswer` set when the database is marked down or nothing comes free in time.
PgPool::Lease PgPool::acquire() {
    std::unique_lock lock(mutex_);
    // Once the database has failed to answer, every request would wait out the same timeout:
    // they fail at once instead, and one at a time tries it again each second.
    if (down_) {
        auto now = std::chrono::steady_clock::now();
        if (now < retryAt_) throw PgError("PostgreSQL is not answering (tried again each second)", "", true);
        // This caller becomes the one that tries. The moment moves ahead by 3 + 2 = 5 seconds, the
        // longest its connect and one statement may take, so the others go on failing at once
        // meanwhile. A failure sets a nearer moment through markDown(); a healthy connection
        // coming back clears `down_`.
        retryAt_ = now + kPgAnswerTimeout + std::chrono::seconds(kPgConnectSeconds);
    }
    // The mutex is released during the wait, so that leases can be given back. Either an idle
    // connection or room for a new one ends it.
    if (!freed_.wait_for(lock, kPgAnswerTimeout, [&] { return !idle_.empty() || open_ < size_; }))
        throw PgError("PostgreSQL: no connection came free in time", "", true);
    // The connection returned last is taken first. With a size of 4, all open and two idle ones
    // closed by a server restart, the loop drops both, `open_` falls to 2, and one new connection
    // makes it 3.
    while (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        if (!conn->closedWhileIdle()) return Lease(*this, std::move(conn));
        --open_; // closed under us: open a fresh one instead
    }
    // The slot is taken before the mutex is let go, so callers arriving meanwhile cannot open more
    // than `size_`. Connecting may take seconds and must not hold up the others.
    ++open_;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(conninfo_, kPgAnswerTimeout));
    } catch (const PgError& e) {
        lock.lock();
        // Frees the reserved slot, and the notify below lets a waiting caller use it.
        --open_;
        if (e.noAnswer) markDown(lock);
        freed_.notify_one();
        throw;
    }
}

// Decides from the connection's state: one that timed out marks the database down, a working one
// clears the mark and goes back to the idle ones, and one merely broken leaves the mark as it is.
// The timeout is asked first because such a connection is broken as well.
void PgPool::giveBack(std::unique_ptr<PgConnection> conn) {
    {
        std::unique_lock lock(mutex_);
        if (conn && conn->timedOut())
            markDown(lock);
        else if (conn && !conn->broken())
            down_ = false;
        // A connection the database dropped is closed; the next caller opens a fresh one.
        if (conn && !conn->broken())
            idle_.push_back(std::move(conn));
        else
            --open_;
    }
    // Every outcome leaves either an idle connection or a free slot, so one waiter can go on.
    freed_.notify_one();
}

// --- schema ---

namespace {

// Key of the advisory lock that lets one process at a time create or migrate the schema, and the
// classes of the locks on addresses and rate keys.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7411, 0)";

// Version 1. Steps are applied in order from the version a database has; a newer one is refused.
constexpr const char* kSchemaSteps[] = {
    R"sql(
CREATE TABLE users(
  user_id bigint PRIMARY KEY,
  secret_hash bytea NOT NULL UNIQUE,
  name text NOT NULL,
  created_ms bigint NOT NULL);
CREATE TABLE passes(
  user_id bigint NOT NULL REFERENCES users(user_id),
  kind integer NOT NULL,
  pass_hash bytea NOT NULL,
  expires_ms bigint NOT NULL,
  PRIMARY KEY(user_id, kind));
CREATE UNIQUE INDEX passes_by_hash ON passes(kind, pass_hash);
CREATE TABLE pass_locks(
  user_id bigint PRIMARY KEY REFERENCES users(user_id),
  tries integer NOT NULL,
  last_ms bigint NOT NULL,
  until_ms bigint NOT NULL);
CREATE TABLE auth_failures(
  address text NOT NULL,
  at_ms bigint NOT NULL);
CREATE INDEX auth_failures_by_address ON auth_failures(address, at_ms);
CREATE INDEX auth_failures_by_time ON auth_failures(at_ms);
CREATE TABLE friendships(
  owner bigint NOT NULL REFERENCES users(user_id),
  other bigint NOT NULL REFERENCES users(user_id),
  status integer NOT NULL,
  since_ms bigint NOT NULL,
  PRIMARY KEY(owner, other));
CREATE TABLE scores(
  score_id bigserial PRIMARY KEY,
  user_id bigint NOT NULL REFERENCES users(user_id),
  level integer NOT NULL,
  score integer NOT NULL,
  response_ms integer NOT NULL,
  os text NOT NULL,
  created_ms bigint NOT NULL);
CREATE INDEX scores_own ON scores(user_id, level, score DESC, created_ms, score_id);
CREATE TABLE best(
  period integer NOT NULL,
  start_ms bigint NOT NULL,
  level integer NOT NULL,
  user_id bigint NOT NULL,
  score integer NOT NULL,
  response_ms integer NOT NULL,
  created_ms bigint NOT NULL,
  score_id bigint NOT NULL,
  PRIMARY KEY(period, start_ms, level, user_id));
CREATE INDEX best_rank ON best(period, start_ms, level, score DESC, created_ms, score_id)
  INCLUDE (user_id, response_ms);
CREATE TABLE news(
  news_id bigserial PRIMARY KEY,
  comment text NOT NULL,
  date_text text NOT NULL,
  published_ms bigint NOT NULL);
CREATE INDEX news_by_time ON news(published_ms);
CREATE TABLE rate_events(
  rate_key text NOT NULL,
  at_ms bigint NOT NULL,
  expires_ms bigint NOT NULL);
CREATE INDEX rate_events_by_key ON rate_events(rate_key, at_ms);
CREATE INDEX rate_events_by_expiry ON rate_events(expires_ms);
)sql",
    // Version 2: wrong pass tries slow down per account and address, each pass counts its own
    // wrong tries, and the game seeds issued are kept.
    R"sql(
DROP TABLE pass_locks;
CREATE TABLE pass_locks(
  user_id bigint NOT NULL REFERENCES users(user_id),
  address text NOT NULL,
  tries integer NOT NULL,
  last_ms bigint NOT NULL,
  until_ms bigint NOT NULL,
  PRIMARY KEY(user_id, address));
ALTER TABLE passes ADD COLUMN tries integer NOT NULL DEFAULT 0;
CREATE TABLE seeds(
  seq bigserial PRIMARY KEY,
  seed bigint NOT NULL UNIQUE,
  user_id bigint NOT NULL REFERENCES users(user_id),
  issued_ms bigint NOT NULL,
  expires_ms bigint NOT NULL,
  state integer NOT NULL DEFAULT 0);
CREATE INDEX seeds_by_user ON seeds(user_id, state, seq);
CREATE INDEX seeds_by_expiry ON seeds(expires_ms);
)sql",
    // Version 3: the replays of verified records.
    pg_replays::kTable,
};
// A new step and a higher schemaVersion have to come together; without this check migrate() could
// index past the list or leave a step out.
static_assert(std::size(kSchemaSteps) == PgStore::schemaVersion);

// Brings the schema up to schemaVersion in a single transaction. PostgreSQL rolls back table
// changes like any others, so a failing step leaves the database at the version it had.
void migrate(PgConnection& db) {
    db.exec("BEGIN");
    try {
        // Two processes starting on an empty database at once: the second waits, then finds it made.
        db.exec(kSchemaLock);
        // Comes after the lock: two sessions creating the same table at once can fail in spite of
        // IF NOT EXISTS.
        db.exec("CREATE TABLE IF NOT EXISTS tenfall_schema(version integer NOT NULL)");
        PgResult r = db.run("SELECT max(version) FROM tenfall_schema");
        // max() over an empty table gives one row holding NULL, which means a new database:
        // version 0, so every step runs.
        int version = r.rows() == 0 || r.null(0, 0) ? 0 : r.int32(0, 0);
        // Thrown inside the try, so the transaction is rolled back before the error leaves, and a
        // newer database stays unchanged.
        if (version > PgStore::schemaVersion)
            throw std::runtime_error("database was made by a newer server (schema " +
                                     std::to_string(version) + ", this server knows up to " +
                                     std::to_string(PgStore::schemaVersion) + ")");
        // Index v holds the step from version v to v + 1. A database at version 1 runs
        // kSchemaSteps[1] and then kSchemaSteps[2], and ends at 3. Published steps must therefore
        // keep their content and place.
        for (int v = version; v < PgStore::schemaVersion; ++v)
            db.exec(kSchemaSteps[v]);
        if (version < PgStore::schemaVersion) {
            // Keeps a single row, the current version, rather than a history.
            db.exec("DELETE FROM tenfall_schema");
            db.run("INSERT INTO tenfall_schema(version) VALUES($1::integer)",
                   PgParams().add(PgStore::schemaVersion));
        }
        // Also releases the advisory lock, which lasts as long as its transaction.
        db.exec("COMMIT");
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Serialization failure and deadlock. In both the server has undone the transaction because of
// others running beside it, so the same work may well succeed when run again.
bool retryable(const PgError& e) {
    return e.sqlState == "40001" || e.sqlState == "40P01";
}

std::optional<std::string> nameOf(PgConnection& db, UserId id) {
    PgResult r = db.run("SELECT name FROM users WHERE user_id = $1", PgParams().add(id));
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
}

// Where take-overs and renames are announced (a NOTIFY goes out when its transaction commits), and
// the players whose accepted friends or scores changed, by ID, separated by commas.
constexpr const char* kListenAccounts =
    "LISTEN tenfall_accounts; LISTEN tenfall_friends; LISTEN tenfall_scores";

// The notification is selected from the changed rows, so an unknown ID sends nothing. A secret
// hash another account already has breaks the unique key and throws.
void setSecret(PgConnection& db, UserId id, const Digest& secret) {
    db.run("WITH changed AS (UPDATE users SET secret_hash = $2 WHERE user_id = $1 RETURNING user_id) "
           "SELECT pg_notify('tenfall_accounts', user_id::text) FROM changed",
           PgParams().add(id).add(secret));
}

// A take-over ends every pass of the account: a leftover one would take it back.
void deleteAllPasses(PgConnection& db, UserId id) {
    db.run("DELETE FROM passes WHERE user_id = $1", PgParams().add(id));
}

// Leaves the other kind of pass in place. The kind is stored as the enum's number, while loadTry()
// and redeemPass() write 1 and 2 in their SQL, so renumbering PassKind would part them.
void deletePass(PgConnection& db, UserId id, PassKind kind) {
    db.run("DELETE FROM passes WHERE user_id = $1 AND kind = $2",
           PgParams().add(id).add(static_cast<int>(kind)));
}

// Locks both players' rows, in ID order so that two requests between the same pair cannot
// deadlock; answers which of them exist.
int lockPair(PgConnection& db, UserId a, UserId b) {
    PgResult r =
        db.run("SELECT user_id FROM users WHERE user_id = $1 OR user_id = $2 ORDER BY user_id FOR UPDATE",
               PgParams().add(a).add(b));
    // 2 when both exist. For a == b it would be 1 at most, which is why requestFriend() turns away
    // a request to oneself before it gets here.
    return r.rows();
}

// Status as seen by `owner`: 0 for a request sent, 1 for friends, 2 for a request received. A
// relation is two rows, one for each side, either 0 facing 2 or 1 facing 1.
std::optional<int> relationStatus(PgConnection& db, UserId owner, UserId other) {
    PgResult r = db.run("SELECT status FROM friendships WHERE owner = $1 AND other = $2",
                        PgParams().add(owner).add(other));
    if (r.rows() == 0) return std::nullopt;
    return r.int32(0, 0);
}

std::int64_t relationCount(PgConnection& db, UserId owner, int status) {
    PgResult r = db.run("SELECT count(*) FROM friendships WHERE owner = $1 AND status = $2",
                        PgParams().add(owner).add(status));
    return r.integer(0, 0);
}

FriendCounts friendCounts(PgConnection& db, UserId id) {
    // Filled by position: friends, requests sent, requests received. Three separate counts agree
    // with one another only while the caller holds the player's row lock.
    return {relationCount(db, id, 1), relationCount(db, id, 0), relationCount(db, id, 2)};
}

// Writes one side; callers write the mirrored row in the same transaction. Overwriting renews
// `since_ms`, so a friendship dates from its acceptance and not from the request.
void putRelation(PgConnection& db, UserId owner, UserId other, int status, TimeMs now) {
    db.run("INSERT INTO friendships(owner, other, status, since_ms) VALUES($1, $2, $3, $4) "
           "ON CONFLICT(owner, other) DO UPDATE SET status = excluded.status, since_ms = excluded.since_ms",
           PgParams().add(owner).add(other).add(status).add(now));
}

// Reads columns by position: user, name, score, response time, replay ID. Every query passed here
// must select them in that order. A record without a replay has NULL there, which becomes "".
std::vector<RankRow> rankRows(const PgResult& r) {
    std::vector<RankRow> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back(RankRow{r.integer(i, 0), r.text(i, 1), r.int32(i, 2), r.int32(i, 3), r.text(i, 4)});
    return rows;
}

} // namespace

// Matches at the very start only, and in lower case only.
bool PgStore::isAddress(std::string_view db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

PgStore::PgStore(const std::string& url, int readers)
    : url_(url), readers_(url, std::max(1, readers)),
      writers_(url, std::clamp(readers, 2, writeConnections)) {
    // On a connection of its own, without the answer timeout: a schema step may take its time.
    PgConnection conn(url);
    // The pools connect on first lease, so this is the first contact with the database. A failure
    // here throws out of the constructor, and no store exists without its tables.
    migrate(conn);
}

// The threads use the pools and the mutexes, so both must have ended before the members are
// destroyed. The announcer goes first and still sends what is queued, which needs the write pool.
PgStore::~PgStore() {
    {
        std::lock_guard lock(announceMutex_);
        announcerStops_ = true;
    }
    announceWake_.notify_one();
    if (announcer_.joinable()) announcer_.join();
    if (listener_.joinable()) {
        // Set before the wake-up, so the listener finds it true when its poll returns. Nobody
        // reads the eventfd, so it stays readable and ends any later poll of the thread as well.
        stopping_.store(true);
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
        listener_.join();
    }
    // Only after the join: the listener polls this descriptor until it ends.
    if (wake_ >= 0) close(wake_);
}

// One transaction on a write connection. A deadlock or serialization failure is tried again on
// a fresh transaction; anything else goes to the caller, who answers the request with an error.
template <class F> auto PgStore::transaction(F&& f) {
    // Up to 5 attempts, each with its own lease. `f` may run several times, so it should keep its
    // effects to the database and build its result afresh each time.
    for (int attempt = 1;; ++attempt) {
        auto conn = writers_.acquire();
        try {
            conn->exec("BEGIN");
            auto result = f(*conn);
            // A normal return from `f` commits, a refusal included; that is how redeemPassForId()
            // keeps the count of a wrong try. COMMIT itself may fail, and is then treated like any
            // statement in `f`.
            conn->exec("COMMIT");
            return result;
        } catch (const PgError& e) {
            // Before the lease ends, so the pool does not get back a connection with an open
            // transaction.
            conn->rollback();
            if (!retryable(e) || attempt >= 5) throw;
        } catch (...) {
            conn->rollback();
            throw;
        }
    }
}

// Reads go to the read pool. A connection the database dropped (a restart, a fail-over) shows
// only when used, so a read that finds its connection gone is tried once more on a fresh one.
template <class F> auto PgStore::read(F&& f) {
    // `f` may run twice, so anything it fills must be set anew on each run. No transaction is
    // opened: two statements in one `f` may see different moments. A failing acquire() is outside
    // the try and goes straight to the caller.
    for (int attempt = 1;; ++attempt) {
        auto conn = readers_.acquire();
        try {
            return f(*conn);
        } catch (const PgError& e) {
            // A database that did not answer is not asked again: the request has waited enough.
            if (!conn->broken() || e.noAnswer || attempt >= 2) throw;
        }
    }
}

// False when the ID is taken, and the existing account is left alone. Only the ID is covered by
// the conflict clause: a secret hash already in use throws instead.
bool PgStore::createAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now) {
    auto db = writers_.acquire();
    PgResult r = db->run("INSERT INTO users(user_id, secret_hash, name, created_ms) VALUES($1, $2, $3, $4) "
                         "ON CONFLICT(user_id) DO NOTHING",
                         PgParams().add(id).add(secret).add(name).add(now));
    return r.affected() == 1;
}

std::optional<Account> PgStore::accountBySecret(const Digest& secret) {
    return read([&](PgConnection& db) -> std::optional<Account> {
        // The hash is unique, so there is one row at most.
        PgResult r = db.run("SELECT user_id, name FROM users WHERE secret_hash = $1", PgParams().add(secret));
        if (r.rows() == 0) return std::nullopt;
        return Account{r.integer(0, 0), r.text(0, 1)};
    });
}

std::optional<Account> PgStore::accountById(UserId id) {
    return read([&](PgConnection& db) -> std::optional<Account> {
        auto name = nameOf(db, id);
        if (!name) return std::nullopt;
        return Account{id, std::move(*name)};
    });
}

// The outer SELECT gives one row for each renamed account, so no rows means an unknown ID. One
// statement both changes and announces, without an explicit transaction.
bool PgStore::rename(UserId id, std::string_view name) {
    auto db = writers_.acquire();
    return db->run("WITH changed AS (UPDATE users SET name = $2 WHERE user_id = $1 RETURNING user_id) "
                   "SELECT pg_notify('tenfall_accounts', user_id::text) FROM changed",
                   PgParams().add(id).add(name))
               .rows() > 0;
}

// Starts the listener with the first callback; later calls only replace the callback, and an empty
// one silences it while the thread runs on. The callback gets true when accounts may have changed
// and false when the link is lost. It runs with `watchMutex_` held, so it must not call
// watchAccounts() or watchPlayers().
void PgStore::watchAccounts(std::function<void(bool hearing)> heard) {
    std::lock_guard lock(watchMutex_);
    watcher_ = std::move(heard);
    if (!watcher_ || listener_.joinable()) return;
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return; // nothing heard: what is kept ages out as if nobody listened
    listener_ = std::thread([this] { listenForAccounts(); });
}

// Does not start the listener: nothing arrives here until watchAccounts() has been given a
// callback. This callback, too, runs under `watchMutex_`.
void PgStore::watchPlayers(std::function<void(PlayerChange what, UserId who)> heard) {
    std::lock_guard lock(watchMutex_);
    playersWatcher_ = std::move(heard);
}

void PgStore::tellWatcher(bool hearing) {
    std::lock_guard lock(watchMutex_);
    if (watcher_) watcher_(hearing);
}

// Calls the watcher once for each ID in the payload. For "17,4" the comma is at 2, so 17 is told
// and "4" remains; no comma is found in that, 4 is told, and the empty rest ends the loop.
void PgStore::tellPlayers(PlayerChange what, std::string_view ids) {
    std::lock_guard lock(watchMutex_);
    if (!playersWatcher_) return;
    while (!ids.empty()) {
        std::size_t comma = ids.find(',');
        UserId id = 0;
        // With no comma, substr takes the whole rest. Characters other than digits are passed
        // over.
        for (char c : ids.substr(0, comma))
            if (c >= '0' && c <= '9') id = id * 10 + (c - '0');
        playersWatcher_(what, id);
        ids = comma == ids.npos ? std::string_view() : ids.substr(comma + 1);
    }
}

// Runs on its own thread until stopped: connects, listens until the link is lost, pauses, and
// connects again. A PgError only ends the round, since the next one starts afresh.
void PgStore::listenForAccounts() {
    while (!stopping_.load()) {
        bool hearing = false;
        try {
            PgConnection conn(url_, kPgAnswerTimeout);
            // LISTEN comes before the watcher is told. A change committed before it is covered by
            // that call, and a later one arrives as a notification; the other order would leave a
            // gap between the two.
            conn.exec(kListenAccounts);
            hearing = true;
            tellWatcher(true); // a change made while nobody listened went unheard
            listening_ = true;
            hearUntilLost(conn);
        } catch (const PgError&) {
        }
        listening_ = false;
        // Only if this round had reported hearing, so repeated failures to connect do not repeat
        // the same news.
        if (hearing) tellWatcher(false);
        // The pause between rounds, cut short when the destructor writes to the eventfd.
        pollfd wake{wake_, POLLIN, 0};
        poll(&wake, 1, static_cast<int>(kPgRetryAfter.count()));
    }
}

// Returns when the link is lost or the store is stopping. A link cut without a word is found by
// the connection's keep-alives within seconds.
void PgStore::hearUntilLost(PgConnection& conn) {
    pg_conn* c = conn.handle();
    while (!stopping_.load()) {
        // Waits without a limit, since silence is normal here: either the connection or the
        // destructor's wake-up ends it.
        pollfd fds[2] = {{PQsocket(c), POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (PQconsumeInput(c) == 0) return;
        // Several account changes in one read become a single call after the loop. Their payload,
        // the user ID, is not passed on; the watcher learns only that something changed.
        bool changed = false;
        // One read may bring several notifications, so all are taken before the next poll, which
        // would not report data libpq has already read.
        while (PGnotify* n = PQnotifies(c)) {
            std::string_view channel = n->relname;
            if (channel == "tenfall_scores")
                tellPlayers(PlayerChange::Scores, n->extra);
            else if (channel == "tenfall_friends")
                tellPlayers(PlayerChange::Friends, n->extra);
            else
                changed = true;
            // The channel and payload point into this block, so it is freed after their use.
            PQfreemem(n);
        }
        if (changed) tellWatcher(true);
        if (PQstatus(c) != CONNECTION_OK) return;
    }
}

// Puts a new pass in place of the account's earlier one of the same kind and starts its wrong
// tries at 0. False means that another account holds the same pass of that kind.
bool PgStore::putPass(UserId id, PassKind kind, const Digest& pass, TimeMs expires) {
    auto db = writers_.acquire();
    try {
        db->run("INSERT INTO passes(user_id, kind, pass_hash, expires_ms) VALUES($1, $2, $3, $4) "
                "ON CONFLICT(user_id, kind) DO UPDATE SET pass_hash = excluded.pass_hash, "
                "expires_ms = excluded.expires_ms, tries = 0",
                PgParams().add(id).add(static_cast<int>(kind)).add(pass).add(expires));
    } catch (const PgError& e) {
        // The conflict clause covers the account's own row, so what is left to break is the unique
        // index on kind and hash, or an account that does not exist; the latter has another state
        // and is thrown.
        if (e.sqlState == "23505") return false; // another account's pass: the old one stays
        throw;
    }
    return true;
}

namespace {

// Gathers what the rules need to judge a try: the pass, whether the hash matches, its own wrong
// tries, and the tries from this address on this account. Used on a read connection for a first
// look, and again under the account's lock, where the numbers cannot change before they are acted
// on.
PassTryState loadTry(PgConnection& db, UserId id, std::string_view address, const Digest& pass, TimeMs now,
                     const TryPolicy& policy) {
    PassTryState t;
    PgResult p =
        db.run("SELECT pass_hash = $2, expires_ms, tries FROM passes WHERE user_id = $1 AND kind = 1",
               PgParams().add(id).add(pass));
    // Without a pass the defaults go back, and the address's tries are not looked up.
    if (p.rows() == 0) return t;
    t.hasPass = true;
    t.matches = p.boolean(0, 0);
    t.expires = p.integer(0, 1);
    t.passTries = static_cast<int>(p.integer(0, 2));
    PgResult r = db.run("SELECT tries, last_ms, until_ms FROM pass_locks WHERE user_id = $1 AND address = $2",
                        PgParams().add(id).add(address));
    if (r.rows() > 0) {
        // A missing row means no wrong try from this address. The stored count goes through
        // countedTries() with the time of the last try, so the number judged may differ from the
        // column.
        t.until = r.integer(0, 2);
        t.tries = countedTries(static_cast<int>(r.integer(0, 0)), r.integer(0, 1), now, policy);
    }
    return t;
}

} // namespace

RedeemResult PgStore::redeemPassForId(UserId id, std::string_view address, const Digest& pass, TimeMs now,
                                      const TryPolicy& policy, const Digest& newSecret) {
    // A flood of tries that are refused anyway never takes a write connection or a row lock.
    if (auto refused = passTryRefusal(id, address, pass, now, policy)) {
        RedeemResult early;
        early.outcome = *refused;
        return early;
    }
    return transaction([&](PgConnection& db) {
        RedeemResult result;
        // The account's row lock makes each try see the counts the previous one left, whichever
        // process took it.
        if (db.run("SELECT 1 FROM users WHERE user_id = $1 FOR UPDATE", PgParams().add(id)).rows() == 0)
            return result;
        PassTryState t = loadTry(db, id, address, pass, now, policy);
        if (auto refused = refusedUnevaluated(t, now, policy)) {
            result.outcome = *refused;
            return result;
        }
        // Asked before the match: an expired pass is removed and reported as expired even if the
        // hash was right. The moment of expiry itself counts as expired.
        if (now >= t.expires) {
            deletePass(db, id, PassKind::WithId);
            result.outcome = RedeemOutcome::Expired;
        } else if (!t.matches) {
            // With 2 counted tries this one makes 3, and the address has to wait until now +
            // waitAfter(3). The stored count starts from the counted value, not from the old
            // column.
            int tries = t.tries + 1;
            db.run("INSERT INTO pass_locks(user_id, address, tries, last_ms, until_ms) VALUES($1, $2, $3, "
                   "$4, $5) "
                   "ON CONFLICT(user_id, address) DO UPDATE SET tries = excluded.tries, "
                   "last_ms = excluded.last_ms, until_ms = excluded.until_ms",
                   PgParams().add(id).add(address).add(tries).add(now).add(now + policy.waitAfter(tries)));
            // The pass's own count grows whichever address tried, so changing addresses does not
            // start it over.
            db.run("UPDATE passes SET tries = tries + 1 WHERE user_id = $1 AND kind = 1", PgParams().add(id));
            result.outcome = RedeemOutcome::Wrong;
        } else {
            // The new secret, the end of all passes and the end of the waits for every address are
            // committed together; a failure at any step leaves the old secret and passes in force.
            deleteAllPasses(db, id);
            db.run("DELETE FROM pass_locks WHERE user_id = $1", PgParams().add(id));
            setSecret(db, id, newSecret);
            result.outcome = RedeemOutcome::Ok;
            result.account = Account{id, nameOf(db, id).value_or("")};
        }
        return result;
    });
}

// For passes that name no account: the hash alone finds it, and the unique index on kind and hash
// allows one match at most. The pass's row is locked before the account's, the reverse of
// redeemPassForId(); should the two deadlock over one account, transaction() runs the loser again.
RedeemResult PgStore::redeemPass(const Digest& pass, TimeMs now, const Digest& newSecret) {
    return transaction([&](PgConnection& db) {
        RedeemResult result;
        // Locked: of two simultaneous tries with the same pass, the second finds it gone.
        PgResult p =
            db.run("SELECT user_id, expires_ms FROM passes WHERE kind = 2 AND pass_hash = $1 FOR UPDATE",
                   PgParams().add(pass));
        if (p.rows() == 0) return result;
        UserId id = p.integer(0, 0);
        // The removal of an expired pass is kept, since returning from here commits.
        if (now >= p.integer(0, 1)) {
            deletePass(db, id, PassKind::Alone);
            result.outcome = RedeemOutcome::Expired;
        } else {
            deleteAllPasses(db, id);
            setSecret(db, id, newSecret);
            result.outcome = RedeemOutcome::Ok;
            result.account = Account{id, nameOf(db, id).value_or("")};
        }
        return result;
    });
}

// An empty answer means that no rule refuses the try yet and the pass has to be evaluated. Changes
// nothing, so it needs only a read connection.
std::optional<RedeemOutcome> PgStore::passTryRefusal(UserId id, std::string_view address, const Digest& pass,
                                                     TimeMs now, const TryPolicy& policy) {
    return read([&](PgConnection& db) {
        return refusedUnevaluated(loadTry(db, id, address, pass, now, policy), now, policy);
    });
}

namespace {

// Strictly after `since`, the counterpart of the purge in bookFailure(), which deletes up to and
// including it.
std::int64_t failuresSince(PgConnection& db, std::string_view address, TimeMs since) {
    return db
        .run("SELECT count(*) FROM auth_failures WHERE address = $1 AND at_ms > $2",
             PgParams().add(address).add(since))
        .integer(0, 0);
}

} // namespace

bool PgStore::failuresFull(std::string_view address, TimeMs since, int limit) {
    return read([&](PgConnection& db) { return failuresSince(db, address, since) >= limit; });
}

// Counts and inserts under one lock. With a limit of 5 and 4 failures booked, two tries at once
// would otherwise both read 4 and make 6. True means that the failure was booked, false that the
// address is at its limit.
bool PgStore::bookFailure(std::string_view address, TimeMs at, TimeMs since, int limit) {
    // An address already at its limit is refused without a write connection or a lock.
    if (failuresFull(address, since, limit)) return false;
    auto failures = [&](PgConnection& db) { return failuresSince(db, address, since); };
    return transaction([&](PgConnection& db) {
        // Tries from one address wait for each other here, on every process alike.
        db.run("SELECT pg_advisory_xact_lock(7412, hashtext($1))", PgParams().add(address));
        // Clears old rows of all addresses, 1000 at most, so one call never pays for a long
        // backlog. Since `since` applies to everybody's rows, a call with a shorter window would
        // delete failures that a longer one still counts. Rows locked by another purge are
        // skipped.
        db.run("DELETE FROM auth_failures WHERE ctid IN "
               "(SELECT ctid FROM auth_failures WHERE at_ms <= $1 LIMIT 1000 FOR UPDATE SKIP LOCKED)",
               PgParams().add(since));
        if (failures(db) >= limit) return false;
        db.run("INSERT INTO auth_failures(address, at_ms) VALUES($1, $2)", PgParams().add(address).add(at));
        return true;
    });
}

// Takes back one booking. `at` must be the time given to bookFailure(); when several failures
// share it, one row goes and the others stay.
void PgStore::forgiveFailure(std::string_view address, TimeMs at) {
    auto db = writers_.acquire();
    db->run(
        "DELETE FROM auth_failures WHERE ctid = "
        "(SELECT ctid FROM auth_failures WHERE address = $1 AND at_ms = $2 LIMIT 1 FOR UPDATE SKIP LOCKED)",
        PgParams().add(address).add(at));
}

namespace {

// Goes out when the transaction commits.
void announceFriends(PgConnection& db, UserId a, UserId b) {
    // The payload is "a,b", the form tellPlayers() takes apart, so both players are told by one
    // notification.
    db.run("SELECT pg_notify('tenfall_friends', $1::text || ',' || $2::text)", PgParams().add(a).add(b));
}

} // namespace

FriendOutcome PgStore::requestFriend(UserId from, UserId to, int maxFriends, int maxPending, TimeMs now) {
    if (from == to) return FriendOutcome::Self;
    return transaction([&](PgConnection& db) {
        // Both rows locked: the caps hold against requests to or from either player elsewhere.
        if (lockPair(db, from, to) < 2) return FriendOutcome::UnknownUser;
        // One direction is enough, because relations are written and deleted in pairs. It covers
        // friends, a request already sent, and one waiting from the other side, which has to be
        // accepted instead.
        if (relationStatus(db, from, to)) return FriendOutcome::Exists;
        if (auto refused =
                requestCapRefusal(friendCounts(db, from), friendCounts(db, to), maxFriends, maxPending))
            return *refused;
        // The sender's side is 0 and the receiver's 2. Nothing is announced, since no accepted
        // friendship has changed.
        putRelation(db, from, to, 0, now);
        putRelation(db, to, from, 2, now);
        return FriendOutcome::Ok;
    });
}

FriendOutcome PgStore::acceptFriend(UserId me, UserId other, int maxFriends, TimeMs now) {
    return transaction([&](PgConnection& db) {
        lockPair(db, me, other);
        // An empty status also differs from 2, so strangers get NotPending too. The sender's own
        // row holds 0, so nobody can accept a request they sent.
        if (relationStatus(db, me, other) != 2) return FriendOutcome::NotPending;
        // Counted again here, as either side may have filled up since the request was made. The
        // locks from lockPair() keep both counts still until the commit.
        if (auto refused =
                acceptCapRefusal(relationCount(db, me, 1), relationCount(db, other, 1), maxFriends))
            return *refused;
        putRelation(db, me, other, 1, now);
        putRelation(db, other, me, 1, now);
        announceFriends(db, me, other);
        return FriendOutcome::Ok;
    });
}

// Ends a friendship, withdraws a request or declines one, whatever the status. One statement
// deletes both sides; the count folds them into one row, so one notification goes out, and none
// when nothing was deleted.
FriendOutcome PgStore::removeFriend(UserId me, UserId other) {
    auto db = writers_.acquire();
    PgResult r = db->run(
        "WITH d AS (DELETE FROM friendships WHERE (owner = $1 AND other = $2) OR (owner = $2 AND other = $1) "
        "RETURNING 1) "
        "SELECT pg_notify('tenfall_friends', $1::text || ',' || $2::text) FROM (SELECT count(*) AS n FROM d) "
        "c "
        "WHERE c.n > 0",
        PgParams().add(me).add(other));
    return r.rows() > 0 ? FriendOutcome::Ok : FriendOutcome::NoRelation;
}

// Requests received come first, then friends, then requests sent, each group oldest first. The ID
// settles equal times, so the order is the same on every call.
std::vector<FriendRow> PgStore::friendList(UserId me) {
    return read([&](PgConnection& db) -> std::vector<FriendRow> {
        PgResult r =
            db.run("SELECT f.other, u.name, f.status FROM friendships f JOIN users u ON u.user_id = f.other "
                   "WHERE f.owner = $1 "
                   "ORDER BY CASE f.status WHEN 2 THEN 0 WHEN 1 THEN 1 ELSE 2 END, f.since_ms, f.other",
                   PgParams().add(me));
        std::vector<FriendRow> rows;
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(FriendRow{r.integer(i, 0), r.text(i, 1), r.int32(i, 2)});
        return rows;
    });
}

namespace {

// Ranking rows are 1 for the day, 2 for the week and 3 for all time, which has the fixed start 0.
// A higher score wins, then the earlier time, then the lower record ID: a stored 500 from time 100
// stays when another 500 comes at 200. The ranking queries sort the same way.
void addOneScore(PgConnection& db, const ScoreRecord& rec, const PeriodStarts& periods) {
    // One statement, so one round trip and one implicit transaction: the record and its three
    // ranking rows, each kept only when it beats the player's best of the period.
    db.run(
        "WITH s AS (INSERT INTO scores(user_id, level, score, response_ms, os, created_ms) "
        "VALUES($1, $2, $3, $4, $5, $6) RETURNING score_id) "
        "INSERT INTO best(period, start_ms, level, user_id, score, response_ms, created_ms, score_id) "
        "SELECT p.period, p.start_ms, $2, $1, $3, $4, $6, s.score_id FROM s "
        "CROSS JOIN (VALUES (1, $7::bigint), (2, $8::bigint), (3, 0::bigint)) AS p(period, start_ms) "
        "ON CONFLICT(period, start_ms, level, user_id) DO UPDATE SET score = excluded.score, "
        "response_ms = excluded.response_ms, created_ms = excluded.created_ms, score_id = excluded.score_id "
        "WHERE excluded.score > best.score OR (excluded.score = best.score AND "
        "(excluded.created_ms < best.created_ms OR "
        "(excluded.created_ms = best.created_ms AND excluded.score_id < best.score_id)))",
        PgParams()
            .add(rec.user)
            .add(rec.level)
            .add(rec.score)
            .add(rec.responseMs)
            .add(rec.os)
            .add(rec.created)
            .add(periods.day)
            .add(periods.week));
}

// A PostgreSQL array literal of the values, each quoted.
template <class T, class F> std::string arrayOf(const std::vector<ScoreBatches::Pending*>& batch, F&& value) {
    // The calls for one statement must use the same batch: unnest puts the arrays side by side by
    // position, so entry i of each belongs to record i.
    std::string out = "{";
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i > 0) out += ',';
        T v = value(*batch[i]);
        // Quoted text keeps commas, braces, an empty string or the word NULL from being read as
        // array syntax. Inside quotes only the quote and the backslash need a backslash: a"b
        // becomes "a\"b".
        if constexpr (std::is_same_v<T, std::string>) {
            out += '"';
            for (char c : v) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
        } else {
            out += std::to_string(v);
        }
    }
    return out + "}";
}

} // namespace

// Only queues the players and wakes the announcer, so the caller does not wait for a database
// trip. IDs are copied, since the batch belongs to the caller. The thread starts with the first
// call.
void PgStore::announceScores(const std::vector<ScoreBatches::Pending*>& batch) {
    {
        std::lock_guard lock(announceMutex_);
        for (const ScoreBatches::Pending* p : batch)
            toAnnounce_.push_back(p->record->user);
        if (!announcer_.joinable()) announcer_ = std::thread([this] { announceUntilStopped(); });
    }
    announceWake_.notify_one();
}

// In a transaction of its own after the records' commit, without waiting for its own log flush:
// a NOTIFY holds a lock across its commit that would queue every process's score commits behind
// one another. The records are safe already; should this fail, the other processes' boards let
// go of a player's bests after FriendBoard::bestsMaxAge anyway.
void PgStore::announceUntilStopped() {
    std::vector<UserId> ids;
    for (;;) {
        {
            // Sleeps until there are players to tell or the store stops. Stopping alone does not
            // end the loop: a queue that still holds players is sent first, and the next round
            // finds it empty.
            std::unique_lock lock(announceMutex_);
            announceWake_.wait(lock, [this] { return announcerStops_ || !toAnnounce_.empty(); });
            if (toAnnounce_.empty()) return; // stopping, and all told
            // Takes the whole queue at once and leaves an empty one. Players who come in while a
            // script is being sent are gathered for the next one.
            ids.swap(toAnnounce_);
        }
        // unique() removes only neighbours, hence the sort. A player with several new records is
        // told once.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::string script = "BEGIN; SET LOCAL synchronous_commit = off; ";
        std::string list;
        // Closes one payload and starts another. The list holds nothing but numbers and commas, so
        // it can stand in the SQL between quotes as it is.
        auto flush = [&] {
            if (!list.empty()) script += "SELECT pg_notify('tenfall_scores', '" + list + "'); ";
            list.clear();
        };
        for (UserId id : ids) {
            // Checked before an ID is added: one takes at most 20 characters and a comma, so a
            // payload ends at 7021 bytes at most.
            if (list.size() > 7000) flush(); // a payload holds at most 8000 bytes
            if (!list.empty()) list += ',';
            list += std::to_string(id);
        }
        flush();
        script += "COMMIT";
        // Cleared before sending, so a failed script is logged and not repeated, and the next swap
        // hands over an empty list.
        ids.clear();
        try {
            auto db = writers_.acquire();
            try {
                db->exec(script.c_str());
            } catch (const std::exception&) {
                db->rollback(); // the connection goes back to the pool out of any transaction
                throw;
            }
        } catch (const std::exception& e) {
            logFault(std::string("announcing scores to the other processes: ") + e.what());
        }
    }
}

// Hands the record to the batches, which call back with those to be stored together. addScores()
// reports a record that could not be stored through its `failed` and `why` rather than by
// throwing.
void PgStore::addScore(const ScoreRecord& rec, const PeriodStarts& periods) {
    scoreBatches_.add(rec, periods, [this](const auto& batch) { addScores(batch); });
}

// The batch in one statement, so one round trip and one commit: the records, and of each
// player's ranking rows the best of the batch, kept only when it beats the stored one. Should it
// fail, each record goes on its own, so that one cannot take the others with it.
void PgStore::addScores(const std::vector<ScoreBatches::Pending*>& batch) {
    using P = ScoreBatches::Pending;
    // A record with a replay goes in a transaction of its own, which keeps the replay with it.
    if (std::any_of(batch.begin(), batch.end(), [](const P* p) { return !p->record->replay.empty(); })) {
        // Each record has its own lease and its own try, so a failure marks that record alone and
        // the loop goes on. Those without a replay are stored singly here as well.
        for (P* p : batch)
            try {
                auto db = writers_.acquire();
                if (p->record->replay.empty())
                    addOneScore(*db, *p->record, *p->periods);
                else
                    pg_replays::addScore(*db, *p->record, *p->periods,
                                         [&] { addOneScore(*db, *p->record, *p->periods); });
            } catch (const std::exception& e) {
                p->failed = true;
                p->why = e.what();
            }
        // Only records that were stored are announced; other processes would otherwise reload a
        // player for nothing.
        std::vector<P*> stored;
        std::copy_if(batch.begin(), batch.end(), std::back_inserter(stored),
                     [](const P* p) { return !p->failed; });
        announceScores(stored);
        return;
    }
    try {
        auto db = writers_.acquire();
        // A lone record needs neither arrays nor the choice of a best within the batch.
        if (batch.size() == 1) {
            addOneScore(*db, *batch[0]->record, *batch[0]->periods);
            announceScores(batch);
            return;
        }
        // Record IDs are drawn ahead by nextval, because both the scores and the ranking rows need
        // them. DISTINCT ON is required, not just tidy: ON CONFLICT DO UPDATE may not touch one
        // row twice in a statement. If a player brings 300 and 450 on one level and day, the sort
        // puts 450 first and only that goes to the ranking, while both are kept as scores. The
        // sort must therefore follow the same order of merit as the WHERE at the end. Nothing
        // reads `s`, but PostgreSQL runs a writing WITH part regardless.
        db->run(
            "WITH r AS (SELECT r.*, "
            "nextval((SELECT pg_get_serial_sequence('scores', 'score_id'))::regclass) AS score_id "
            "FROM unnest($1::bigint[], $2::int[], $3::int[], $4::int[], $5::text[], $6::bigint[], "
            "$7::bigint[], $8::bigint[]) "
            "AS r(user_id, level, score, response_ms, os, created_ms, day_start, week_start)), "
            "s AS (INSERT INTO scores(score_id, user_id, level, score, response_ms, os, created_ms) "
            "SELECT score_id, user_id, level, score, response_ms, os, created_ms FROM r) "
            "INSERT INTO best(period, start_ms, level, user_id, score, response_ms, created_ms, score_id) "
            "SELECT DISTINCT ON (p.period, p.start_ms, r.level, r.user_id) p.period, p.start_ms, r.level, "
            "r.user_id, r.score, r.response_ms, r.created_ms, r.score_id FROM r "
            "CROSS JOIN LATERAL (VALUES (1, r.day_start), (2, r.week_start), (3, 0::bigint)) AS p(period, "
            "start_ms) "
            "ORDER BY p.period, p.start_ms, r.level, r.user_id, r.score DESC, r.created_ms, r.score_id "
            "ON CONFLICT(period, start_ms, level, user_id) DO UPDATE SET score = excluded.score, "
            "response_ms = excluded.response_ms, created_ms = excluded.created_ms, score_id = "
            "excluded.score_id "
            "WHERE excluded.score > best.score OR (excluded.score = best.score AND "
            "(excluded.created_ms < best.created_ms OR "
            "(excluded.created_ms = best.created_ms AND excluded.score_id < best.score_id)))",
            PgParams()
                .add(arrayOf<std::int64_t>(batch, [](const P& p) { return p.record->user; }))
                .add(arrayOf<int>(batch, [](const P& p) { return p.record->level; }))
                .add(arrayOf<int>(batch, [](const P& p) { return p.record->score; }))
                .add(arrayOf<int>(batch, [](const P& p) { return p.record->responseMs; }))
                .add(arrayOf<std::string>(batch, [](const P& p) { return p.record->os; }))
                .add(arrayOf<std::int64_t>(batch, [](const P& p) { return p.record->created; }))
                .add(arrayOf<std::int64_t>(batch, [](const P& p) { return p.periods->day; }))
                .add(arrayOf<std::int64_t>(batch, [](const P& p) { return p.periods->week; })));
        announceScores(batch);
        return;
    } catch (const std::exception& e) {
        // The record has already been tried on its own, so going on to the loop below would only
        // repeat the same statement.
        if (batch.size() == 1) {
            batch[0]->failed = true;
            batch[0]->why = e.what();
            return;
        }
    }
    for (P* p : batch) {
        try {
            auto db = writers_.acquire();
            addOneScore(*db, *p->record, *p->periods);
            announceScores({p});
        } catch (const std::exception& e) {
            p->failed = true;
            p->why = e.what();
        }
    }
}

// `start` must equal the start stored with the records, and 0 for all time. The period is passed
// as the enum's number, which has to match the 1, 2 and 3 written by the score statements. The
// left join keeps records that have no replay.
std::vector<RankRow> PgStore::worldRanking(Period period, TimeMs start, int level, int limit) {
    return read([&](PgConnection& db) -> std::vector<RankRow> {
        return rankRows(db.run("SELECT b.user_id, u.name, b.score, b.response_ms, p.replay_id FROM best b "
                               "JOIN users u ON u.user_id = b.user_id "
                               "LEFT JOIN replays p ON p.score_id = b.score_id "
                               "WHERE b.period = $1 AND b.start_ms = $2 AND b.level = $3 "
                               "ORDER BY b.score DESC, b.created_ms, b.score_id LIMIT $4",
                               PgParams().add(static_cast<int>(period)).add(start).add(level).add(limit)));
    });
}

// The player is listed too, through the first part of the union, even without any friends.
// Requests still pending do not count.
std::vector<RankRow> PgStore::friendRanking(UserId me, Period period, TimeMs start, int level, int limit) {
    return read([&](PgConnection& db) -> std::vector<RankRow> {
        // From the at most 101 members, each looked up by key, rather than a scan of the period:
        // as a plain join the planner hashed the level's whole period. The LIMIT keeps the lookup
        // a subquery of its own, done once per member.
        return rankRows(
            db.run("SELECT b.user_id, u.name, b.score, b.response_ms, p.replay_id FROM "
                   "(SELECT $4::bigint AS uid UNION ALL "
                   "SELECT other FROM friendships WHERE owner = $4 AND status = 1) m "
                   "CROSS JOIN LATERAL (SELECT user_id, score, response_ms, created_ms, score_id FROM best "
                   "WHERE period = $1 AND start_ms = $2 AND level = $3 AND user_id = m.uid LIMIT 1) b "
                   "JOIN users u ON u.user_id = b.user_id LEFT JOIN replays p ON p.score_id = b.score_id "
                   "ORDER BY b.score DESC, b.created_ms, b.score_id LIMIT $5",
                   PgParams().add(static_cast<int>(period)).add(start).add(level).add(me).add(limit)));
    });
}

// Rows come in no set order, and a player without a best in the period has none, so callers must
// match by user ID. No users gives "{}", which matches nothing.
std::vector<PlayerBest> PgStore::periodBests(Period period, TimeMs start, int level,
                                             std::span<const UserId> users) {
    std::string ids = "{";
    for (UserId id : users) {
        // A size above 1 means that something follows the opening brace, so the first ID gets no
        // comma: 7 and 9 give "{7,9}".
        if (ids.size() > 1) ids += ',';
        ids += std::to_string(id);
    }
    ids += '}';
    return read([&](PgConnection& db) -> std::vector<PlayerBest> {
        PgResult r = db.run(
            "SELECT b.user_id, u.name, b.score, b.response_ms, b.created_ms, b.score_id, p.replay_id "
            "FROM best b JOIN users u ON u.user_id = b.user_id LEFT JOIN replays p ON p.score_id = "
            "b.score_id "
            "WHERE b.period = $1 AND b.start_ms = $2 AND b.level = $3 AND b.user_id = ANY($4::bigint[])",
            PgParams().add(static_cast<int>(period)).add(start).add(level).add(ids));
        std::vector<PlayerBest> rows;
        rows.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(PlayerBest{r.integer(i, 0), r.text(i, 1), r.int32(i, 2), r.int32(i, 3),
                                      r.integer(i, 4), r.integer(i, 5), false, r.text(i, 6)});
        return rows;
    });
}

// Reads all of the player's records rather than the ranking rows, which keep one per period, so
// several results for one level can appear.
std::vector<OwnRecord> PgStore::ownBest(UserId me, int level, int limit) {
    return read([&](PgConnection& db) -> std::vector<OwnRecord> {
        PgResult r =
            db.run("SELECT s.created_ms, s.score, s.response_ms, p.replay_id FROM scores s "
                   "LEFT JOIN replays p ON p.score_id = s.score_id WHERE s.user_id = $1 AND s.level = $2 "
                   "ORDER BY s.score DESC, s.created_ms, s.score_id LIMIT $3",
                   PgParams().add(me).add(level).add(limit));
        std::vector<OwnRecord> rows;
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back(OwnRecord{r.integer(i, 0), r.int32(i, 1), r.int32(i, 2), r.text(i, 3)});
        return rows;
    });
}

// Removes day and week rankings that began before the given starts, `maxRows` at most for each
// call; a caller repeats it to clear more. All-time rows match neither condition and stay, as do
// the records in scores.
std::int64_t PgStore::forgetPeriodsBefore(const PeriodStarts& keepFrom, int maxRows) {
    auto db = writers_.acquire();
    // Rows another process is purging at the same moment are skipped, not waited for; ended
    // periods are never written again, so the rows a statement picks stay where they are.
    PgResult r = db->run("DELETE FROM best WHERE ctid IN (SELECT ctid FROM best "
                         "WHERE (period = 1 AND start_ms < $1) OR (period = 2 AND start_ms < $2) "
                         "LIMIT $3 FOR UPDATE SKIP LOCKED) RETURNING score_id",
                         PgParams().add(keepFrom.day).add(keepFrom.week).add(maxRows));
    // The deleted rows name their records, and these go to the replay code, since a record that
    // leaves a ranking may no longer need its replay there. The DELETE has committed on its own by
    // this point.
    std::vector<std::int64_t> records;
    for (int i = 0; i < r.rows(); ++i)
        records.push_back(r.integer(i, 0));
    pg_replays::afterForget(*db, records);
    return r.affected();
}

std::optional<KeptReplay> PgStore::keptReplay(ReplayToken kind, std::string_view token) {
    return read([&](PgConnection& db) { return pg_replays::find(db, kind, token); });
}

// `published` may lie ahead: news() and newsCount() show an item only once their upper time
// reaches it. `date` is kept as text and plays no part in the order.
std::int64_t PgStore::addNews(std::string_view comment, std::string_view date, TimeMs published) {
    auto db = writers_.acquire();
    PgResult r =
        db->run("INSERT INTO news(comment, date_text, published_ms) VALUES($1, $2, $3) RETURNING news_id",
                PgParams().add(comment).add(date).add(published));
    return r.integer(0, 0);
}

bool PgStore::removeNews(std::int64_t id) {
    auto db = writers_.acquire();
    return db->run("DELETE FROM news WHERE news_id = $1", PgParams().add(id)).affected() > 0;
}

std::vector<NewsItem> PgStore::news(TimeMs publishedUpTo, int limit) {
    return read([&](PgConnection& db) -> std::vector<NewsItem> {
        PgParams params;
        params.add(publishedUpTo);
        // A negative limit means no limit, and 0 gives an empty list. Both forms fill $2, so the
        // statement is the same.
        if (limit < 0)
            params.addNull(); // LIMIT NULL: all of them
        else
            params.add(limit);
        PgResult r =
            db.run("SELECT news_id, comment, date_text, published_ms FROM news WHERE published_ms <= $1 "
                   "ORDER BY published_ms DESC, news_id DESC LIMIT $2",
                   params);
        std::vector<NewsItem> items;
        for (int i = 0; i < r.rows(); ++i)
            items.push_back(NewsItem{r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3)});
        return items;
    });
}

// Leaves out the lower bound and includes the upper, so counts over adjoining spans add up without
// counting an item twice.
std::int64_t PgStore::newsCount(TimeMs publishedAfter, TimeMs publishedUpTo) {
    return read([&](PgConnection& db) -> std::int64_t {
        return db
            .run("SELECT count(*) FROM news WHERE published_ms > $1 AND published_ms <= $2",
                 PgParams().add(publishedAfter).add(publishedUpTo))
            .integer(0, 0);
    });
}

// Looks without counting this attempt. With a window of 60000 at time 100000, moments from 40001
// to 100000 count, and one at exactly 40000 has dropped out.
bool PgStore::rateFull(std::string_view key, TimeMs now, TimeMs window, int limit) {
    if (rateLifted(limit)) return false;
    return read([&](PgConnection& db) {
        return db.run("SELECT count(*) FROM rate_events WHERE rate_key = $1 AND at_ms > $2 AND at_ms <= $3",
                      PgParams().add(key).add(now - window).add(now))
                   .integer(0, 0) >= limit;
    });
}

// Counts an attempt if there is room, under a lock on the key, so that two at once cannot both
// take the last place. The first number of the lock differs from the one in bookFailure(), so keys
// and addresses do not wait for each other. Two keys with the same hash merely take turns.
bool PgStore::takeRate(std::string_view key, TimeMs now, TimeMs window, int limit) {
    if (rateLifted(limit)) return true;
    // A key at its limit is refused without a write connection: counting it would change nothing.
    if (rateFull(key, now, window, limit)) return false;
    return transaction([&](PgConnection& db) {
        db.run("SELECT pg_advisory_xact_lock(7413, hashtext($1))", PgParams().add(key));
        // Moments past the window go, and so do those ahead of a clock set back (tests do that).
        db.run("DELETE FROM rate_events WHERE rate_key = $1 AND (at_ms <= $2 OR at_ms > $3)",
               PgParams().add(key).add(now - window).add(now));
        // Rows of any key that have expired, 100 at most, so keys that are never used again are
        // cleared as well.
        db.run("DELETE FROM rate_events WHERE ctid IN (SELECT ctid FROM rate_events WHERE expires_ms <= $1 "
               "LIMIT 100 FOR UPDATE SKIP LOCKED)",
               PgParams().add(now));
        // Needs no time limits: the first DELETE has just removed this key's moments outside the
        // window, and the lock keeps new ones out.
        PgResult c = db.run("SELECT count(*) FROM rate_events WHERE rate_key = $1", PgParams().add(key));
        if (c.integer(0, 0) >= limit) return false;
        db.run("INSERT INTO rate_events(rate_key, at_ms, expires_ms) VALUES($1, $2, $3)",
               PgParams().add(key).add(now).add(now + window));
        return true;
    });
}

namespace {

// State 0 is unused. The order is the order of issue, which matters because useSeed() gives up the
// unused seeds issued before the one played.
std::vector<std::uint64_t> unusedSeeds(PgConnection& db, UserId id, TimeMs now) {
    std::vector<std::uint64_t> out;
    PgResult r =
        db.run("SELECT seed FROM seeds WHERE user_id = $1 AND state = 0 AND expires_ms > $2 ORDER BY seq",
               PgParams().add(id).add(now));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(static_cast<std::uint64_t>(r.integer(i, 0)));
    return out;
}

// Counts seeds in every state, so using one up does not make room for another within the same
// span.
std::int64_t seedsIssuedSince(PgConnection& db, UserId id, TimeMs since) {
    return db
        .run("SELECT count(*) FROM seeds WHERE user_id = $1 AND issued_ms > $2",
             PgParams().add(id).add(since))
        .integer(0, 0);
}

SeedOutcome seedStateOn(PgConnection& db, UserId id, std::uint64_t seed, TimeMs now, bool lock) {
    // With the lock, the row stays as read until the transaction ends. These are two whole
    // literals because run() tells statements apart by address; each gets a prepared statement of
    // its own.
    PgResult r = db.run(lock ? "SELECT user_id, expires_ms, state FROM seeds WHERE seed = $1 FOR UPDATE"
                             : "SELECT user_id, expires_ms, state FROM seeds WHERE seed = $1",
                        PgParams().add(static_cast<std::int64_t>(seed)));
    // An unknown seed goes through the same rules as an empty row, so the outcome is decided in
    // one place.
    if (r.rows() == 0) return seedOutcome(std::nullopt, id, now);
    return seedOutcome(SeedRow{r.integer(0, 0), r.integer(0, 1), r.integer(0, 2)}, id, now);
}

} // namespace

// Returns the account's unused seeds, topped up as far as the policy allows. The usual case,
// nothing to issue, is settled on a read connection; only a top-up takes the lock and reads
// everything again.
std::vector<std::uint64_t> PgStore::liveSeeds(UserId id, TimeMs now, const SeedPolicy& policy,
                                              const std::function<std::uint64_t()>& draw) {
    // Answers whether no more may be issued, and fills `live` on the way. It is assigned, not
    // appended to, so a repeated read leaves no duplicates.
    auto full = [&](PgConnection& db, std::vector<std::uint64_t>& live) {
        live = unusedSeeds(db, id, now);
        return !mayIssueSeed(static_cast<std::int64_t>(live.size()),
                             seedsIssuedSince(db, id, seedDayStart(now)), policy);
    };
    std::vector<std::uint64_t> live;
    if (read([&](PgConnection& db) { return full(db, live); })) return live;
    return transaction([&](PgConnection& db) {
        // The account's row lock: two top-ups at once, on any process, issue no more than one would.
        db.run("SELECT 1 FROM users WHERE user_id = $1 FOR UPDATE", PgParams().add(id));
        // Spent and expired seeds are kept for one more lifetime, so that a late replay is told why.
        db.run("DELETE FROM seeds WHERE seq IN (SELECT seq FROM seeds WHERE expires_ms <= $1 LIMIT 100 "
               "FOR UPDATE SKIP LOCKED)",
               PgParams().add(now - policy.lifetime));
        // Read again under the lock: another top-up may have finished after the look above.
        std::vector<std::uint64_t> out = unusedSeeds(db, id, now);
        std::int64_t issued = seedsIssuedSince(db, id, seedDayStart(now));
        // Both numbers grow with each seed issued, so the policy is asked again before each draw.
        // The limit of 64 draws keeps a long run of taken seeds from holding the lock; the list
        // may then be shorter than the policy allows.
        for (int draws = 0; mayIssueSeed(static_cast<std::int64_t>(out.size()), issued, policy) && draws < 64;
             ++draws) {
            std::uint64_t seed = draw();
            PgResult r = db.run(
                "INSERT INTO seeds(seed, user_id, issued_ms, expires_ms) VALUES($1, $2, $3, $4) "
                "ON CONFLICT(seed) DO NOTHING",
                PgParams().add(static_cast<std::int64_t>(seed)).add(id).add(now).add(now + policy.lifetime));
            if (r.affected() != 1) continue; // another account's: draw again
            out.push_back(seed);
            ++issued;
        }
        return out;
    });
}

SeedOutcome PgStore::seedState(UserId id, std::uint64_t seed, TimeMs now) {
    // The column is a signed 64-bit number, so a seed from 2^63 up would turn negative in the
    // cast. Such seeds and 0 are answered without asking the database.
    if (seed == 0 || seed >= (std::uint64_t{1} << 63)) return SeedOutcome::Unknown;
    return read([&](PgConnection& db) { return seedStateOn(db, id, seed, now, false); });
}

// Marks a seed as used, once. The first look refuses most bad sends without a write connection,
// and it also keeps out the values seedState() rejects before the casts below.
SeedOutcome PgStore::useSeed(UserId id, std::uint64_t seed, TimeMs now) {
    SeedOutcome seen = seedState(id, seed, now);
    if (seen != SeedOutcome::Ok) return seen;
    return transaction([&](PgConnection& db) {
        // The row lock: of two sends of one game, on any process, the second finds it used.
        SeedOutcome o = seedStateOn(db, id, seed, now, true);
        if (o != SeedOutcome::Ok) return o;
        // State 2 marks the account's earlier seeds as passed over. With seeds 5, 6 and 7 by order
        // of issue, all unused, playing 6 sets 5 to state 2 and 6 to state 1, and 7 stays at 0.
        // Seeds can thus be skipped but not gone back to.
        db.run("UPDATE seeds SET state = 2 WHERE user_id = $1 AND state = 0 AND "
               "seq < (SELECT seq FROM seeds WHERE seed = $2)",
               PgParams().add(id).add(static_cast<std::int64_t>(seed)));
        db.run("UPDATE seeds SET state = 1 WHERE seed = $1", PgParams().add(static_cast<std::int64_t>(seed)));
        return SeedOutcome::Ok;
    });
}

} // namespace tfs
