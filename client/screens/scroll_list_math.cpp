/*
 * Works out scroll positions as plain numbers for ScrollList, which keeps the container's y
 * between -listMaxHeight and defaultY. The max-height functions derive the lower bound from the
 * content, clampTarget holds targets to it, and easeStep moves y towards the target one frame at a
 * time. Nothing is kept between calls, so the caller carries y and target.
 */
#include "screens/scroll_list_math.h"

#include <cmath>

namespace tf::scroll {

namespace {

// Geometry lands in int fields; absurd sizes from a broken layout must not overflow them.
int toUnits(double v) {
    if (!std::isfinite(v)) return 0;
    constexpr double kLimit = 1e8;
    return int(std::lround(std::fmax(-kLimit, std::fmin(kLimit, v))));
}

double finiteOrZero(float v) {
    return std::isfinite(v) ? double(v) : 0.0;
}

} // namespace

float clampTarget(float target, float defaultY, float listMaxHeight) {
    // NaN fails both comparisons below and would otherwise pass through unclamped.
    if (std::isnan(target)) return defaultY;
    if (target < -listMaxHeight) target = -listMaxHeight;
    if (target > defaultY) target = defaultY;
    return target;
}

EaseStep easeStep(float y, float target, float deceleration) {
    if (!std::isfinite(y)) y = target;
    y += (target - y) * deceleration;
    // Negated so that a NaN distance also ends the easing. At deceleration 0.2, y goes from 0 to
    // 20, then 36, towards 100.
    if (!(std::fabs(target - y) >= kSnapDistance)) return {target, true};
    return {y, false};
}

bool isFlick(float velocity) {
    return std::fabs(velocity) > kFlickThreshold;
}

bool isDrag(float pressY, float pointerY) {
    return std::fabs(pointerY - pressY) > kDragSlop;
}

float flickTarget(float target, float velocity, float defaultY, float listMaxHeight) {
    if (isFlick(velocity)) target += velocity * kFlickGain;
    return clampTarget(target, defaultY, listMaxHeight);
}

int fixedRowsMaxHeight(int baseY, int pitch, int rows, float windowHeight, int defaultY) {
    // Base 10, pitch 50, 8 rows and window 300 give 110 with defaultY 0; 3 rows give -140, which
    // clampTarget resolves to defaultY.
    return toUnits(double(baseY) + double(pitch) * double(rows) - finiteOrZero(windowHeight) -
                   double(defaultY));
}

int stackedRowsMaxHeight(int baseY, const std::vector<float>& heights, float windowHeight, int defaultY) {
    double sum = baseY;
    for (float h : heights)
        sum += finiteOrZero(h);
    return toUnits(sum - finiteOrZero(windowHeight) - double(defaultY));
}

int pageMaxHeight(float containerHeight, float windowHeight, int defaultY) {
    return toUnits(finiteOrZero(containerHeight) - finiteOrZero(windowHeight) - double(defaultY));
}

RowPlace fixedRowPlace(int baseX, int baseY, int pitch, int index) {
    return {float(baseX), float(double(baseY) + double(pitch) * double(index))};
}

std::vector<float> stackedRowYs(int baseY, const std::vector<float>& heights) {
    std::vector<float> ys;
    ys.reserve(heights.size());
    double y = baseY;
    for (float h : heights) {
        ys.push_back(float(y));
        // Bad heights count as zero here as in stackedRowsMaxHeight, so places and scroll range
        // agree.
        y += finiteOrZero(h);
    }
    return ys;
}

float revealShift(float rowTop, float rowBottom, float windowTop, float windowBottom) {
    if (rowTop < windowTop || rowBottom - rowTop > windowBottom - windowTop) return windowTop - rowTop;
    // Window 100 to 400, row 380 to 430: the shift is -30.
    if (rowBottom > windowBottom) return windowBottom - rowBottom;
    return 0;
}

} // namespace tf::scroll
