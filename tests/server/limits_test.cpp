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

namespace tfs::test {

namespace {

class ServerStuckLogTest : public ServerTest {
  protected:
    ServerOptions options() const override {
        ServerOptions o;
        o.stderrToPipe = true;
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

    // Once the log is read again the lines that did not fit are counted.
    std::string log = readLogUntil("log lines dropped");
    EXPECT_NE(log.find("log lines dropped"), std::string::npos);
    EXPECT_NE(log.find("/nothing/"), std::string::npos);

    // Stuck again, a stop signal still ends it.
    flood(client, 2500);
    client.stop();
    EXPECT_EQ(server_->stopWithin(SIGTERM, std::chrono::seconds(4)), 0);
}

} // namespace

} // namespace tfs::test
