// Input as a queue of our own structs; the SDL backend translates into these in one place and
// tests push the same ones.
#pragma once

#include <string>

namespace tf {

enum class DeviceKey { Back, Menu, Search, Left, Right, Drop, Enter, Backspace };

struct InputEvent {
    enum class Type {
        PointerDown,
        PointerUp,
        PointerMove,
        PointerLeave, // the pointer left the app's area
        Key,
        Text, // typed text for the focused input field
        Activate,
        Deactivate,
        Quit,
    };
    Type type = Type::PointerMove;
    float x = 0, y = 0; // stage units
    DeviceKey key = DeviceKey::Back;
    std::string text;
};

} // namespace tf
