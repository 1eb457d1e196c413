// tenfall-bench-replays: what keeping the replays of ranked records costs. Plays realistic games
// (four to five minutes each) with the tests' bot, ranks them through the SQLite store as a
// verifying server would, and measures the replays' storage on the database (the table's and its
// indexes' pages over its rows); then starts tenfall-server --verify-scores on that database and
// measures the replay endpoint's and the public page's rate over a few connections.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/crypto.hpp"
#include "bench_players.hpp"
#include "server_process.hpp"
#include "service/service.hpp"
#include "store/pg_connection.hpp"
#include "store/pg_store.hpp"
#include "store/replay_pack.hpp"
#include "store/replay_rules.hpp"
#include "store/sqlite_store.hpp"
#include "support/game_bot.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Main fills this from the arguments in the order they come, so the last one wins: "--short
// --records 50" ranks 50 records, "--records 50 --short" ranks 600.
struct Config {
    int games = 60;       // distinct games played by the bot
    int players = 1000;   // accounts the records are spread over
    int records = 40000;  // ranked records sent
    int requests = 20000; // per measured endpoint
    int connections = 4;
    int port = 0; // 0: the system picks
    // Empty means a temporary folder that is deleted at the end. A named folder stays, with the
    // server's log and, for SQLite, the database in it.
    std::string keep;
    std::string store; // postgresql://...: an empty database of that server instead of a SQLite file
};

// The one test for the backend: it decides how accounts are added, which storage query runs,
// whether the server gets a key file and whether an old database file is removed.
bool onPostgres(const Config& cfg) {
    return tfs::PgStore::isAddress(cfg.store);
}

double secondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// Ends the whole process from whichever thread calls it, the measuring clients included. As it
// never returns, callers may use a value right after the check that guards it.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tenfall-bench-replays: %s\n", what.c_str());
    std::exit(1);
}

// One distinct game, shared by many ranked records. Score and play time are those found by running
// the replay again, so a record agrees with the replay sent along with it.
struct Game {
    std::string replay;
    int level = 0;
    int score = 0;
    int playMs = 0;
};

// The generator's seed is fixed, so the same number of games asks the bot for the same levels,
// seeds and lengths on each run.
std::vector<Game> playGames(const Config& cfg) {
    std::vector<Game> games;
    std::mt19937_64 rng(7);
    for (int i = 0; i < cfg.games; ++i) {
        // Games 0 to 3 get levels 0 to 3 and game 4 starts over at 0. Main later asks for the
        // rankings of these same four levels.
        const int level = i % 4;
        // Between 1 and 2^62, so the seed is never zero and also fits a signed 64-bit integer.
        const std::uint64_t seed = 1 + rng() % (std::uint64_t{1} << 62);
        // The bot gives up between four and a half and five and a half minutes of play, when its
        // game has not ended before: four to five minutes on average.
        const std::int64_t frames = 60 * 270 + static_cast<std::int64_t>(rng() % (60 * 60));
        tf::Replay r = tf::testing::GameBot(seed).play(level, seed, frames, true).replay;
        // A replay that cannot be run again would spoil the ranking step, so it stops the
        // benchmark here, before anything is stored.
        std::optional<tf::ReplayOutcome> o = tf::runReplay(r);
        if (!o) fail("the bot played a game that does not replay");
        games.push_back(Game{tf::encodeReplay(r), level, o->score, static_cast<int>(o->playMs())});
    }
    return games;
}

// The ids own the records that rank() sends; the secrets go out as secret_id in the requests to
// the server.
struct Population {
    std::vector<tfs::UserId> ids;
    std::vector<std::string> secrets;
};

// Records spread over the last four weeks, oldest first, sent from many threads at once so that
// they share their commits as a busy server's do.
Population rank(const std::string& db, const Config& cfg, const std::vector<Game>& games) {
    Population pop;
    // Read once, so that accounts, retained periods and record times all count from the same
    // moment.
    const tfs::TimeMs now = tfs::Clock().now();
    // Owns whichever store is opened. It is destroyed when rank() returns, before main measures
    // the storage and starts the server on the same database.
    std::unique_ptr<tfs::Store> opened;
    if (onPostgres(cfg)) {
        opened = std::make_unique<tfs::PgStore>(db, 4);
        // A few thousand accounts: one statement each is quick enough.
        struct Direct {
            // Gives the plain store the addAccount call that addPlayers makes, so both backends
            // are filled by the same helper.
            tfs::Store& store;
            void addAccount(tfs::UserId id, const tfs::Digest& secret, const std::string& name,
                            tfs::TimeMs at) {
                if (!store.createAccount(id, secret, name, at)) fail("the PostgreSQL database is not empty");
            }
        } direct{*opened};
        tfs::bench::addPlayers(direct, cfg.players, now, pop.ids, pop.secrets);
    } else {
        auto sqlite = std::make_unique<tfs::SqliteStore>(db, 0);
        // The bulk writer refers to the store object itself. Moving the unique_ptr below only
        // hands over ownership and leaves the object where it is, so the reference holds until the
        // block ends.
        tfs::SqliteStore::Bulk bulk(*sqlite, tfs::retainedPeriodsAt(now));
        tfs::bench::addPlayers(bulk, cfg.players, now, pop.ids, pop.secrets);
        bulk.commit();
        opened = std::move(sqlite);
    }
    tfs::Store& store = *opened;
    // 28 days are 2,419,200,000 ms, more than a 32-bit int can hold; the LL makes the product
    // 64-bit.
    const tfs::TimeMs span = 28LL * 86400 * 1000;
    // Hands out record numbers: each next++ gives one number to one thread, so every record is
    // sent once however the threads are scheduled.
    std::atomic<int> next{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 32; ++t)
        senders.emplace_back([&] {
            std::mt19937_64 rng(static_cast<std::uint64_t>(next.load()) + 99);
            for (int i; (i = next++) < cfg.records;) {
                // The games are reused in turn: with 60 games and 40000 records each game is
                // ranked 666 or 667 times, under different players and times.
                const Game& g = games[static_cast<std::size_t>(i) % games.size()];
                tfs::ScoreRecord r;
                r.user = pop.ids[rng() % pop.ids.size()];
                r.level = g.level;
                r.score = g.score;
                r.responseMs = g.playMs;
                r.os = "Android 14";
                // Record 0 lies a full 28 days back and, of 40000, record 20000 lies 14 days back;
                // neighbours are about 60 seconds apart. Multiplying before dividing keeps the
                // fraction that span / records would drop.
                r.created = now - span + span * i / cfg.records;
                r.replay = g.replay;
                // Both tokens are drawn anew for each record, so two records of the same game
                // still have their own replay ID and watch link.
                r.replayId = tfs::randomToken(tfs::replayTokenAlphabet, tfs::replayTokenLength);
                r.watchToken = tfs::randomToken(tfs::replayTokenAlphabet, tfs::replayTokenLength);
                // The periods are worked out from the record's own time, not from now, so an old
                // record counts in the weeks it belongs to.
                store.addScore(r, tfs::periodStartsAt(r.created));
            }
        });
    // The threads use locals of this function by reference, so all must end before it returns.
    for (std::thread& t : senders)
        t.join();
    return pop;
}

// Reads the first column of the first row, or -1 when there is no row. A sum over no rows is NULL,
// which SQLite reads as 0; the caller refuses both with its test for values of 0 or less.
std::int64_t single(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

// Bytes per kept replay on PostgreSQL: the table with its indexes and TOAST over its rows.
double pgStoragePerRecord(const std::string& address, std::int64_t& kept) {
    tfs::PgConnection db(address);
    tfs::PgResult r = db.run("SELECT pg_total_relation_size('replays'), pg_indexes_size('replays'), "
                             "(SELECT count(*) FROM replays)");
    kept = r.integer(0, 2);
    // The total relation size already includes the indexes, so they are printed for information
    // but not added again, unlike in the SQLite count.
    const std::int64_t all = r.integer(0, 0), indexes = r.integer(0, 1);
    if (kept <= 0 || all <= 0) fail("no replays kept");
    std::printf("replay relation: %lld bytes, of it indexes %lld bytes, %lld replays kept\n",
                static_cast<long long>(all), static_cast<long long>(indexes), static_cast<long long>(kept));
    return static_cast<double>(all) / static_cast<double>(kept);
}

// Bytes per kept replay: the pages of the table and of its two token indexes over its rows.
double storagePerRecord(const std::string& path, std::int64_t& kept) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("cannot open " + path);
    kept = single(db, "SELECT count(*) FROM replays");
    // dbstat has a row per page of the file, so this counts whole pages with their unused space.
    // An SQLite library built without that table fails at the prepare in single().
    const std::int64_t table = single(db, "SELECT sum(pgsize) FROM dbstat WHERE name = 'replays'");
    // SQLite gives names of this form to the indexes it creates by itself for UNIQUE and PRIMARY
    // KEY constraints.
    const std::int64_t indexes =
        single(db, "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'sqlite_autoindex_replays%'");
    sqlite3_close(db);
    if (kept <= 0 || table <= 0 || indexes <= 0) fail("no replays kept, or no page statistics");
    std::printf("replay pages: table %lld bytes, token indexes %lld bytes, %lld replays kept\n",
                static_cast<long long>(table), static_cast<long long>(indexes), static_cast<long long>(kept));
    return static_cast<double>(table + indexes) / static_cast<double>(kept);
}

// --- the server and a small keep-alive client --------------------------------------------------

tfs::bench::ServerProcess startServer(const std::string& db, const std::string& dir, const Config& cfg) {
    // Port 0 leaves the choice to the system, so clients must connect to the port in the returned
    // process, not to the one in the configuration.
    std::vector<std::string> args{
        TENFALL_SERVER_BIN, "--listen", "127.0.0.1:" + std::to_string(cfg.port), "--db", db,
        "--verify-scores",
        // Every client here is one address: its rates lifted, this measures the work per request.
        "--replays-per-minute", "0", "--address-replays-per-minute", "0", "--watch-pages-per-minute", "0"};
    // A shared database keys passes with a file of the operator's; a SQLite file has its own.
    if (onPostgres(cfg)) {
        // Called for its effect on disk: the key file must exist before the server is told to read
        // it.
        tfs::loadOrCreateKey(dir + "/server.key");
        args.insert(args.end(), {"--key-file", dir + "/server.key"});
    }
    return tfs::bench::startServerProcess(std::move(args), dir + "/server.log");
}

// A blocking loopback connection kept open over many requests, one at a time. It holds a socket
// and unread bytes without any lock, so each thread makes its own; copying is ruled out because
// the destructor closes the socket.
class Connection {
  public:
    explicit Connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("cannot connect");
        // Without this, Nagle's algorithm could hold back a small write until earlier data is
        // acknowledged, and that wait would show up in the latencies.
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Status and body of one exchange.
    std::pair<int, std::string> exchange(const std::string& request) {
        // A write may take only part of the request, so it goes on from where the last one
        // stopped.
        for (std::size_t done = 0; done < request.size();) {
            ssize_t n = write(fd_, request.data() + done, request.size() - done);
            if (n <= 0) fail("the server closed the connection");
            done += static_cast<std::size_t>(n);
        }
        std::size_t head;
        while ((head = buf_.find("\r\n\r\n")) == std::string::npos)
            more();
        // In "HTTP/1.1 200 OK" the status starts at offset 9.
        const int status = std::atoi(buf_.c_str() + 9);
        std::size_t length = 0;
        // Counts only when found before the blank line, so the same words in a body are not taken
        // for a header. The 16 skips "Content-Length: "; without the header the body is taken as
        // empty.
        if (auto at = buf_.find("Content-Length: "); at != std::string::npos && at < head)
            length = std::strtoul(buf_.c_str() + at + 16, nullptr, 10);
        while (buf_.size() < head + 4 + length)
            more();
        std::string body = buf_.substr(head + 4, length);
        // Removes just this answer; bytes read beyond it stay as the start of the next one.
        buf_.erase(0, head + 4 + length);
        return {status, std::move(body)};
    }

  private:
    void more() {
        char b[16384];
        ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) fail("the server closed the connection");
        buf_.append(b, static_cast<std::size_t>(n));
    }
    int fd_ = -1;
    std::string buf_;
};

// The body is sent as given, without form encoding, so callers must pass values that need none.
// HTTP/1.1 keeps the connection open by default, which exchange() relies on.
std::string post(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns the text between two marks and moves `from` to the closing one, so repeated calls walk
// through a list. In "<a>7</a><a>8</a>" the first call gives 7 and leaves `from` at 4, the second
// gives 8. A missing opening mark gives "" and leaves `from` alone.
std::string between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t& from) {
    std::size_t at = text.find(open, from);
    if (at == std::string::npos) return "";
    at += open.size();
    std::size_t end = text.find(close, at);
    from = end;
    return text.substr(at, end - at);
}

// `requests` exchanges over the connections; answers per second and the p50 and p99 in ms.
template <class Make, class Check>
void measure(const char* what, const Config& cfg, int port, Make&& make, Check&& check) {
    // All clients call make and check at the same time, so these may only read what they share.
    std::atomic<int> next{0};
    std::atomic<bool> bad{false};
    // One list per client, each written by its own thread alone, so no lock disturbs the timing.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(cfg.connections));
    auto t0 = SteadyClock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < cfg.connections; ++c)
        clients.emplace_back([&, c] {
            Connection conn(port);
            for (int i; (i = next++) < cfg.requests;) {
                auto at = SteadyClock::now();
                auto [status, body] = conn.exchange(make(i));
                latencies[static_cast<std::size_t>(c)].push_back(secondsSince(at) * 1000);
                // A wrong answer is only noted here; the run goes on and fails after the join,
                // before any figure is printed.
                if (!check(status, body)) bad = true;
            }
        });
    for (std::thread& t : clients)
        t.join();
    const double seconds = secondsSince(t0);
    if (bad) fail(std::string(what) + ": an answer was not the one expected");
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        // With 20000 sorted latencies p99 is index 19799. The list is never empty, as main keeps
        // the number of requests at 1 or more.
        return all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))];
    };
    std::printf("%s: %.0f answers/s over %d connections (p50 %.2f ms, p99 %.2f ms, %d requests)\n", what,
                static_cast<double>(cfg.requests) / seconds, cfg.connections, pct(0.5), pct(0.99),
                cfg.requests);
}

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: tenfall-bench-replays [--short] [--games N] [--players N] [--records N]\n"
                 "                             [--requests N] [--connections N] [--port P] [--keep DIR]\n"
                 "                             [--store postgresql://...]\n"
                 "Plays N games of four to five minutes, ranks --records of them on a verifying store (a\n"
                 "SQLite file, or with --store an empty PostgreSQL database), prints the replays' storage\n"
                 "per ranked record and for 10^6, then the replay endpoint's and the watch page's rate on\n"
                 "tenfall-server --verify-scores.\n");
}

} // namespace

int main(int argc, char** argv) {
    Config cfg;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves the loop's own index past it, so it is not read as an
        // option afterwards.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--short") {
            cfg.games = 8;
            cfg.players = 40;
            cfg.records = 600;
            cfg.requests = 400;
        } else if (a == "--games") {
            // atoi gives 0 for text that is no number; the lower limit of 1 here and below keeps
            // later divisions and remainders from having a zero divisor.
            cfg.games = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--players") {
            cfg.players = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--records") {
            cfg.records = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--requests") {
            cfg.requests = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--connections") {
            cfg.connections = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--port") {
            cfg.port = std::atoi(value().c_str());
        } else if (a == "--store") {
            cfg.store = value();
        } else if (a == "--keep") {
            cfg.keep = value();
        } else {
            usage(stderr);
            return 2;
        }
    }
    // Writing to a connection the server has closed then returns an error, which exchange()
    // reports, instead of a signal that kills the benchmark silently.
    signal(SIGPIPE, SIG_IGN);
    std::string dir = cfg.keep;
    if (dir.empty()) {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/tenfall-bench-replays-XXXXXX";
        if (!mkdtemp(tmpl)) fail("cannot make a temporary folder");
        dir = tmpl;
    } else {
        std::filesystem::create_directories(dir);
    }
    const std::string db = onPostgres(cfg) ? cfg.store : dir + "/bench.db";
    // A kept folder may hold the database of an earlier run, whose rows would count in the storage
    // figure. Nothing is cleared on PostgreSQL, which has to be empty already.
    if (!onPostgres(cfg)) std::filesystem::remove(db);

    auto t0 = SteadyClock::now();
    std::vector<Game> games = playGames(cfg);
    double text = 0, packed = 0, playMs = 0;
    for (const Game& g : games) {
        text += static_cast<double>(g.replay.size());
        packed += static_cast<double>(tfs::packReplay(g.replay).size());
        playMs += g.playMs;
    }
    const double n = static_cast<double>(games.size());
    std::printf("games: %d played by the bot in %.1f s, %.1f min of play on average; replay text %.0f bytes, "
                "packed %.0f bytes\n",
                cfg.games, secondsSince(t0), playMs / n / 60000, text / n, packed / n);

    t0 = SteadyClock::now();
    Population pop = rank(db, cfg, games);
    std::printf("ranked %d records of %d players in %.1f s\n", cfg.records, cfg.players, secondsSince(t0));
    std::int64_t kept = 0;
    const double perRecord = onPostgres(cfg) ? pgStoragePerRecord(db, kept) : storagePerRecord(db, kept);
    std::printf("replay storage per ranked record: %.0f bytes\n", perRecord);
    // The same number serves twice: a million records of 2500 bytes each take 2500 MB, as the
    // million cancels against the bytes in a megabyte.
    std::printf("replay storage for 10^6 ranked records: %.0f MB\n", perRecord);

    tfs::bench::ServerProcess server = startServer(db, dir, cfg);
    // World rows are anyone's to watch: their replay IDs, from the all-time lists.
    std::vector<std::string> ids;
    {
        Connection conn(server.port);
        for (int level = 0; level < 4; ++level) {
            auto [status, body] =
                conn.exchange(post("/ranking/kovarin/list/world/past/",
                                   "secret_id=" + pop.secrets[0] + "&level=" + std::to_string(level)));
            // Starts over for each level's answer and ends at the first row without an ID.
            for (std::size_t from = 0;;) {
                std::string id = between(body, "<replay_id>", "</replay_id>", from);
                if (id.empty()) break;
                ids.push_back(id);
            }
        }
    }
    // Without this check the requests below would take a remainder by zero.
    if (ids.empty()) fail("no world row carries a replay");
    std::vector<std::string> watches(ids.size());
    measure(
        "replay endpoint", cfg, server.port,
        [&](int i) {
            return post("/ranking/kovarin/replay/",
                        "secret_id=" + pop.secrets[static_cast<std::size_t>(i) % pop.secrets.size()] +
                            "&replay_id=" + ids[static_cast<std::size_t>(i) % ids.size()]);
        },
        [&](int status, const std::string& body) {
            std::size_t from = 0;
            // The result flag alone is not enough: the answer must also carry a watch link, since
            // the next measurement depends on those.
            return status == 200 && body.find("<result>true</result>") != std::string::npos &&
                   !between(body, "<watch>watch/", "</watch>", from).empty();
        });
    {
        // Collects the links in a separate pass outside the timing, one per replay ID and at the
        // same index.
        Connection conn(server.port);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto [status, body] = conn.exchange(
                post("/ranking/kovarin/replay/", "secret_id=" + pop.secrets[0] + "&replay_id=" + ids[i]));
            std::size_t from = 0;
            watches[i] = between(body, "<watch>", "</watch>", from);
        }
    }
    measure(
        "watch page", cfg, server.port,
        [&](int i) {
            // The links come without a leading slash, as in "watch/...", so it is added here.
            return "GET /" + watches[static_cast<std::size_t>(i) % watches.size()] +
                   " HTTP/1.1\r\nHost: bench\r\n\r\n";
        },
        [&](int status, const std::string& body) {
            return status == 200 && body.find("<table>") != std::string::npos;
        });
    kill(server.pid, SIGTERM);
    int st = 0;
    // Waits until the server has ended before the folder with its log and SQLite database is
    // deleted.
    waitpid(server.pid, &st, 0);
    if (cfg.keep.empty()) std::filesystem::remove_all(dir);
    return 0;
}
