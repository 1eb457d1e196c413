// tenfall-server: the companion game server, and its news command.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "http/client_address.hpp"
#include "http/http_server.hpp"
#include "log/log.hpp"
#include "service/service.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_store.hpp"
#include "tenfall_version.h"

namespace {

using namespace tfs;

constexpr const char* kUsage =
    "usage: tenfall-server [--listen HOST:PORT] [--db PATH|postgresql://...] [--threads N]\n"
    "                      [--db-readers N] [--read-threads N] [--write-threads N] [--max-connections N]\n"
    "                      [--max-per-address N] [--idle-seconds S] [--key-file PATH]\n"
    "                      [--max-pending-requests N] [--registrations-per-minute N]\n"
    "                      [--lookups-per-minute N] [--address-lookups-per-minute N]\n"
    "                      [--trusted-proxy ADDR]... [--fake-now \"YYYY-MM-DD HH:MM:SS\"] [--test-hooks]\n"
    "                      [--scores-per-minute N] [--address-scores-per-minute N]\n"
    "                      [--verify-scores] [--verifications N]\n"
    "       tenfall-server news add [--db PATH] [--date TEXT] [--at \"YYYY-MM-DD HH:MM:SS\"] COMMENT\n"
    "       tenfall-server news list [--db PATH]   (tab-separated; \\\\, \\t, \\n, \\r escaped)\n"
    "       tenfall-server news remove [--db PATH] ID\n"
    "\n"
    "Defaults: --listen 127.0.0.1:8787, --db $XDG_DATA_HOME/tenfall-server/server.db\n"
    "(~/.local/share/tenfall-server/server.db), --key-file DB.key (the key of stored passes, made\n"
    "with mode 0600 at first start; a new key voids outstanding passes only), --threads: one I/O\n"
    "thread per core, which also answers SQLite reads (they never wait); --read-threads (as many\n"
    "as --threads) answer PostgreSQL reads and --write-threads 64 writes, so a write waiting for\n"
    "the database holds up no read and a stuck database no page (writes waiting together share a\n"
    "commit); a request that waited 2 s for one of them is answered 503; --db-readers: one per\n"
    "thread that reads,\n"
    "--max-connections 10000 (fewer when the open-file limit is lower; when full, a new client is\n"
    "let in by closing the longest idle connection of the address holding the most),\n"
    "--max-per-address 256 (an IPv6 client counts by its /64), --idle-seconds 15 for a quiet\n"
    "keep-alive connection.\n"
    "Chunked request bodies are refused (411): every body comes with its Content-Length.\n"
    "--max-pending-requests 50 (open friend requests a player may have sent, and received),\n"
    "--registrations-per-minute 10 from one address, player look-ups by ID --lookups-per-minute 30\n"
    "per account and --address-lookups-per-minute 120 per address, scores --scores-per-minute 4 per\n"
    "account and --address-scores-per-minute 60 per address (0 lifts a rate).\n"
    "Wrong ID-and-pass tries slow down the address they come from at that account (five free,\n"
    "then waits from a minute doubling to an hour); a pass takes 100 wrong tries in all, then the\n"
    "owner draws a new one, which starts a fresh count.\n"
    "--trusted-proxy (repeatable) names a proxy whose X-Forwarded-For gives the client that the\n"
    "pass-try limit counts; from anyone else that header is ignored. A trusted proxy's connections\n"
    "count only against --max-connections, not --max-per-address.\n"
    "--fake-now fixes the clock; --test-hooks enables POST /_test/clock (set=..., advance=SECONDS).\n"
    "--verify-scores ranks a score only when the replay sent with it, played again, reaches its\n"
    "level and score and a play time within a second and 1% of the one sent, and was played on a\n"
    "seed this server issued to the player (ranking/kovarin/seeds/; single-use, 7 days). At most\n"
    "--verifications replays are played at once (default: a quarter of the cores) and four times\n"
    "as many wait; past that a score is answered busy.\n"
    "COMMENT is HTML; --date is the text shown with it (default: the publishing day).\n"
    "\n"
    "Shared database: --db postgresql://USER@HOST:PORT/NAME (a libpq URI; postgres:// too) keeps all\n"
    "in PostgreSQL, where any number of server processes, on as many machines, may share it behind a\n"
    "load balancer (name it with --trusted-proxy). The schema is made and migrated at start. Each\n"
    "process then needs --key-file, the same file for all. A process opens connections as it needs\n"
    "them: at most --db-readers for reads (by default --read-threads and 16 more) and 16 for writes;\n"
    "a connect gives up after 2 s and a statement after 3 s (the connection is then closed); after\n"
    "that, requests fail at once (500, the cause in the log) and one a second tries again.\n"
    "PostgreSQL's max_connections (100 by default) must cover every process. Pass tries, failures\n"
    "per address and the request rates are counted in the database. World lists are kept by each\n"
    "process for at most 2 seconds, so a record taken by another process shows there within 2\n"
    "seconds; everything else is read fresh.\n"
    "\n"
    "Backup: SQLite while serving with  sqlite3 DB \".backup COPY.db\"  (online, consistent);\n"
    "restore with the server stopped by putting COPY.db in place of DB (and removing DB-wal, DB-shm).\n"
    "PostgreSQL with  pg_dump -Fc -f tenfall.dump URL;  restore into an empty database with\n"
    "pg_restore -d URL tenfall.dump. Keep the key file with either: without it passes are void.\n"
    "\n"
    "Log (standard error): a line per request (UTC time, client address, method, path, status,\n"
    "result, milliseconds; never bodies, keys or passes), a request's fault, and the stop. When the\n"
    "reader falls behind, lines are dropped and counted rather than let stall requests.\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits "--name=value" / "--name value" options off the positional arguments.
class Args {
  public:
    Args(int argc, char** argv, int from) {
        for (int i = from; i < argc; ++i)
            items_.emplace_back(argv[i]);
    }

    bool next(std::string& name, std::string& value, std::vector<std::string>& positional,
              const std::vector<std::string>& flags, const std::vector<std::string>& withValue) {
        while (pos_ < items_.size()) {
            std::string item = items_[pos_++];
            if (item.rfind("--", 0) != 0 || item == "--") {
                positional.push_back(item);
                continue;
            }
            auto eq = item.find('=');
            name = item.substr(0, eq);
            if (eq != std::string::npos) {
                value = item.substr(eq + 1);
            } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                value.clear();
            } else if (std::find(withValue.begin(), withValue.end(), name) == withValue.end()) {
                throw UsageError("unknown option " + name);
            } else {
                if (pos_ >= items_.size()) throw UsageError(name + " needs a value");
                value = items_[pos_++];
            }
            return true;
        }
        return false;
    }

  private:
    std::vector<std::string> items_;
    std::size_t pos_ = 0;
};

std::string defaultDbPath() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::filesystem::path(home) / ".local" / "share";
    else
        throw UsageError("no HOME to keep the database in; give --db PATH");
    return (base / "tenfall-server" / "server.db").string();
}

void ensureFolder(const std::string& dbPath) {
    auto folder = std::filesystem::path(dbPath).parent_path();
    if (folder.empty() || std::filesystem::exists(folder)) return;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

int intOption(const std::string& name, const std::string& value, int min, int max) {
    auto v = parseDecimal(value, 6);
    if (!v || *v < min || *v > max)
        throw UsageError(name + " wants a number from " + std::to_string(min) + " to " + std::to_string(max));
    return static_cast<int>(*v);
}

void parseListen(const std::string& text, HttpOptions& o) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) throw UsageError("--listen wants HOST:PORT");
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) throw UsageError("--listen wants HOST:PORT");
    o.host = host;
    o.port = static_cast<unsigned short>(intOption("--listen port", text.substr(colon + 1), 0, 65535));
}

// Each connection costs a descriptor: take all the system lets us have. Answers the soft limit.
rlim_t raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
    }
    return limit.rlim_cur;
}

// One field of a `news list` line: backslash, tab, line feed and carriage return written as \\,
// \t, \n and \r, so that a comment holding them still reads back as one line of four fields.
std::string listField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

int serve(int argc, char** argv) {
    HttpOptions http;
    std::string db, keyFile;
    int readers = -1;
    std::optional<TimeMs> fakeNow;
    bool testHooks = false;
    bool verifyScores = false;
    int verifications = Service::defaultVerifications();
    bool maxConnectionsGiven = false;
    RequestCaps caps;
    Args args(argc, argv, 1);
    std::string name, value;
    std::vector<std::string> positional;
    while (args.next(name, value, positional, {"--test-hooks", "--verify-scores"},
                     {"--listen", "--db", "--key-file", "--threads", "--db-readers", "--read-threads",
                      "--write-threads", "--fake-now", "--max-connections", "--max-per-address",
                      "--idle-seconds", "--max-pending-requests", "--registrations-per-minute",
                      "--lookups-per-minute", "--address-lookups-per-minute", "--scores-per-minute",
                      "--address-scores-per-minute", "--verifications", "--trusted-proxy"})) {
        if (name == "--listen")
            parseListen(value, http);
        else if (name == "--db")
            db = value;
        else if (name == "--key-file")
            keyFile = value;
        else if (name == "--threads")
            http.threads = intOption(name, value, 1, 1024);
        else if (name == "--db-readers")
            readers = intOption(name, value, 0, 1024);
        else if (name == "--read-threads")
            http.readThreads = intOption(name, value, 1, 1024);
        else if (name == "--write-threads")
            http.writeThreads = intOption(name, value, 1, 1024);
        else if (name == "--max-connections") {
            http.maxConnections = intOption(name, value, 1, 999999);
            maxConnectionsGiven = true;
        } else if (name == "--max-per-address")
            http.maxPerAddress = intOption(name, value, 1, 999999);
        else if (name == "--idle-seconds")
            http.idleSeconds = intOption(name, value, 1, 3600);
        else if (name == "--max-pending-requests")
            caps.maxPendingRequests = intOption(name, value, 1, 100000);
        else if (name == "--registrations-per-minute")
            caps.registrationsPerMinute = intOption(name, value, 0, 1000000);
        else if (name == "--lookups-per-minute")
            caps.lookupsPerMinute = intOption(name, value, 0, 1000000);
        else if (name == "--address-lookups-per-minute")
            caps.addressLookupsPerMinute = intOption(name, value, 0, 1000000);
        else if (name == "--scores-per-minute")
            caps.scoresPerMinute = intOption(name, value, 0, 1000000);
        else if (name == "--address-scores-per-minute")
            caps.addressScoresPerMinute = intOption(name, value, 0, 1000000);
        else if (name == "--verifications")
            verifications = intOption(name, value, 1, 1024);
        else if (name == "--trusted-proxy") {
            auto address = canonicalAddress(value);
            if (!address) throw UsageError("--trusted-proxy wants an IP address");
            http.trustedProxies.push_back(*address);
        } else if (name == "--fake-now") {
            fakeNow = parseLocalDateTime(value);
            if (!fakeNow) throw UsageError("--fake-now wants \"YYYY-MM-DD HH:MM:SS\"");
        } else if (name == "--test-hooks")
            testHooks = true;
        else if (name == "--verify-scores")
            verifyScores = true;
        else
            throw UsageError("unknown option " + name);
    }
    if (!positional.empty()) throw UsageError("unexpected argument " + positional.front());
    if (db.empty()) db = defaultDbPath();
    bool shared = PgStore::isAddress(db);
    if (!shared) ensureFolder(db);
    // Every process on a shared database must key passes alike, so the key is never made up there.
    if (keyFile.empty() && shared)
        throw UsageError("--key-file is needed with a PostgreSQL database (the same file for every server)");
    if (keyFile.empty()) keyFile = db + ".key";
    Digest passKey = loadOrCreateKey(keyFile);
    if (http.threads == 0) {
        unsigned n = std::thread::hardware_concurrency();
        http.threads = n < 2 ? 2 : static_cast<int>(n);
    }
    // A reader connection per thread that reads: reads never wait for one another.
    // On a shared database the write threads' reads share 16 connections: every process's
    // connections count against the database's limit.
    if (http.readThreads == 0) http.readThreads = http.threads;
    // A SQLite reader never waits for the writer or another process's lock; a PostgreSQL read
    // waits for the network and the server, which may hang.
    http.readsOnIoThreads = !shared;
    if (readers < 0)
        readers = shared ? http.readThreads + PgStore::writeConnections : http.threads + http.writeThreads;
    rlim_t files = raiseOpenFileLimit();
    // Past the connections, descriptors stay for the database, its readers and the listener.
    // Refused connections held for a second take up to an eighth of the cap more.
    rlim_t reserve = static_cast<rlim_t>(64 + 4 * readers);
    if (!maxConnectionsGiven && files != RLIM_INFINITY &&
        files < static_cast<rlim_t>(http.maxConnections + http.maxConnections / 8) + reserve)
        http.maxConnections = files > reserve + 18 ? static_cast<int>((files - reserve) * 8 / 9) : 16;

    Clock clock;
    if (fakeNow) clock.fix(*fakeNow);
    std::unique_ptr<Store> store;
    if (shared)
        store = std::make_unique<PgStore>(db, readers);
    else
        store = std::make_unique<SqliteStore>(db, readers, true);
    Service service(*store, clock, passKey, testHooks, caps);
    service.setVerifyScores(verifyScores, verifications);
    HttpServer server(service, http);
    std::printf("tenfall-server listening on %s\n", server.baseAddress().c_str());
    std::fflush(stdout);
    server.run();
    logLine("tenfall-server stopped\n");
    stopLog(std::chrono::seconds(1));
    return 0;
}

int newsCommand(int argc, char** argv) {
    if (argc < 3) throw UsageError("news wants add, list or remove");
    std::string action = argv[2];
    std::string db, date;
    std::optional<TimeMs> at;
    Args args(argc, argv, 3);
    std::string name, value;
    std::vector<std::string> positional;
    while (args.next(name, value, positional, {}, {"--db", "--date", "--at"})) {
        if (name == "--db")
            db = value;
        else if (name == "--date" && action == "add")
            date = value;
        else if (name == "--at" && action == "add") {
            at = parseLocalDateTime(value);
            if (!at) throw UsageError("--at wants \"YYYY-MM-DD HH:MM:SS\"");
        } else
            throw UsageError("unknown option " + name);
    }
    if (db.empty()) db = defaultDbPath();
    auto open = [&]() -> std::unique_ptr<Store> {
        if (PgStore::isAddress(db)) return std::make_unique<PgStore>(db, 1);
        ensureFolder(db);
        return std::make_unique<SqliteStore>(db, 0);
    };

    if (action == "add") {
        if (positional.size() != 1 || positional[0].empty()) throw UsageError("news add wants one COMMENT");
        if (!isXmlSafeUtf8(positional[0])) throw UsageError("COMMENT must be UTF-8 text");
        TimeMs published = at ? *at : Clock().now();
        if (date.empty()) date = formatLocal(published, "%Y-%m-%d");
        auto dateChars = printableUtf8Length(date);
        if (!dateChars || *dateChars > 64)
            throw UsageError("--date must be one line of at most 64 characters");
        std::int64_t id = open()->addNews(positional[0], date, published);
        std::printf("%lld\n", static_cast<long long>(id));
        return 0;
    }
    if (action == "list") {
        if (!positional.empty()) throw UsageError("news list takes no arguments");
        for (const NewsItem& item : open()->news(std::numeric_limits<TimeMs>::max(), -1))
            std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(item.id),
                        formatLocal(item.published, "%Y-%m-%d %H:%M:%S").c_str(),
                        listField(item.date).c_str(), listField(item.comment).c_str());
        return 0;
    }
    if (action == "remove") {
        auto id = positional.size() == 1 ? parseDecimal(positional[0], 18) : std::nullopt;
        if (!id) throw UsageError("news remove wants one ID");
        if (!open()->removeNews(*id)) {
            std::fprintf(stderr, "tenfall-server: no news item %lld\n", static_cast<long long>(*id));
            return 1;
        }
        return 0;
    }
    throw UsageError("news wants add, list or remove");
}

} // namespace

int main(int argc, char** argv) {
    // A reader gone from our stderr must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Without TZ, glibc stats /etc/localtime on every mktime; naming it reads the zone once.
    setenv("TZ", ":/etc/localtime", 0);
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-server")) return 0;
    try {
        if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argc >= 2 && std::string_view(argv[1]) == "news") return newsCommand(argc, argv);
        return serve(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tenfall-server: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tenfall-server: %s\n", e.what());
        return 1;
    }
}
