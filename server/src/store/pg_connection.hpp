// One libpq connection with its prepared statements, and the parameters and results of a query.
// Values travel as text, digests as binary bytea.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/crypto.hpp"

struct pg_conn;
struct pg_result;

namespace tfs {

// A failed statement with its SQLSTATE (such as 23505 for a unique key, 40P01 for a deadlock).
// `noAnswer`: the database did not answer in time, or could not be reached.
struct PgError : std::runtime_error {
    PgError(const std::string& message, std::string state, bool timedOutOrUnreachable = false)
        : std::runtime_error(message), sqlState(std::move(state)), noAnswer(timedOutOrUnreachable) {}
    std::string sqlState;
    bool noAnswer;
};

// A stopped or cut database must not hold a request for long: the server's own statement timeout
// cannot help when the server itself is stuck, so the client side gives up. Connects take at
// most kPgConnectSeconds (libpq's smallest), every statement at most kPgAnswerTimeout, after
// which the connection is closed; TCP keep-alives and a user time-out find a silently cut link.
constexpr int kPgConnectSeconds = 2;
constexpr std::chrono::milliseconds kPgAnswerTimeout{3000};

class PgParams {
  public:
    PgParams& add(std::int64_t v);
    PgParams& add(int v) { return add(static_cast<std::int64_t>(v)); }
    PgParams& add(std::string_view v);
    PgParams& add(const Digest& v);
    PgParams& addNull();

  private:
    friend class PgConnection;
    struct Value {
        std::string bytes;
        bool binary = false;
        bool null = false;
    };
    std::vector<Value> values_;
};

class PgResult {
  public:
    explicit PgResult(pg_result* r) : r_(r) {}
    ~PgResult();
    PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult& operator=(PgResult&&) = delete;

    int rows() const;
    std::int64_t affected() const; // rows an INSERT, UPDATE or DELETE touched
    bool null(int row, int col) const;
    std::int64_t integer(int row, int col) const;
    int int32(int row, int col) const { return static_cast<int>(integer(row, col)); }
    bool boolean(int row, int col) const;
    std::string text(int row, int col) const;

  private:
    pg_result* r_;
};

class PgConnection {
  public:
    // `answerTimeout` zero: statements may take as long as they take (schema steps, bulk loads).
    explicit PgConnection(const std::string& conninfo,
                          std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(0));
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // `sql` must be a string literal: it is prepared once per connection, keyed by its address.
    PgResult run(const char* sql, const PgParams& params = {});
    // Plain commands without parameters (BEGIN, COMMIT, schema scripts).
    void exec(const char* sql);
    // COPY ... FROM STDIN: start, send text-format chunks, finish.
    void copyStart(const std::string& sql);
    void copySend(std::string_view data);
    void copyEnd();

    bool broken() const;
    // The last statement got no answer in time; the connection has been closed.
    bool timedOut() const { return timedOut_; }
    // ROLLBACK after a failure, bounded like any statement; a failure here only closes the link.
    void rollback() noexcept;
    // An idle connection with something to read has been closed by the server (a restart, an
    // administrator): nothing else arrives unasked.
    bool closedWhileIdle();
    pg_conn* handle() { return conn_; }

  private:
    PgResult check(pg_result* r);
    // Waits for the answer to what was just sent, no longer than the answer timeout.
    pg_result* await(bool sent);
    void giveUp(const char* why);
    pg_conn* conn_ = nullptr;
    std::chrono::milliseconds answerTimeout_;
    bool timedOut_ = false;
    std::unordered_map<const char*, std::string> prepared_;
};

} // namespace tfs
