// Text laid out in lines of runs, each run drawn with one font and one style, and the boxes of
// its links. Pure: fonts are reached through a GlyphMeasurer, so this runs without SDL.
#pragma once

#include "textlayout/glyph_measurer.h"
#include "textlayout/line_breaks.h"
#include "textlayout/styled_text.h"
#include "textlayout/text_style.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tf {

// One piece of a line drawn with one font and one style. Positions are in stage units relative to
// the view's top-left corner.
struct TextRun {
    std::string text; // UTF-8
    FontRole role = FontRole::Latin;
    float size = 20;    // stage units
    uint32_t color = 0; // RGBA
    bool bold = false;
    bool underline = false;
    int link = -1;    // index into the layout's hrefs, or -1
    bool rtl = false; // shaped and drawn right to left; runs stand in their visual order
    float x = 0, width = 0;
};

struct TextLine {
    float y = 0, height = 0, width = 0;
    std::vector<TextRun> runs;
};

// A tappable area of a link; a link broken over two lines has two.
struct TextLinkBox {
    int link = 0;
    std::string href;
    float x = 0, y = 0, w = 0, h = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    float width = 0;  // the box: the view's width, or the widest line when the view has none
    float height = 0; // sum of the line heights and the leading between them
    float scale = 1;  // font sizes as laid out per size as styled: below 1 when shrunk to fit
    std::vector<std::string> hrefs;
    std::vector<TextLinkBox> links;
};

constexpr float kLayoutScale = 2;             // pixels per unit at which lines are broken
constexpr float kLineHeight = 1.25f;          // line height per font size
constexpr float kBaselineBelowMiddle = 0.35f; // per font size, from the middle of the line

// Room left free on each side of a text that shrinks to fit its box, in stage units.
constexpr float kFitPaddingX = 8, kFitPaddingY = 4;
// A button's label keeps further in: its ends are rounded, and a label that reaches them looks
// squeezed against the edge.
constexpr float kButtonPaddingX = 16;
// The smallest a fitting text gets: this share of its size, and never below kFitMinSize (unless
// it was smaller to begin with). Text that still does not fit then wraps in the box.
constexpr float kFitMinShare = 0.6f, kFitMinSize = 10;

// Whether the text shrinks to fit its box: a button's label, or a text marked to fit.
bool shrinksToFit(const TextBox& v);

// The href of the link at a point (stage units from the view's top-left), or "".
std::string linkAt(const TextLayout& layout, float localX, float localY);
// Each link's box on the line where it begins, in reading order.
std::vector<TextLinkBox> firstLinkBoxes(const TextLayout& layout);

class TextLayouter {
  public:
    // language: the device language; it tunes the line breaking rules.
    explicit TextLayouter(const std::string& language = "en");

    // Line breaks and the size a fitting text shrinks to never depend on the scale (so heights
    // measured at one scale match what is drawn at another); positions and widths are measured at
    // the given scale, in pixels per stage unit.
    TextLayout layout(const TextBox& v, GlyphMeasurer& fonts, float pixelsPerUnit = kLayoutScale);

  private:
    LineBreaker breaker_;
};

} // namespace tf
