#include "platform/key_map.h"

namespace tf {

std::optional<DeviceKey> mappedKey(std::string_view keyName, bool shift, std::span<const KeyBinding> map) {
    for (const KeyBinding& b : map) {
        if (b.keyName != keyName) continue;
        if (shift && b.key == DeviceKey::Next) return DeviceKey::Prev;
        return b.key;
    }
    return std::nullopt;
}

} // namespace tf
