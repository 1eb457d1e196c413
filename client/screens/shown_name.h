// How the friend screens show a name or an ID that came from another player or the server: one
// line, and never so long that it runs under the buttons beside it.
#pragma once

#include "textlayout/utf8.h"

#include <string>
#include <string_view>

namespace tf {

// Control characters become spaces; past `maxChars` code points the rest becomes an ellipsis.
inline std::string shownName(std::string_view text, size_t maxChars = 16) {
    std::string out;
    size_t count = 0;
    for (char32_t c : utf8::codePoints(text)) {
        if (count == maxChars) {
            utf8::popBack(out);
            out += "\u2026";
            break;
        }
        utf8::append(out, c < 0x20 || c == 0x7f ? U' ' : c);
        ++count;
    }
    return out;
}

} // namespace tf
