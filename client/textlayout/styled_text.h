// Text as styled characters: plain text as it stands, or the small HTML subset of html views
// (<br>, <p>, <b>/<strong>, <font color size>, <a href>, entities, comments). Markup that does not
// parse is shown as text; unknown tags are dropped and keep their text.
#pragma once

#include "textlayout/glyph_measurer.h"
#include "textlayout/text_style.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

constexpr float kMinTextSize = 1, kMaxTextSize = 400; // stage units
constexpr uint32_t kLinkColor = 0x1a62c9ff;
// What one text may cost: characters past this many are not laid out, and an ellipsis shows
// where the text was cut. Every step of the layout is linear, so this bounds its time.
constexpr size_t kMaxTextChars = 20000;
constexpr char32_t kEllipsis = 0x2026;
// Tags open at once; deeper ones are dropped and keep their text, so closing a tag stays cheap.
constexpr size_t kMaxTagDepth = 64;

// A font size as given, kept to a size we can draw; 20 for one that is no number.
float clampTextSize(float size);

struct TextSpan {
    float size;
    uint32_t color;
    bool bold;
    bool underline;
    int link; // index into the text's hrefs, or -1
};

struct StyledChar {
    char32_t cp;
    uint32_t span;
    FontRole role = FontRole::Latin;
    bool hardBreak = false; // a line ends here; cp is '\n'
    uint8_t level = 0;      // bidirectional embedding level; odd runs right to left
};

struct StyledText {
    std::vector<TextSpan> spans;
    std::vector<StyledChar> chars;
    std::vector<std::string> hrefs;
    bool cut = false; // longer than kMaxTextChars
};

StyledText parseStyledText(std::string_view text, bool html, const TextStyle& style);

} // namespace tf
