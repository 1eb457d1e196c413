// Script runs: which font family draws each character.
#pragma once

#include "text/glyph_measurer.h"

namespace tf {

struct StyledText;

bool isThai(char32_t c);
bool isHangul(char32_t c);
// Han, kana, CJK symbols and punctuation, full-width forms.
bool isIdeographic(char32_t c);
inline bool isCjk(char32_t c) {
    return isIdeographic(c) || isHangul(c);
}
// Combining marks and joiners: they belong to the character before them.
bool isMark(char32_t c);
// The family a character asks for by its script alone.
FontRole scriptRole(char32_t c);

// Gives every character the role of its script, or of its neighbours when it has no script of
// its own (spaces, marks), then the role of a font that has its glyph when its own font lacks it.
void assignRoles(StyledText& t, GlyphMeasurer& fonts);

} // namespace tf
