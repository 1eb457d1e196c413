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
#include <unistd.h>

#include "base/clock.hpp"
#include "base/cores.hpp"
#include "base/text.hpp"
#include "config/options.hpp"
#include "http/client_address.hpp"
#include "http/http_server.hpp"
#include "log/log.hpp"
#include "service/service.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_store.hpp"
#include "system/service_manager.hpp"
#include "tenfall_version.h"

namespace {

using namespace tfs;

// One string literal, written out by main with fputs and not through a printf format, so a percent
// sign in it stands for itself. Quotes and backslashes still need escaping: four backslashes here
// print as two. The defaults it states are plain text that nothing checks against the code, so
// changing, say, the four read threads per I/O thread in serve needs the same change here.
constexpr const char* kUsage =
    "usage: tenfall-server [--config FILE] [--listen HOST:PORT] [--db PATH|postgresql://...]\n"
    "                      [--metrics-listen HOST:PORT] [--time-zone ZONE] [--log-file PATH] [--threads N]\n"
    "                      [--db-readers N] [--read-threads N] [--write-threads N] [--max-connections N]\n"
    "                      [--max-per-address N] [--idle-seconds S] [--key-file PATH]\n"
    "                      [--max-pending-requests N] [--registrations-per-minute N]\n"
    "                      [--lookups-per-minute N] [--address-lookups-per-minute N]\n"
    "                      [--trusted-proxy ADDR|RANGE]... [--fake-now \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                      [--test-hooks]\n"
    "                      [--scores-per-minute N] [--address-scores-per-minute N]\n"
    "                      [--replays-per-minute N] [--address-replays-per-minute N]\n"
    "                      [--watch-pages-per-minute N]\n"
    "                      [--verify-scores] [--verifications N]\n"
    "       tenfall-server news add [--db PATH] [--date TEXT] [--at \"YYYY-MM-DD HH:MM:SS\"] COMMENT\n"
    "       tenfall-server news list [--db PATH]   (tab-separated; \\\\, \\t, \\n, \\r escaped)\n"
    "       tenfall-server news remove [--db PATH] ID\n"
    "       tenfall-server --help | --version\n"
    "\n"
    "Every option is written --name=VALUE or --name VALUE. Each may also come from the environment,\n"
    "as TENFALL_ and its name in capitals with _ for - (TENFALL_DB, TENFALL_TRUSTED_PROXY), and from\n"
    "the file --config names (TENFALL_CONFIG too), as lines  name = value  (# starts a comment;\n"
    "a switch takes true or false; trusted-proxy may be repeated). The command line wins, then the\n"
    "environment, then the file; a repeated option takes its whole list from the first of them.\n"
    "The news command reads only --db from the environment and the file.\n"
    "\n"
    "--time-zone ZONE (an IANA name, Asia/Tokyo): the zone whose midnight starts the day's rankings\n"
    "and whose Monday starts the week's; by default the system's (TZ, else /etc/localtime). The\n"
    "zone in use is logged at start. Every server on one database must use the same zone.\n"
    "--log-file PATH appends the log there instead of standard error; SIGHUP reopens it (without\n"
    "one, SIGHUP does nothing). Under systemd the server says READY=1 once it listens.\n"
    "GET /healthz answers 200 while the server runs, GET /readyz 200 while the database answers\n"
    "within a second (else 503). --metrics-listen HOST:PORT serves Prometheus metrics at /metrics.\n"
    "\n"
    "Defaults: --listen 127.0.0.1:8787 (a host name listens on its first IPv4 address, else IPv6),\n"
    "--db $STATE_DIRECTORY/server.db under systemd, else $XDG_DATA_HOME/tenfall-server/server.db\n"
    "(~/.local/share/tenfall-server/server.db), --key-file DB.key (the key of stored passes, made\n"
    "with mode 0600 at first start; a new key voids outstanding passes only), --threads: one I/O\n"
    "thread per core the process may run on (its affinity), which also answers SQLite reads (they\n"
    "never wait); --read-threads (four per I/O thread) answer PostgreSQL reads and --write-threads\n"
    "64 writes, so a write waiting for the database holds up no read and a stuck database no page\n"
    "(writes waiting together share a commit); a request that waited 2 s for one of them is\n"
    "answered 503; --db-readers: one per thread that reads,\n"
    "--max-connections 10000 (fewer when the open-file limit is lower; when full, a new client is\n"
    "let in by closing the longest idle connection of the address holding the most),\n"
    "--max-per-address 256 (an IPv6 client counts by its /64), --idle-seconds 15 for a quiet\n"
    "keep-alive connection.\n"
    "Chunked request bodies are refused (411): every body comes with its Content-Length.\n"
    "--max-pending-requests 50 (open friend requests a player may have sent, and received),\n"
    "--registrations-per-minute 10 from one address, player look-ups by ID --lookups-per-minute 30\n"
    "per account and --address-lookups-per-minute 120 per address, scores --scores-per-minute 4 per\n"
    "account and --address-scores-per-minute 60 per address, replays --replays-per-minute 30 per\n"
    "account and --address-replays-per-minute 240 per address, game pages (GET /watch/...)\n"
    "--watch-pages-per-minute 60 per address (0 lifts a rate).\n"
    "Wrong ID-and-pass tries slow down the address they come from at that account (five free,\n"
    "then waits from a minute doubling to an hour); a pass takes 100 wrong tries in all, then the\n"
    "owner draws a new one, which starts a fresh count.\n"
    "--trusted-proxy (repeatable; an address or a CIDR range such as 10.0.0.0/8 or fd00::/8) names\n"
    "the proxies whose X-Forwarded-For gives the client that the pass-try limit counts; from\n"
    "anyone else that header is ignored. A trusted proxy's connections\n"
    "count only against --max-connections, not --max-per-address.\n"
    "--fake-now fixes the clock; --test-hooks enables POST /_test/clock (set=..., advance=SECONDS).\n"
    "--verify-scores ranks a score only when the replay sent with it, played again, reaches its\n"
    "level and score and a play time within a second and 1% of the one sent, and was played on a\n"
    "seed this server issued to the player (ranking/kovarin/seeds/; single-use, 7 days). At most\n"
    "--verifications replays are played at once (default: a quarter of the cores) and four times\n"
    "as many wait; past that a score is answered busy. It keeps the replay of each ranked record a\n"
    "list can show (ranking/kovarin/replay/, and its page GET /watch/TOKEN).\n"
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

// Takes the first usable of STATE_DIRECTORY, XDG_DATA_HOME and HOME. Both serve and newsCommand
// fall back on it, so run with the same environment and no --db they reach the same database. It
// only builds the path; making the folder is left to ensureFolder.
std::string defaultDbPath() {
    // Under systemd the unit's StateDirectory is the server's home.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && state[0] == '/') {
        // systemd separates several state directories with colons, and the first one is used:
        // /var/lib/a:/var/lib/b gives /var/lib/a/server.db. Without a colon, find answers npos and
        // substr keeps the whole text.
        std::string first(state);
        return (std::filesystem::path(first.substr(0, first.find(':'))) / "server.db").string();
    }
    // A relative XDG_DATA_HOME is passed over as if unset, and HOME is tried next; HOME itself
    // only has to be non-empty.
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::filesystem::path(home) / ".local" / "share";
    else
        throw UsageError("no HOME to keep the database in; give --db PATH");
    // With only HOME=/home/u set this gives /home/u/.local/share/tenfall-server/server.db. The
    // folder of its own is added here because the data folder is shared with other programs,
    // unlike a state directory.
    return (base / "tenfall-server" / "server.db").string();
}

// Makes the folder a SQLite file is to live in. The path must be a file path: callers rule out a
// PostgreSQL address first. A failure throws and ends the program through main's handler.
void ensureFolder(const std::string& dbPath) {
    // A bare name such as server.db has an empty parent, meaning the current folder, so there is
    // nothing to make. A folder that already exists keeps the permissions it has.
    auto folder = std::filesystem::path(dbPath).parent_path();
    if (folder.empty() || std::filesystem::exists(folder)) return;
    // Missing parents are made too, but with the default mode; only the last folder is narrowed to
    // its owner on the next line.
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Each connection costs a descriptor: take all the system lets us have. Answers the soft limit.
rlim_t raiseOpenFileLimit() {
    rlimit limit{};
    // When the limit cannot be read, 1024 is assumed, so that serve still has a number to size its
    // connections by.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    // A process may raise its soft limit up to the hard one without privileges. The change is made
    // on a copy, so if it is refused the limit still in force is what gets returned. The answer
    // can be RLIM_INFINITY, which serve checks for.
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
    // Only a first guess at the size: each escaped character takes two bytes, and the string grows
    // as needed.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // The escape character must itself be escaped: otherwise a comment holding a backslash
        // followed by the letter n would read back as a line feed.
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
        // Bytes of multi-byte UTF-8 characters pass through unchanged, as none of them can equal
        // one of the four ASCII characters above.
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Fills in the settings left open, builds store, service and server in that order, and runs until
// the server stops. The service is handed the store by reference and the server the service, so
// the order of the locals matters: they are destroyed in reverse, the server first.
int serve(ServeSettings settings) {
    // A hangup reopens the log file once the server runs; until then it must not kill it either.
    std::signal(SIGHUP, SIG_IGN);
    // Done before the other steps so that whatever they write to standard error already lands in
    // the file. A file that cannot be opened throws, and the start fails.
    if (!settings.logFile.empty()) logToFile(settings.logFile);
    // The zone has to be set before --fake-now is read as a local time further down.
    if (!settings.timeZone.empty()) {
        try {
            useTimeZone(settings.timeZone);
        } catch (const std::runtime_error& e) {
            // Rethrown as a usage error so that a bad zone name ends with status 2 and the hint at
            // --help, not with status 1.
            throw UsageError("--time-zone " + settings.timeZone + ": " + e.what());
        }
    }
    // These are references into settings, so a default filled in below is also what the server
    // receives; readers is a copy, used only here.
    HttpOptions& http = settings.http;
    std::string& db = settings.db;
    std::string& keyFile = settings.keyFile;
    int readers = settings.readers;
    if (db.empty()) db = defaultDbPath();
    // This one answer decides the rest: whether a folder is made, whether a key file must be
    // named, how many threads and readers there are, where reads run and which store is opened.
    bool shared = PgStore::isAddress(db);
    if (!shared) ensureFolder(db);
    // Every process on a shared database must key passes alike, so the key is never made up there.
    if (keyFile.empty() && shared)
        throw UsageError("--key-file is needed with a PostgreSQL database (the same file for every server)");
    // The key goes beside the database, /srv/server.db giving /srv/server.db.key. It is loaded
    // after ensureFolder, since on a first start that folder may not have existed.
    if (keyFile.empty()) keyFile = db + ".key";
    Digest passKey = loadOrCreateKey(keyFile);
    // At least two I/O threads even on a single core. The read threads and readers below are
    // derived from this number, so it must be settled first.
    if (http.threads == 0) http.threads = std::max(2, usableCores());
    // A reader connection per thread that reads: reads never wait for one another.
    // On a shared database the write threads' reads share 16 connections: every process's
    // connections count against the database's limit.
    // A read from a database across the network mostly waits for its answer: on PostgreSQL four
    // reads in flight per core keep the cores busy where one each left half of them idle.
    if (http.readThreads == 0) http.readThreads = shared ? 4 * http.threads : http.threads;
    // A SQLite reader never waits for the writer or another process's lock; a PostgreSQL read
    // waits for the network and the server, which may hang.
    http.readsOnIoThreads = !shared;
    // Only a negative count means that none was given. With 8 I/O threads and 64 write threads,
    // SQLite gets 8 + 64 = 72 readers; PostgreSQL gets its 32 read threads plus the store's write
    // connections.
    if (readers < 0)
        readers = shared ? http.readThreads + PgStore::writeConnections : http.threads + http.writeThreads;
    rlim_t files = raiseOpenFileLimit();
    // Past the connections, descriptors stay for the database, its readers and the listener.
    // Refused connections held for a second take up to an eighth of the cap more.
    rlim_t reserve = static_cast<rlim_t>(64 + 4 * readers);
    // A cap the user gave is kept. Otherwise, with 4096 files and 72 readers, the reserve is 64 +
    // 288 = 352, and the default of 10000 would need 11602. The cap becomes (4096 - 352) * 8 / 9 =
    // 3328, whose eighth, 416, brings it back to exactly 3744. The test against reserve + 18 keeps
    // the unsigned subtraction from wrapping round and the result from falling below 16.
    if (!settings.maxConnectionsGiven && files != RLIM_INFINITY &&
        files < static_cast<rlim_t>(http.maxConnections + http.maxConnections / 8) + reserve)
        http.maxConnections = files > reserve + 18 ? static_cast<int>((files - reserve) * 8 / 9) : 16;

    Clock clock;
    if (!settings.fakeNow.empty()) clock.fix(parseLocalDateTime(settings.fakeNow).value_or(0));
    std::unique_ptr<Store> store;
    if (shared)
        store = std::make_unique<PgStore>(db, readers);
    else
        store = std::make_unique<SqliteStore>(db, readers, true, 4096, true);
    Service service(*store, clock, passKey, settings.testHooks, settings.caps);
    // Zero or less stands for the default number. Set before the server is built, so that no
    // request is handled under another setting.
    service.setVerifyScores(settings.verifyScores, settings.verifications > 0
                                                       ? settings.verifications
                                                       : Service::defaultVerifications());
    // Must be set before the options go to the server. Without a log file reopenLogFile returns at
    // once, so a hangup then changes nothing.
    http.onHangup = reopenLogFile;
    HttpServer server(service, http);
    std::printf("tenfall-server listening on %s\n", server.baseAddress().c_str());
    if (!server.metricsAddress().empty()) std::printf("metrics on %s\n", server.metricsAddress().c_str());
    // Standard output to a pipe or file is buffered in full, so without the flush a script waiting
    // for the address would not see it while the server runs.
    std::fflush(stdout);
    std::string started =
        utcNow() + " tenfall-server " + TENFALL_VERSION + " listening on " + server.baseAddress();
    if (!server.metricsAddress().empty()) started += ", metrics on " + server.metricsAddress();
    // The zone that starts the day's and the week's rankings, which the players see.
    started += ", time zone " + describeTimeZone(clock.now());
    logLine(started + "\n");
    // Sent only once the server object exists: a service manager may start dependent units on
    // READY=1, and an exception before this point ends the program without it.
    notifyServiceManager("READY=1\nSTATUS=listening on " + server.baseAddress());
    server.run();
    logLine("tenfall-server stopped\n");
    // Comes after the last line is queued, since the log is written by another thread that would
    // be cut off at exit. It waits up to a second, plus half a second if a write is stuck. Once
    // the writer has finished, later lines are dropped and counted.
    stopLog(std::chrono::seconds(1));
    return 0;
}

// Runs one news action straight on the database, with no server needed, and returns the exit
// status. Each action checks its arguments before calling open, so a mistyped command neither
// connects nor creates a database.
int newsCommand(NewsSettings settings) {
    const std::string& action = settings.action;
    const std::vector<std::string>& positional = settings.arguments;
    std::string& db = settings.db;
    std::string& date = settings.date;
    const std::optional<TimeMs>& at = settings.at;
    if (db.empty()) db = defaultDbPath();
    // Called at most once per run, and the store it returns is a temporary that closes itself when
    // the action's expression ends.
    auto open = [&]() -> std::unique_ptr<Store> {
        if (PgStore::isAddress(db)) return std::make_unique<PgStore>(db, 1);
        ensureFolder(db);
        return std::make_unique<SqliteStore>(db, 0);
    };

    if (action == "add") {
        // The comment has to arrive as a single argument, so one with spaces needs quoting in the
        // shell; unquoted words count as several and are refused.
        if (positional.size() != 1 || positional[0].empty()) throw UsageError("news add wants one COMMENT");
        if (!isXmlSafeUtf8(positional[0])) throw UsageError("COMMENT must be UTF-8 text");
        TimeMs published = at ? *at : Clock().now();
        // Taken from the publishing time, not from today: --at "2031-05-04 09:00:00" without
        // --date shows 2031-05-04.
        if (date.empty()) date = formatLocal(published, "%Y-%m-%d");
        // An empty result means that the text is not printable. A date of 64 characters is
        // accepted, one of 65 refused; a default date passes the same check.
        auto dateChars = printableUtf8Length(date);
        if (!dateChars || *dateChars > 64)
            throw UsageError("--date must be one line of at most 64 characters");
        std::int64_t id = open()->addNews(positional[0], date, published);
        // The new ID goes to standard output by itself, so that a script can keep it for news
        // remove.
        std::printf("%lld\n", static_cast<long long>(id));
        return 0;
    }
    if (action == "list") {
        if (!positional.empty()) throw UsageError("news list takes no arguments");
        // The largest possible time is the upper bound, so that items dated in the future with
        // --at are listed too.
        for (const NewsItem& item : open()->news(std::numeric_limits<TimeMs>::max(), -1))
            std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(item.id),
                        formatLocal(item.published, "%Y-%m-%d %H:%M:%S").c_str(),
                        listField(item.date).c_str(), listField(item.comment).c_str());
        return 0;
    }
    if (action == "remove") {
        // A wrong number of arguments and an ID that does not parse both become nullopt and share
        // one usage error.
        auto id = positional.size() == 1 ? parseDecimal(positional[0], 18) : std::nullopt;
        if (!id) throw UsageError("news remove wants one ID");
        // An ID that matches nothing gives status 1, which a script can tell from the 2 of a
        // malformed command.
        if (!open()->removeNews(*id)) {
            std::fprintf(stderr, "tenfall-server: no news item %lld\n", static_cast<long long>(*id));
            return 1;
        }
        return 0;
    }
    throw UsageError("news wants add, list or remove");
}

} // namespace

// Parses the command line and environment, then hands over to one command. Status 0 is success, 2
// a usage error and 1 another failure; the handlers below turn exceptions into these, so code
// further down can simply throw.
int main(int argc, char** argv) {
    // A reader gone from our stderr must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Without TZ, glibc stats /etc/localtime on every mktime; naming it reads the zone once.
    setenv("TZ", ":/etc/localtime", 0);
    try {
        std::vector<std::string> environment;
        // The environment is an array ended by a null pointer. It is copied whole, as NAME=VALUE
        // texts, for parseInvocation to pick from.
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        Invocation inv = parseInvocation(std::vector<std::string>(argv + 1, argv + argc), environment);
        // Printed before the command runs, and so before serve may turn standard error over to the
        // log file: they reach the terminal even with --log-file.
        for (const std::string& warning : inv.warnings)
            std::fprintf(stderr, "tenfall-server: %s\n", warning.c_str());
        switch (inv.command) {
        case Invocation::Command::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Invocation::Command::Version:
            std::printf("tenfall-server %s\n", TENFALL_VERSION);
            return 0;
        case Invocation::Command::News:
            return newsCommand(std::move(inv.news));
        case Invocation::Command::Serve:
            break;
        }
        return serve(std::move(inv.serve));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tenfall-server: %s\nTry 'tenfall-server --help' for more information.\n",
                     e.what());
        return 2;
    } catch (const std::exception& e) {
        // Once serve has opened a log file, descriptor 2 is that file, so the cause of a later
        // failed start is found there and not on the terminal.
        std::fprintf(stderr, "tenfall-server: %s\n", e.what());
        return 1;
    }
}
