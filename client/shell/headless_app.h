// One app on the headless backend, driven by view path: what scene tests and scripted runs use.
#pragma once

#include "app/app_host.h"
#include "platform/headless/headless_platform.h"

#include <optional>
#include <ostream>
#include <string>

namespace tf {

class HeadlessApp;

struct StagePoint {
    float x = 0, y = 0;
};
// Where a finger taps the view at `path`: its centre, when the view is there, shown and not
// covered by another; otherwise nothing, and `why`.
std::optional<StagePoint> tapPoint(const AppHost& host, const std::string& path, std::string* why = nullptr);

// Watches the replay the app was started with on the game scene until its game is over, and
// prints its level, score and play time; 1 when it never gets there.
int runReplayToEnd(HeadlessApp& app, std::ostream& out);

class HeadlessApp {
  public:
    explicit HeadlessApp(const LaunchOptions& options);

    // Start-up; returns the asset problems.
    std::vector<std::string> start() { return host.start(); }

    View* find(const std::string& path) const { return host.stage.find(path); }
    // A press and release at the view's centre, through hit testing like a finger would.
    // False when the view is missing, hidden, or something else lies on top of it.
    bool tap(const std::string& path, std::string* why = nullptr);
    void tapAt(float x, float y);
    void key(DeviceKey k);
    // A key press as the device codes it (platform/key_map.h), read through the game's key map.
    void keyCode(int code);
    bool type(const std::string& path, const std::string& text, std::string* why = nullptr);
    // A simulated game controller, through the same events a real one gives.
    void padConnect(bool plugged);
    void padButton(PadButton button, bool pressed);
    void padPress(PadButton button) {
        padButton(button, true);
        padButton(button, false);
    }
    void padStick(float x, float y);
    void deactivate();
    void activate();
    void waitMs(int64_t ms) { clock.advanceMs(ms); }
    void frames(int n) { clock.runFrames(n); }

    std::string sceneName() const;
    // The view tree of the scene layer and the overlay, one view a line.
    std::string dump() const;
    // A PNG of the stage as the player would see it.
    bool shot(const std::string& file, std::string* why = nullptr);

    AppRoot& root() { return *host.root; }

    Scheduler clock;
    HeadlessPlatform platform;
    AppHost host;
};

} // namespace tf
