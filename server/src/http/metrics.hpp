// The server's counters, in Prometheus's text exposition format. A request touches only relaxed
// atomics of its own I/O thread's shard, so counting costs no lock and no shared cache line; a
// scrape adds the shards up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tfs {

class Metrics {
  public:
    // Requests are counted by these paths; any other path counts as "other", so that strangers
    // cannot make up label values.
    Metrics(const std::vector<std::string>& paths, std::size_t shards);

    // The statuses counted on their own; any other counts as "other".
    static constexpr std::array<int, 10> kStatuses = {200, 400, 404, 405, 411, 413, 431, 500, 503, 0};
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 13> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                        0.1,    0.25,  0.5,    1,     2.5,  5};
    // Why a request or connection was turned away.
    static constexpr std::array<std::string_view, 11> kRefusals = {
        "chunked_body", "body_too_large", "header_too_large", "malformed",
        "queue_wait",   "address_full",   "server_full",      "over_share",
        "rate",         "pass_tries",     "verify_busy"};

    struct Histogram {
        std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};
        std::atomic<std::uint64_t> sumMicros{0};
        void observe(double seconds);
    };

    // One I/O thread's counters; `shard` < shards.
    struct Shard;
    Shard& shard(std::size_t index) { return *shards_[index]; }

    void request(Shard& shard, std::string_view path, int status, double seconds);
    // `cause` one of kRefusals; anything else is not counted.
    void refused(Shard& shard, std::string_view cause);
    void databaseQueue(Shard& shard, bool write, double seconds);

    // What the scrape adds from elsewhere.
    struct Gauges {
        int openConnections = 0;
        std::uint64_t acceptedConnections = 0;
        std::uint64_t logLinesDropped = 0;
        std::uint64_t databaseFaults = 0;
        std::uint64_t scoresWaiting = 0;
    };
    std::string render(const Gauges& gauges) const;

  private:
    std::vector<std::string> paths_; // the last one is "other"
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<std::unique_ptr<Shard>> shards_;
};

struct alignas(64) Metrics::Shard {
    explicit Shard(std::size_t paths) : statuses(paths * kStatuses.size()), latency(paths) {}
    std::vector<std::atomic<std::uint64_t>> statuses; // by path, then status
    std::vector<Histogram> latency;                   // by path
    std::array<std::atomic<std::uint64_t>, kRefusals.size()> refusals{};
    std::array<Histogram, 2> databaseQueue; // read, write
};

} // namespace tfs
