/*
 * Turns controller input into device keys: buttons map directly, and a stick position reduces to a
 * single direction. HeldRepeat times the presses of a held direction, but has no clock of its own,
 * so repeats come only from further update calls.
 */
#include "platform/pad_input.h"

#include <cmath>

namespace tf {

DeviceKey padKey(PadButton button) {
    switch (button) {
    case PadButton::A:
        return DeviceKey::Enter;
    case PadButton::B:
        return DeviceKey::Back;
    case PadButton::Start:
        return DeviceKey::Pause;
    case PadButton::Up:
        return DeviceKey::Up;
    case PadButton::Down:
        return DeviceKey::Down;
    case PadButton::Left:
        return DeviceKey::Left;
    case PadButton::Right:
        return DeviceKey::Right;
    }
    return DeviceKey::Enter;
}

bool isPadDirection(PadButton button) {
    return button == PadButton::Up || button == PadButton::Down || button == PadButton::Left ||
           button == PadButton::Right;
}

std::optional<DeviceKey> stickDirection(float x, float y) {
    // NaN would slip past the dead zone comparison, and x = NaN, y = 0 would read as Down.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (std::max(ax, ay) < kStickDeadZone) return std::nullopt;
    if (ax >= ay) return x < 0 ? DeviceKey::Left : DeviceKey::Right;
    return y < 0 ? DeviceKey::Up : DeviceKey::Down;
}

std::optional<DeviceKey> HeldRepeat::update(std::optional<DeviceKey> held, int64_t nowMs) {
    if (held != held_) {
        held_ = held;
        nextMs_ = nowMs + kRepeatDelayMs;
        return held;
    }
    if (!held_ || nowMs < nextMs_) return std::nullopt;
    // Counted from now, so a late update gives one press and no burst of missed ones.
    nextMs_ = nowMs + kRepeatEveryMs;
    return held_;
}

} // namespace tf
