// A game controller read as the keyboard: its buttons and left stick become the device keys the
// keys give, so that every screen and the game take a pad without knowing of it.
#pragma once

#include "platform/events.h"

#include <cstdint>
#include <optional>

namespace tf {

constexpr float kStickDeadZone = 0.4f;  // of the stick's full travel: a resting stick drifts
constexpr int64_t kRepeatDelayMs = 360; // a held direction repeats after this
constexpr int64_t kRepeatEveryMs = 120; // and then this often

// A: press, B: back, Start: pause, the d-pad: the arrows.
DeviceKey padKey(PadButton button);
bool isPadDirection(PadButton button);

// Where the stick points: the larger axis wins; nothing inside the dead zone or for values that
// are not numbers.
std::optional<DeviceKey> stickDirection(float x, float y);

// A direction held down repeating as a held key does: once at once, again after the delay, then
// at every interval; a new direction starts over.
class HeldRepeat {
  public:
    // The direction held now (nothing: let go) at logical time nowMs; the press due, if any.
    std::optional<DeviceKey> update(std::optional<DeviceKey> held, int64_t nowMs);
    bool holding() const { return held_.has_value(); }

  private:
    std::optional<DeviceKey> held_;
    int64_t nextMs_ = 0;
};

} // namespace tf
