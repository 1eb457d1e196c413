// Game controllers through SDL's controller API: opened as they are plugged in, closed as they go,
// their buttons and left stick turned into the app's pad events in this one place.
#pragma once

#include "platform/events.h"

#include <SDL2/SDL.h>
#include <map>

namespace tf {

class SdlPads {
  public:
    SdlPads() = default;
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;
    ~SdlPads();

    // The pad event an SDL event stands for; false for events of no pad (or of buttons the app
    // does not use).
    bool translate(const SDL_Event& e, InputEvent& out);

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        float x = 0, y = 0; // the left stick
    };
    std::map<SDL_JoystickID, Pad> pads_;
};

} // namespace tf
