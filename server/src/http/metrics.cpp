/*
 * Counts requests, refusals and queue waits in per-thread shards and writes them out as text for a
 * scrape. The recording methods turn a path, status, cause or duration into a slot index and add
 * to that slot in the shard the caller passes; render walks the same indices over the shards and
 * sums them, so both sides must agree on the layout. The path table is filled in the constructor
 * and only read afterwards, so recording and rendering need no lock. A scrape taken while requests
 * run may see one counter of a request and not yet another.
 */
#include "http/metrics.hpp"

#include <algorithm>
#include <cstdio>

namespace tfs {

namespace {

// Each counter stands alone: nothing here infers from its value that other memory was written, so
// atomicity is enough and no ordering is paid for.
constexpr auto relaxed = std::memory_order_relaxed;

void add(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
    counter.fetch_add(by, relaxed);
}

// The loop leaves out the last entry, so an unlisted status such as 302 falls through to slot 9,
// which render labels "other".
std::size_t statusSlot(int status) {
    for (std::size_t i = 0; i + 1 < Metrics::kStatuses.size(); ++i)
        if (Metrics::kStatuses[i] == status) return i;
    return Metrics::kStatuses.size() - 1;
}

// Six significant digits without trailing zeros: the bound 0.0025 stays 0.0025 and 5 gives 5, not
// 5.000000.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

void header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Sums of one histogram over the shards.
struct HistogramTotal {
    // One slot more than there are bounds; the last holds what exceeds the largest bound.
    std::array<std::uint64_t, Metrics::kBuckets.size() + 1> buckets{};
    std::uint64_t sumMicros = 0;
    void add(const Metrics::Histogram& h) {
        for (std::size_t i = 0; i < buckets.size(); ++i)
            buckets[i] += h.buckets[i].load(relaxed);
        sumMicros += h.sumMicros.load(relaxed);
    }
    // Derived from the summed buckets, so the +Inf line and the _count line agree even when
    // observations arrive during the scrape.
    std::uint64_t count() const {
        std::uint64_t n = 0;
        for (std::uint64_t b : buckets)
            n += b;
        return n;
    }
};

// `labels` without braces, such as path="/regist/"; cumulative buckets as the format wants.
void histogram(std::string& out, const char* name, const std::string& labels, const HistogramTotal& h) {
    // The stored buckets are separate counts; the running sum makes them cumulative, so 2, 0, 1
    // come out as 2, 2, 3.
    std::uint64_t running = 0;
    std::string sep = labels.empty() ? "" : ",";
    for (std::size_t i = 0; i < h.buckets.size(); ++i) {
        running += h.buckets[i];
        std::string le = i < Metrics::kBuckets.size() ? number(Metrics::kBuckets[i]) : "+Inf";
        out += std::string(name) + "_bucket{" + labels + sep + "le=\"" + le + "\"} " +
               std::to_string(running) + "\n";
    }
    std::string braces = labels.empty() ? "" : "{" + labels + "}";
    out += std::string(name) + "_sum" + braces + " " + number(static_cast<double>(h.sumMicros) / 1e6) + "\n";
    out += std::string(name) + "_count" + braces + " " + std::to_string(h.count()) + "\n";
}

} // namespace

void Metrics::Histogram::observe(double seconds) {
    // Finds the first bound not below the value, so a value equal to a bound falls in that bound's
    // bucket, as "le" requires: 0.003 and 0.005 both go to slot 3. Above 5 seconds the result is
    // end(), slot 13, the +Inf bucket.
    std::size_t slot = static_cast<std::size_t>(std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) -
                                                kBuckets.begin());
    add(buckets[slot]);
    // A negative duration adds 0, because converting a negative double to an unsigned integer is
    // undefined.
    add(sumMicros, static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e6));
}

Metrics::Metrics(const std::vector<std::string>& paths, std::size_t shards) : paths_(paths) {
    // Must come before the index is built: index_ holds views into these strings, and growing
    // paths_ later could move them and leave the views dangling.
    paths_.emplace_back("other");
    for (std::size_t i = 0; i + 1 < paths_.size(); ++i)
        index_.emplace(paths_[i], i);
    for (std::size_t i = 0; i < shards; ++i)
        shards_.push_back(std::make_unique<Shard>(paths_.size()));
}

void Metrics::request(Shard& shard, std::string_view path, int status, double seconds) {
    auto it = index_.find(path);
    std::size_t p = it == index_.end() ? paths_.size() - 1 : it->second;
    // One row of ten statuses per path: path 2 with status 404 is at 2 * 10 + 2 = 22. render reads
    // with the same formula.
    add(shard.statuses[p * kStatuses.size() + statusSlot(status)]);
    shard.latency[p].observe(seconds);
}

void Metrics::refused(Shard& shard, std::string_view cause) {
    auto it = std::find(kRefusals.begin(), kRefusals.end(), cause);
    if (it != kRefusals.end()) add(shard.refusals[static_cast<std::size_t>(it - kRefusals.begin())]);
}

void Metrics::databaseQueue(Shard& shard, bool write, double seconds) {
    // Slot 0 is read and slot 1 write, the order in which render names the pools.
    shard.databaseQueue[write ? 1 : 0].observe(seconds);
}

std::string Metrics::render(const Gauges& gauges) const {
    std::string out;
    header(out, "tenfall_http_requests_total", "counter", "Requests answered, by path and status.");
    for (std::size_t p = 0; p < paths_.size(); ++p)
        for (std::size_t s = 0; s < kStatuses.size(); ++s) {
            std::uint64_t n = 0;
            for (const auto& shard : shards_)
                n += shard->statuses[p * kStatuses.size() + s].load(relaxed);
            // Pairs not seen yet are left out, which keeps the output from holding ten lines for
            // each path.
            if (n == 0) continue;
            std::string code = kStatuses[s] ? std::to_string(kStatuses[s]) : "other";
            out += "tenfall_http_requests_total{path=\"" + paths_[p] + "\",code=\"" + code + "\"} " +
                   std::to_string(n) + "\n";
        }
    header(out, "tenfall_http_request_duration_seconds", "histogram",
           "Time from a request's header to its answer, by path.");
    for (std::size_t p = 0; p < paths_.size(); ++p) {
        HistogramTotal total;
        for (const auto& shard : shards_)
            total.add(shard->latency[p]);
        if (total.count() > 0)
            histogram(out, "tenfall_http_request_duration_seconds", "path=\"" + paths_[p] + "\"", total);
    }
    header(out, "tenfall_refusals_total", "counter", "Requests and connections turned away, by cause.");
    // Unlike the request counters, causes are written even at 0, so each series exists before its
    // first refusal.
    for (std::size_t c = 0; c < kRefusals.size(); ++c) {
        std::uint64_t n = 0;
        for (const auto& shard : shards_)
            n += shard->refusals[c].load(relaxed);
        out +=
            "tenfall_refusals_total{cause=\"" + std::string(kRefusals[c]) + "\"} " + std::to_string(n) + "\n";
    }
    header(out, "tenfall_database_queue_seconds", "histogram",
           "Time a request waited for a thread of the database's read or write pool.");
    for (std::size_t pool = 0; pool < 2; ++pool) {
        HistogramTotal total;
        for (const auto& shard : shards_)
            total.add(shard->databaseQueue[pool]);
        histogram(out, "tenfall_database_queue_seconds", pool ? "pool=\"write\"" : "pool=\"read\"", total);
    }
    header(out, "tenfall_database_faults_total", "counter",
           "Requests failed by the database, logged or not.");
    out += "tenfall_database_faults_total " + std::to_string(gauges.databaseFaults) + "\n";
    header(out, "tenfall_connections_open", "gauge", "Client connections open now.");
    out += "tenfall_connections_open " + std::to_string(gauges.openConnections) + "\n";
    header(out, "tenfall_connections_accepted_total", "counter", "Client connections accepted.");
    out += "tenfall_connections_accepted_total " + std::to_string(gauges.acceptedConnections) + "\n";
    header(out, "tenfall_log_lines_dropped_total", "counter",
           "Log lines dropped because the log's reader fell behind.");
    out += "tenfall_log_lines_dropped_total " + std::to_string(gauges.logLinesDropped) + "\n";
    header(out, "tenfall_scores_waiting", "gauge",
           "Scores acknowledged and kept in the score journal, not yet in the database.");
    out += "tenfall_scores_waiting " + std::to_string(gauges.scoresWaiting) + "\n";
    return out;
}

} // namespace tfs
