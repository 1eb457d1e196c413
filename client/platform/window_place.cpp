/*
 * Reads and writes the window's kept place as JSON and fits a kept rectangle to the screens there
 * are. windowPlaceIn takes an entry whole or not at all, and placeOnScreens then picks a screen,
 * sets the size and last the position, which depends on that size.
 */
#include "platform/window_place.h"

#include <algorithm>
#include <cstdint>

namespace tf {

namespace {

// Far beyond any screen: a larger number is not a place of ours.
constexpr int kMaxCoordinate = 1 << 20;

// Shared area in 64 bits, as sums and product could overflow an int. Rectangles that only touch
// share nothing.
int64_t overlap(const WindowRect& a, const WindowRect& b) {
    int64_t w = std::min<int64_t>(int64_t(a.x) + a.w, int64_t(b.x) + b.w) - std::max(a.x, b.x);
    int64_t h = std::min<int64_t>(int64_t(a.y) + a.h, int64_t(b.y) + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

std::optional<WindowPlace> windowPlaceIn(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    WindowPlace p;
    int* fields[] = {&p.rect.x, &p.rect.y, &p.rect.w, &p.rect.h};
    const char* names[] = {"x", "y", "w", "h"};
    for (size_t i = 0; i < 4; ++i) {
        auto it = entry.find(names[i]);
        if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
        const int64_t v = it->get<int64_t>();
        // Fields 2 and 3 are w and h, which must be above zero.
        if (v < -kMaxCoordinate || v > kMaxCoordinate || (i >= 2 && v <= 0)) return std::nullopt;
        *fields[i] = int(v);
    }
    // May be missing, which leaves it false; a value of another type spoils the entry.
    auto full = entry.find("fullscreen");
    if (full != entry.end()) {
        if (!full->is_boolean()) return std::nullopt;
        p.fullscreen = full->get<bool>();
    }
    return p;
}

nlohmann::json windowPlaceEntry(const WindowPlace& place) {
    return {{"x", place.rect.x},
            {"y", place.rect.y},
            {"w", place.rect.w},
            {"h", place.rect.h},
            {"fullscreen", place.fullscreen}};
}

WindowRect placeOnScreens(const WindowRect& kept, const std::vector<WindowRect>& screens, int minW,
                          int minH) {
    if (screens.empty()) return kept;
    const WindowRect* on = &screens.front();
    int64_t best = 0;
    // Only a larger overlap replaces the choice, so a tie stays with the earlier screen.
    for (const WindowRect& s : screens)
        if (int64_t o = overlap(kept, s); o > best) {
            best = o;
            on = &s;
        }
    WindowRect r = kept;
    // The minimum is applied last and wins over a smaller screen.
    r.w = std::max(std::min(r.w, on->w), minW);
    r.h = std::max(std::min(r.h, on->h), minH);
    if (best == 0) {
        r.x = on->x + (on->w - r.w) / 2;
        r.y = on->y + (on->h - r.h) / 2;
    }
    // Wholly on that screen, its top left corner first when the screen is smaller than the minimum.
    r.x = std::max(std::min(r.x, on->x + on->w - r.w), on->x);
    // On a screen from 0 to 1080, a window 600 high at 700 moves up to 480.
    r.y = std::max(std::min(r.y, on->y + on->h - r.h), on->y);
    return r;
}

} // namespace tf
