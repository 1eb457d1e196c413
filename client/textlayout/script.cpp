/*
 * Chooses the font role each character is drawn in. The range tests sort characters by script, and
 * assignRoles walks the text once, asking the measurer which fonts exist and which have the glyph.
 * It carries over the role of the character before, so that spaces and marks join their
 * neighbour's run; a hard break clears it. It reads bold from each character's span, so the spans
 * must be in place first.
 */
#include "textlayout/script.h"

#include "textlayout/styled_text.h"
#include "textlayout/utf8.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <optional>

namespace tf {

bool isThai(char32_t c) {
    return c >= 0x0E00 && c <= 0x0E7F;
}

bool isHangul(char32_t c) {
    // The last range holds the half-width letters; isIdeographic stops at U+FF9F to leave them
    // here.
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xFFA0 && c <= 0xFFDC);
}

bool isIdeographic(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x312F) || (c >= 0x3190 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFEF) || (c >= 0x1B000 && c <= 0x1B16F) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

bool isMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x0E31 ||
           (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x302A && c <= 0x302F) ||
           c == 0x3099 || c == 0x309A;
}

bool isEmoji(char32_t c) {
    // The lower bound spares common text the ICU lookup; the upper one keeps the cast in range.
    return c >= 0x231A && c <= 0x10FFFF &&
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

FontRole scriptRole(char32_t c) {
    if (isThai(c)) return FontRole::Thai;
    if (isCjk(c)) return FontRole::Cjk;
    return FontRole::Latin;
}

std::string scriptCode(std::string_view utf8Run) {
    for (char32_t c : utf8::codePoints(utf8Run)) {
        if (c > 0x10FFFF) continue;
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode code = uscript_getScript(static_cast<UChar32>(c), &status);
        // Spaces, digits and shared marks say nothing about the run, so the search goes on: "12 "
        // before Hebrew letters still gives "Hebr".
        if (U_FAILURE(status) || code == USCRIPT_COMMON || code == USCRIPT_INHERITED ||
            code == USCRIPT_UNKNOWN)
            continue;
        const char* name = uscript_getShortName(code);
        return name ? name : "";
    }
    return "";
}

namespace {

// Characters without a script of their own take the font of their neighbour.
bool isNeutral(char32_t c) {
    // Thai marks are left out because scriptRole already sends them to the Thai font.
    return c == ' ' || c == 0xA0 || c == 0x200B || (isMark(c) && !isThai(c));
}

} // namespace

void assignRoles(StyledText& t, GlyphMeasurer& fonts) {
    // The order in which the other families are tried; the first one found also becomes the last
    // resort.
    static constexpr FontRole order[] = {FontRole::Latin, FontRole::Cjk, FontRole::Thai};
    bool has[3] = {};
    std::optional<FontRole> fallback;
    for (FontRole role : order) {
        has[static_cast<size_t>(role)] = fonts.hasFont(role);
        if (!fallback && has[static_cast<size_t>(role)]) fallback = role;
    }
    auto provides = [&](FontRole role, bool bold, char32_t c) {
        // Fallback roles start at 3 and would index past has, so they go straight to the backend.
        if (isFallbackRole(role)) return fonts.provides(role, bold, c);
        return has[static_cast<size_t>(role)] && fonts.provides(role, bold, c);
    };
    // The role of the character before, when there is one in the paragraph.
    FontRole prev = FontRole::Latin;
    bool hasPrev = false, prevEmoji = false;
    // The role of the next character with a script, found once for a whole stretch of neutrals.
    size_t aheadAt = 0;
    FontRole aheadRole = FontRole::Latin;
    auto ahead = [&](size_t i) {
        if (i >= aheadAt) {
            size_t k = i + 1;
            while (k < t.chars.size() && !t.chars[k].hardBreak && isNeutral(t.chars[k].cp))
                ++k;
            aheadAt = k;
            aheadRole =
                k < t.chars.size() && !t.chars[k].hardBreak ? scriptRole(t.chars[k].cp) : FontRole::Latin;
        }
        return aheadRole;
    };
    for (size_t i = 0; i < t.chars.size(); ++i) {
        StyledChar& ch = t.chars[i];
        if (ch.hardBreak) {
            hasPrev = false;
            continue;
        }
        FontRole want;
        // Marks and joiners stay with an emoji; a space after one does not take its wide blank.
        if (isNeutral(ch.cp)) {
            // After an emoji drawn by the fallback font, a space before Thai text takes the Thai
            // role.
            want = hasPrev && !(prevEmoji && !isMark(ch.cp)) ? prev : ahead(i);
        } else {
            want = scriptRole(ch.cp);
        }
        bool bold = t.spans[ch.span].bold;
        ch.role = want;
        std::optional<FontRole> colour = isEmoji(ch.cp) ? fonts.fallbackFont(ch.cp, bold) : std::nullopt;
        // Marks keep the state, so a space after an emoji and its variation selector still looks
        // ahead.
        prevEmoji = colour.has_value() || (prevEmoji && isMark(ch.cp));
        if (colour) {
            ch.role = *colour;
        } else if (!provides(want, bold, ch.cp)) {
            bool found = false;
            for (FontRole alt : order)
                if (alt != want && provides(alt, bold, ch.cp)) {
                    ch.role = alt;
                    found = true;
                    break;
                }
            // A mark or letter of a script the three lack stays in the font of the one before it
            // when that font has it, so that the word is shaped as one.
            if (!found && hasPrev && isFallbackRole(prev) && provides(prev, bold, ch.cp)) {
                ch.role = prev;
                found = true;
            }
            if (!found)
                if (std::optional<FontRole> other = fonts.fallbackFont(ch.cp, bold)) {
                    ch.role = *other;
                    found = true;
                }
            // No font has the glyph. The wanted role stays if it is one of the three families and
            // its font exists; otherwise the first family found takes over, if there is one.
            if (!found && (isFallbackRole(want) || !has[static_cast<size_t>(want)]) && fallback)
                ch.role = *fallback;
        }
        // The final role is carried on, not the wanted one, so a space stays in the run of a word
        // that moved to another font.
        prev = ch.role;
        hasPrev = true;
    }
}

} // namespace tf
