// How a text is drawn, and the box it is laid out in: what the layout reads of a text view. The
// display tree holds a style per text view and hands its box over for a layout.
#pragma once

#include <cstdint>
#include <string_view>

namespace tf {

enum class TextAlign { Left, Center, Right };

struct TextStyle {
    float size = 20;             // font size in stage units
    uint32_t color = 0x333333ff; // RGBA
    bool bold = false;
    TextAlign align = TextAlign::Left;
    bool wrap = true;
    bool fit = false;  // shrink the font until the text fits the box (button labels always do)
    float leading = 0; // extra room between two lines, in stage units
    bool mono = false; // codes to copy by hand: a face where l, 1, 0 and o cannot be mistaken
};

// A text and its box, borrowed from the view it is laid out for.
struct TextBox {
    std::string_view text;
    bool html = false; // limited HTML: <b>, <br>, <p>, <font color size>, <a>
    TextStyle style;
    float w = 0, h = 0;
    bool autoHeight = false; // h follows the laid-out text, so it is no bound to fit in
    bool button = false;     // a button's label: shrinks to fit, with more room at its ends
    float textScale = 1;     // the player's text size: every size in the text, markup's too, times this
};

} // namespace tf
