// Logical time: a fixed 60 Hz frame and timers on the same clock. The backend advances it;
// nothing here reads a real clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tf {

using TimerId = uint64_t;
using FrameId = uint64_t;
using OwnerId = uint64_t; // 0: owned by nobody, lives until it ends or is stopped

struct TimerTick {
    TimerId id;
    int tick;  // 1-based count of this tick
    int ticks; // ticks in all
};

class Scheduler {
  public:
    static constexpr int64_t kFrameMicros = 1000000 / 60;

    // A timer of `ticks` ticks of `delayMs` each. onTick runs at every tick, onComplete after the
    // last one. Either may stop the timer (or any other) while it runs.
    TimerId startTimer(int delayMs, int ticks, std::function<void(const TimerTick&)> onTick,
                       std::function<void()> onComplete, OwnerId owner = 0);
    // One tick, then done.
    TimerId after(int delayMs, std::function<void()> onComplete, OwnerId owner = 0);
    void stopTimer(TimerId id);
    bool timerRunning(TimerId id) const;

    // A callback once per logical frame until removed; it may remove itself while it runs.
    FrameId addFrameHandler(std::function<void()> fn, OwnerId owner = 0);
    void removeFrameHandler(FrameId id);

    // Ends every timer and frame handler of an owner.
    void cancelOwner(OwnerId owner);
    OwnerId newOwner() { return ++lastOwner_; }

    // Moves logical time forward, running frames and timers in time order.
    void advanceMicros(int64_t micros);
    void advanceMs(int64_t ms) { advanceMicros(ms * 1000); }
    // Runs exactly n frames (and the timers due on the way).
    void runFrames(int n);

    int64_t nowMicros() const { return now_; }
    // The logical frame now is in.
    int64_t frameNow() const { return now_ / kFrameMicros; }
    uint64_t nowMs() const { return static_cast<uint64_t>(now_ / 1000); }
    // Rises with every timer tick and every frame that ran a handler: something may have changed.
    uint64_t workDone() const { return work_; }

    bool hasFrameHandlers() const { return !frameHandlers_.empty(); }
    // Micros until the next timer is due, or -1 when none is running.
    int64_t microsToNextTimer() const;

  private:
    struct Timer {
        int64_t delay = 0;
        int ticks = 1;
        int done = 0;
        int64_t due = 0;
        uint64_t seq = 0;
        OwnerId owner = 0;
        std::function<void(const TimerTick&)> onTick;
        std::function<void()> onComplete;
    };
    struct Frame {
        std::function<void()> fn;
        OwnerId owner = 0;
    };
    void runFrame();
    bool runDueTimer(int64_t upTo);

    int64_t now_ = 0;
    uint64_t work_ = 0;
    int64_t nextFrameAt_ = kFrameMicros;
    uint64_t lastId_ = 0;
    uint64_t seq_ = 0;
    OwnerId lastOwner_ = 0;
    std::map<TimerId, Timer> timers_;
    std::map<FrameId, Frame> frameHandlers_;
};

} // namespace tf
