// Input as a queue of our own structs; the SDL backend translates into these in one place and
// tests push the same ones.
#pragma once

#include <string>

namespace tf {

// One notch of a mouse wheel scrolls this far, in stage units.
constexpr float kWheelNotchUnits = 40;

// What a key or a pad's button means to the app. Left, Right, Down and Drop drive the falling
// block in a game; the arrows, Next and Prev move the focus elsewhere, Enter and Drop press it.
enum class DeviceKey { Back, Menu, Search, Left, Right, Up, Down, Drop, Enter, Backspace, Next, Prev, Pause };

// A game controller's buttons as the app knows them (the platform maps the device's own).
enum class PadButton { A, B, Start, Up, Down, Left, Right };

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
        PadAdded,   // a game controller was plugged in
        PadRemoved, // one was pulled out
        PadButton,  // pad, pressed
        PadStick,   // stickX, stickY: the left stick, each from -1 to 1
    };
    Type type = Type::PointerMove;
    float x = 0, y = 0; // stage units
    float wheelY = 0;   // Wheel: stage units to scroll; positive turns away from the user
    DeviceKey key = DeviceKey::Back;
    int code = 0;       // Key: the device's key code, when it came from one; the key then follows from it
    bool shift = false; // Key: Shift was held with it
    std::string text;
    PadButton pad = PadButton::A;
    bool pressed = false;
    float stickX = 0, stickY = 0; // positive is right and down
};

} // namespace tf
