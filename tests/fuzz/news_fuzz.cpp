// libFuzzer target for a news item on its way to the screen: the HTML subset, the line breaks and
// the layout. Whatever the server sends, the layout must neither crash nor hang, its work must
// stay linear in what it lays out, and the lines must keep the promises of text_layout.h.
#include "platform/view.h"
#include "textlayout/script.h"
#include "textlayout/styled_text.h"
#include "textlayout/text_layout.h"
#include "textlayout/utf8.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// Fixed widths as the test fonts have them, counting the characters it is asked to measure.
struct CountingFonts : tf::GlyphMeasurer {
    size_t measured = 0;
    bool hasFont(tf::FontRole) override { return true; }
    bool provides(tf::FontRole role, bool, char32_t c) override {
        return c < 0x80 || tf::scriptRole(c) == role;
    }
    int advance(std::string_view text, tf::FontRole, bool, int pixelSize, bool) override {
        int halves = 0;
        for (char32_t c : tf::utf8::codePoints(text)) {
            ++measured;
            halves += tf::isMark(c) ? 0 : tf::isCjk(c) ? 2 : 1;
        }
        return halves * pixelSize / 2;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The first byte picks the box, the rest is the item; the news row's text field by default.
    static tf::TextLayouter layouter("en");
    float width = 396;
    if (size > 0 && bytes[0] < 8) {
        width = static_cast<float>(bytes[0]) * 60;
        ++bytes;
        --size;
    }
    tf::View v("newsText", tf::ViewKind::Text);
    v.text.assign(reinterpret_cast<const char*>(bytes), size);
    v.html = true;
    v.w = width;
    v.style.size = 19;
    v.style.leading = 10;
    CountingFonts fonts;
    tf::TextLayout l = layouter.layout(tf::textBox(v), fonts);

    size_t chars = 0;
    float y = 0;
    for (const tf::TextLine& line : l.lines) {
        require(std::isfinite(line.y) && line.y >= y - 1e-3f && line.height > 0);
        y = line.y + line.height;
        for (const tf::TextRun& run : line.runs) {
            require(!run.text.empty() && run.x >= -1e-3f && run.width >= 0);
            require(run.link < static_cast<int>(l.hrefs.size()));
            chars += tf::utf8::decodeAll(run.text).size();
        }
    }
    const size_t styled = tf::parseStyledText(v.text, true, v.style).chars.size();
    require(styled <= tf::kMaxTextChars && chars <= styled);
    require(std::fabs(l.height - y) < 1e-2f * (1 + y));
    for (const tf::TextLinkBox& box : l.links)
        require(box.link >= 0 && static_cast<size_t>(box.link) < l.hrefs.size() &&
                box.y + box.h <= l.height + 1e-2f);
    // Each character laid out is measured a few times at most, never once per line it could have
    // been on: a long word or a long line costs its length.
    require(fonts.measured <= 8 * (styled + 1));
    return 0;
}
