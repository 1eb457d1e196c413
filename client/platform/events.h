// Input as a queue of our own structs; the SDL backend translates into these in one place and
// tests push the same ones.
#pragma once

#include <string>

namespace tf {

// One notch of a mouse wheel scrolls this far, in stage units.
constexpr float kWheelNotchUnits = 40;

enum class DeviceKey { Back, Menu, Search, Left, Right, Drop, Enter, Backspace, Pause };

struct InputEvent {
    enum class Type {
        PointerDown,
        PointerUp,
        PointerMove,
        PointerLeave, // the pointer left the app's area
        Wheel,        // a mouse wheel or touchpad scroll at x, y
        Key,
        Text, // typed text for the focused input field
        Activate,
        Deactivate,
        Quit,
    };
    Type type = Type::PointerMove;
    float x = 0, y = 0; // stage units
    float wheelY = 0;   // Wheel: stage units to scroll; positive turns away from the user
    DeviceKey key = DeviceKey::Back;
    int code = 0; // Key: the device's key code, when it came from one; the key then follows from it
    std::string text;
};

} // namespace tf
