/*
 * Checks the scheduler that runs timers and frame handlers on a clock moved by hand. Callbacks run
 * inside advanceMs or runFrames, so results can be checked right after the call, and a callback
 * may stop timers or handlers, its own included. Timers and frame handlers can share an owner, and
 * one call cancels them together.
 */
#include "platform/scheduler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tf {
namespace {

TEST(PlatformScheduler, TimersFireInTimeOrderWithTicksAndCompletion) {
    Scheduler s;
    std::vector<std::string> log;
    s.startTimer(
        1000, 3, [&](const TimerTick& t) { log.push_back("tick" + std::to_string(t.tick)); },
        [&] { log.push_back("done@" + std::to_string(s.nowMs())); });
    // Inside a callback nowMs is the moment the timer was due, 1500 here, not the 2999 the clock
    // is being moved to.
    s.after(1500, [&] { log.push_back("half@" + std::to_string(s.nowMs())); });
    s.advanceMs(2999);
    EXPECT_EQ(log, (std::vector<std::string>{"tick1", "half@1500", "tick2"}));
    s.advanceMs(1);
    EXPECT_EQ(log.back(), "done@3000");
    // No timer is left, which is reported as -1.
    EXPECT_EQ(s.microsToNextTimer(), -1);
}

TEST(PlatformScheduler, AHandlerMayStopItselfOrAnotherWhileItRuns) {
    Scheduler s;
    int ticks = 0, other = 0;
    // Captured by reference, because the second timer gets its id only after the first one's
    // handler is made.
    TimerId second = 0;
    TimerId self = s.startTimer(
        100, 10,
        [&](const TimerTick& t) {
            ++ticks;
            s.stopTimer(t.id);
            s.stopTimer(second);
        },
        nullptr);
    second = s.after(100, [&] { ++other; }); // due at the same moment, started later
    s.advanceMs(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(other, 0);
    EXPECT_FALSE(s.timerRunning(self));
}

TEST(PlatformScheduler, FramesRunAtSixtyAFrameHandlerMayRemoveItself) {
    Scheduler s;
    int a = 0, b = 0;
    FrameId fa = 0;
    fa = s.addFrameHandler([&] {
        if (++a == 3) s.removeFrameHandler(fa);
    });
    s.addFrameHandler([&] { ++b; });
    s.advanceMs(1000);
    EXPECT_EQ(a, 3);
    // The range leaves room for the sixtieth frame to fall just past the full second.
    EXPECT_GE(b, 59);
    EXPECT_LE(b, 60);
    s.runFrames(5);
    EXPECT_EQ(b >= 64, true);
}

TEST(PlatformScheduler, CancellingAnOwnerEndsOnlyItsTimersAndFrames) {
    Scheduler s;
    OwnerId scene = s.newOwner();
    int mine = 0, others = 0, frames = 0;
    s.after(
        10, [&] { ++mine; }, scene);
    s.addFrameHandler([&] { ++frames; }, scene);
    s.after(10, [&] { ++others; });
    s.cancelOwner(scene);
    s.advanceMs(100);
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(others, 1);
}

} // namespace
} // namespace tf
