#include "rate_limits.hpp"

namespace tfs {

WindowLimiter::WindowLimiter(int limit, TimeMs window, std::size_t maxKeys)
    : limit_(limit), window_(window), maxKeys_(maxKeys) {}

void WindowLimiter::sweep(TimeMs now) {
    for (auto it = moments_.begin(); it != moments_.end();) {
        const auto& m = it->second;
        if (m.empty() || m.back() <= now - window_ || m.back() > now)
            it = moments_.erase(it);
        else
            ++it;
    }
    nextSweep_ = now + window_;
}

bool WindowLimiter::tryTake(std::string_view key, TimeMs now) {
    if (limit_ <= 0) return true;
    std::lock_guard lock(mutex_);
    // Sweeping once a window (or when full) keeps the cost per request flat.
    if (now >= nextSweep_ || now < nextSweep_ - window_ || moments_.size() >= maxKeys_) sweep(now);
    auto it = moments_.find(std::string(key));
    if (it == moments_.end()) {
        if (moments_.size() >= maxKeys_) return false;
        it = moments_.emplace(std::string(key), std::deque<TimeMs>{}).first;
    }
    auto& m = it->second;
    // A clock set back (tests do) starts the key afresh rather than holding it for the gap.
    if (!m.empty() && m.back() > now) m.clear();
    while (!m.empty() && m.front() <= now - window_)
        m.pop_front();
    if (m.size() >= static_cast<std::size_t>(limit_)) return false;
    m.push_back(now);
    return true;
}

std::size_t WindowLimiter::keys() {
    std::lock_guard lock(mutex_);
    return moments_.size();
}

} // namespace tfs
