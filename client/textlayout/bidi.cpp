/*
 * Gives text that mixes directions its levels and its drawing order. bidiLevels runs ICU's
 * algorithm over a UTF-16 copy of the text and maps the levels back to characters; visualOrder
 * then takes the levels of one line's runs and sorts their indices for drawing. Both return early
 * with the plain answer when there is nothing to reorder.
 */
#include "textlayout/bidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace tf {
namespace {

bool isRightToLeft(char32_t c) {
    if (c < 0x0590 || c > 0x10FFFF) return false;
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
        return true;
    default:
        return false;
    }
}

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

} // namespace

std::vector<uint8_t> bidiLevels(std::u32string_view text) {
    std::vector<uint8_t> levels(text.size(), 0);
    bool any = false;
    for (char32_t c : text)
        if (isRightToLeft(c)) {
            any = true;
            break;
        }
    if (!any) return levels;

    icu::UnicodeString u;
    std::vector<size_t> charAt; // the character of each UTF-16 unit
    charAt.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A value that is no code point counts as U+FFFD, so every character owns at least one
        // unit and gets a level.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        u.append(static_cast<UChar32>(c));
        // U+1F600 followed by 'a' makes three units and gives charAt {0, 0, 1}.
        while (charAt.size() < static_cast<size_t>(u.length()))
            charAt.push_back(i);
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer into u, so u is declared first and outlives bidi.
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(u.length(), 0, &status));
    if (U_FAILURE(status)) return levels;
    ubidi_setPara(bidi.get(), u.getBuffer(), u.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status)) return levels;
    const UBiDiLevel* got = ubidi_getLevels(bidi.get(), &status);
    if (U_FAILURE(status) || !got) return levels;
    for (size_t unit = 0; unit < charAt.size(); ++unit)
        levels[charAt[unit]] = got[unit];
    return levels;
}

std::vector<size_t> visualOrder(const std::vector<uint8_t>& levels) {
    std::vector<size_t> order(levels.size());
    bool mixed = false;
    for (size_t i = 0; i < levels.size(); ++i) {
        order[i] = i;
        mixed = mixed || levels[i] != 0;
    }
    if (!mixed) return order;
    std::vector<UBiDiLevel> lv(levels.begin(), levels.end());
    std::vector<int32_t> map(levels.size());
    // Levels {0, 1, 1, 0} give {0, 2, 1, 3}: the two right-to-left runs swap places.
    ubidi_reorderVisual(lv.data(), static_cast<int32_t>(lv.size()), map.data());
    for (size_t i = 0; i < map.size(); ++i)
        order[i] = static_cast<size_t>(map[i]);
    return order;
}

} // namespace tf
