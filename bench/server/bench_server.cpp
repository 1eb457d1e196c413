// tenfall-bench-server: seeds players, friendships and score records, starts tenfall-server on
// 127.0.0.1 and measures throughput and latency per endpoint with a fixed number of connections.
// Every phase ends after a bounded number of requests or seconds, whichever comes first.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.hpp"
#include "service.hpp"
#include "sqlite_store.hpp"
#include "support/game_bot.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Config {
    int players = 100000;
    int scores = 1000000;
    int friendsEach = 10; // player i befriends i+1 .. i+friendsEach/2 (so about friendsEach each)
    int connections = 64;
    int clientThreads = 4;
    long requests = 200000; // per phase
    double seconds = 10;    // per phase
    double warmup = 1;
    std::vector<std::string> serverArgs;
    std::string keep; // keep the database in this folder
};

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// --- seeding ---------------------------------------------------------------------------------

struct Population {
    std::vector<tfs::UserId> ids;
    std::vector<std::string> secrets;
};

Population seed(const std::string& db, const Config& cfg) {
    Population pop;
    std::mt19937_64 rng(42);
    tfs::SqliteStore store(db, 0);
    auto t0 = Clock::now();
    tfs::TimeMs now = tfs::Clock().now();
    {
        tfs::SqliteStore::Bulk bulk(store, tfs::retainedPeriodsAt(now));
        pop.ids.reserve(static_cast<std::size_t>(cfg.players));
        for (int i = 0; i < cfg.players; ++i) {
            tfs::UserId id = 100000000 + static_cast<tfs::UserId>(i) * 8999 % 900000000;
            std::string secret = tfs::newSecretId();
            bulk.addAccount(id, tfs::secretDigest(secret), "player" + std::to_string(i), now);
            pop.ids.push_back(id);
            pop.secrets.push_back(std::move(secret));
        }
        int half = cfg.friendsEach / 2;
        for (int i = 0; i < cfg.players; ++i)
            for (int k = 1; k <= half; ++k)
                bulk.makeFriends(pop.ids[static_cast<std::size_t>(i)],
                                 pop.ids[static_cast<std::size_t>((i + k) % cfg.players)], now);
        // Records spread evenly over the last four weeks, oldest first, as they would arrive.
        const tfs::TimeMs span = 28LL * 86400 * 1000;
        std::uniform_int_distribution<int> player(0, cfg.players - 1), level(0, 3), score(0, 999999),
            response(10000, 3599999);
        for (int i = 0; i < cfg.scores; ++i) {
            tfs::ScoreRecord r;
            r.user = pop.ids[static_cast<std::size_t>(player(rng))];
            r.level = level(rng);
            r.score = score(rng);
            r.responseMs = response(rng);
            r.os = "Android 14";
            r.created = now - span + span * i / cfg.scores;
            bulk.addScore(r, tfs::periodStartsAt(r.created));
        }
        bulk.commit();
    }
    for (int i = 0; i < 20; ++i)
        store.addNews("<p>News " + std::to_string(i) + "</p>", "2024-01-01", now - 86400000LL * (20 - i));
    std::printf("seeded %d players, %d friendships, %d score records in %.1f s\n", cfg.players,
                cfg.players * (cfg.friendsEach / 2), cfg.scores, secondsSince(t0));
    return pop;
}

// --- the server process ----------------------------------------------------------------------

struct Server {
    pid_t pid = -1;
    int port = 0;
};

Server startServer(const std::string& db, const std::string& log, const Config& cfg) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    std::vector<std::string> args{TENFALL_SERVER_BIN, "--listen", "127.0.0.1:0", "--db", db};
    args.insert(args.end(), cfg.serverArgs.begin(), cfg.serverArgs.end());
    Server s;
    s.pid = fork();
    if (s.pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out[1], 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char buf[256];
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        line.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    auto at = line.find("http://127.0.0.1:");
    if (at == std::string::npos) {
        std::fprintf(stderr, "server did not start: %s\n", line.c_str());
        std::exit(1);
    }
    s.port = std::atoi(line.c_str() + at + 17);
    return s;
}

// --- load ------------------------------------------------------------------------------------

using BodyMaker = std::function<std::string(std::mt19937_64&)>;

struct Phase {
    std::string name;
    std::string path;
    BodyMaker body;
    bool isList = false;
    bool isWrite = false;
};

struct Result {
    long count = 0;
    long errors = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0, max = 0; // milliseconds
    double throughput() const { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }
};

struct Conn {
    int fd = -1;
    std::string out;
    std::size_t sent = 0;
    std::string in;
    Clock::time_point started;
    bool busy = false;
};

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// Complete response at the front of `in`: its length, or 0 while more must come.
std::size_t responseLength(const std::string& in, int& status, bool& ok) {
    auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    status = std::atoi(in.c_str() + 9);
    std::size_t length = 0;
    auto cl = in.find("Content-Length: ");
    if (cl == std::string::npos || cl > end) cl = in.find("content-length: ");
    if (cl != std::string::npos && cl < end) length = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
    std::size_t total = end + 4 + length;
    if (in.size() < total) return 0;
    ok = status == 200 &&
         std::string_view(in).substr(end + 4, length).find("<result>true</result>") != std::string_view::npos;
    return total;
}

// One closed loop per connection: a new request as soon as the answer is in.
Result drive(int port, const Phase& phase, const Config& cfg, long requests, double seconds, bool record) {
    std::atomic<long> issued{0};
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(cfg.clientThreads));
    std::vector<long> errors(static_cast<std::size_t>(cfg.clientThreads), 0);
    auto start = Clock::now();

    auto worker = [&](int t) {
        std::mt19937_64 rng(static_cast<unsigned long>(t) * 7919 + 17);
        int ep = epoll_create1(0);
        int mine = cfg.connections / cfg.clientThreads + (t < cfg.connections % cfg.clientThreads ? 1 : 0);
        std::vector<Conn> conns(static_cast<std::size_t>(mine));
        auto& lat = latencies[static_cast<std::size_t>(t)];
        lat.reserve(static_cast<std::size_t>(requests / cfg.clientThreads + 16));
        int active = 0;
        auto issue = [&](Conn& c) {
            if (Clock::now() >= deadline || issued.fetch_add(1) >= requests) {
                c.busy = false;
                return;
            }
            std::string body = phase.body(rng);
            c.out = "POST " + phase.path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
            c.sent = 0;
            c.busy = true;
            c.started = Clock::now();
            ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) c.sent = static_cast<std::size_t>(n);
            epoll_event ev{};
            ev.events = EPOLLIN | (c.sent < c.out.size() ? EPOLLOUT : 0u);
            ev.data.ptr = &c;
            epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
        };
        for (auto& c : conns) {
            c.fd = connectLoopback(port);
            epoll_event ev{};
            ev.events = EPOLLOUT;
            ev.data.ptr = &c;
            epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        }
        // Wait for the connections to be up before the first request.
        for (auto& c : conns) {
            pollfd p{c.fd, POLLOUT, 0};
            poll(&p, 1, 5000);
            issue(c);
            active += c.busy;
        }
        std::vector<epoll_event> events(64);
        char buf[65536];
        while (active > 0) {
            int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
            for (int i = 0; i < n; ++i) {
                Conn& c = *static_cast<Conn*>(events[static_cast<std::size_t>(i)].data.ptr);
                if (!c.busy) continue;
                if ((events[static_cast<std::size_t>(i)].events & EPOLLOUT) && c.sent < c.out.size()) {
                    ssize_t w = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                    if (w > 0) c.sent += static_cast<std::size_t>(w);
                    if (c.sent == c.out.size()) {
                        epoll_event ev{};
                        ev.events = EPOLLIN;
                        ev.data.ptr = &c;
                        epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                    }
                }
                for (;;) {
                    ssize_t r = recv(c.fd, buf, sizeof buf, 0);
                    if (r > 0) {
                        c.in.append(buf, static_cast<std::size_t>(r));
                        continue;
                    }
                    if (r == 0) {
                        std::fprintf(stderr, "server closed a connection\n");
                        std::exit(1);
                    }
                    break;
                }
                int status = 0;
                bool ok = false;
                std::size_t len = responseLength(c.in, status, ok);
                if (len == 0) continue;
                c.in.erase(0, len);
                if (record)
                    lat.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - c.started).count());
                if (!ok) ++errors[static_cast<std::size_t>(t)];
                issue(c);
                if (!c.busy) --active;
            }
            if (n == 0 && Clock::now() > deadline + std::chrono::seconds(10)) {
                std::fprintf(stderr, "answers stopped coming\n");
                std::exit(1);
            }
        }
        for (auto& c : conns)
            close(c.fd);
        close(ep);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < cfg.clientThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& th : threads)
        th.join();

    Result r;
    r.seconds = secondsSince(start);
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    for (long e : errors)
        r.errors += e;
    r.count = static_cast<long>(all.size());
    if (!all.empty()) {
        auto at = [&](double q) {
            auto k = static_cast<std::size_t>(q * static_cast<double>(all.size() - 1));
            std::nth_element(all.begin(), all.begin() + static_cast<long>(k), all.end());
            return all[k];
        };
        r.p50 = at(0.50);
        r.p99 = at(0.99);
        r.max = *std::max_element(all.begin(), all.end());
    }
    return r;
}

// --- score verification ----------------------------------------------------------------------

// Replays of long games, checked in this process on one core, then sent with their scores to a
// second server started with --verify-scores. The bot's games run some minutes; the rate is also
// given per ten minutes of play, which is what a replay's cost grows with.
struct VerifyResult {
    double perCore = 0;           // replays verified per second on one core
    double tenMinutesPerCore = 0; // the same, counted in ten-minute games
    double averageMinutes = 0;
    Result submit; // submissions with verification on
};

VerifyResult verificationPhase(const Population& pop, const Config& cfg, const std::string& dir,
                               const std::string& db) {
    struct Game {
        std::string replay;
        int level, score;
        int64_t ms;
    };
    std::vector<Game> games;
    double playMs = 0;
    for (uint64_t i = 0; i < 48; ++i) {
        tf::testing::GameBot bot(i + 1);
        const int level = int(i % 4);
        tf::testing::BotGame g = bot.play(level, 1000 + i, 10 * 60 * 60);
        games.push_back({tf::encodeReplay(g.replay), level, g.end.score, g.playMs});
        playMs += double(g.playMs);
    }
    VerifyResult out;
    out.averageMinutes = playMs / double(games.size()) / 60000.0;
    long checked = 0;
    Clock::time_point t0 = Clock::now();
    while (secondsSince(t0) < std::min(cfg.seconds, 5.0)) {
        for (const Game& g : games) {
            if (!tf::verifyReplay(g.replay, g.level, g.score, g.ms).empty()) {
                std::fprintf(stderr, "a bot game's replay did not verify\n");
                std::exit(1);
            }
            ++checked;
        }
    }
    out.perCore = double(checked) / secondsSince(t0);
    out.tenMinutesPerCore = out.perCore * out.averageMinutes / 10.0;

    Config verifying = cfg;
    verifying.serverArgs.push_back("--verify-scores");
    Server server = startServer(db, dir + "/server-verify.log", verifying);
    Phase submit{"verified submission", "/ranking/kovarin/regist/",
                 [&](std::mt19937_64& rng) {
                     const Game& g = games[rng() % games.size()];
                     return "secret_id=" + pop.secrets[rng() % pop.secrets.size()] +
                            "&level=" + std::to_string(g.level) + "&score=" + std::to_string(g.score) +
                            "&response=" + std::to_string(g.ms) + "&os=Android+14&replay=" + g.replay;
                 },
                 false, true};
    drive(server.port, submit, cfg, cfg.requests, cfg.warmup, false);
    out.submit = drive(server.port, submit, cfg, cfg.requests, cfg.seconds, true);
    kill(server.pid, SIGTERM);
    int status = 0;
    waitpid(server.pid, &status, 0);
    return out;
}

void usage() {
    std::puts("usage: tenfall-bench-server [--players N] [--scores N] [--friends N] [--connections N]\n"
              "                            [--client-threads N] [--requests N] [--seconds S] [--keep DIR]\n"
              "                            [-- server options, e.g. --threads 8 --db-readers 8]");
}

} // namespace

int main(int argc, char** argv) {
    Config cfg;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto num = [&](auto& field) {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(std::atof(argv[++i]));
        };
        if (a == "--players")
            num(cfg.players);
        else if (a == "--scores")
            num(cfg.scores);
        else if (a == "--friends")
            num(cfg.friendsEach);
        else if (a == "--connections")
            num(cfg.connections);
        else if (a == "--client-threads")
            num(cfg.clientThreads);
        else if (a == "--requests")
            num(cfg.requests);
        else if (a == "--seconds")
            num(cfg.seconds);
        else if (a == "--keep" && i + 1 < argc)
            cfg.keep = argv[++i];
        else if (a == "--") {
            cfg.serverArgs.assign(argv + i + 1, argv + argc);
            break;
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }
    if (cfg.players < 2 || cfg.connections < 1 || cfg.clientThreads < 1 ||
        cfg.clientThreads > cfg.connections) {
        usage();
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    std::string dir = cfg.keep;
    if (dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tenfall-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        dir = pattern;
    }
    std::filesystem::create_directories(dir);
    std::string db = dir + "/server.db";
    std::filesystem::remove(db);
    std::filesystem::remove(db + "-wal");
    std::filesystem::remove(db + "-shm");
    Population pop = seed(db, cfg);
    Server server = startServer(db, dir + "/server.log", cfg);
    std::printf(
        "server on 127.0.0.1:%d, %d connections, %d client threads, at most %ld requests or %.0f s a phase\n",
        server.port, cfg.connections, cfg.clientThreads, cfg.requests, cfg.seconds);

    auto pick = [&](std::mt19937_64& rng) -> const std::string& {
        return pop.secrets[rng() % pop.secrets.size()];
    };
    auto listBody = [&](std::mt19937_64& rng) {
        return "secret_id=" + pick(rng) + "&level=" + std::to_string(rng() % 4);
    };
    std::vector<Phase> phases = {
        {"ceiling (badge/ios/)", "/badge/ios/",
         [](std::mt19937_64&) { return std::string("date=2024-01-10+00%3A00%3A00&game_name=kovarin"); }},
        {"world daily", "/ranking/kovarin/list/world/daily/", listBody, true},
        {"world weekly", "/ranking/kovarin/list/world/weekly/", listBody, true},
        {"world all time", "/ranking/kovarin/list/world/past/", listBody, true},
        {"friend daily", "/ranking/kovarin/list/friend/daily/", listBody, true},
        {"friend weekly", "/ranking/kovarin/list/friend/weekly/", listBody, true},
        {"friend all time", "/ranking/kovarin/list/friend/past/", listBody, true},
        {"score submission", "/ranking/kovarin/regist/",
         [&](std::mt19937_64& rng) {
             return "secret_id=" + pick(rng) + "&level=" + std::to_string(rng() % 4) +
                    "&score=" + std::to_string(rng() % 1000000) +
                    "&response=" + std::to_string(rng() % 3600000) + "&os=Android+14";
         },
         false, true},
    };

    std::printf("\n%-22s %10s %12s %9s %9s %9s %7s\n", "endpoint", "requests", "req/s", "p50 ms", "p99 ms",
                "max ms", "errors");
    std::vector<Result> results;
    for (const Phase& p : phases) {
        drive(server.port, p, cfg, cfg.requests, cfg.warmup, false);
        Result r = drive(server.port, p, cfg, cfg.requests, cfg.seconds, true);
        results.push_back(r);
        std::printf("%-22s %10ld %12.0f %9.3f %9.3f %9.3f %7ld\n", p.name.c_str(), r.count, r.throughput(),
                    r.p50, r.p99, r.max, r.errors);
        std::fflush(stdout);
    }

    VerifyResult verified = verificationPhase(pop, cfg, dir, db);
    std::printf("%-22s %10ld %12.0f %9.3f %9.3f %9.3f %7ld\n", "verified submission", verified.submit.count,
                verified.submit.throughput(), verified.submit.p50, verified.submit.p99, verified.submit.max,
                verified.submit.errors);
    std::printf(
        "replay verification: %.0f replays/s on one core (games of %.1f min), %.0f ten-minute games/s\n",
        verified.perCore, verified.averageMinutes, verified.tenMinutesPerCore);

    double ceiling = results[0].throughput();
    bool met = true;
    std::printf("\ntargets: lists p99 <= 10 ms and >= %.0f req/s (half the ceiling); submissions >= 2000/s\n",
                ceiling / 2);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const Result& r = results[i];
        bool ok = true;
        if (phases[i].isList)
            ok = r.p99 <= 10.0 && r.throughput() >= ceiling / 2;
        else if (phases[i].isWrite)
            ok = r.throughput() >= 2000;
        ok = ok && r.errors == 0;
        met = met && ok;
        if (phases[i].isList || phases[i].isWrite)
            std::printf("  %-22s %s\n", phases[i].name.c_str(), ok ? "met" : "MISSED");
    }
    // Verification: ten-minute games >= 1000/s on one core; verified submissions >= 1000/s.
    const bool verifyOk = verified.tenMinutesPerCore >= 1000 && verified.submit.throughput() >= 1000 &&
                          verified.submit.errors == 0;
    met = met && verifyOk;
    std::printf("  %-22s %s (ten-minute replays >= 1000/s a core, verified submissions >= 1000/s)\n",
                "replay verification", verifyOk ? "met" : "MISSED");

    kill(server.pid, SIGTERM);
    int status = 0;
    waitpid(server.pid, &status, 0);
    if (cfg.keep.empty()) std::filesystem::remove_all(dir);
    return met ? 0 : 1;
}
