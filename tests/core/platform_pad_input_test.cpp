/*
 * Checks the two steps that turn a gamepad stick into key presses: stickDirection reduces a
 * position to one direction or none, and HeldRepeat turns a direction held over time into a first
 * press and repeats. HeldRepeat has no clock of its own; the caller passes the time in
 * milliseconds with every update.
 */
#include "platform/pad_input.h"

#include <gtest/gtest.h>
#include <limits>

namespace tf {
namespace {

TEST(PadInput, TheStickPointsByItsLargerAxisOutsideTheDeadZone) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        std::optional<DeviceKey> expected;
    };
    // The dead zone ends at 0.4 on the larger axis: 0.39 on both gives nothing, 0.4 on one gives
    // Right. Positive y is Down. A NaN or infinity on either axis gives no direction.
    const Case cases[] = {
        {0, 0, std::nullopt},          {0.39f, 0.39f, std::nullopt},
        {-0.2f, 0.3f, std::nullopt},   {0.4f, 0, DeviceKey::Right},
        {-1, 0.1f, DeviceKey::Left},   {0.1f, 0.9f, DeviceKey::Down},
        {-0.5f, -0.7f, DeviceKey::Up}, {0.6f, -0.6f, DeviceKey::Right}, // a tie goes sideways
        {kNaN, 1, std::nullopt},       {1, std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stickDirection(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(PadInput, AHeldDirectionRepeatsAfterTheDelayAndStartsOverWhenItChanges) {
    // One object goes through all the steps, since each answer depends on the earlier ones.
    HeldRepeat r;
    struct Step {
        std::optional<DeviceKey> held;
        int64_t ms;
        std::optional<DeviceKey> expected;
    };
    // Left pressed at 100 repeats 360 ms later at 460, then 120 ms later at 580.
    const Step steps[] = {
        {std::nullopt, 0, std::nullopt},
        {DeviceKey::Left, 100, DeviceKey::Left}, // at once
        {DeviceKey::Left, 116, std::nullopt},
        {DeviceKey::Left, 459, std::nullopt},
        {DeviceKey::Left, 460, DeviceKey::Left}, // after the delay
        {DeviceKey::Left, 579, std::nullopt},
        {DeviceKey::Left, 580, DeviceKey::Left}, // then at every interval
        {DeviceKey::Down, 590, DeviceKey::Down}, // another direction starts over
        {DeviceKey::Down, 700, std::nullopt},
        {std::nullopt, 710, std::nullopt}, // let go
        {std::nullopt, 2000, std::nullopt},
        {DeviceKey::Down, 2010, DeviceKey::Down}, // the same direction again is a new press
    };
    for (const Step& s : steps)
        EXPECT_EQ(r.update(s.held, s.ms), s.expected) << "at " << s.ms;
}

} // namespace
} // namespace tf
