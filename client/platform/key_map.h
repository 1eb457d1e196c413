// What the keyboard means: the game's keys (which move, drop and pause, and may be rebound) and
// the keys the app keeps for itself. The window passes each key's code through here and nowhere
// else. Codes are the desktop backend's key codes (printable keys are their character), so a
// code passes from the device to here untranslated. Pure: no device is asked.
#pragma once

#include "platform/events.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tf {

using KeyCode = int32_t; // 0 is no key

namespace keys {
constexpr KeyCode kScancodeBit = 1 << 30; // keys without a character carry this bit
constexpr KeyCode Backspace = 8, Tab = 9, Return = 13, Escape = 27, Space = 32;
constexpr KeyCode F1 = 58 | kScancodeBit, F3 = 60 | kScancodeBit, F11 = 68 | kScancodeBit;
constexpr KeyCode Right = 79 | kScancodeBit, Left = 80 | kScancodeBit, Down = 81 | kScancodeBit,
                  Up = 82 | kScancodeBit;
constexpr KeyCode KeypadEnter = 88 | kScancodeBit, Menu = 118 | kScancodeBit;
constexpr KeyCode AppSearch = 268 | kScancodeBit, AppBack = 270 | kScancodeBit;
} // namespace keys

enum class GameAction { Left, Right, Drop, Pause };
constexpr int kGameActions = 4;

// Each action has a key and at most one more (Space drops as well as Down until Drop is rebound).
struct GameKeyMap {
    using Keys = std::array<KeyCode, 2>; // 0: none
    std::array<Keys, kGameActions> keys{
        {{keys::Left, 0}, {keys::Right, 0}, {keys::Down, keys::Space}, {'p', 0}}};

    const Keys& of(GameAction a) const { return keys[size_t(a)]; }
    bool operator==(const GameKeyMap&) const = default;
};

// Keys the app keeps for itself: back, menu, search, confirm, erase, focus and the whole screen.
bool reservedKey(KeyCode code);

// The action a key stands for, if any.
std::optional<GameAction> actionOf(const GameKeyMap& map, KeyCode code);

// Who a key press is for: a running game takes its keys from the map; everywhere else (menus,
// dialogs, the pause menu) the arrows, Tab and Space move and press the focus whatever the map.
enum class KeyUse { Menus, Game };

// The device key a key press means: the app's own keys first (Shift turns Tab into Prev), then the
// game's from the map in a game, or the focus's fixed keys elsewhere.
std::optional<DeviceKey> deviceKeyOf(const GameKeyMap& map, KeyCode code, bool shift = false,
                                     KeyUse use = KeyUse::Game);

// The map with `code` as the action's only key. A key another action holds is swapped: that
// action takes this one's key. Nothing when the key is reserved.
std::optional<GameKeyMap> rebound(const GameKeyMap& map, GameAction action, KeyCode code);

// Every action has a key, no key serves two actions, none is reserved.
bool validKeyMap(const GameKeyMap& map);

// A key's short name as the settings show it: its character, an arrow, or a word.
std::string keyName(KeyCode code);

} // namespace tf
