/*
 * Handles codes by code point rather than by byte, so a wide character is never split. One
 * function reduces typed text to the plain form, the other spaces a code out for display; a
 * lower-case code shown in groups and typed back with its spaces normalizes to the same code.
 */
#include "net/typed_codes.h"

#include "textlayout/utf8.h"

namespace tf {

namespace {

bool isBlankOrDash(char32_t c) {
    switch (c) {
    case U' ':
    case U'\t':
    case U'\r':
    case U'\n':
    case U'-':
    case 0x00A0: // no-break space
    case 0x202F: // narrow no-break space
    case 0x2212: // minus sign
    case 0x3000: // ideographic space
    case 0xFEFF: // zero-width no-break space
        return true;
    default:
        return (c >= 0x2000 && c <= 0x200B) || (c >= 0x2010 && c <= 0x2015);
    }
}

} // namespace

std::string normalizedCode(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (char32_t c : utf8::codePoints(typed)) {
        if (isBlankOrDash(c)) continue;
        // Must come before the shift below, which would make it a plain '-' after the dash check
        // has passed.
        if (c == 0xFF0D) continue;                   // full-width hyphen-minus
        // Full-width A, U+FF21, becomes U+0041 here and "a" on the next line, so the order
        // matters.
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0; // full-width ASCII
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        utf8::append(out, c);
    }
    return out;
}

std::string groupedCode(std::string_view code) {
    std::string out;
    size_t n = 0;
    for (char32_t c : utf8::codePoints(code)) {
        // The space goes in before the fifth, ninth and later characters, so none trails: eight
        // characters get one space.
        if (n > 0 && n % 4 == 0) out += ' ';
        utf8::append(out, c);
        ++n;
    }
    return out;
}

} // namespace tf
