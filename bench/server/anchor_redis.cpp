// The Redis model of the server's rankings: per level a sorted set of each player's best for the
// day, the week and all time, a hash of names and a set of friends per player. A world list is the
// top 100, the asker's rank and score in one round trip; a friends' list a script that scores,
// sorts and names the members; a submission a script of three ZADD GT and the record appended.
#include "anchor_redis.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_cpu.hpp"

namespace tfs::bench {
namespace {

using Clock = std::chrono::steady_clock;

// KEYS are the sorted set of scores, the asker's friends set and the names hash; ARGV[1] is the
// asker, who is added to the members. Members without a score are dropped, and HMGET is skipped
// when no rows remain because it needs at least one field. HMGET answers in the order of the ids,
// so names[i] belongs to rows[i]. The reply is a flat list of id, name, score; tostring keeps
// Redis from cutting a Lua number to an integer.
constexpr const char* kFriendsScript = R"lua(
local members = redis.call('SMEMBERS', KEYS[2])
members[#members + 1] = ARGV[1]
local rows = {}
for _, m in ipairs(members) do
  local s = redis.call('ZSCORE', KEYS[1], m)
  if s then rows[#rows + 1] = {m, tonumber(s)} end
end
table.sort(rows, function(a, b) return a[2] > b[2] end)
local out = {}
if #rows > 0 then
  local ids = {}
  for i, r in ipairs(rows) do ids[i] = r[1] end
  local names = redis.call('HMGET', KEYS[3], unpack(ids))
  for i, r in ipairs(rows) do
    out[#out + 1] = r[1]; out[#out + 1] = names[i]; out[#out + 1] = tostring(r[2])
  end
end
return out
)lua";

// KEYS are the day, week and all-time sets and the record list; ARGV is player, score, record. GT
// still adds a new player, but changes an existing score only when the new one is higher. The
// record is appended in either case.
constexpr const char* kSubmitScript = R"lua(
redis.call('ZADD', KEYS[1], 'GT', ARGV[2], ARGV[1])
redis.call('ZADD', KEYS[2], 'GT', ARGV[2], ARGV[1])
redis.call('ZADD', KEYS[3], 'GT', ARGV[2], ARGV[1])
redis.call('RPUSH', KEYS[4], ARGV[3])
return 1
)lua";

// One command as RESP: an array of bulk strings.
std::string command(std::initializer_list<std::string_view> words) {
    // Each word is preceded by its length in bytes, so spaces and line breaks inside a word, as in
    // the Lua scripts, need no escaping. GET a becomes *2\r\n$3\r\nGET\r\n$1\r\na\r\n.
    std::string out = "*" + std::to_string(words.size()) + "\r\n";
    for (std::string_view w : words) {
        out += "$" + std::to_string(w.size()) + "\r\n";
        out += w;
        out += "\r\n";
    }
    return out;
}

// The length of the complete reply at `at`, or 0 while more must come; `error` tells whether it
// (or anything nested in it) was an error reply.
std::size_t replyLength(std::string_view in, std::size_t at, bool& error) {
    // `head` is the length of the first line with its line end. For $5\r\nhello\r\n the line end
    // is at 2, so head is 4 and the total is 4 + 5 + 2 = 11.
    if (at >= in.size()) return 0;
    auto eol = in.find("\r\n", at);
    if (eol == std::string_view::npos) return 0;
    char kind = in[at];
    long n = std::strtol(std::string(in.substr(at + 1, eol - at - 1)).c_str(), nullptr, 10);
    std::size_t head = eol + 2 - at;
    if (kind == '-') error = true;
    if (kind == '+' || kind == '-' || kind == ':') return head;
    if (kind == '$') {
        // A null reply, $-1, is its first line alone, without a body or a second line end.
        if (n < 0) return head;
        std::size_t total = head + static_cast<std::size_t>(n) + 2;
        return at + total <= in.size() ? total : 0;
    }
    if (kind == '*') {
        std::size_t total = head;
        // Elements are measured one after another by recursion, so nested arrays work, and a
        // single unfinished element makes the whole array unfinished. An empty or null array runs
        // no pass and is just its first line.
        for (long i = 0; i < n; ++i) {
            std::size_t one = replyLength(in, at + total, error);
            if (one == 0) return 0;
            total += one;
        }
        return total;
    }
    error = true; // not RESP: count it and drop the rest
    return in.size() - at;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Sends small requests at once rather than letting the kernel hold them back to join them with
    // later data, which would distort the latencies.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A blocking connection for seeding and set-up: sends, then reads `replies` replies.
class Link {
  public:
    explicit Link(int port) : fd_(connectTo(port)) {}
    ~Link() {
        if (fd_ >= 0) close(fd_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    bool ok() const { return fd_ >= 0; }

    // The last reply's text; errors counted in `errors`.
    std::string call(const std::string& out, long replies) {
        // send may take only part of the text, so the rest is offered again until it has all gone.
        // A lost connection, here or while reading, returns an empty string and does not add to
        // `errors`.
        for (std::size_t sent = 0; sent < out.size();) {
            ssize_t n = send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return {};
            sent += static_cast<std::size_t>(n);
        }
        std::string last;
        for (long got = 0; got < replies;) {
            // Starts afresh on each pass and is added to `errors` only once the reply is complete,
            // so an error seen in a half-received array is not counted twice.
            bool error = false;
            std::size_t len = replyLength(in_, 0, error);
            if (len == 0) {
                char buf[65536];
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n <= 0) return {};
                in_.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            errors += error;
            last = in_.substr(0, len);
            in_.erase(0, len);
            ++got;
        }
        return last;
    }
    long errors = 0;

  private:
    int fd_;
    // Bytes received but not yet consumed as replies; they carry over from one recv, and from one
    // call, to the next.
    std::string in_;
};

// The bulk string of a one-line reply such as SCRIPT LOAD's.
std::string bulkText(const std::string& reply) {
    // For a 40-character hash the reply is $40\r\n, the hash and \r\n, 47 bytes in all: start is
    // 3, the text begins at 5 and its length is 47 - 3 - 4 = 40. An error reply does not begin
    // with '$' and gives an empty string, which the caller treats as a refused set-up.
    auto start = reply.find("\r\n");
    if (reply.empty() || reply[0] != '$' || start == std::string::npos) return {};
    return reply.substr(start + 2, reply.size() - start - 4);
}

std::string redisBinary() {
    for (const char* path : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"})
        if (access(path, X_OK) == 0) return path;
    // Debian's redis-tools carries the one binary that is the server when started by that name;
    // the redis-server package only adds the link to it and a system service.
    if (access("/usr/bin/redis-check-rdb", X_OK) == 0) return "/usr/bin/redis-check-rdb";
    return {};
}

pid_t startRedis(const std::string& binary, const RedisSetup& s, int port) {
    // The first entry is the name the program sees as its own, whatever path execv is given; that
    // name makes the shared binary act as the server. A rewrite percentage of 0 turns off
    // automatic rewrites of the append-only file, which could otherwise run during a measurement.
    // Without daemonizing, the forked pid stays the server's.
    std::vector<std::string> args{
        "redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1", "--dir", s.dir, "--logfile",
        s.dir + "/redis.log", "--save", "", "--appendonly", "yes",
        // Seeded unsynced; set to always before anything is measured.
        "--appendfsync", "no", "--auto-aof-rewrite-percentage", "0", "--daemonize", "no"};
    pid_t pid = fork();
    if (pid == 0) {
        if (!s.cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : s.cpus)
                CPU_SET(c, &set);
            // Set before execv, which keeps it. With no cores listed the server inherits the
            // affinity of this process.
            sched_setaffinity(0, sizeof set, &set);
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

bool waitListening(pid_t pid, int port) {
    // Up to 100 tries with 50 ms between them, so about 5 s. The exit check comes first in each
    // pass, so a server that ended at once is noticed without waiting out the rest.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false; // gone: the port is taken
        int fd = connectTo(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string playerId(int i) {
    // The product is taken in 64 bits and wrapped before the offset is added, so every id has nine
    // digits: 1 gives 100008999, and 100012 gives 900007988, wrapped to 7988, so 100007988. 8999
    // shares no factor with 900000000, so ids do not repeat for indexes below that number.
    return std::to_string(100000000 + static_cast<long long>(i) * 8999 % 900000000);
}

// Every player's best for all time on each level, about a tenth of them for the day and a third
// for the week: the shape of a month of records.
void seedModel(Link& link, const RedisSetup& s) {
    // A fixed seed, so that each run with the same setup loads the same scores.
    std::mt19937_64 rng(42);
    std::string batch;
    long pending = 0;
    // Sends the gathered commands as one pipeline and reads exactly one reply for each. The last,
    // partly filled batch goes out through the call after the loops.
    auto flush = [&] {
        if (pending > 0) link.call(batch, pending);
        batch.clear();
        pending = 0;
    };
    auto add = [&](std::string cmd) {
        batch += cmd;
        if (++pending >= 2000) flush();
    };
    // Players stand in a ring, and each is joined both ways to the next `half` players, so it also
    // gets `half` from those before it. With friendsEach 50, that is 25 ahead and 25 behind; an
    // odd 51 also gives 50. This needs more players than friends, or the ring wraps onto the same
    // ids.
    int half = s.friendsEach / 2;
    for (int i = 0; i < s.players; ++i) {
        std::string id = playerId(i);
        add(command({"HSET", "names", id, "player" + std::to_string(i)}));
        for (int k = 1; k <= half; ++k) {
            std::string other = playerId((i + k) % s.players);
            add(command({"SADD", "friends:" + id, other}));
            add(command({"SADD", "friends:" + other, id}));
        }
        for (int level = 0; level < 4; ++level) {
            std::string l = std::to_string(level);
            add(command({"ZADD", "all:" + l, std::to_string(rng() % 1000000), id}));
            if (rng() % 3 == 0) add(command({"ZADD", "week:" + l, std::to_string(rng() % 1000000), id}));
            if (rng() % 10 == 0) add(command({"ZADD", "day:" + l, std::to_string(rng() % 1000000), id}));
        }
    }
    flush();
}

using RequestMaker = std::function<std::string(std::mt19937_64&)>;

// Closed loops, one per connection, spread over threads; a request is one write and `replies`
// replies (a pipeline).
RedisRun drive(int port, pid_t pid, const RedisSetup& s, const RequestMaker& make, long replies) {
    auto measureFrom =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.warmup));
    auto deadline =
        measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    // `answered` counts complete answers from the very start, warm-up included, to match the CPU
    // reading taken below before the threads begin.
    std::atomic<long> answered{0}, errors{0};
    // One list per thread, each written by its own thread alone, so no lock is needed; they are
    // merged after the joins.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(s.threads));
    double cpu0 = processCpuSeconds(pid);
    std::vector<std::thread> threads;
    for (int t = 0; t < s.threads; ++t)
        threads.emplace_back([&, t] {
            struct Conn {
                int fd = -1;
                std::string out, in;
                long got = 0;
                Clock::time_point started;
            };
            // The first threads take the remainder: 10 connections over 4 threads make 3, 3, 2 and
            // 2.
            int mine = s.connections / s.threads + (t < s.connections % s.threads ? 1 : 0);
            // epoll keeps pointers to these elements, so the vector gets its full size here and
            // must not grow afterwards.
            std::vector<Conn> conns(static_cast<std::size_t>(mine));
            // Each thread has its own fixed seed, so threads ask for different players while a
            // thread's sequence of draws is the same in each run.
            std::mt19937_64 rng(static_cast<unsigned long>(t) * 7919 + 17);
            int ep = epoll_create1(0);
            auto issue = [&](Conn& c) {
                // The request is built before the clock starts, so the latency covers sending and
                // answering but not the making of the text.
                c.out = make(rng);
                c.got = 0;
                c.started = Clock::now();
                send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL); // small: fits the socket buffer
            };
            for (Conn& c : conns) {
                c.fd = connectTo(port);
                if (c.fd < 0) {
                    ++errors;
                    continue;
                }
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.ptr = &c;
                epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
                issue(c);
            }
            std::vector<epoll_event> events(64);
            char buf[65536];
            int open = static_cast<int>(
                std::count_if(conns.begin(), conns.end(), [](const Conn& c) { return c.fd >= 0; }));
            // Runs until each connection has either failed or finished its last request after the
            // deadline.
            while (open > 0) {
                int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
                // The one-second timeout of epoll_wait lets this check run when nothing arrives. A
                // server that falls silent is given up 10 s after the deadline, so the join below
                // cannot wait forever.
                if (n == 0 && Clock::now() > deadline + std::chrono::seconds(10)) break;
                for (int i = 0; i < n; ++i) {
                    Conn& c = *static_cast<Conn*>(events[static_cast<std::size_t>(i)].data.ptr);
                    ssize_t r = recv(c.fd, buf, sizeof buf, 0);
                    if (r <= 0) {
                        ++errors;
                        // A closed socket stays readable and would be reported on every pass, so
                        // it leaves the epoll set now; its descriptor is closed with the others at
                        // the end.
                        epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                        --open;
                        continue;
                    }
                    c.in.append(buf, static_cast<std::size_t>(r));
                    std::size_t at = 0;
                    bool error = false;
                    // One recv may bring several replies or a piece of one. Complete replies are
                    // counted and erased, an unfinished one stays in c.in for the next recv, and
                    // c.got remembers how far the pipeline has come.
                    for (std::size_t len; c.got < replies && (len = replyLength(c.in, at, error)) > 0;) {
                        at += len;
                        ++c.got;
                    }
                    c.in.erase(0, at);
                    if (error) ++errors;
                    if (c.got < replies) continue;
                    auto now = Clock::now();
                    ++answered;
                    // Only requests that both began after the warm-up and ended before the
                    // deadline are measured; those that straddle either limit still count in
                    // `answered`.
                    if (c.started >= measureFrom && now < deadline)
                        latencies[static_cast<std::size_t>(t)].push_back(
                            std::chrono::duration<double, std::milli>(now - c.started).count());
                    // Past the deadline a connection sends nothing more, so each one ends with its
                    // last answer read.
                    if (now >= deadline) {
                        epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                        --open;
                        continue;
                    }
                    issue(c);
                }
            }
            for (Conn& c : conns)
                if (c.fd >= 0) close(c.fd);
            close(ep);
        });
    for (auto& th : threads)
        th.join();
    RedisRun run;
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    run.perSecond = static_cast<double>(all.size()) / s.seconds;
    if (!all.empty()) {
        // The index is the fraction of the last index, rounded down: for 1000 latencies p50 reads
        // index 499, p99 989 and p999 998. An empty list leaves the figures at their defaults.
        run.p50 = all[(all.size() - 1) / 2];
        run.p99 = all[static_cast<std::size_t>(0.99 * static_cast<double>(all.size() - 1))];
        run.p999 = all[static_cast<std::size_t>(0.999 * static_cast<double>(all.size() - 1))];
        run.max = all.back();
    }
    // Both the CPU time and the answers span the whole drive, warm-up included, so the quotient is
    // per answer; the check avoids dividing by zero.
    if (answered > 0)
        run.cpuPerAnswerUs = (processCpuSeconds(pid) - cpu0) * 1e6 / static_cast<double>(answered);
    run.errors = errors;
    return run;
}

} // namespace

// Starts a server, seeds it, loads both scripts and then drives the three kinds of request in
// turn. When a step before the measuring fails, `skipped` holds the reason and the figures stay
// unfilled; `missing` is set only when there is no binary.
RedisFigures runRedisAnchor(const RedisSetup& s) {
    RedisFigures out;
    std::string binary = redisBinary();
    if (binary.empty()) {
        out.skipped = "no redis-server (Debian's redis-tools carries it: bash scripts/setup.sh)";
        out.missing = true;
        return out;
    }
    pid_t pid = -1;
    int port = 0;
    // A port another run holds makes the server exit at once: the next one is tried.
    for (int p = s.port; p < s.port + 10 && pid < 0; ++p) {
        pid_t started = startRedis(binary, s, p);
        if (started > 0 && waitListening(started, p)) {
            pid = started;
            port = p;
        } else if (started > 0) {
            kill(started, SIGKILL);
            waitpid(started, nullptr, 0);
        }
    }
    if (pid < 0) {
        out.skipped = "redis-server did not start (see " + s.dir + "/redis.log)";
        return out;
    }
    {
        // This link does the set-up only, since each drive opens connections of its own. The block
        // closes it before the server is told to stop.
        Link link(port);
        if (link.ok()) seedModel(link, s);
        // SCRIPT LOAD answers with the script's hash, and the requests below send that hash
        // through EVALSHA instead of the whole text.
        std::string friends =
            link.ok() ? bulkText(link.call(command({"SCRIPT", "LOAD", kFriendsScript}), 1)) : "";
        std::string submit =
            link.ok() ? bulkText(link.call(command({"SCRIPT", "LOAD", kSubmitScript}), 1)) : "";
        // Every write is on disk before its answer from here on, as the server's are.
        if (link.ok()) link.call(command({"CONFIG", "SET", "appendfsync", "always"}), 1);
        // The error count covers the seeding and CONFIG SET as well as the scripts. A connection
        // lost before the scripts were loaded shows as an empty hash, because call then returns
        // nothing.
        if (!link.ok() || link.errors > 0 || friends.empty() || submit.empty()) {
            out.skipped = "redis-server refused the set-up (see " + s.dir + "/redis.log)";
        } else {
            // Draws among the seeded players, so s.players must be above zero.
            auto pick = [&s](std::mt19937_64& rng) { return playerId(static_cast<int>(rng() % s.players)); };
            out.worldList = drive(
                port, pid, s,
                [&](std::mt19937_64& rng) {
                    std::string key = "day:" + std::to_string(rng() % 4), me = pick(rng);
                    // Three commands in one write, hence the 3 replies given to drive. A player
                    // without a score for the day gets null replies for rank and score, which
                    // count as complete answers and not as errors.
                    return command({"ZREVRANGE", key, "0", "99", "WITHSCORES"}) +
                           command({"ZREVRANK", key, me}) + command({"ZSCORE", key, me});
                },
                3);
            out.friendsList = drive(
                port, pid, s,
                [&](std::mt19937_64& rng) {
                    std::string me = pick(rng);
                    // "3" is the number of keys: the next three words become KEYS in the script's
                    // order, and the asker becomes ARGV[1]. The whole list comes back as one
                    // array, so one reply is awaited.
                    return command({"EVALSHA", friends, "3", "all:" + std::to_string(rng() % 4),
                                    "friends:" + me, "names", me});
                },
                1);
            for (int round = 1; round <= s.submissionRounds; ++round) {
                // Called between drives, so its work falls outside the measured time. All rounds
                // write to the same server, so later ones meet the records of those before.
                if (s.beforeSubmissions) s.beforeSubmissions(round);
                out.submissions.push_back(drive(
                    port, pid, s,
                    [&](std::mt19937_64& rng) {
                        std::string l = std::to_string(rng() % 4), me = pick(rng);
                        std::string score = std::to_string(rng() % 1000000);
                        std::string record = me + " " + l + " " + score + " " +
                                             std::to_string(rng() % 3600000) + " Android 14 " +
                                             std::to_string(rng());
                        // The first four words after the count must keep the order day, week, all,
                        // records, since the script knows its keys by position only.
                        return command({"EVALSHA", submit, "4", "day:" + l, "week:" + l, "all:" + l,
                                        "records", me, score, record});
                    },
                    1));
            }
        }
    }
    kill(pid, SIGTERM);
    // Waits until the server has really exited, so its port and files are no longer in use when
    // the figures are returned.
    waitpid(pid, nullptr, 0);
    return out;
}

} // namespace tfs::bench
