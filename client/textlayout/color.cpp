/*
 * Reads hex digits into one number, most significant first, then brings the short forms to RGBA; a
 * wrong length or digit gives nothing.
 */
#include "textlayout/color.h"

namespace tf {

std::optional<uint32_t> parseColor(std::string_view s, uint8_t alpha) {
    if (!s.empty() && s[0] == '#') s.remove_prefix(1);
    if (s.size() != 3 && s.size() != 6 && s.size() != 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    // Eight digits carry their own alpha, so the argument is ignored.
    if (s.size() == 8) return v;
    if (s.size() == 3) // "#abc" is "#aabbcc"
        v = ((v >> 8) & 0xF) * 0x110000 + ((v >> 4) & 0xF) * 0x1100 + (v & 0xF) * 0x11;
    return (v << 8) | alpha;
}

} // namespace tf
