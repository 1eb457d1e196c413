// What the text layout asks of a font backend: which fonts there are, which characters they
// draw, and how wide a run comes out once shaped. The SDL backend answers with SDL2_ttf; tests
// answer with fixed advances.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tf {

// Which font draws a run: one of the three families, or from kFirstFallbackRole on a font the
// backend found for characters that none of the three has (numbered by the backend).
enum class FontRole : uint8_t { Latin, Thai, Cjk };
constexpr uint8_t kFirstFallbackRole = 3;
inline bool isFallbackRole(FontRole role) {
    return static_cast<uint8_t>(role) >= kFirstFallbackRole;
}

class GlyphMeasurer {
  public:
    virtual ~GlyphMeasurer() = default;
    // Whether a font of this role was found.
    virtual bool hasFont(FontRole role) = 0;
    // Whether the font of this role has a glyph of its own for c.
    virtual bool provides(FontRole role, bool bold, char32_t c) = 0;
    // A font of the backend's for a character that none of the three families has (for an emoji,
    // a colour font first); nothing when there is none.
    virtual std::optional<FontRole> fallbackFont(char32_t c, bool bold) {
        (void)c;
        (void)bold;
        return std::nullopt;
    }
    // Width in pixels of the UTF-8 run, shaped as one piece (right to left when rtl), at this
    // pixel size; negative when no font of the role can measure it.
    virtual int advance(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl) = 0;
};

} // namespace tf
