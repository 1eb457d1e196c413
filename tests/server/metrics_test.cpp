// The metrics' exposition, from counts made on several shards.
#include "http/metrics.hpp"

#include <gtest/gtest.h>

namespace tfs {
namespace {

// Records requests, refusals and one queue wait on three shards, renders them together once, and
// looks for whole lines in the text. The requests to /regist/ are spread one to a shard, so their
// totals come out right only when the shards are added up. A line has to stand between two line
// breaks, so that a count of 2 is not found in 20; the test puts a break before the text so that
// its first line can match too.
bool has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(MetricsRenderTest, ShardsAddUpIntoCumulativeBuckets) {
    Metrics m({"/regist/", "/site/"}, 3);
    // These three times land in different buckets: 0.0003 is within 0.0005, 0.002 is within 0.0025
    // but not 0.001, and 7.0 is past 5. So the cumulative counts below run 1, 1, 2, 2 and then 3
    // at +Inf.
    m.request(m.shard(0), "/regist/", 200, 0.0003);
    m.request(m.shard(1), "/regist/", 200, 0.002);
    m.request(m.shard(2), "/regist/", 503, 7.0);
    // A path the constructor was not given is counted as "other", so a client's own text never
    // turns up as a label.
    m.request(m.shard(1), "/made/up\"path", 404, 0.001);
    m.request(m.shard(1), "/site/", 418, 0.001);
    m.refused(m.shard(0), "rate");
    m.refused(m.shard(2), "rate");
    m.refused(m.shard(2), "no such cause");
    m.databaseQueue(m.shard(1), true, 0.01);
    // Five different numbers, so that two of them swapped in the rendering would show.
    std::string text = "\n" + m.render({4, 9, 2, 1, 7});

    EXPECT_TRUE(has(text, R"(tenfall_http_requests_total{path="/regist/",code="200"} 2)")) << text;
    EXPECT_TRUE(has(text, R"(tenfall_http_requests_total{path="/regist/",code="503"} 1)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_requests_total{path="other",code="404"} 1)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_requests_total{path="/site/",code="other"} 1)"));
    EXPECT_EQ(text.find("made/up"), std::string::npos);
    // Buckets count everything at or below their bound.
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="0.0005"} 1)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="0.001"} 1)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="0.0025"} 2)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="5"} 2)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_bucket{path="/regist/",le="+Inf"} 3)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_sum{path="/regist/"} 7.0023)"));
    EXPECT_TRUE(has(text, R"(tenfall_http_request_duration_seconds_count{path="/regist/"} 3)"));
    EXPECT_TRUE(has(text, R"(tenfall_refusals_total{cause="rate"} 2)"));
    // A cause with no refusals is still listed, at 0.
    EXPECT_TRUE(has(text, R"(tenfall_refusals_total{cause="malformed"} 0)"));
    EXPECT_TRUE(has(text, R"(tenfall_database_queue_seconds_bucket{pool="write",le="0.01"} 1)"));
    EXPECT_TRUE(has(text, R"(tenfall_database_queue_seconds_count{pool="read"} 0)"));
    EXPECT_TRUE(has(text, "tenfall_connections_open 4"));
    EXPECT_TRUE(has(text, "tenfall_connections_accepted_total 9"));
    EXPECT_TRUE(has(text, "tenfall_log_lines_dropped_total 2"));
    EXPECT_TRUE(has(text, "tenfall_database_faults_total 1"));
    EXPECT_TRUE(has(text, "tenfall_scores_waiting 7"));
    EXPECT_TRUE(has(text, "# TYPE tenfall_http_request_duration_seconds histogram"));
}

} // namespace
} // namespace tfs
