/*
 * Translates key codes into what the app does with them, and edits and checks the player's
 * bindings. deviceKeyOf tries the fixed keys first, then the arrows and Space in menus, or the
 * player's map otherwise. The fixed keys are the ones reservedKey refuses, along with 0 and F11,
 * so rebound and validKeyMap keep the map from holding a key that would never reach it.
 */
#include "platform/key_map.h"

#include "textlayout/utf8.h"

#include <algorithm>

namespace tf {

bool reservedKey(KeyCode code) {
    using namespace keys;
    switch (code) {
    case 0:
    case Backspace:
    case Tab:
    case Return:
    case Escape:
    case F1:
    case F3:
    case F11:
    case KeypadEnter:
    case Menu:
    case AppSearch:
    case AppBack:
        return true;
    default:
        return false;
    }
}

std::optional<GameAction> actionOf(const GameKeyMap& map, KeyCode code) {
    // 0 marks an empty slot, so without this it would match an action that has no second key.
    if (code == 0) return std::nullopt;
    // If two actions held the same key, the lower-numbered one would win; validKeyMap rules that
    // out.
    for (int a = 0; a < kGameActions; ++a)
        if (std::find(map.keys[size_t(a)].begin(), map.keys[size_t(a)].end(), code) !=
            map.keys[size_t(a)].end())
            return GameAction(a);
    return std::nullopt;
}

std::optional<DeviceKey> deviceKeyOf(const GameKeyMap& map, KeyCode code, bool shift, KeyUse use) {
    using namespace keys;
    switch (code) {
    case Tab:
        return shift ? DeviceKey::Prev : DeviceKey::Next;
    case Escape:
    case AppBack:
        return DeviceKey::Back;
    case F1:
    case Menu:
        return DeviceKey::Menu;
    case F3:
    case AppSearch:
        return DeviceKey::Search;
    case Return:
    case KeypadEnter:
        return DeviceKey::Enter;
    case Backspace:
        return DeviceKey::Backspace;
    default:
        break;
    }
    // Menus leave the player's map out entirely, so rebinding cannot take away the arrows there.
    if (use == KeyUse::Menus) {
        switch (code) {
        case Left:
            return DeviceKey::Left;
        case Right:
            return DeviceKey::Right;
        case Up:
            return DeviceKey::Up;
        case Down:
            return DeviceKey::Down;
        case Space:
            return DeviceKey::Drop; // presses the focused control, as Enter does
        default:
            return std::nullopt;
        }
    }
    std::optional<GameAction> action = actionOf(map, code);
    if (!action) return std::nullopt;
    // Indexed by GameAction, so the entries must stay in that enum's order.
    static constexpr DeviceKey kOf[kGameActions] = {DeviceKey::Left, DeviceKey::Right, DeviceKey::Drop,
                                                    DeviceKey::Pause};
    return kOf[size_t(*action)];
}

std::optional<GameKeyMap> rebound(const GameKeyMap& map, GameAction action, KeyCode code) {
    if (reservedKey(code)) return std::nullopt;
    GameKeyMap out = map;
    const std::optional<GameAction> holder = actionOf(map, code);
    // The action that loses the key gets this one's first key in exchange, so it is not left
    // without one. With Left on A and Right on D, binding Left to D puts Right on A. The old key
    // is read from map, which stays unchanged.
    if (holder && *holder != action)
        for (KeyCode& k : out.keys[size_t(*holder)])
            if (k == code) k = map.of(action)[0];
    // The action's second key is dropped, even when only the first was meant to change.
    out.keys[size_t(action)] = {code, 0};
    return out;
}

bool validKeyMap(const GameKeyMap& map) {
    std::array<KeyCode, 2 * kGameActions> seen{};
    size_t n = 0;
    for (const GameKeyMap::Keys& k : map.keys) {
        // The first slot must be filled; the second may be 0, which the loop below skips.
        if (k[0] == 0 || reservedKey(k[0])) return false;
        for (KeyCode c : k) {
            if (c == 0) continue;
            // Only the n codes stored so far are searched, across all actions, so a key used twice
            // within one action fails too.
            if (reservedKey(c) ||
                std::find(seen.begin(), seen.begin() + long(n), c) != seen.begin() + long(n))
                return false;
            seen[n++] = c;
        }
    }
    return true;
}

std::string keyName(KeyCode code) {
    using namespace keys;
    // Printable ASCII names itself, letters in upper case: 'a' gives "A".
    if (code > ' ' && code < 127) {
        const char c = char(code);
        return std::string(1, c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    switch (code) {
    case Space:
        return "Space";
    case Left:
        return "\u2190";
    case Up:
        return "\u2191";
    case Right:
        return "\u2192";
    case Down:
        return "\u2193";
    default:
        break;
    }
    // A key of another alphabet carries its character (é, ㅂ, ф).
    if (code >= 0xa0 && code < 0x110000 && (code < 0xd800 || code > 0xdfff))
        return utf8::encode(char32_t(code));
    const int scan = code & ~kScancodeBit;
    if ((code & kScancodeBit) != 0) {
        // 58 gives "F1" and 69 "F12".
        if (scan >= 58 && scan <= 69) return "F" + std::to_string(scan - 57);
        // 89 gives "Num 1" and 97 "Num 9"; the remainder turns 98 into "Num 0".
        if (scan >= 89 && scan <= 98) return "Num " + std::to_string((scan - 88) % 10);
        static constexpr const char* kMods[] = {"Ctrl", "Shift", "Alt", "Super"};
        // Four left modifiers come before four right ones: 224 is "Left Ctrl", and 229 gives
        // remainder 1, "Right Shift".
        if (scan >= 224 && scan <= 231)
            return std::string(scan >= 228 ? "Right " : "Left ") + kMods[(scan - 224) % 4];
    }
    // Any other key still gets a visible name, its number without the scancode bit.
    return "#" + std::to_string(scan);
}

} // namespace tf
