// Seeding a PostgreSQL database for the load benchmark: the same rows the SQLite bulk load makes,
// written with COPY so that ten million score records load in minutes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "store/pg_connection.hpp"
#include "store/sqlite_store.hpp"
#include "store/store.hpp"

namespace tfs::bench {

// The calls of SqliteStore::Bulk. The database's tables are emptied first (the schema is made
// afresh); rows stream to the server as they are added and are committed by commit().
class PgBulk {
  public:
    PgBulk(const std::string& url, const PeriodStarts& keepFrom);
    ~PgBulk();
    PgBulk(const PgBulk&) = delete;
    PgBulk& operator=(const PgBulk&) = delete;

    void addAccount(UserId id, const Digest& secret, std::string_view name, TimeMs now);
    void makeFriends(UserId a, UserId b, TimeMs now);
    void addScore(const ScoreRecord& record, const PeriodStarts& periods);
    void commit();

  private:
    enum class Table { None, Users, Friendships, Scores };
    void switchTo(Table table);
    void flush(bool all);

    std::unique_ptr<PgConnection> db_;
    Table copying_ = Table::None;
    std::string buffer_;
    std::int64_t nextScoreId_ = 1;
    PeriodBests bests_;
    std::vector<std::string> rebuild_; // statements that make the dropped indexes and keys again
};

inline bool isPostgresStore(std::string_view store) {
    return store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
}

} // namespace tfs::bench
