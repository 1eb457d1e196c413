/*
 * Keeps a logical clock and runs timers and frame handlers on it. advanceMicros drives everything:
 * up to each frame boundary it runs the timers due earlier, then the frame, and finally the timers
 * left up to the end time. Callbacks run synchronously inside it and may add or remove entries, so
 * state is updated and functions are copied before they are called.
 */
#include "platform/scheduler.h"

#include <limits>
#include <vector>

namespace tf {

TimerId Scheduler::startTimer(int delayMs, int ticks, std::function<void(const TimerTick&)> onTick,
                              std::function<void()> onComplete, OwnerId owner) {
    Timer t;
    // At least 1 ms: a callback that kept starting a timer with delay 0 would otherwise be due
    // again at once, and advanceMicros would never end.
    t.delay = std::max<int64_t>(1, delayMs) * 1000;
    t.ticks = std::max(1, ticks);
    t.due = now_ + t.delay;
    t.seq = ++seq_;
    t.owner = owner;
    t.onTick = std::move(onTick);
    t.onComplete = std::move(onComplete);
    TimerId id = ++lastId_;
    timers_.emplace(id, std::move(t));
    return id;
}

TimerId Scheduler::after(int delayMs, std::function<void()> onComplete, OwnerId owner) {
    return startTimer(delayMs, 1, nullptr, std::move(onComplete), owner);
}

void Scheduler::stopTimer(TimerId id) {
    timers_.erase(id);
}
bool Scheduler::timerRunning(TimerId id) const {
    return timers_.count(id) != 0;
}

FrameId Scheduler::addFrameHandler(std::function<void()> fn, OwnerId owner) {
    FrameId id = ++lastId_;
    frameHandlers_.emplace(id, Frame{std::move(fn), owner});
    return id;
}

void Scheduler::removeFrameHandler(FrameId id) {
    frameHandlers_.erase(id);
}

void Scheduler::cancelOwner(OwnerId owner) {
    // 0 marks entries without an owner, which must not be ended together.
    if (owner == 0) return;
    for (auto it = timers_.begin(); it != timers_.end();)
        it = it->second.owner == owner ? timers_.erase(it) : std::next(it);
    for (auto it = frameHandlers_.begin(); it != frameHandlers_.end();)
        it = it->second.owner == owner ? frameHandlers_.erase(it) : std::next(it);
}

int64_t Scheduler::microsToNextTimer() const {
    if (timers_.empty()) return -1;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (auto& [id, t] : timers_)
        best = std::min(best, t.due);
    return std::max<int64_t>(0, best - now_);
}

// Runs the earliest timer due at or before upTo; false when none is.
bool Scheduler::runDueTimer(int64_t upTo) {
    // The map is ordered by id, not due time, hence the full scan. Equal due times run in seq
    // order.
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due > upTo) continue;
        if (best == timers_.end() || it->second.due < best->second.due ||
            (it->second.due == best->second.due && it->second.seq < best->second.seq))
            best = it;
    }
    if (best == timers_.end()) return false;
    TimerId id = best->first;
    Timer& t = best->second;
    // The clock stands at the due time during the callback, so a timer started there counts from
    // that moment.
    now_ = std::max(now_, t.due);
    t.done++;
    TimerTick tick{id, t.done, t.ticks};
    bool last = t.done >= t.ticks;
    // Copied because a callback may stop its own timer, which would destroy the function while it
    // runs.
    auto onTick = t.onTick;
    auto onComplete = t.onComplete;
    if (last) {
        timers_.erase(best);
    } else {
        // Added to the due time, not to now, so ticks do not drift. The new seq puts it behind
        // timers already waiting for the same moment.
        t.due += t.delay;
        t.seq = ++seq_;
    }
    ++work_;
    if (onTick) onTick(tick);
    if (last && onComplete) onComplete();
    return true;
}

void Scheduler::runFrame() {
    if (!frameHandlers_.empty()) ++work_;
    // The ids are taken first: a handler added during this frame waits for the next one.
    std::vector<FrameId> ids;
    ids.reserve(frameHandlers_.size());
    for (auto& [id, f] : frameHandlers_)
        ids.push_back(id);
    for (FrameId id : ids) {
        auto it = frameHandlers_.find(id);
        if (it == frameHandlers_.end()) continue; // removed by an earlier handler this frame
        auto fn = it->second.fn;
        fn();
    }
}

void Scheduler::advanceMicros(int64_t micros) {
    const int64_t end = now_ + std::max<int64_t>(0, micros);
    for (;;) {
        int64_t nextFrame = nextFrameAt_;
        if (nextFrame <= end) {
            // Timers due exactly on the boundary run after the frame: with a frame at 16666, a
            // timer due at 16666 waits for it.
            while (runDueTimer(nextFrame - 1)) {
            }
            now_ = nextFrame;
            nextFrameAt_ += kFrameMicros;
            runFrame();
            continue;
        }
        while (runDueTimer(end)) {
        }
        break;
    }
    now_ = end;
}

void Scheduler::runFrames(int n) {
    for (int i = 0; i < n; ++i)
        advanceMicros(nextFrameAt_ - now_);
}

} // namespace tf
