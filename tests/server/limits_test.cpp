// A server that nobody can stall: not through its log, not by holding connections open.
#include "server_fixture.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

namespace tfs::test {

namespace {

class ServerStuckLogTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.stderrToPipe = true;
        o.extraArgs = {"--metrics-listen", "127.0.0.1:" + std::to_string(metricsPort())};
        return o;
    }

    // Enough long request lines to fill the pipe (64 KiB) and the server's log queue behind it.
    void flood(httplib::Client& client, int requests) {
        std::string path = "/nothing/" + std::string(110, 'x');
        for (int i = 0; i < requests; ++i) {
            auto res = client.Post(path.c_str(), "", "application/x-www-form-urlencoded");
            ASSERT_TRUE(res) << "no answer to request " << i;
            ASSERT_EQ(res->status, 404);
        }
    }

    // A port of this test's own (the PostgreSQL run takes another beside it).
    static int metricsPort() { return onPostgres() ? 18470 : 18430; }

    // Reads the log pipe until `needle` shows up or a few seconds pass.
    std::string readLogUntil(const std::string& needle) {
        int fd = server_->stderrPipe();
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }
};

TEST_F(ServerStuckLogTest, AnUnreadLogNeitherStallsRequestsNorKeepsSigtermFromStopping) {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_keep_alive(true);
    client.set_read_timeout(5, 0);
    flood(client, 2500);
    EXPECT_EQ(call("/regist/", {{"name", "Alice"}}).result(), "true");
    // The metrics count what the log could not take.
    httplib::Client metrics("127.0.0.1", metricsPort());
    auto scraped = metrics.Get("/metrics");
    ASSERT_TRUE(scraped);
    std::smatch dropped;
    ASSERT_TRUE(std::regex_search(scraped->body, dropped,
                                  std::regex(R"(\ntenfall_log_lines_dropped_total (\d+)\n)")));
    EXPECT_GT(std::stoll(dropped[1]), 0);

    // Once the log is read again the lines that did not fit are counted.
    std::string log = readLogUntil("log lines dropped");
    EXPECT_NE(log.find("log lines dropped"), std::string::npos);
    EXPECT_NE(log.find("/nothing/"), std::string::npos);

    // Stuck again, a stop signal still ends it.
    flood(client, 2500);
    client.stop();
    EXPECT_EQ(server_->stopWithin(SIGTERM, std::chrono::seconds(4)), 0);
}

// Whether the server has closed `fd` (end of stream or a reset) within `wait`.
bool closedWithin(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

std::string exchangeOn(int fd, const std::string& request) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reply.find("</response>") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply;
}

class ServerConnectionLimitTest : public ServerTest {};

// Past its own cap a client's new connections are closed at once. When the server as a whole is
// full, a new client is let in by closing the longest idle connection of the address holding the
// most, so that idle connections from many addresses never lock new clients out; an address
// that already holds as many as the others gets no more.
TEST_F(ServerConnectionLimitTest, SurplusConnectionsAreClosedWhileTheOthersAreServed) {
    constexpr uint32_t kA = INADDR_LOOPBACK, kB = INADDR_LOOPBACK + 1;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<uint32_t> from;    // each connection's source, in the order they are opened
        std::vector<std::size_t> gone; // the connections the server ends
    };
    auto distinct = [](int n) {
        std::vector<uint32_t> v;
        for (int i = 0; i < n; ++i)
            v.push_back(INADDR_LOOPBACK + 10 + static_cast<uint32_t>(i));
        return v;
    };
    const Case cases[] = {
        {"past the address's cap", {"--max-per-address", "4"}, std::vector<uint32_t>(7, kA), {4, 5, 6}},
        {"one connection each, past the total", {"--max-connections", "3"}, distinct(6), {0, 1, 2}},
        {"one address holding the total",
         {"--max-connections", "4"},
         {kA, kA, kA, kA, kB, kB, kB},
         {0, 1, 6}},
        // A load balancer carries many clients on its one address.
        {"a trusted proxy only in total",
         {"--max-per-address", "2", "--max-connections", "6", "--trusted-proxy", "127.0.0.1"},
         std::vector<uint32_t>(9, kA),
         {6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.reset();
        ServerOptions o;
        o.extraArgs = c.args;
        server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, o);
        std::vector<int> fds;
        for (uint32_t from : c.from) {
            fds.push_back(connectTo(server_->port(), from));
            ASSERT_GE(fds.back(), 0);
            usleep(100 * 1000); // the server sees them in this order, even on a loaded machine
        }
        // Closed at once, or a second later for an address that came back for more.
        usleep(1500 * 1000);
        std::vector<int> open;
        std::vector<std::size_t> gone;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (closedWithin(fds[i], std::chrono::milliseconds(10)))
                gone.push_back(i);
            else
                open.push_back(fds[i]);
        }
        EXPECT_EQ(gone, c.gone);
        ASSERT_FALSE(open.empty());
        std::string reply = exchangeOn(open.back(), "POST /regist/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                    "application/x-www-form-urlencoded\r\nContent-Length: "
                                                    "9\r\n\r\nname=Bert");
        EXPECT_NE(reply.find("<result>true</result>"), std::string::npos) << reply;
        // Slots come back when their connections end.
        for (int fd : fds)
            close(fd);
        bool served = false;
        for (int i = 0; i < 50 && !served; ++i) {
            served = call("/regist/", {{"name", "Cleo"}}).result() == "true";
            if (!served) usleep(20 * 1000);
        }
        EXPECT_TRUE(served);
    }
}

TEST_F(ServerConnectionLimitTest, AnotherAddressHasItsOwnShare) {
    server_.reset();
    ServerOptions o;
    o.extraArgs = {"--max-per-address", "2"};
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, o);
    std::vector<int> fds;
    for (uint32_t from : {INADDR_LOOPBACK, INADDR_LOOPBACK, INADDR_LOOPBACK + 1, INADDR_LOOPBACK + 1}) {
        fds.push_back(connectTo(server_->port(), from));
        ASSERT_GE(fds.back(), 0);
    }
    for (int fd : fds)
        EXPECT_FALSE(closedWithin(fd, std::chrono::milliseconds(300)));
    int third = connectTo(server_->port(), INADDR_LOOPBACK + 1);
    EXPECT_TRUE(closedWithin(third, std::chrono::seconds(2)));
    close(third);
    for (int fd : fds)
        close(fd);
}

TEST_F(ServerConnectionLimitTest, AQuietConnectionTimesOutAndTheFileLimitIsRaised) {
    server_.reset();
    ServerOptions o;
    o.extraArgs = {"--idle-seconds", "1"};
    o.softOpenFiles = 256;
    server_ = std::make_unique<ServerProcess>(dbPath_, logPath_, o);
    int fd = connectTo(server_->port());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedWithin(fd, std::chrono::seconds(4)));
    close(fd);

    std::ifstream in("/proc/" + std::to_string(server_->pid()) + "/limits");
    std::string line;
    long soft = 0, hard = 0;
    while (std::getline(in, line))
        if (line.rfind("Max open files", 0) == 0) std::istringstream(line.substr(14)) >> soft >> hard;
    EXPECT_GT(hard, 256);
    EXPECT_EQ(soft, hard);
}

} // namespace

} // namespace tfs::test
