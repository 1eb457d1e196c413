// A database that stops answering (a stopped PostgreSQL, a lock held on SQLite) holds up only the
// requests that need it: pages are answered at once, those requests fail within a stated time
// with their cause in the log, and the server recovers when the database does.
#include "server_fixture.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <regex>
#include <thread>

namespace tfs::test {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double secondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// A TCP relay to the database that can stop passing bytes on. The kernel still takes what the
// server sends, as it does for a PostgreSQL stopped with SIGSTOP, so only the server's own
// time-outs can notice.
class FreezableRelay {
  public:
    explicit FreezableRelay(int targetPort) : target_(targetPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("relay: no listening socket");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FreezableRelay() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            close(fd);
        close(listener_);
    }
    int port() const { return port_; }
    void freeze() { frozen_ = true; }
    void thaw() { frozen_ = false; }

  private:
    // fds_ holds pairs: [2k] the server's side, [2k+1] the database's.
    void run() {
        while (!stop_) {
            std::vector<pollfd> polled{{listener_, POLLIN, 0}};
            if (!frozen_)
                for (int fd : fds_)
                    polled.push_back(pollfd{fd, POLLIN, 0});
            if (poll(polled.data(), polled.size(), 20) <= 0) continue;
            if (polled[0].revents) {
                int client = accept(listener_, nullptr, nullptr);
                int upstream = client >= 0 ? connectTo(target_) : -1;
                if (upstream >= 0) {
                    fds_.push_back(client);
                    fds_.push_back(upstream);
                } else if (client >= 0) {
                    close(client);
                }
            }
            std::vector<std::size_t> ended;
            for (std::size_t i = 1; i < polled.size(); ++i) {
                if (!polled[i].revents) continue;
                std::size_t at = i - 1;
                int peer = fds_[at ^ 1];
                char buf[16384];
                ssize_t n = recv(polled[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || send(peer, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    ended.push_back(at & ~std::size_t{1});
            }
            std::sort(ended.begin(), ended.end());
            ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                close(fds_[*it]);
                close(fds_[*it + 1]);
                fds_.erase(fds_.begin() + static_cast<std::ptrdiff_t>(*it),
                           fds_.begin() + static_cast<std::ptrdiff_t>(*it + 2));
            }
        }
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fds_;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int portOf(const std::string& address) {
    std::smatch m;
    if (!std::regex_search(address, m, std::regex(R"(@127\.0\.0\.1:(\d+)/)")))
        throw std::runtime_error("no port in " + address);
    return std::stoi(m[1]);
}

std::string withPort(const std::string& address, int port) {
    return std::regex_replace(address, std::regex(R"(@127\.0\.0\.1:\d+/)"),
                              "@127.0.0.1:" + std::to_string(port) + "/");
}

class StuckDatabaseTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        ServerOptions o;
        // One thread of each kind: before, a read stuck on the I/O thread held up every page.
        o.extraArgs = {"--threads", "1", "--read-threads", "1", "--write-threads", "1"};
        server_.reset();
        std::string db = dbPath_;
        if (onPostgres()) {
            relay_ = std::make_unique<FreezableRelay>(portOf(dbPath_));
            db = withPort(dbPath_, relay_->port());
        }
        server_ = std::make_unique<ServerProcess>(db, logPath_, o);
    }

    void TearDown() override {
        unstick();
        ServerTest::TearDown();
        relay_.reset();
    }

    // PostgreSQL stops answering; SQLite's write lock is held from outside.
    void stick() {
        if (relay_) return relay_->freeze();
        ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &lock_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(lock_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    void unstick() {
        if (relay_) relay_->thaw();
        if (!lock_) return;
        sqlite3_exec(lock_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(lock_);
        lock_ = nullptr;
    }

    int faultLines() const {
        std::string log = logText();
        int n = 0;
        for (std::size_t at = 0; (at = log.find(" fault: ", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }

    std::unique_ptr<FreezableRelay> relay_;
    sqlite3* lock_ = nullptr;
};

TEST_F(StuckDatabaseTest, PagesAreAnsweredAndRequestsFailPromptlyWhileTheDatabaseIsStuck) {
    Player p = regist("Patient");
    // What waits: on PostgreSQL any statement (a list of one's own records: a kept world list
    // needs none), on SQLite a write (reads pass a writer).
    const std::string path = onPostgres() ? "/ranking/kovarin/list/self/" : "/changename/";
    const Fields fields = onPostgres() ? Fields{{"secret_id", p.secret}, {"level", "1"}}
                                       : Fields{{"secret_id", p.secret}, {"name", "Waited"}};
    // The client gives up after 3 s on PostgreSQL, after SQLite's 5 s busy wait on a lock.
    const double bound = onPostgres() ? 3.0 : 5.0;
    // Its connection to the database is open before it stops answering.
    ASSERT_EQ(call(path, fields).result(), "true");
    const Fields worldList{{"secret_id", p.secret}, {"level", "1"}};
    ASSERT_EQ(call("/ranking/kovarin/list/world/daily/", worldList).result(), "true");
    stick();
    // A world list kept a moment ago, and its asker's account, need no database at all.
    EXPECT_EQ(call("/ranking/kovarin/list/world/daily/", worldList).result(), "true");
    auto sent = SteadyClock::now();
    auto stuck = std::async(std::launch::async, [&] { return call(path, fields); });
    ASSERT_EQ(stuck.wait_for(milliseconds(300)), std::future_status::timeout);

    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(10, 0);
    auto asked = SteadyClock::now();
    auto page = client.Get("/site/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_LT(secondsSince(asked), 1.0) << "a page waited for the database";

    Answer failed = stuck.get();
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_EQ(failed.result(), "false");
    EXPECT_LT(secondsSince(sent), bound + 1.5);
    std::string log = logTextWith(" fault: ");
    EXPECT_NE(log.find(" fault: " + path), std::string::npos) << log;
    EXPECT_NE(log.find(onPostgres() ? "no answer in time" : "locked"), std::string::npos) << log;

    if (onPostgres()) {
        // Once it has not answered, nobody waits for it again until a retry finds it back: each
        // request fails at once, and the log does not repeat the cause for every one of them.
        auto burst = SteadyClock::now();
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(call(path, fields).status, 500);
        EXPECT_LT(secondsSince(burst), 1.0);
        EXPECT_LE(faultLines(), 2);
        // A second on, one request tries it again, and its line counts those left out.
        std::this_thread::sleep_for(milliseconds(1100));
        EXPECT_EQ(call(path, fields).status, 500);
        EXPECT_NE(logTextWith("more since the last line").find("more since the last line"),
                  std::string::npos);
    }

    unstick();
    bool back = false;
    auto thawed = SteadyClock::now();
    while (!back && secondsSince(thawed) < bound + 3)
        back = call(path, fields).result() == "true";
    EXPECT_TRUE(back);
}

// The readiness probe tells a balancer within a second that the database does not answer, and
// takes no thread of the I/O for it. SQLite's readers pass a held write lock, so it stays ready.
TEST_F(StuckDatabaseTest, ReadinessFailsWithinASecondWhileTheDatabaseIsStuck) {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(10, 0);
    auto ready = client.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);
    stick();
    auto asked = SteadyClock::now();
    ready = client.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, onPostgres() ? 503 : 200) << ready->body;
    EXPECT_LT(secondsSince(asked), 1.5);
    auto page = client.Get("/site/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    unstick();
    bool back = false;
    auto thawed = SteadyClock::now();
    while (!back && secondsSince(thawed) < 8) {
        auto again = client.Get("/readyz");
        back = again && again->status == 200;
        if (!back) std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_TRUE(back);
}

} // namespace
} // namespace tfs::test
