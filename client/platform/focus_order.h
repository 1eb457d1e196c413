// Where the keyboard focus goes: from the laid-out rectangles of the controls that can take it.
// No views here, so the order is tested by tables.
#pragma once

#include <vector>

namespace tf::focus {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

enum class Move { Left, Right, Up, Down, Next, Prev };

// The controls in reading order: lines from the top, each from the left. Controls whose middles
// lie within the first one's height share its line.
std::vector<int> readingOrder(const std::vector<Rect>& rects);

// The control a move reaches from `from` (an index into rects, or -1 for none): an arrow goes to
// the nearest control lying that way, favouring ones in line with it, and stays when there is
// none; Next and Prev go round the reading order. -1 only when there are no controls.
int nextFocus(const std::vector<Rect>& rects, int from, Move move);

} // namespace tf::focus
