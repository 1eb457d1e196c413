/*
 * Turns SDL controller events into the app's InputEvent, one translate() call per event. pads_
 * holds the opened controllers by instance id; buttons and stick moves of a pad not in it are
 * ignored, so a pad counts only after its added event has been translated. When translate()
 * returns false, `out` is left as it was.
 */
#include "platform/sdl/sdl_pads.h"

#include <optional>

namespace tf {

namespace {

std::optional<PadButton> padButton(Uint8 b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
        return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B:
        return PadButton::B;
    case SDL_CONTROLLER_BUTTON_START:
        return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return PadButton::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return PadButton::Down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return PadButton::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return PadButton::Right;
    default:
        return std::nullopt;
    }
}

} // namespace

SdlPads::~SdlPads() {
    for (auto& [id, pad] : pads_)
        SDL_GameControllerClose(pad.controller);
}

bool SdlPads::translate(const SDL_Event& e, InputEvent& out) {
    using T = InputEvent::Type;
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
        // `which` is the device index here; every later event names the instance.
        SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
        if (!c) return false;
        // The instance id stays the same while the pad is plugged in, whereas device indexes shift
        // as others come and go, so it is the map's key.
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        if (pads_.count(id)) { // told twice of one pad
            // SDL counts the opens of one controller, so this close undoes only the second and the
            // pad in pads_ stays open.
            SDL_GameControllerClose(c);
            return false;
        }
        pads_[id] = Pad{c};
        out.type = T::PadAdded;
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = pads_.find(e.cdevice.which);
        if (it == pads_.end()) return false;
        SDL_GameControllerClose(it->second.controller);
        pads_.erase(it);
        out.type = T::PadRemoved;
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        std::optional<PadButton> b = padButton(e.cbutton.button);
        if (!b || !pads_.count(e.cbutton.which)) return false;
        out.type = T::PadButton;
        out.pad = *b;
        out.pressed = e.type == SDL_CONTROLLERBUTTONDOWN;
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        auto it = pads_.find(e.caxis.which);
        if (it == pads_.end()) return false;
        // An event carries one axis, so the other comes from the stored pad: 16384 on x gives
        // about 0.5, and -32767 on y after it reports 0.5 and -1. The lowest value, -32768, comes
        // out just below -1.
        const float v = float(e.caxis.value) / 32767.0f;
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            it->second.x = v;
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            it->second.y = v;
        else
            return false;
        out.type = T::PadStick;
        out.stickX = it->second.x;
        out.stickY = it->second.y;
        return true;
    }
    default:
        return false;
    }
}

} // namespace tf
