// The keyboard's default meaning, in one table: a key by the platform's name for it to what it
// does. The window turns each key press into a device key through this table and nowhere else.
#pragma once

#include "platform/events.h"

#include <optional>
#include <span>
#include <string_view>

namespace tf {

struct KeyBinding {
    std::string_view keyName; // the key as the platform names it ("Left", "Space", "Return")
    DeviceKey key;
};

inline constexpr KeyBinding kDefaultKeyMap[] = {
    {"Escape", DeviceKey::Back},        {"AC Back", DeviceKey::Back},        {"F1", DeviceKey::Menu},
    {"Menu", DeviceKey::Menu},          {"F3", DeviceKey::Search},           {"AC Search", DeviceKey::Search},
    {"Left", DeviceKey::Left},          {"Right", DeviceKey::Right},         {"Up", DeviceKey::Up},
    {"Down", DeviceKey::Down},          {"Space", DeviceKey::Drop},          {"Return", DeviceKey::Enter},
    {"Keypad Enter", DeviceKey::Enter}, {"Backspace", DeviceKey::Backspace}, {"Tab", DeviceKey::Next},
};

// What the named key does under `map`; Shift turns Next into Prev (Shift+Tab goes back).
std::optional<DeviceKey> mappedKey(std::string_view keyName, bool shift,
                                   std::span<const KeyBinding> map = kDefaultKeyMap);

} // namespace tf
