// What the text layout asks of a font backend: which fonts there are, which characters they
// draw, and how wide a run comes out once shaped. The SDL backend answers with SDL2_ttf; tests
// answer with fixed advances.
#pragma once

#include <cstdint>
#include <string_view>

namespace tf {

// Which of the three font families draws a run.
enum class FontRole : uint8_t { Latin, Thai, Cjk };

class GlyphMeasurer {
  public:
    virtual ~GlyphMeasurer() = default;
    // Whether a font of this role was found.
    virtual bool hasFont(FontRole role) = 0;
    // Whether the font of this role has a glyph of its own for c.
    virtual bool provides(FontRole role, bool bold, char32_t c) = 0;
    // Width in pixels of the UTF-8 run, shaped as one piece, at this pixel size; negative when
    // no font of the role can measure it.
    virtual int advance(std::string_view text, FontRole role, bool bold, int pixelSize) = 0;
};

} // namespace tf
