// The real window: SDL video, input, sound and the loop that drives the app.
#pragma once

#include "platform/launch_options.h"

struct SDL_Window;

namespace tf {

class AppHost;

// What a benchmark sees of the window's loop: every turn of it, and for a turn that showed a frame
// the time spent from its wake-up (events, logical frames, drawing, presenting) to the present,
// else -1. Input it wants to give goes through SDL's event queue, as the device's does.
class WindowProbe {
  public:
    virtual ~WindowProbe() = default;
    virtual void turned(AppHost& host, SDL_Window* window, double shownMs) = 0;
};

int runWindow(const LaunchOptions& options, WindowProbe* probe = nullptr);

} // namespace tf
