// Script runs: which font family draws each character.
#pragma once

#include "textlayout/glyph_measurer.h"

#include <string>
#include <string_view>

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
// Shown as a colour picture by default (Emoji_Presentation), such as most faces and flags.
bool isEmoji(char32_t c);
// The family a character asks for by its script alone.
FontRole scriptRole(char32_t c);
// The ISO 15924 code ("Arab", "Hebr") of the first character of a UTF-8 run that has a script of
// its own, for shaping the run; "" when none has.
std::string scriptCode(std::string_view utf8Run);

// Gives every character the role of its script, or of its neighbours when it has no script of
// its own (spaces, marks), then the role of a font that has its glyph when its own font lacks it:
// another of the three, the font of the character before it, or the backend's fallback. Emoji
// ask the fallback first, for its colour font.
void assignRoles(StyledText& t, GlyphMeasurer& fonts);

} // namespace tf
