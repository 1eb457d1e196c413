// tenfall-bench-server: seeds players, friendships and score records, starts tenfall-server on
// 127.0.0.1 and measures throughput and latency per endpoint with a fixed number of connections.
// Every phase ends after a bounded number of requests or seconds, whichever comes first. Beside
// the one-endpoint phases it runs lists beside score submissions (the mixed phase), lists beside
// ten thousand idle connections (the idle-flood phase), submissions beside refused pass tries (the
// pass flood) and lists beside one account's flood of verified submissions (the score flood).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "anchor_nginx.hpp"
#include "anchor_redis.hpp"
#include "base/clock.hpp"
#include "bench_players.hpp"
#include "pg_cluster.hpp"
#include "pg_seed.hpp"
#include "process_cpu.hpp"
#include "server_process.hpp"
#include "service/service.hpp"
#include "store/pg_connection.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_store.hpp"
#include "support/game_bot.h"
#include "tenfall_version.h"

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
    int mixedWriters = 60;    // submitting connections beside the list readers in the mixed phase
    int idle = 11000;         // idle connections held open in the idle-flood phase, past the cap
    int idlePerAddress = 220; // spread over this many per source address (under its own cap)
    int newClients = 2000;    // list requests each on a connection of its own beside the flood
    int chunkSenders = 20;    // connections sending endless chunk extensions and trailers
    double stopSeconds = 5;   // the database stopped this long in its phase
    std::string only;         // run only the phases whose name holds one of these (the ceiling always runs)
    std::vector<std::string> serverArgs;
    std::string keep;  // keep the database in this folder
    std::string store; // postgresql://...: that database (emptied first) instead of a SQLite file
    int processes = 1; // server processes on the one database, the connections spread over them
    std::string keyFile;
    // Where each server process runs (the n-th on the n-th set, round); the anchors on the first.
    std::vector<cpu_set_t> serverCpus;
    int redisPort = 18150;
    bool pgCluster = false; // start a cluster of its own (on pgPort, pinned to dbCpus) as the store
    int pgPort = 0;         // 0: a free one
    std::optional<cpu_set_t> dbCpus;
    std::optional<cpu_set_t> benchCpus; // this program's own threads
    int serverPort = 0;                 // the n-th server process listens on this plus n; 0: the system picks
    bool quick = false;                 // --short: every phase for moments on a small population; only fails
                                        // when a phase measures nothing
};

// --only takes a list, comma between: a phase runs when its name holds one of them.
bool wanted(const Config& cfg, const std::string& phase) {
    if (cfg.only.empty()) return true;
    for (std::size_t from = 0; from <= cfg.only.size();) {
        std::size_t comma = std::min(cfg.only.find(',', from), cfg.only.size());
        std::string part = cfg.only.substr(from, comma - from);
        if (!part.empty() && phase.find(part) != std::string::npos) return true;
        from = comma + 1;
    }
    return false;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

Clock::time_point after(Clock::time_point t, double seconds) {
    return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The flood alone needs ten thousand descriptors; the soft limit is often 1024.
rlim_t raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

// --- seeding ---------------------------------------------------------------------------------

struct Population {
    std::vector<tfs::UserId> ids;
    std::vector<std::string> secrets;
};

// The same rows for either store: `bulk` is SqliteStore::Bulk or PgBulk.
template <class Bulk> void fill(Bulk& bulk, Population& pop, const Config& cfg, tfs::TimeMs now) {
    std::mt19937_64 rng(42);
    {
        tfs::bench::addPlayers(bulk, cfg.players, now, pop.ids, pop.secrets);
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
}

Population seed(const std::string& db, const Config& cfg) {
    Population pop;
    auto t0 = Clock::now();
    tfs::TimeMs now = tfs::Clock().now();
    std::unique_ptr<tfs::Store> opened;
    if (tfs::bench::isPostgresStore(db)) {
        {
            tfs::bench::PgBulk bulk(db, tfs::retainedPeriodsAt(now));
            fill(bulk, pop, cfg, now);
        }
        opened = std::make_unique<tfs::PgStore>(db, 1);
    } else {
        auto sqlite = std::make_unique<tfs::SqliteStore>(db, 0);
        {
            tfs::SqliteStore::Bulk bulk(*sqlite, tfs::retainedPeriodsAt(now));
            fill(bulk, pop, cfg, now);
        }
        opened = std::move(sqlite);
    }
    tfs::Store& store = *opened;
    for (int i = 0; i < 20; ++i)
        store.addNews("<p>News " + std::to_string(i) + "</p>", "2024-01-01", now - 86400000LL * (20 - i));
    std::printf("seeded %d players, %d friendships, %d score records in %.1f s\n", cfg.players,
                cfg.players * (cfg.friendsEach / 2), cfg.scores, secondsSince(t0));
    return pop;
}

// --- the server process ----------------------------------------------------------------------

// The first server process; with --processes, the others on the same database beside it.
struct Server {
    pid_t pid = -1;
    int port = 0;
    int maxConnections = 0;
    std::vector<int> ports;        // every process's, this one's first
    std::vector<pid_t> others;     // the other processes
    std::vector<int> metricsPorts; // every process's
};

// The server's own default: the idle flood must be held at the cap a real server runs with.
constexpr int kServerConnectionCap = 10000;

Server startServer(const std::string& db, const std::string& log, const Config& cfg, int index = 0) {
    Server s;
    s.maxConnections = kServerConnectionCap;
    // Options after "--" come later and so win over these.
    std::string listen = "127.0.0.1:" + std::to_string(cfg.serverPort > 0 ? cfg.serverPort + index : 0);
    std::vector<std::string> args{TENFALL_SERVER_BIN, "--listen", listen, "--db", db, "--max-connections",
                                  std::to_string(s.maxConnections),
                                  "--test-hooks", // the roll-over phase moves the server's clock
                                  // One address sends every score here; the flood phase sets them again.
                                  "--scores-per-minute", "0", "--address-scores-per-minute", "0",
                                  // What it has acknowledged and not yet taken in.
                                  "--metrics-listen", "127.0.0.1:0"};
    // Every process on the database keys passes alike; a SQLite file has its key beside it.
    if (tfs::bench::isPostgresStore(db)) args.insert(args.end(), {"--key-file", cfg.keyFile});
    args.insert(args.end(), cfg.serverArgs.begin(), cfg.serverArgs.end());
    const cpu_set_t* cpus = cfg.serverCpus.empty()
                                ? nullptr
                                : &cfg.serverCpus[static_cast<std::size_t>(index) % cfg.serverCpus.size()];
    tfs::bench::ServerProcess started = tfs::bench::startServerProcess(std::move(args), log, cpus);
    s.pid = started.pid;
    s.port = started.port;
    s.ports = {s.port};
    s.metricsPorts = {started.metricsPort};
    return s;
}

// `processes` servers on one database, as behind a load balancer.
Server startServers(const std::string& db, const std::string& dir, const Config& cfg) {
    Server first = startServer(db, dir + "/server.log", cfg);
    for (int i = 1; i < cfg.processes; ++i) {
        Server other = startServer(db, dir + "/server" + std::to_string(i + 1) + ".log", cfg, i);
        first.ports.push_back(other.port);
        first.others.push_back(other.pid);
        first.metricsPorts.push_back(other.metricsPorts.front());
    }
    return first;
}

// Of all the server processes.
double serverCpuSeconds(const Server& s) {
    double sum = tfs::bench::processCpuSeconds(s.pid);
    for (pid_t pid : s.others)
        sum += tfs::bench::processCpuSeconds(pid);
    return sum;
}

// Scores the servers have acknowledged and not yet taken into the database, from their metrics;
// -1 when a process does not answer.
long long scoresWaiting(const Server& s) {
    long long sum = 0;
    for (int port : s.metricsPorts) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string text;
        const char ask[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (port > 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ask - 1)) {
            char buf[4096];
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
                text.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        auto at = text.find("\ntenfall_scores_waiting ");
        if (at == std::string::npos) return -1;
        sum += std::atoll(text.c_str() + at + 24);
    }
    return sum;
}

double ownCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

void stopServer(const Server& s) {
    std::vector<pid_t> all{s.pid};
    all.insert(all.end(), s.others.begin(), s.others.end());
    for (pid_t pid : all)
        kill(pid, SIGTERM);
    for (pid_t pid : all) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// --- sockets ---------------------------------------------------------------------------------

// 127.0.0.0/8 all routes to lo: distinct source addresses look like distinct clients.
in_addr_t loopbackSource(std::uint32_t block, std::uint32_t index) {
    return htonl((127u << 24) | (block << 16) | (index + 1));
}

// A non-blocking connect from `source` (0: the kernel's choice); -1 when the system says no.
int connectFrom(int port, in_addr_t source, bool noDelay) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int one = 1;
    if (noDelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (source != 0) {
        // The port is picked at connect time, per destination: tens of thousands stay possible.
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = source;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectLoopback(int port) {
    int fd = connectFrom(port, 0, true);
    if (fd < 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// Waits until the connect on `fd` is through; false when it failed or took longer than `ms`.
bool waitConnected(int fd, int ms) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, ms) != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
}

// --- load ------------------------------------------------------------------------------------

using BodyMaker = std::function<std::string(std::mt19937_64&)>;

struct Phase {
    enum class Kind { Ceiling, List, Write };
    std::string name;
    std::string path;
    BodyMaker body;
    Kind kind = Kind::Ceiling;
};

struct Result {
    long count = 0;
    long errors = 0; // answers that were not <result>true</result>, and requests lost with a connection
    long closed = 0; // connections the server closed under load
    double seconds = 0;
    double p50 = 0, p99 = 0, p999 = 0, max = 0; // milliseconds
    double serverCpu = 0;                       // seconds of server CPU over the whole phase
    double benchCpu = 0;                        // and of this program's
    long answered = 0;                          // with the warm-up, for the CPU per request
    double answerBytes = 0;                     // mean size of an answer
    double throughput() const { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }
    double cpuPerRequestUs() const { return perAnswerUs(serverCpu); }
    double benchCpuPerRequestUs() const { return perAnswerUs(benchCpu); }
    double perAnswerUs(double cpuSeconds) const {
        return answered > 0 ? cpuSeconds * 1e6 / static_cast<double>(answered) : 0;
    }
};

// One closed loop per connection, `connections` of them spread over `threads` client threads.
// Requests answered in the warm-up are not counted; the measured part ends after `requests`
// requests or `seconds`, whichever comes first.
struct Load {
    const Phase* phase = nullptr;
    int connections = 64;
    int threads = 4;
    long requests = LONG_MAX;
    double warmup = 1;
    double seconds = 10;
};

struct Conn {
    int fd = -1;
    std::string out;
    std::size_t sent = 0;
    std::string in;
    Clock::time_point started;
    bool busy = false;
};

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

void summarise(std::vector<double>& all, Result& r) {
    r.count = static_cast<long>(all.size());
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))];
    };
    r.p50 = at(0.50);
    r.p99 = at(0.99);
    r.p999 = at(0.999);
    r.max = all.back();
}

class LoadThread {
  public:
    LoadThread(const std::vector<int>& ports, const Load& load, int connections,
               Clock::time_point measureFrom, Clock::time_point deadline, std::atomic<long>& measured,
               unsigned long seed)
        : ports_(ports), nextPort_(seed), load_(load), measureFrom_(measureFrom), deadline_(deadline),
          measured_(measured), rng_(seed), conns_(static_cast<std::size_t>(connections)) {}

    void run() {
        ep_ = epoll_create1(0);
        for (auto& c : conns_)
            open(c, false);
        // Wait for the connections to be up before the first request.
        for (auto& c : conns_) {
            waitConnected(c.fd, 5000);
            issue(c);
            active_ += c.busy;
        }
        std::vector<epoll_event> events(64);
        while (active_ > 0) {
            int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 1000);
            for (int i = 0; i < n; ++i)
                serve(*static_cast<Conn*>(events[static_cast<std::size_t>(i)].data.ptr),
                      events[static_cast<std::size_t>(i)].events);
            if (n == 0 && Clock::now() > deadline_ + std::chrono::seconds(10)) {
                std::fprintf(stderr, "answers stopped coming\n");
                std::exit(1);
            }
        }
        for (auto& c : conns_)
            close(c.fd);
        close(ep_);
    }

    std::vector<double> latencies;
    long errors = 0;
    long closed = 0;
    long answered = 0;
    long long answerBytes = 0;

  private:
    void open(Conn& c, bool wait) {
        // Round robin over the processes, as a balancer spreads its clients.
        c.fd = connectLoopback(ports_[nextPort_++ % ports_.size()]);
        c.in.clear();
        if (wait) waitConnected(c.fd, 5000);
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.ptr = &c;
        epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
    }

    void issue(Conn& c) {
        auto now = Clock::now();
        if (now >= deadline_ || (now >= measureFrom_ && measured_.fetch_add(1) >= load_.requests)) {
            c.busy = false;
            return;
        }
        std::string body = load_.phase->body(rng_);
        c.out = "POST " + load_.phase->path +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
        c.sent = 0;
        c.busy = true;
        c.started = now;
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) c.sent = static_cast<std::size_t>(n);
        epoll_event ev{};
        ev.events = EPOLLIN | (c.sent < c.out.size() ? EPOLLOUT : 0u);
        ev.data.ptr = &c;
        epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
    }

    // The server dropped the connection under us: the request is lost, a new connection goes on.
    void reopen(Conn& c) {
        ++closed;
        ++errors;
        epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        open(c, true);
        issue(c);
        if (!c.busy) --active_;
    }

    void serve(Conn& c, std::uint32_t events) {
        if (!c.busy) return;
        if ((events & EPOLLOUT) && c.sent < c.out.size()) {
            ssize_t w = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (w > 0) c.sent += static_cast<std::size_t>(w);
            if (c.sent == c.out.size()) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.ptr = &c;
                epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
            }
        }
        for (;;) {
            ssize_t r = recv(c.fd, buf_, sizeof buf_, 0);
            if (r > 0) {
                c.in.append(buf_, static_cast<std::size_t>(r));
                continue;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return reopen(c);
            break;
        }
        int status = 0;
        bool ok = false;
        std::size_t len = responseLength(c.in, status, ok);
        if (len == 0) return;
        c.in.erase(0, len);
        ++answered;
        answerBytes += static_cast<long long>(len);
        if (c.started >= measureFrom_)
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c.started).count());
        if (!ok) ++errors;
        issue(c);
        if (!c.busy) --active_;
    }

    std::vector<int> ports_;
    std::size_t nextPort_;
    const Load& load_;
    Clock::time_point measureFrom_, deadline_;
    std::atomic<long>& measured_;
    std::mt19937_64 rng_;
    std::vector<Conn> conns_;
    int ep_ = -1;
    int active_ = 0;
    char buf_[65536];
};

// Runs `load` from `start` (several loads given one start run side by side).
Result drive(const std::vector<int>& ports, const Load& load, Clock::time_point start) {
    auto measureFrom = after(start, load.warmup);
    auto deadline = after(measureFrom, load.seconds);
    std::atomic<long> measured{0};
    std::vector<std::unique_ptr<LoadThread>> workers;
    for (int t = 0; t < load.threads; ++t) {
        int mine = load.connections / load.threads + (t < load.connections % load.threads ? 1 : 0);
        workers.push_back(std::make_unique<LoadThread>(ports, load, mine, measureFrom, deadline, measured,
                                                       static_cast<unsigned long>(t) * 7919 + 17));
    }
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w] { w->run(); });
    for (auto& th : threads)
        th.join();

    Result r;
    r.seconds = secondsSince(measureFrom);
    std::vector<double> all;
    long long bytes = 0;
    for (auto& w : workers) {
        all.insert(all.end(), w->latencies.begin(), w->latencies.end());
        r.errors += w->errors;
        r.closed += w->closed;
        r.answered += w->answered;
        bytes += w->answerBytes;
    }
    if (r.answered > 0) r.answerBytes = static_cast<double>(bytes) / static_cast<double>(r.answered);
    summarise(all, r);
    return r;
}

Load phaseLoad(const Phase& phase, const Config& cfg) {
    return Load{&phase, cfg.connections, cfg.clientThreads, cfg.requests, cfg.warmup, cfg.seconds};
}

// --- the write-ahead log ---------------------------------------------------------------------

// Samples the -wal file's size; the checkpoint sequence number in its header, which moves on each
// time SQLite starts the log over; and the count of frames already copied back into the database
// (nBackfill in the -shm file, native byte order), which grows with each checkpoint that copies.
class WalWatch {
  public:
    explicit WalWatch(const std::string& db)
        : wal_(db + "-wal"), shm_(db + "-shm"), thread_([this] { run(); }) {}
    ~WalWatch() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    long long maxBytes = 0;
    long long firstBytes = -1;
    int restarts = 0;
    int checkpoints = 0; // samples that saw frames copied since the one before: a lower bound

  private:
    static bool readAt(const std::string& path, void* out, std::size_t size, off_t at) {
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        bool ok = pread(fd, out, size, at) == static_cast<ssize_t>(size);
        ::close(fd);
        return ok;
    }

    void run() {
        std::uint32_t lastSequence = 0, lastBackfill = 0;
        bool seen = false;
        while (!stop_) {
            struct stat st {};
            if (stat(wal_.c_str(), &st) == 0) {
                if (firstBytes < 0) firstBytes = st.st_size;
                maxBytes = std::max<long long>(maxBytes, st.st_size);
            }
            unsigned char header[16];
            std::uint32_t backfill = 0;
            if (readAt(wal_, header, sizeof header, 0) && readAt(shm_, &backfill, sizeof backfill, 96)) {
                std::uint32_t sequence = (std::uint32_t{header[12]} << 24) |
                                         (std::uint32_t{header[13]} << 16) |
                                         (std::uint32_t{header[14]} << 8) | header[15];
                if (seen && sequence != lastSequence) ++restarts;
                if (seen && backfill > lastBackfill) ++checkpoints;
                lastSequence = sequence;
                lastBackfill = backfill;
                seen = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string wal_, shm_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --- idle connections ------------------------------------------------------------------------

// Holds `count` connections open that never send a byte, `perAddress` from each source address,
// and opens a new one whenever the server drops one (its idle timeout).
class IdleFlood {
  public:
    IdleFlood(int port, int count, int perAddress) : port_(port) {
        ep_ = epoll_create1(0);
        constexpr int batch = 500; // stays well inside the listen backlog
        for (int from = 0; from < count; from += batch) {
            std::vector<Idle> opened;
            for (int i = from; i < std::min(count, from + batch); ++i) {
                in_addr_t source = loopbackSource(1, static_cast<std::uint32_t>(i / perAddress));
                opened.push_back(Idle{connectFrom(port_, source, false), source});
            }
            for (Idle& c : opened) {
                if (c.fd >= 0 && waitConnected(c.fd, 3000)) {
                    conns_.push_back(c);
                } else {
                    ++failed;
                    if (c.fd >= 0) close(c.fd);
                }
            }
        }
        for (std::size_t i = 0; i < conns_.size(); ++i)
            watch(i);
        thread_ = std::thread([this] { hold(); });
    }

    ~IdleFlood() {
        stop_ = true;
        thread_.join();
        for (Idle& c : conns_)
            if (c.fd >= 0) close(c.fd);
        close(ep_);
    }

    int held() const { return static_cast<int>(conns_.size()); }
    int failed = 0;
    std::atomic<long> reopened{0};

  private:
    struct Idle {
        int fd;
        in_addr_t source;
    };

    void watch(std::size_t i) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        epoll_ctl(ep_, EPOLL_CTL_ADD, conns_[i].fd, &ev);
    }

    void hold() {
        std::vector<epoll_event> events(256);
        char buf[256];
        while (!stop_) {
            int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 100);
            for (int k = 0; k < n; ++k) {
                std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
                Idle& c = conns_[i];
                ssize_t r = recv(c.fd, buf, sizeof buf, 0);
                if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
                epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
                close(c.fd);
                c.fd = connectFrom(port_, c.source, false);
                ++reopened;
                if (c.fd >= 0) watch(i);
            }
        }
    }

    int port_;
    int ep_ = -1;
    std::vector<Idle> conns_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --- phases ----------------------------------------------------------------------------------

struct Phases {
    std::vector<Phase> single; // run one after another, one endpoint each; the first is the ceiling
    Phase worldDaily;
    Phase submission;
};

Phases makePhases(const Population& pop) {
    auto pick = [&pop](std::mt19937_64& rng) -> const std::string& {
        return pop.secrets[rng() % pop.secrets.size()];
    };
    auto listBody = [pick](std::mt19937_64& rng) {
        return "secret_id=" + pick(rng) + "&level=" + std::to_string(rng() % 4);
    };
    auto list = [&](std::string name, std::string path) {
        return Phase{std::move(name), std::move(path), listBody, Phase::Kind::List};
    };
    Phases p;
    p.worldDaily = list("world daily", "/ranking/kovarin/list/world/daily/");
    p.submission = Phase{"score submission", "/ranking/kovarin/regist/",
                         [pick](std::mt19937_64& rng) {
                             return "secret_id=" + pick(rng) + "&level=" + std::to_string(rng() % 4) +
                                    "&score=" + std::to_string(rng() % 1000000) +
                                    "&response=" + std::to_string(rng() % 3600000) + "&os=Android+14";
                         },
                         Phase::Kind::Write};
    p.single = {
        Phase{"ceiling (badge/ios/)", "/badge/ios/",
              [](std::mt19937_64&) { return std::string("date=2024-01-10+00%3A00%3A00&game_name=kovarin"); }},
        p.worldDaily,
        list("world weekly", "/ranking/kovarin/list/world/weekly/"),
        list("world all time", "/ranking/kovarin/list/world/past/"),
        list("friend daily", "/ranking/kovarin/list/friend/daily/"),
        list("friend weekly", "/ranking/kovarin/list/friend/weekly/"),
        list("friend all time", "/ranking/kovarin/list/friend/past/"),
        p.submission,
    };
    return p;
}

// --- report ----------------------------------------------------------------------------------

// "srv us" and "bench us" are the CPU time the server and this program spent per answer (shown
// where the load ran alone): unlike req/s they hardly move when other work shares the machine.
void printHeader() {
    std::printf("\n%-26s %10s %10s %8s %8s %9s %9s %7s %7s %8s %7s\n", "phase", "requests", "req/s", "p50 ms",
                "p99 ms", "p99.9 ms", "max ms", "errors", "srv us", "bench us", "bytes");
}

std::string cpuColumn(double us, int width) {
    char buf[32];
    if (us > 0)
        std::snprintf(buf, sizeof buf, "%*.1f", width, us);
    else
        std::snprintf(buf, sizeof buf, "%*s", width, "-");
    return buf;
}

// Rows that got no answer at all: a phase that could not measure what it promises.
std::vector<std::string> unmeasured;

void printRow(const std::string& name, const Result& r) {
    if (r.count == 0) unmeasured.push_back(name);
    std::printf("%-26s %10ld %10.0f %8.3f %8.3f %9.3f %9.3f %7ld %s %s %7.0f\n", name.c_str(), r.count,
                r.throughput(), r.p50, r.p99, r.p999, r.max, r.errors,
                cpuColumn(r.cpuPerRequestUs(), 7).c_str(), cpuColumn(r.benchCpuPerRequestUs(), 8).c_str(),
                r.answerBytes);
    std::fflush(stdout);
}

// Runs `load` from `start` and charges it the CPU the server and this program spent meanwhile.
Result driveCounted(const Server& server, const Load& load, Clock::time_point start) {
    double cpu = serverCpuSeconds(server), own = ownCpuSeconds();
    Result r = drive(server.ports, load, start);
    r.serverCpu = serverCpuSeconds(server) - cpu;
    r.benchCpu = ownCpuSeconds() - own;
    return r;
}

// Named goals, printed together at the end; any one missed fails the run.
class Goals {
  public:
    void add(std::string what, bool met) { goals_.push_back({std::move(what), met}); }

    bool print() const {
        std::puts("\ntargets:");
        bool all = true;
        for (const auto& [what, met] : goals_) {
            std::printf("  %-66s %s\n", what.c_str(), met ? "met" : "MISSED");
            all = all && met;
        }
        return all;
    }

  private:
    std::vector<std::pair<std::string, bool>> goals_;
};

std::string fmt(const char* format, double value) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Two processes on one database are there to take more writes than one can.
double submissionFloor(const Config& cfg) {
    return cfg.processes >= 2 ? 5000 : 2000;
}

// Each endpoint alone; lists must keep to half the ceiling (the badge, which needs no login).
void runSinglePhases(const Server& server, const Phases& phases, const Config& cfg, Goals& goals,
                     std::map<std::string, Result>& measured) {
    double ceiling = 0;
    for (const Phase& p : phases.single) {
        if (p.kind != Phase::Kind::Ceiling && !wanted(cfg, p.name)) continue;
        if (p.path.find("/friend/") != std::string::npos) {
            // A server that has run a while holds its players' friends and bests in memory; the
            // first list of each reads them from the database. Measured once most were read.
            Load warm{
                &p, cfg.connections, cfg.clientThreads, 2L * cfg.players, 0, cfg.quick ? cfg.seconds : 15};
            Result w = drive(server.ports, warm, Clock::now());
            std::printf("  %s: %ld lists asked first, unmeasured\n", p.name.c_str(), w.count);
        }
        Result r = driveCounted(server, phaseLoad(p, cfg), Clock::now());
        printRow(p.name, r);
        measured[p.name] = r;
        if (p.kind == Phase::Kind::Ceiling) {
            ceiling = r.throughput();
        } else if (p.kind == Phase::Kind::List) {
            goals.add(p.name + fmt(": p99 < 10 ms, >= %.0f req/s, no errors", ceiling / 2),
                      r.p99 < 10 && r.throughput() >= ceiling / 2 && r.errors == 0);
        } else {
            double floor = submissionFloor(cfg);
            goals.add(p.name + fmt(": > %.0f a second, no errors", floor),
                      r.throughput() > floor && r.errors == 0);
        }
    }
    // Other work on the machine moves every req/s; a second ceiling shows how far it moved meanwhile.
    printRow(phases.single.front().name + " again",
             driveCounted(server, phaseLoad(phases.single.front(), cfg), Clock::now()));
}

// World lists beside a steady stream of submissions, long enough for several checkpoints.
void runMixedPhase(const Server& server, const Phases& phases, const Config& cfg, const std::string& db,
                   Goals& goals) {
    const std::vector<int>& ports = server.ports;
    WalWatch wal(db);
    Load lists{&phases.worldDaily, cfg.connections, cfg.clientThreads, LONG_MAX, cfg.warmup, cfg.seconds};
    Load writes{&phases.submission, cfg.mixedWriters, std::max(1, cfg.clientThreads / 2),
                LONG_MAX,           cfg.warmup,       cfg.seconds};
    auto start = Clock::now();
    Result written;
    std::thread writer([&] { written = drive(ports, writes, start); });
    Result read = drive(ports, lists, start);
    writer.join();
    wal.stop();
    printRow("mixed: world daily", read);
    printRow("mixed: submissions", written);
    if (!tfs::bench::isPostgresStore(db))
        std::printf(
            "  mixed: -wal file %.1f MB at the start, at most %.1f MB; %d checkpoints copied frames; the "
            "log started over %d times\n",
            static_cast<double>(std::max(0LL, wal.firstBytes)) / 1e6, static_cast<double>(wal.maxBytes) / 1e6,
            wal.checkpoints, wal.restarts);
    goals.add("mixed: list p99 < 5 ms beside submissions", read.p99 < 5);
    goals.add("mixed: list p99.9 < 20 ms beside submissions", read.p999 < 20);
    goals.add(fmt("mixed: submissions > %.0f a second", submissionFloor(cfg)),
              written.throughput() > submissionFloor(cfg));
    goals.add("mixed: slowest submission < 100 ms", written.max < 100);
    goals.add("mixed: no errors", read.errors == 0 && written.errors == 0);
}

bool postOnce(int port, const std::string& path, const std::string& body);

// --- attacks on the connections --------------------------------------------------------------

// Reads one answer on a blocking `fd`; its status, or 0 when the connection ended or `ms` passed
// first. `ok` tells whether it said true.
int readAnswer(int fd, int ms, bool& ok) {
    std::string in;
    char buf[16384];
    auto deadline = after(Clock::now(), ms / 1000.0);
    for (;;) {
        int status = 0;
        if (responseLength(in, status, ok) > 0) return status;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

std::string postRequest(const std::string& path, const std::string& body, bool keepAlive) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (keepAlive ? "" : "Connection: close\r\n") +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each request on a connection of its own, from a source address of its own (as a player who
// just opened the app): connect, ask, read the answer. Up to `count` requests or `seconds`.
Result newClients(int port, const Phase& phase, int count, double seconds, int threads) {
    std::atomic<int> next{0};
    auto deadline = after(Clock::now(), seconds);
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
    std::atomic<long> errors{0};
    std::vector<std::thread> running;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            std::mt19937_64 rng(static_cast<unsigned long>(t) * 31 + 7);
            for (int i; (i = next++) < count && Clock::now() < deadline;) {
                auto t0 = Clock::now();
                int fd = connectFrom(port,
                                     loopbackSource(3 + static_cast<std::uint32_t>(i / 60000),
                                                    static_cast<std::uint32_t>(i % 60000)),
                                     true);
                bool ok = false;
                if (fd >= 0 && waitConnected(fd, 5000)) {
                    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                    std::string out = postRequest(phase.path, phase.body(rng), false);
                    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size()))
                        readAnswer(fd, 5000, ok);
                }
                if (fd >= 0) close(fd);
                if (!ok) ++errors;
                latencies[static_cast<std::size_t>(t)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    for (auto& th : running)
        th.join();
    Result r;
    r.seconds = secondsSince(start);
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    r.errors = errors;
    r.answered = static_cast<long>(all.size());
    summarise(all, r);
    return r;
}

// More idle connections than the server's real cap, from many addresses each under its own cap,
// held open (and reopened whenever the server closes one) beside a list phase on keep-alive
// connections and a stream of new clients, each on a connection of its own. The list is held to
// half a ceiling measured just before, without the flood: the machine's load drifts.
void runIdleFloodPhase(const Server& server, const Phases& phases, const Config& cfg, Goals& goals) {
    int port = server.port;
    Result before = driveCounted(server, phaseLoad(phases.single.front(), cfg), Clock::now());
    printRow(phases.single.front().name + " before", before);
    double ceiling = before.throughput();
    // The connections of earlier phases must have given their slots back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto t0 = Clock::now();
    IdleFlood flood(port, cfg.idle, cfg.idlePerAddress);
    int addresses = (cfg.idle + cfg.idlePerAddress - 1) / cfg.idlePerAddress;
    std::printf("  idle flood: %d connections from %d addresses opened in %.1f s against the cap of %d (%d "
                "could not connect)\n",
                flood.held(), addresses, secondsSince(t0), server.maxConnections, flood.failed);
    Load lists = phaseLoad(phases.worldDaily, cfg);
    auto start = Clock::now();
    Result fresh;
    std::thread probe([&] {
        std::this_thread::sleep_until(after(start, cfg.warmup));
        fresh = newClients(port, phases.worldDaily, cfg.newClients, cfg.seconds, 4);
    });
    Result r = driveCounted(server, lists, start);
    probe.join();
    long reopened = flood.reopened;
    printRow("idle flood: world daily", r);
    printRow("idle flood: new clients", fresh);
    std::printf(
        "  idle flood: the server closed %ld of the flood's connections (to make room, or refusing an "
        "address that holds its share); each was reopened at once\n",
        reopened);
    goals.add(fmt("idle flood: list p99 < 10 ms, >= %.0f req/s, no errors", ceiling / 2),
              r.p99 < 10 && r.throughput() >= ceiling / 2 && r.errors == 0);
    goals.add("idle flood: every new client answered, p99 < 10 ms", fresh.errors == 0 && fresh.p99 < 10);
}

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Connections that send a chunked request and then never end it: half an endless chunk
// extension, half an endless trailer. Each is reopened whenever the server closes it. The
// server's resident memory is sampled all along.
void runChunkFloodPhase(const Server& server, const Config& cfg, Goals& goals) {
    const std::string head =
        "POST /regist/ HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string starts[] = {head + "1;", head + "0\r\nX-Trailer: "};
    const std::string filler(64 * 1024, 'x');
    struct Sender {
        int fd = -1;
        std::string pending;
    };
    std::vector<Sender> senders(static_cast<std::size_t>(cfg.chunkSenders));
    long opened = 0, refused = 0;
    long long sent = 0;
    auto open = [&](std::size_t i) {
        senders[i].fd = connectFrom(server.port, loopbackSource(4, static_cast<std::uint32_t>(i)), false);
        senders[i].pending = starts[i % 2];
        ++opened;
    };
    for (std::size_t i = 0; i < senders.size(); ++i)
        open(i);
    long before = residentKiB(server.pid), most = before;
    auto start = Clock::now();
    auto end = after(start, cfg.seconds);
    char buf[4096];
    while (Clock::now() < end) {
        std::vector<pollfd> polled;
        for (Sender& c : senders)
            polled.push_back(pollfd{c.fd, static_cast<short>(POLLIN | POLLOUT), 0});
        poll(polled.data(), polled.size(), 50);
        for (std::size_t i = 0; i < senders.size(); ++i) {
            Sender& c = senders[i];
            short ev = polled[i].revents;
            bool ended = c.fd < 0 || (ev & (POLLERR | POLLHUP));
            if (!ended && (ev & POLLIN)) {
                ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                if (n > 0 &&
                    std::string_view(buf, static_cast<std::size_t>(n)).find(" 411 ") != std::string::npos)
                    ++refused;
                ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (!ended && (ev & POLLOUT)) {
                if (c.pending.empty()) c.pending = filler;
                ssize_t n = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += n;
                    c.pending.erase(0, static_cast<std::size_t>(n));
                }
                ended = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            }
            if (ended) {
                if (c.fd >= 0) close(c.fd);
                open(i);
            }
        }
        most = std::max(most, residentKiB(server.pid));
    }
    for (Sender& c : senders)
        if (c.fd >= 0) close(c.fd);
    double grew = static_cast<double>(most - before) / 1024.0;
    std::printf(
        "  chunk flood: %d connections sent %.0f MiB of chunk extensions and trailers in %.1f s (%ld "
        "connections, %ld answered 411); server memory %.1f MiB before, at most %.1f MiB (+%.1f MiB)\n",
        cfg.chunkSenders, static_cast<double>(sent) / 1048576.0, secondsSince(start), opened, refused,
        static_cast<double>(before) / 1024.0, static_cast<double>(most) / 1024.0, grew);
    // A connection holds at most its 16 KiB read buffer and 16 KiB of body; allocator and thread
    // caches aside, twenty of them come to well under a mebibyte.
    goals.add("chunk flood: server memory grows < 16 MiB", grew < 16);
}

// The pids of a PostgreSQL cluster on this machine: the postmaster (the parent of our own
// backend) and all its children. Empty when it is not here to be seen.
std::vector<pid_t> clusterPids(const std::string& db) {
    auto parentOf = [](pid_t pid) -> pid_t {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 5));
        return 0;
    };
    pid_t backend = 0;
    try {
        tfs::PgConnection conn(db);
        backend = static_cast<pid_t>(conn.run("SELECT pg_backend_pid()").integer(0, 0));
    } catch (const std::exception&) {
        return {};
    }
    // Our connection has gone; its backend may still be exiting, so its parent is read first.
    pid_t postmaster = backend > 0 ? parentOf(backend) : 0;
    if (postmaster <= 1) return {};
    std::vector<pid_t> pids{postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        if (pid > 0 && parentOf(pid) == postmaster) pids.push_back(pid);
    }
    return pids;
}

// GET /site/ on a keep-alive connection for `seconds`: a page, which needs no database.
Result pages(int port, double seconds) {
    int fd = connectLoopback(port);
    waitConnected(fd, 5000);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::string get = "GET /site/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<double> all;
    Result r;
    auto end = after(Clock::now(), seconds);
    auto start = Clock::now();
    while (Clock::now() < end) {
        auto t0 = Clock::now();
        bool ok = false;
        int status = send(fd, get.data(), get.size(), MSG_NOSIGNAL) > 0 ? readAnswer(fd, 15000, ok) : 0;
        all.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (status != 200) {
            ++r.errors;
            close(fd);
            fd = connectLoopback(port);
            waitConnected(fd, 5000);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(fd);
    r.seconds = secondsSince(start);
    summarise(all, r);
    return r;
}

int countInFile(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos;
    return n;
}

// The database stops answering for a while: on PostgreSQL the whole cluster is stopped with
// SIGSTOP (the kernel still takes what is sent to it, so only time-outs notice); on SQLite the
// write lock is held from outside, as a long transaction of another process would. Pages go on
// beside lists and submissions; afterwards, how soon lists are answered again.
void runStoppedDatabasePhase(const Server& server, const Phases& phases, const Config& cfg,
                             const std::string& db, const std::string& log, Goals& goals) {
    bool postgres = tfs::bench::isPostgresStore(db);
    std::vector<pid_t> cluster;
    sqlite3* lock = nullptr;
    int faultsBefore = countInFile(log, " fault: ");
    if (postgres) {
        cluster = clusterPids(db);
        if (cluster.empty()) {
            std::puts("  database stopped: the PostgreSQL cluster is not on this machine; phase left out");
            return;
        }
    }
    Load lists{&phases.worldDaily, 8, 2, LONG_MAX, 0, cfg.stopSeconds};
    Load writes{&phases.submission, 8, 2, LONG_MAX, 0, cfg.stopSeconds};
    auto start = Clock::now();
    if (postgres) {
        for (pid_t pid : cluster)
            kill(pid, SIGSTOP);
    } else if (sqlite3_open(db.c_str(), &lock) != SQLITE_OK ||
               sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::puts("  database stopped: could not take the write lock; phase left out");
        sqlite3_close(lock);
        return;
    }
    Result listed, written;
    std::thread l([&] { listed = drive(server.ports, lists, start); });
    std::thread w([&] { written = drive(server.ports, writes, start); });
    Result page = pages(server.port, cfg.stopSeconds);
    if (postgres) {
        for (pid_t pid : cluster)
            kill(pid, SIGCONT);
    } else {
        sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(lock);
    }
    auto resumed = Clock::now();
    l.join();
    w.join();
    std::mt19937_64 rng(1);
    std::string body = phases.worldDaily.body(rng);
    double backAfter = -1;
    while (secondsSince(resumed) < 20)
        if (postOnce(server.port, phases.worldDaily.path, body)) {
            backAfter = secondsSince(resumed);
            break;
        }
    printRow("db stopped: /site/ page", page);
    printRow("db stopped: world daily", listed);
    printRow("db stopped: submissions", written);
    std::printf("  database stopped: %s for %.1f s; lists answered again %.2f s after it resumed (the "
                "answers that waited on it are the longest above); %d fault lines in the server's log\n",
                postgres
                    ? ("SIGSTOP of the cluster's " + std::to_string(cluster.size()) + " processes").c_str()
                    : "write lock held from outside",
                cfg.stopSeconds, backAfter, countInFile(log, " fault: ") - faultsBefore);
    goals.add("database stopped: pages p99 < 10 ms, none lost", page.errors == 0 && page.p99 < 10);
    goals.add("database stopped: lists answered again within 3 s", backAfter >= 0 && backAfter < 3);
}

// One request on a connection of its own, waiting for the answer; the whole response.
std::string exchangeOnce(int port, const std::string& path, const std::string& body) {
    int fd = connectLoopback(port);
    if (!waitConnected(fd, 5000)) {
        close(fd);
        return "";
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out = "POST " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        in.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return in;
}

// The same; true when the answer says true.
bool postOnce(int port, const std::string& path, const std::string& body) {
    return exchangeOnce(port, path, body).find("<result>true</result>") != std::string::npos;
}

// --- anchors -------------------------------------------------------------------------------

// The badge beside nginx answering the same bytes on the same cores, in interleaved rounds, so
// that other work on the machine weighs on both alike; the medians are compared.
void runNginxAnchorPhase(const Server& server, const Phases& phases, const Config& cfg) {
    const Phase& badge = phases.single.front();
    std::mt19937_64 rng(1);
    std::string answer = exchangeOnce(server.port, badge.path, badge.body(rng));
    std::size_t bodyAt = answer.find("\r\n\r\n");
    tfs::bench::NginxAnchor nginx(bodyAt == std::string::npos ? "" : answer.substr(bodyAt + 4), 4,
                                  cfg.serverCpus.empty() ? nullptr : &cfg.serverCpus.front());
    if (nginx.port() == 0) {
        std::printf("  nginx anchor: skipped: %s\n", nginx.skipped().c_str());
        return;
    }
    Server anchor;
    anchor.pid = nginx.pid();
    anchor.port = nginx.port();
    anchor.ports = {anchor.port};
    std::vector<pid_t> tree = tfs::bench::processTree(nginx.pid());
    anchor.others.assign(tree.begin() + 1, tree.end());
    std::vector<double> ours, theirs;
    for (int round = 1; round <= 3; ++round) {
        Result t = driveCounted(server, phaseLoad(badge, cfg), Clock::now());
        printRow(badge.name + " round " + std::to_string(round), t);
        Result n = driveCounted(anchor, phaseLoad(badge, cfg), Clock::now());
        printRow("nginx round " + std::to_string(round), n);
        ours.push_back(t.throughput());
        theirs.push_back(n.throughput());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("ratio trivial_answer %.2f\n", theirs[1] > 0 ? ours[1] / theirs[1] : 0.0);
}

// Score records in the database, to hold the acknowledged submissions against.
long scoreRows(const std::string& db) {
    tfs::PgConnection conn(db);
    return static_cast<long>(conn.run("SELECT count(*) FROM scores").integer(0, 0));
}

// CPU seconds so far of each process of the cluster (when it runs on this machine).
std::map<pid_t, double> clusterCpu(const std::string& db) {
    std::map<pid_t, double> out;
    for (pid_t pid : clusterPids(db))
        out[pid] = tfs::bench::processCpuSeconds(pid);
    return out;
}

// What the cluster spent between two readings; a backend that started between them counts whole.
double clusterCpuSince(const std::string& db, const std::map<pid_t, double>& before) {
    double sum = 0;
    for (const auto& [pid, now] : clusterCpu(db)) {
        auto was = before.find(pid);
        sum += now - (was == before.end() ? 0 : was->second);
    }
    return sum;
}

// Lists and submissions on one server process, then on two over the same database, each process
// on cores of its own: what a second process adds. Every acknowledged submission must be a row.
void runScaleOutPhase(const Server& server, const Phases& phases, const Config& cfg, const std::string& db,
                      const std::string& dir, Goals& goals) {
    if (!tfs::bench::isPostgresStore(db) || cfg.processes != 1) {
        std::puts("  scale-out: skipped (it needs --store postgresql://... and one process)");
        return;
    }
    const Phase& friends = *std::find_if(phases.single.begin(), phases.single.end(),
                                         [](const Phase& p) { return p.name == "friend daily"; });
    // The database's CPU per answer beside the servers': where a second process must find room.
    std::map<std::string, std::pair<double, long>> dbCpu; // seconds and answers, over the rounds
    auto run = [&](const std::string& name, const Server& on, const Load& load) {
        auto before = clusterCpu(db);
        Result r = driveCounted(on, load, Clock::now());
        if (!name.empty()) {
            printRow(name, r);
            dbCpu[name].first += clusterCpuSince(db, before);
            dbCpu[name].second += r.answered;
        }
        return r;
    };
    // Lists first, on the same data for one process and two; submissions, which add to it, after
    // them. Friends' lists before world lists: they fill the processes' account caches. Each
    // process meets the players before it is measured, so that both rows compare processes that
    // keep their accounts and friends' lists.
    Load meet{&friends, cfg.connections, cfg.clientThreads, 2L * cfg.players, 0, 3 * cfg.seconds};
    Result metFirst = run("", server, meet);
    std::printf("  scale-out: the first process answered %ld friends' lists to meet the players\n",
                metFirst.count);
    Server second = startServer(db, dir + "/server2.log", cfg, 1);
    Server both = server;
    both.ports.push_back(second.port);
    both.others.push_back(second.pid);
    Result met = run("", second, meet);
    std::printf("  scale-out: the second process answered %ld friends' lists to meet the players\n",
                met.count);
    // One process and two in turn, a few rounds, so that other work on the machine weighs on both
    // alike; the medians are compared. The second process idles while the first runs alone.
    const int rounds = cfg.quick ? 1 : 3;
    struct Rows {
        std::vector<Result> one, two;
    };
    auto interleave = [&](const Phase& phase, const std::string& name) {
        Rows rows;
        for (int round = 0; round < rounds; ++round) {
            rows.one.push_back(run(name + ", 1 process", server, phaseLoad(phase, cfg)));
            rows.two.push_back(run(name + ", 2 processes", both, phaseLoad(phase, cfg)));
        }
        return rows;
    };
    Rows friendRows = interleave(friends, "friend daily");
    Rows worldRows = interleave(phases.worldDaily, "world daily");
    long rowsBefore = scoreRows(db);
    Rows scoreRowsMeasured = interleave(phases.submission, "score submission");
    stopServer(second);
    long acknowledged = 0;
    for (const auto* side : {&scoreRowsMeasured.one, &scoreRowsMeasured.two})
        for (const Result& r : *side)
            acknowledged += r.answered - r.errors;
    long stored = scoreRows(db) - rowsBefore;
    std::printf("  scale-out: %ld submissions acknowledged, %ld score rows added\n", acknowledged, stored);
    goals.add("scale-out: every acknowledged submission committed",
              acknowledged > 0 && stored >= acknowledged);
    // The round of median rate, for the rate and the cores beside it.
    auto median = [](std::vector<Result> rs) {
        std::sort(rs.begin(), rs.end(),
                  [](const Result& a, const Result& b) { return a.throughput() < b.throughput(); });
        return rs[rs.size() / 2];
    };
    Result oneWorld = median(worldRows.one), twoWorld = median(worldRows.two);
    Result oneFriends = median(friendRows.one), twoFriends = median(friendRows.two);
    Result oneScores = median(scoreRowsMeasured.one), twoScores = median(scoreRowsMeasured.two);
    auto ratio = [](const Result& two, const Result& one) {
        return one.throughput() > 0 ? two.throughput() / one.throughput() : 0.0;
    };
    // The one process must keep its own cores busy before a second one is worth anything.
    auto cores = [&cfg](const Result& r) { return r.serverCpu / (r.seconds + cfg.warmup); };
    std::printf("  scale-out: one process used %.1f cores on world lists, %.1f on friends' lists, %.1f on "
                "submissions; two used %.1f, %.1f and %.1f\n",
                cores(oneWorld), cores(oneFriends), cores(oneScores), cores(twoWorld), cores(twoFriends),
                cores(twoScores));
    std::printf("  scale-out: database us per answer:");
    for (const auto& [name, spent] : dbCpu)
        std::printf(" %s %.1f;", name.c_str(),
                    spent.second > 0 ? spent.first * 1e6 / static_cast<double>(spent.second) : 0);
    std::printf("\n");
    std::printf("ratio scale_out_world_lists %.2f\n", ratio(twoWorld, oneWorld));
    std::printf("ratio scale_out_friend_lists %.2f\n", ratio(twoFriends, oneFriends));
    std::printf("ratio scale_out_submissions %.2f\n", ratio(twoScores, oneScores));
}

// The seeds a verifying server hands this player.
std::vector<uint64_t> fetchSeeds(int port, const std::string& secret) {
    std::string in = exchangeOnce(port, "/ranking/kovarin/seeds/", "secret_id=" + secret);
    std::vector<uint64_t> out;
    for (std::size_t at = in.find("<seed>"); at != std::string::npos; at = in.find("<seed>", at)) {
        at += 6;
        if (auto seed = tf::readSeedText(in.substr(at, in.find('<', at) - at))) out.push_back(*seed);
    }
    return out;
}

// The first submissions of a new day, then of a new week: ended periods are dropped meanwhile
// (a week's worth of ranking rows), and no submission may wait for that.
void runRollOverPhase(const Server& server, const Phases& phases, const Config& cfg, Goals& goals) {
    struct Step {
        const char* name;
        long seconds;
    };
    for (Step step : {Step{"roll-over: new day", 86400}, Step{"roll-over: new week", 7 * 86400}}) {
        for (int port : server.ports) // every process's clock
            if (!postOnce(port, "/_test/clock", "advance=" + std::to_string(step.seconds))) {
                std::fprintf(stderr, "the server's clock would not move\n");
                std::exit(1);
            }
        // No warm-up: the very first submissions of the period are the ones measured.
        Load writes{&phases.submission, cfg.mixedWriters, std::max(1, cfg.clientThreads / 2), LONG_MAX, 0, 2};
        Result r = drive(server.ports, writes, Clock::now());
        printRow(step.name, r);
        goals.add(std::string(step.name) + ": slowest submission < 100 ms, no errors",
                  r.max < 100 && r.errors == 0);
    }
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
    Result plain;  // the same games' scores without their replays, to a server that does not verify
    long distinctGames = 0;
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

    // The same players send the same games twice, with the same load, on servers started in turn
    // on the same database: once plainly, once replayed. Each game is a played one (of up to a
    // minute) on the player's oldest issued seed, so that it ranks once and voids nothing.
    Config verifying = cfg;
    verifying.serverArgs.push_back("--verify-scores");
    Server server = startServer(db, dir + "/server-verify.log", verifying);
    const std::size_t players = std::min<std::size_t>(pop.secrets.size(), cfg.quick ? 200 : 2000);
    std::vector<std::string> plainBodies, verifiedBodies;
    for (std::size_t i = 0; i < players; ++i) {
        std::vector<uint64_t> seeds = fetchSeeds(server.port, pop.secrets[i]);
        if (seeds.empty()) continue;
        const int level = int(i % 4);
        tf::testing::GameBot bot(i + 100);
        tf::testing::BotGame g = bot.play(level, seeds.front(), 60 * 60);
        std::string body = "secret_id=" + pop.secrets[i] + "&level=" + std::to_string(level) +
                           "&score=" + std::to_string(g.end.score) + "&response=" + std::to_string(g.playMs) +
                           "&os=Android+14";
        plainBodies.push_back(body);
        verifiedBodies.push_back(body + "&replay=" + tf::encodeReplay(g.replay));
    }
    auto sendEach = [&cfg](const Server& to, const std::vector<std::string>& bodies) {
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        Phase submit{"submission", "/ranking/kovarin/regist/",
                     [&bodies, next](std::mt19937_64&) { return bodies[(*next)++ % bodies.size()]; },
                     Phase::Kind::Write};
        // Fewer connections than replays may wait at the server, so that none is answered busy.
        Load load = phaseLoad(submit, cfg);
        load.connections = std::min(cfg.connections, 8);
        load.threads = std::min(load.threads, load.connections);
        load.warmup = 0;
        load.requests = static_cast<long>(bodies.size()) - load.connections;
        return driveCounted(to, load, Clock::now());
    };
    if (!verifiedBodies.empty()) out.submit = sendEach(server, verifiedBodies);
    out.distinctGames = static_cast<long>(verifiedBodies.size());
    stopServer(server);
    Server plain = startServer(db, dir + "/server-plain.log", cfg);
    if (!plainBodies.empty()) out.plain = sendEach(plain, plainBodies);
    stopServer(plain);
    return out;
}

// Replays checked on one core, and submissions to a server that replays every one.
void runVerificationPhase(const Population& pop, const Config& cfg, const std::string& dir,
                          const std::string& db, Goals& goals) {
    VerifyResult verified = verificationPhase(pop, cfg, dir, db);
    printRow("plain submission", verified.plain);
    printRow("verified submission", verified.submit);
    std::printf("  verified submission: %ld played games on issued seeds, each sent once; verification "
                "adds %.0f us of server CPU and %.2f ms (p50) to a submission\n",
                verified.distinctGames, verified.submit.cpuPerRequestUs() - verified.plain.cpuPerRequestUs(),
                verified.submit.p50 - verified.plain.p50);
    std::printf("  replay verification: %.0f replays/s on one core (games of %.1f min), %.0f ten-minute "
                "games/s\n",
                verified.perCore, verified.averageMinutes, verified.tenMinutesPerCore);
    goals.add("replay verification: ten-minute replays >= 1000/s a core", verified.tenMinutesPerCore >= 1000);
    goals.add("verified submissions >= 1000/s, no errors",
              verified.submit.throughput() >= 1000 && verified.submit.errors == 0);
}

// --- floods beside honest clients ---------------------------------------------------------------

struct Beside {
    Result measured, flood;
};

// An honest load and a flood, started together on the same server.
Beside driveBeside(const std::vector<int>& ports, const Load& measured, const Load& flood) {
    auto start = Clock::now();
    Beside out;
    std::thread flooder([&] { out.flood = drive(ports, flood, start); });
    out.measured = drive(ports, measured, start);
    flooder.join();
    return out;
}

// Pass-only tries from one address past its limit, each refused, beside honest submissions: a
// refusal must not queue for the writer the submissions need.
void runPassFloodPhase(const Server& server, const Phases& phases, const Config& cfg, Goals& goals) {
    Load honest{&phases.submission, 8, 2, LONG_MAX, cfg.warmup, cfg.seconds};
    Result alone = drive(server.ports, honest, Clock::now());
    Phase tries{"pass tries", "/secret2/", [](std::mt19937_64&) { return std::string("pass=zzzzzzzzzzzz"); },
                Phase::Kind::Write};
    Load flood{&tries, 128, 2, LONG_MAX, cfg.warmup, cfg.seconds};
    Beside b = driveBeside(server.ports, honest, flood);
    printRow("pass flood: submissions alone", alone);
    printRow("pass flood: submissions beside", b.measured);
    printRow("pass flood: refused tries", b.flood);
    goals.add("pass flood: honest writes' p99 beside refused tries < 2x alone + 1 ms",
              b.measured.p99 < 2 * alone.p99 + 1);
}

// One account floods a verifying server on 256 connections with a long game on its own seed,
// sent with a score it does not reach (so the seed is never used up and every one that gets past
// the cheap checks is played in full), while another client reads world lists. Once with the
// server's own rates, once with them lifted, where only the bound on replays in flight holds.
void runScoreFloodPhase(const Population& pop, const Config& cfg, const std::string& dir,
                        const std::string& db, Goals& goals) {
    const std::string attacker = pop.secrets.back();
    auto pick = [&pop](std::mt19937_64& rng) -> const std::string& {
        return pop.secrets[rng() % (pop.secrets.size() - 1)];
    };
    Phase lists{"world daily", "/ranking/kovarin/list/world/daily/",
                [pick](std::mt19937_64& rng) {
                    return "secret_id=" + pick(rng) + "&level=" + std::to_string(rng() % 4);
                },
                Phase::Kind::List};
    for (bool lifted : {false, true}) {
        Config verifying = cfg;
        verifying.serverArgs.insert(verifying.serverArgs.end(),
                                    {"--verify-scores", "--max-per-address", "1024", "--scores-per-minute",
                                     lifted ? "0" : "4", "--address-scores-per-minute", lifted ? "0" : "60"});
        Server server = startServer(db, dir + "/server-flood.log", verifying);
        std::vector<uint64_t> seeds = fetchSeeds(server.port, attacker);
        if (seeds.empty()) {
            std::fprintf(stderr, "the verifying server issued no seeds\n");
            std::exit(1);
        }
        tf::testing::GameBot bot(7);
        tf::testing::BotGame g = bot.play(1, seeds.front());
        const std::string body =
            "secret_id=" + attacker + "&level=1&score=" + std::to_string(g.end.score + 1) +
            "&response=" + std::to_string(g.playMs) + "&os=Android+14&replay=" + tf::encodeReplay(g.replay);
        Phase flood{"flood", "/ranking/kovarin/regist/", [body](std::mt19937_64&) { return body; },
                    Phase::Kind::Write};
        Load floodLoad{&flood, 256, std::max(1, cfg.clientThreads / 2), LONG_MAX, cfg.warmup, cfg.seconds};
        Load listLoad{&lists, 8, 2, LONG_MAX, cfg.warmup, cfg.seconds};
        // The same lists alone first: the machine's own load moves every figure.
        Result alone = drive(server.ports, listLoad, Clock::now());
        double cpu = serverCpuSeconds(server);
        Beside b = driveBeside(server.ports, listLoad, floodLoad);
        double cores = (serverCpuSeconds(server) - cpu) / (cfg.warmup + cfg.seconds);
        stopServer(server);
        const std::string name = lifted ? "score flood, no rates" : "score flood";
        printRow(name + ": lists alone", alone);
        printRow(name + ": lists", b.measured);
        printRow(name + ": sends", b.flood);
        std::printf("  %s: one account on 256 connections, every send refused; the server used %.1f cores\n",
                    name.c_str(), cores);
        // Without rates only the bound on replays in flight holds the flood back; shown, not held
        // to the target, which is the server's own setting.
        if (!lifted)
            goals.add(name + ": another client's list p99 < 5 ms, no errors",
                      b.measured.p99 < 5 && b.measured.errors == 0);
    }
}

// The same loads on Redis, on the same cores, and how the server's figures compare.
// Lists and submissions on Redis beside the server's, on the same cores. The submissions run in
// rounds interleaved with the server's (three each, the medians compared), so that other work on
// the machine weighs on both alike.
void runAnchorPhase(const Server& server, const Phases& phases, const Config& cfg, const std::string& dir,
                    const std::map<std::string, Result>& measured) {
    tfs::bench::RedisSetup setup;
    setup.dir = dir + "/redis";
    std::filesystem::create_directories(setup.dir);
    setup.port = cfg.redisPort;
    if (!cfg.serverCpus.empty())
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &cfg.serverCpus.front())) setup.cpus.push_back(c);
    setup.players = cfg.players;
    setup.friendsEach = cfg.friendsEach;
    setup.connections = cfg.connections;
    setup.threads = cfg.clientThreads;
    setup.warmup = cfg.warmup;
    setup.seconds = cfg.seconds;
    setup.submissionRounds = 3;
    std::vector<Result> ours;
    std::vector<long long> grew; // records a round left waiting beyond those it found
    setup.beforeSubmissions = [&](int) {
        long long waiting = scoresWaiting(server);
        ours.push_back(driveCounted(server, phaseLoad(phases.submission, cfg), Clock::now()));
        long long left = scoresWaiting(server);
        grew.push_back(waiting >= 0 && left >= 0 ? std::max(0LL, left - waiting) : 0);
        // The server takes its backlog of records in behind the answers: Redis's round starts once
        // it has, for at most ten seconds, so that it does not run beside that work.
        for (int tick = 0; tick < 100 && scoresWaiting(server) > 0; ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int tick = 0; tick < 50; ++tick) {
            double before = tfs::bench::processCpuSeconds(server.pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tfs::bench::processCpuSeconds(server.pid) - before < 0.01) break;
        }
    };
    tfs::bench::RedisFigures redis = tfs::bench::runRedisAnchor(setup);
    std::filesystem::remove_all(setup.dir);
    if (!redis.skipped.empty()) {
        std::printf("  anchor: Redis left out: %s\n", redis.skipped.c_str());
        if (!redis.missing) unmeasured.push_back("anchor");
        return;
    }
    auto redisRow = [](const std::string& name, const tfs::bench::RedisRun& run) {
        Result r;
        r.seconds = 1;
        r.count = static_cast<long>(run.perSecond);
        r.answered = r.count;
        r.p50 = run.p50;
        r.p99 = run.p99;
        r.p999 = run.p999;
        r.max = run.max;
        r.errors = run.errors;
        r.serverCpu = run.cpuPerAnswerUs * static_cast<double>(r.count) / 1e6;
        printRow(name, r);
    };
    redisRow("redis: world list", redis.worldList);
    redisRow("redis: friends' list", redis.friendsList);
    std::vector<double> ourRates, theirRates;
    for (std::size_t i = 0; i < redis.submissions.size() && i < ours.size(); ++i) {
        std::string round = " round " + std::to_string(i + 1);
        printRow(phases.submission.name + round, ours[i]);
        // What the database took in, not what a backlog absorbed for a while: the rate it keeps up.
        double takenIn =
            ours[i].seconds > 0 ? static_cast<double>(ours[i].count - grew[i]) / ours[i].seconds : 0;
        std::printf(
            "  round %zu: %lld acknowledged records still waiting for the database, taken in %.0f/s\n", i + 1,
            grew[i], takenIn);
        redisRow("redis: submission" + round, redis.submissions[i]);
        ourRates.push_back(takenIn);
        theirRates.push_back(redis.submissions[i].perSecond);
    }
    // Rates at the same connections; friends' lists per core, as CPU per answer, since Redis
    // answers on one thread and the server on many.
    auto ratio = [&](const char* name, const char* phase, auto figure, double anchor) {
        auto it = measured.find(phase);
        if (it == measured.end() || anchor <= 0 || figure(it->second) <= 0) return;
        std::printf("ratio %s %.2f\n", name, figure(it->second) / anchor);
    };
    auto rate = [](const Result& r) { return r.throughput(); };
    auto perCore = [](const Result& r) { return r.cpuPerRequestUs() > 0 ? 1e6 / r.cpuPerRequestUs() : 0; };
    if (!ourRates.empty()) {
        std::sort(ourRates.begin(), ourRates.end());
        std::sort(theirRates.begin(), theirRates.end());
        double theirs = theirRates[theirRates.size() / 2];
        if (theirs > 0)
            std::printf("ratio submissions_durable %.2f\n", ourRates[ourRates.size() / 2] / theirs);
    }
    ratio("world_list", "world daily", rate, redis.worldList.perSecond);
    if (redis.friendsList.cpuPerAnswerUs > 0)
        ratio("friends_list_per_core", "friend all time", perCore, 1e6 / redis.friendsList.cpuPerAnswerUs);
    std::fflush(stdout);
}

void usage() {
    std::puts(
        "usage: tenfall-bench-server [--players N] [--scores N] [--friends N] [--connections N]\n"
        "                            [--client-threads N] [--requests N] [--seconds S]\n"
        "                            [--mixed-writers N] [--idle N] [--idle-per-address N]\n"
        "                            [--new-clients N] [--chunk-senders N] [--stop-seconds S]\n"
        "                            [--only PHASE[,PHASE...]] [--keep DIR]\n"
        "                            [--store postgresql://...] [--processes N] [--server-cpus LIST]\n"
        "                            [--redis-port N] [--server-port N] [--short]\n"
        "                            [--pg-cluster] [--pg-port N] [--db-cpus LIST] [--bench-cpus LIST]\n"
        "  --store seeds that PostgreSQL database (all its tables are dropped first) instead of a\n"
        "  SQLite file; --processes starts N servers on it and spreads the connections over them\n"
        "  (the idle flood, which fills one server to its cap, runs with one process only).\n"
        "  --server-cpus pins the servers and the anchors (nginx, 4 workers; Redis) to those cores,\n"
        "  as taskset -c reads them; A/B puts the second process on B. Pin this program apart with\n"
        "  taskset. On PostgreSQL the scale-out phase starts a second process (on B) beside the\n"
        "  first and compares lists on two processes with lists on one. The anchor phase runs\n"
        "  Redis (redis-server, appendfsync always) on --redis-port (18150) and prints ratios.\n"
        "  --server-port puts the n-th server process on that port plus n (else the system picks).\n"
        "  --pg-cluster makes a durable PostgreSQL cluster of its own as the store (fsync and\n"
        "  synchronous commit on), on 127.0.0.1:--pg-port (else a free port) and pinned to --db-cpus, and\n"
        "  removes it at the end; --bench-cpus pins this program. So one command measures scale-out:\n"
        "    --pg-cluster --only scale-out --server-cpus 7-8/9-10 --db-cpus 11-12 --bench-cpus 13-14\n"
        "  --keep keeps the database and players.txt (each seeded player's ID and secret) in DIR.\n"
        "  --short runs every phase for moments on 2,000 players: it fails only when a phase\n"
        "  measures nothing (the test command runs it), and its targets are shown, not held.\n"
        "                            [-- server options, e.g. --threads 8 --db-readers 8]");
}

Config parseArgs(int argc, char** argv) {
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
        else if (a == "--mixed-writers")
            num(cfg.mixedWriters);
        else if (a == "--idle")
            num(cfg.idle);
        else if (a == "--idle-per-address")
            num(cfg.idlePerAddress);
        else if (a == "--new-clients")
            num(cfg.newClients);
        else if (a == "--chunk-senders")
            num(cfg.chunkSenders);
        else if (a == "--stop-seconds")
            num(cfg.stopSeconds);
        else if (a == "--only" && i + 1 < argc)
            cfg.only = argv[++i];
        else if (a == "--keep" && i + 1 < argc)
            cfg.keep = argv[++i];
        else if (a == "--store" && i + 1 < argc)
            cfg.store = argv[++i];
        else if (a == "--processes")
            num(cfg.processes);
        else if (a == "--server-cpus" && i + 1 < argc) {
            std::string_view lists = argv[++i];
            for (std::size_t slash; !lists.empty();
                 lists = slash == lists.npos ? "" : lists.substr(slash + 1)) {
                slash = lists.find('/');
                cpu_set_t set;
                if (!tfs::bench::parseCpuList(lists.substr(0, slash), set)) {
                    usage();
                    std::exit(2);
                }
                cfg.serverCpus.push_back(set);
            }
        } else if ((a == "--db-cpus" || a == "--bench-cpus") && i + 1 < argc) {
            cpu_set_t set;
            if (!tfs::bench::parseCpuList(argv[++i], set)) {
                usage();
                std::exit(2);
            }
            (a == "--db-cpus" ? cfg.dbCpus : cfg.benchCpus) = set;
        } else if (a == "--pg-cluster")
            cfg.pgCluster = true;
        else if (a == "--pg-port")
            num(cfg.pgPort);
        else if (a == "--redis-port")
            num(cfg.redisPort);
        else if (a == "--server-port")
            num(cfg.serverPort);
        else if (a == "--short") {
            cfg.quick = true;
            cfg.players = 2000;
            cfg.scores = 20000;
            cfg.requests = 20000;
            cfg.seconds = 0.5;
            cfg.warmup = 0.2;
            cfg.mixedWriters = 8;
            cfg.idle = 300;
            cfg.idlePerAddress = 60;
            cfg.newClients = 50;
            cfg.chunkSenders = 4;
            cfg.stopSeconds = 1;
        } else if (a == "--") {
            cfg.serverArgs.assign(argv + i + 1, argv + argc);
            break;
        } else {
            usage();
            std::exit(a == "--help" ? 0 : 2);
        }
    }
    if (cfg.players < 2 || cfg.connections < 1 || cfg.clientThreads < 1 ||
        cfg.clientThreads > cfg.connections || cfg.mixedWriters < 1 || cfg.idle < 0 ||
        cfg.idlePerAddress < 1 || cfg.newClients < 0 || cfg.chunkSenders < 1 || cfg.stopSeconds <= 0 ||
        cfg.processes < 1 || (cfg.pgCluster && !cfg.store.empty())) {
        usage();
        std::exit(2);
    }
    return cfg;
}

std::string benchFolder(const Config& cfg) {
    std::string dir = cfg.keep;
    if (dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tenfall-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::exit(1);
        dir = pattern;
    }
    std::filesystem::create_directories(dir);
    return dir;
}

// Static, so that an exit from anywhere in the run still stops the cluster and removes its files.
std::unique_ptr<tfs::bench::PgCluster> ownCluster;

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-server")) return 0;
    tf::SplitOptions args(argc, argv);
    Config cfg = parseArgs(args.argc(), args.argv());
    signal(SIGPIPE, SIG_IGN);
    rlim_t files = raiseOpenFileLimit();
    if (files != RLIM_INFINITY && files < static_cast<rlim_t>(cfg.idle + 4 * cfg.connections + 256)) {
        std::fprintf(stderr, "open-file limit %llu is too low for %d idle connections\n",
                     static_cast<unsigned long long>(files), cfg.idle);
        return 1;
    }

    if (cfg.benchCpus) sched_setaffinity(0, sizeof *cfg.benchCpus, &*cfg.benchCpus);
    if (cfg.pgCluster) {
        tfs::bench::PgClusterSetup setup;
        setup.port = cfg.pgPort;
        if (cfg.dbCpus) setup.cpus = &*cfg.dbCpus;
        ownCluster = std::make_unique<tfs::bench::PgCluster>(setup);
        if (ownCluster->address().empty()) {
            std::fprintf(stderr, "pg-cluster: %s\n", ownCluster->error().c_str());
            return 1;
        }
        cfg.store = ownCluster->address();
        std::printf("PostgreSQL cluster of its own on 127.0.0.1:%d (fsync and synchronous commit on)\n",
                    ownCluster->port());
    }
    std::string dir = benchFolder(cfg);
    std::string db = cfg.store.empty() ? dir + "/server.db" : cfg.store;
    for (const char* suffix : {"", "-wal", "-shm", "-scores", "-servers"})
        std::filesystem::remove(dir + "/server.db" + suffix);
    cfg.keyFile = dir + "/server.key";
    tfs::loadOrCreateKey(cfg.keyFile);
    Population pop = seed(db, cfg);
    if (!cfg.keep.empty()) {
        // For a load tool of one's own against the kept database: one player a line, "ID SECRET".
        std::ofstream players(dir + "/players.txt");
        for (std::size_t i = 0; i < pop.ids.size(); ++i)
            players << pop.ids[i] << ' ' << pop.secrets[i] << '\n';
        chmod((dir + "/players.txt").c_str(), 0600);
    }
    Server server = startServers(db, dir, cfg);
    std::printf("store %s, %d server process%s\n", cfg.store.empty() ? "SQLite" : "PostgreSQL", cfg.processes,
                cfg.processes == 1 ? "" : "es");
    std::printf(
        "server on 127.0.0.1:%d (--max-connections %d), %d connections, %d client threads, at most %ld "
        "requests or %.0f s a phase\n",
        server.port, server.maxConnections, cfg.connections, cfg.clientThreads, cfg.requests, cfg.seconds);

    Phases phases = makePhases(pop);
    Goals goals;
    printHeader();
    std::map<std::string, Result> measured;
    runSinglePhases(server, phases, cfg, goals, measured);
    if (wanted(cfg, "mixed")) runMixedPhase(server, phases, cfg, db, goals);
    // The flood fills one process up to its cap; beside others the measuring connections spread out.
    if (wanted(cfg, "idle flood") && cfg.processes == 1) runIdleFloodPhase(server, phases, cfg, goals);
    if (wanted(cfg, "pass flood")) runPassFloodPhase(server, phases, cfg, goals);
    if (wanted(cfg, "chunk flood")) runChunkFloodPhase(server, cfg, goals);
    if (wanted(cfg, "db stopped"))
        runStoppedDatabasePhase(server, phases, cfg, db, dir + "/server.log", goals);
    if (wanted(cfg, "nginx")) runNginxAnchorPhase(server, phases, cfg);
    if (wanted(cfg, "scale-out")) runScaleOutPhase(server, phases, cfg, db, dir, goals);
    if (wanted(cfg, "anchor")) runAnchorPhase(server, phases, cfg, dir, measured);
    if (wanted(cfg, "roll-over")) runRollOverPhase(server, phases, cfg, goals); // last: it moves the clock
    stopServer(server);
    // On a server of its own, started on the same database once the first has stopped.
    if (wanted(cfg, "verification")) runVerificationPhase(pop, cfg, dir, db, goals);
    if (wanted(cfg, "score flood")) runScoreFloodPhase(pop, cfg, dir, db, goals);
    bool met = goals.print();
    if (cfg.keep.empty()) std::filesystem::remove_all(dir);
    for (const std::string& name : unmeasured)
        std::printf("measured nothing: %s\n", name.c_str());
    if (cfg.quick) return unmeasured.empty() ? 0 : 1;
    return met && unmeasured.empty() ? 0 : 1;
}
