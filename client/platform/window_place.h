// Where the game's window was when it last closed, kept in the data folder (window.json), and
// where it opens next: on a screen that is there now, whatever became of the old one.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tf {

inline constexpr const char* windowPlaceEntryName = "window";

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowPlace {
    WindowRect rect;         // the window's place when not full screen
    bool fullscreen = false; // it was full screen when it closed
    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

// The kept place, or nothing when the entry is not one of ours.
std::optional<WindowPlace> windowPlaceIn(const nlohmann::json& entry);
nlohmann::json windowPlaceEntry(const WindowPlace& place);

// The kept rectangle moved onto the screen it overlaps most (the first screen when it overlaps
// none: that one was unplugged), no larger than that screen and no smaller than the minimum.
WindowRect placeOnScreens(const WindowRect& kept, const std::vector<WindowRect>& screens, int minW, int minH);

} // namespace tf
