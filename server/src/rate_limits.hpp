// Caps on how fast one client may create accounts, send friend requests and look players up.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "clock.hpp"

namespace tfs {

// Zero lifts a rate; the defaults suit people, not scripts.
struct RequestCaps {
    int maxPendingRequests = 50;     // open requests a player may have sent, and may have received
    int registrationsPerMinute = 10; // per client address
    // Player look-ups by ID; an address gets more, as players may share one behind a NAT.
    int lookupsPerMinute = 30;
    int addressLookupsPerMinute = 120;
};

// At most `limit` events per key within any `window`: a sliding window of the moments counted.
// Checking and counting are one step under one lock, so racing requests cannot slip past it.
// A key keeps at most `limit` moments and idle keys are swept, so memory stays bounded; when
// `maxKeys` keys are busy at once, new keys are refused rather than let through uncounted.
class WindowLimiter {
  public:
    WindowLimiter(int limit, TimeMs window, std::size_t maxKeys = 100000);

    // True when the event is allowed, and then it is counted. A limit of zero allows everything.
    bool tryTake(std::string_view key, TimeMs now);
    std::size_t keys(); // for tests

  private:
    void sweep(TimeMs now);

    int limit_;
    TimeMs window_;
    std::size_t maxKeys_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<TimeMs>> moments_;
    TimeMs nextSweep_ = 0;
};

} // namespace tfs
