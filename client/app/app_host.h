// Everything one running app needs besides the device: the logical clock, the stage, the loaded
// layouts and pictures and AppRoot. Both backends drive the app through this.
#pragma once

#include "app/app_root.h"
#include "platform/pad_input.h"

#include <memory>
#include <string>
#include <vector>

namespace tf {

class AppHost {
  public:
    static constexpr float kStageWidth = 480;
    static constexpr float kStageHeight = 800;

    AppHost(Platform& platform, Scheduler& clock);
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    // Loads layouts and pictures from the platform's assets folder and runs start-up.
    // Returns the problems found in the assets (the app starts all the same).
    std::vector<std::string> start();

    // Input: keys and activation go to AppRoot, pointers and text to the stage.
    void handle(const InputEvent& ev);
    // Moves logical time on.
    void advanceMs(int64_t ms) { scheduler.advanceMs(ms); }
    void advanceMicros(int64_t us) { scheduler.advanceMicros(us); }

    Platform& platform;
    Scheduler& scheduler;
    Stage stage{kStageWidth, kStageHeight};
    LayoutLibrary layouts;
    PictureCatalog pictures;
    std::unique_ptr<AppRoot> root;
    bool quitRequested = false;

  private:
    // A pad's d-pad and stick, each repeating while held, on the logical clock.
    void padTick();
    HeldRepeat dpadRepeat_, stickRepeat_;
    std::optional<DeviceKey> dpadHeld_, stickHeld_;
    FrameId padFrame_ = 0;
};

} // namespace tf
