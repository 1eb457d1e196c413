// Timing helpers the client benchmarks share, and their scratch folders.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace tf::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The middle value; 0 for none.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A fresh folder /tmp/tenfall-bench-TAG-XXXXXX; "" when none could be made.
inline std::string makeTempDir(const char* tag) {
    std::string pattern = std::string("/tmp/tenfall-bench-") + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? made : "";
}

} // namespace tf::bench
