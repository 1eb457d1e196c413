// The scrolling list's arithmetic: clamp, easing, flick, the lowest scroll position per kind of
// list and where rows go. No views and no AppRoot, so it is tested by tables.
#pragma once

#include <vector>

namespace tf::scroll {

constexpr float kFlickThreshold = 5; // a release movement must exceed this to throw
constexpr float kFlickGain = 10;     // units thrown per unit of release movement
constexpr float kSnapDistance = 0.5; // the easing snaps when less than this remains
constexpr float kDragSlop = 10;      // a press that moves further than this is a drag, never a tap

// fl_range: first the lower bound -listMaxHeight, then the upper bound defaultY, so a list shorter
// than its window always rests at defaultY. A target that is not a number goes home.
float clampTarget(float target, float defaultY, float listMaxHeight);

struct EaseStep {
    float y;   // the container's new y
    bool done; // the target is reached exactly; the easing stops
};
// One displayed frame of fl_update: close `deceleration` of the remaining distance, snap below
// kSnapDistance.
EaseStep easeStep(float y, float target, float deceleration);

bool isFlick(float velocity);
// The finger has gone further from where it pressed than a tap may wander.
bool isDrag(float pressY, float pointerY);
// fl_flick then fl_range: a flick moves the target by velocity x kFlickGain; anything else
// leaves it, clamped all the same.
float flickTarget(float target, float velocity, float defaultY, float listMaxHeight);

// listMaxHeight for each kind of list. Both count listBaseY, the room above the first row, so the
// last row ends as far above the window's bottom as the first starts below its top.
int fixedRowsMaxHeight(int baseY, int pitch, int rows, float windowHeight, int defaultY);
int stackedRowsMaxHeight(int baseY, const std::vector<float>& heights, float windowHeight, int defaultY);
int pageMaxHeight(float containerHeight, float windowHeight, int defaultY);

struct RowPlace {
    float x, y;
};
// How far to move the container so that a row (top and bottom, in stage units) shows whole in the
// window: 0 when it shows, down when it lies above, up when below; a row taller than the window
// shows its top.
float revealShift(float rowTop, float rowBottom, float windowTop, float windowBottom);

// Row `index` (from 0) of a list of fixed pitch.
RowPlace fixedRowPlace(int baseX, int baseY, int pitch, int index);
// The y of each stacked row: the running sum of the heights above it, from baseY.
std::vector<float> stackedRowYs(int baseY, const std::vector<float>& heights);

} // namespace tf::scroll
