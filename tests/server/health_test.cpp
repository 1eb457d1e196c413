// The probes a load balancer or an orchestrator asks, and the metrics Prometheus reads.
#include "server_fixture.hpp"

#include <httplib.h>

#include <map>
#include <regex>
#include <sstream>

namespace tfs::test {
namespace {

// Ports of this file's own; the PostgreSQL run of the same tests takes others beside it.
int metricsPort(int offset) {
    return 18410 + offset + (onPostgres() ? 40 : 0);
}

struct Got {
    int status = 0;
    std::string body;
};

Got get(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto res = client.Get(path.c_str());
    return res ? Got{res->status, res->body} : Got{};
}

// The samples of an exposition, by name with labels; fails on a line that is not one.
std::map<std::string, double> samples(const std::string& text) {
    static const std::regex sample(
        R"(([a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})?) ([0-9.e+-]+|\+Inf))");
    std::map<std::string, double> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
        std::smatch m;
        if (!std::regex_match(line, m, sample)) {
            ADD_FAILURE() << "not a sample: " << line;
            continue;
        }
        out[m[1]] = std::stod(m[4]);
    }
    return out;
}

class HealthTest : public ServerTest {};

TEST_F(HealthTest, AliveAndReadyUntilTheDatabaseFails) {
    Got alive = get(server_->port(), "/healthz");
    EXPECT_EQ(alive.status, 200);
    EXPECT_EQ(alive.body, "ok\n");
    EXPECT_EQ(get(server_->port(), "/readyz").status, 200);
    execSql("DROP TABLE news");
    Got ready = get(server_->port(), "/readyz");
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "database not answering\n");
    // Alive is only alive: it asks nothing of the database.
    EXPECT_EQ(get(server_->port(), "/healthz").status, 200);
    EXPECT_NE(logTextWith("readiness").find("fault: readiness"), std::string::npos);
}

class MetricsTest : public ServerTest {
  protected:
    // Each test a port of its own, as ctest runs them side by side.
    int port() const {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return metricsPort(name.rfind("Requests", 0) == 0 ? 0 : 1);
    }
    ServerOptions options() const override {
        ServerOptions o;
        o.extraArgs = {"--metrics-listen", "127.0.0.1:" + std::to_string(port()),
                       "--registrations-per-minute", "1"};
        return o;
    }
    std::map<std::string, double> scrape() {
        Got got = get(port(), "/metrics");
        EXPECT_EQ(got.status, 200);
        return samples(got.body);
    }
};

TEST_F(MetricsTest, RequestsRefusalsAndConnectionsAreCounted) {
    regist("first");
    Answer tooFast = call("/regist/", {{"name", "second"}});
    EXPECT_EQ(tooFast.result(), "false");
    EXPECT_EQ(callRaw("/no/such/path\"}", "").status, 404);
    std::string chunked =
        rawExchange("POST /regist/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5\r\nname=\r\n0\r\n\r\n");
    EXPECT_NE(chunked.find(" 411 "), std::string::npos);
    rawExchange("GET /site/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n");

    auto m = scrape();
    EXPECT_EQ(m[R"(tenfall_http_requests_total{path="/regist/",code="200"})"], 2);
    // A path of no endpoint is counted as other, whatever a stranger writes in it.
    EXPECT_EQ(m[R"(tenfall_http_requests_total{path="other",code="404"})"], 1);
    EXPECT_EQ(m[R"(tenfall_refusals_total{cause="rate"})"], 1);
    EXPECT_EQ(m[R"(tenfall_refusals_total{cause="chunked_body"})"], 1);
    EXPECT_EQ(m[R"(tenfall_refusals_total{cause="header_too_large"})"], 1);
    EXPECT_EQ(m[R"(tenfall_refusals_total{cause="malformed"})"], 0);
    EXPECT_EQ(m[R"(tenfall_http_requests_total{path="/regist/",code="411"})"], 1);
    // The chunked one is timed too, until its refusal.
    EXPECT_EQ(m[R"(tenfall_http_request_duration_seconds_count{path="/regist/"})"], 3);
    EXPECT_EQ(m[R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="+Inf"})"], 3);
    EXPECT_LE(m[R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="0.0005"})"], 3);
    // Registrations are writes: they waited for the write pool, however briefly.
    EXPECT_EQ(m[R"(tenfall_database_queue_seconds_count{pool="write"})"], 2);
    EXPECT_GE(m["tenfall_connections_accepted_total"], 5);
    EXPECT_EQ(m.count("tenfall_log_lines_dropped_total"), 1u);

    // A connection held open shows as open.
    int fd = connectTo(server_->port());
    ASSERT_GE(fd, 0);
    double open = 0;
    for (int i = 0; i < 100 && open < 1; ++i)
        open = scrape()["tenfall_connections_open"];
    EXPECT_GE(open, 1);
    close(fd);
}

TEST_F(MetricsTest, TheMetricsListenerServesNothingElse) {
    EXPECT_EQ(get(port(), "/regist/").status, 404);
    EXPECT_EQ(get(port(), "/healthz").status, 200);
    // Nor do the metrics show on the game's listener.
    EXPECT_EQ(get(server_->port(), "/metrics").status, 404);
}

} // namespace
} // namespace tfs::test
