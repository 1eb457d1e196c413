/*
 * Converts between UTF-8 bytes and code points. Reading rests on decode, which moves the caller's
 * index forward by at least one byte per call, so the loops over a whole string end on malformed
 * input too. Writing rests on append, which swaps values that UTF-8 cannot carry for U+FFFD.
 * Decoding and encoding again therefore keeps valid text byte for byte, but may lengthen broken
 * text.
 */
#include "textlayout/utf8.h"

namespace tf::utf8 {

char32_t decode(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t len = 0;
    // min is the smallest value that needs this many bytes: C0 80 gives cp 0, below 0x80, and is
    // rejected as overlong.
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        // i still stands on the lead byte here, so stepping by one leaves the offending byte to be
        // read afresh: E2 41 42 gives U+FFFD, 'A', 'B'.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

void append(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into
        // the next.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode(char32_t c) {
    std::string s;
    append(s, c);
    return s;
}

std::u32string decodeAll(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();)
        out += decode(s, i);
    return out;
}

std::string encodeAll(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        append(out, c);
    return out;
}

size_t length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        decode(s, i);
    return n;
}

void popBack(std::string& s) {
    if (s.empty()) return;
    // The last code point starts at most three continuation bytes back; it counts only when
    // decode would read it whole, else the last byte goes alone.
    size_t from = s.size() > 4 ? s.size() - 4 : 0;
    for (size_t start = from; start < s.size(); ++start) {
        if ((static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
        size_t i = start;
        decode(s, i);
        // For 'a' E2 82, neither 'a' nor E2 decodes up to the end, so only 82 is dropped.
        if (i == s.size()) {
            s.resize(start);
            return;
        }
    }
    s.pop_back();
}

std::string asciiLower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

} // namespace tf::utf8
