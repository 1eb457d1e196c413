#include "platform/focus_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tf::focus {

namespace {

float midX(const Rect& r) {
    return r.x + r.w / 2;
}
float midY(const Rect& r) {
    return r.y + r.h / 2;
}

// How far apart two spans are on one axis; 0 when they overlap.
float gap(float a0, float a1, float b0, float b1) {
    return std::max({0.f, b0 - a1, a0 - b1});
}

} // namespace

std::vector<int> readingOrder(const std::vector<Rect>& rects) {
    std::vector<int> byTop(rects.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](int a, int b) { return midY(rects[a]) < midY(rects[b]); });
    std::vector<int> out;
    out.reserve(rects.size());
    for (size_t i = 0; i < byTop.size();) {
        const Rect& first = rects[byTop[i]];
        const float lineEnd = std::max(first.y + first.h, midY(first) + 1);
        size_t j = i + 1;
        while (j < byTop.size() && midY(rects[byTop[j]]) < lineEnd)
            ++j;
        std::stable_sort(byTop.begin() + long(i), byTop.begin() + long(j),
                         [&](int a, int b) { return midX(rects[a]) < midX(rects[b]); });
        out.insert(out.end(), byTop.begin() + long(i), byTop.begin() + long(j));
        i = j;
    }
    return out;
}

int nextFocus(const std::vector<Rect>& rects, int from, Move move) {
    if (rects.empty()) return -1;
    const int n = int(rects.size());
    if (from < 0 || from >= n) return readingOrder(rects).front();
    if (move == Move::Next || move == Move::Prev) {
        std::vector<int> order = readingOrder(rects);
        const int at = int(std::find(order.begin(), order.end(), from) - order.begin());
        const int step = move == Move::Next ? 1 : n - 1;
        return order[size_t((at + step) % n)];
    }
    const Rect& a = rects[size_t(from)];
    const bool horizontal = move == Move::Left || move == Move::Right;
    const float sign = (move == Move::Right || move == Move::Down) ? 1.f : -1.f;
    int best = from;
    float bestScore = std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        if (i == from) continue;
        const Rect& b = rects[size_t(i)];
        // Only what lies ahead counts: its middle past this one's, in the arrow's direction.
        const float ahead = horizontal ? (midX(b) - midX(a)) * sign : (midY(b) - midY(a)) * sign;
        if (ahead <= 0.5f) continue;
        const float along =
            horizontal ? gap(a.x, a.x + a.w, b.x, b.x + b.w) : gap(a.y, a.y + a.h, b.y, b.y + b.h);
        const float across =
            horizontal ? gap(a.y, a.y + a.h, b.y, b.y + b.h) : gap(a.x, a.x + a.w, b.x, b.x + b.w);
        const float aside = std::abs(horizontal ? midY(b) - midY(a) : midX(b) - midX(a));
        // Out of line, a control must lie at least as far that way as to the side to count.
        if (across > 0 && ahead < aside) continue;
        // Off the line costs more than distance along it, so a row's neighbour beats a nearer
        // control diagonally away; the middles break ties, then the earlier control.
        const float score = along + 3 * across + 0.01f * (ahead + aside);
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

} // namespace tf::focus
