/*
 * Checks and converts text by hand: UTF-8 names and XML text, URL-encoded forms, decimal numbers,
 * tokens and log output. The UTF-8 checks share decodeUtf8, which moves the caller's index past
 * one code point or answers -1 and leaves it in place, so each loop must stop at -1 or it would
 * never end. parseForm splits the body before decoding its parts. The parsers answer nullopt for
 * input they refuse, while the log functions accept any bytes and escape what is not plain ASCII.
 */
#include "base/text.hpp"

namespace tfs {

namespace {

// Decodes one code point at s[i]; advances i. Returns -1 for malformed input.
long decodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    long cp;
    // Smallest value that needs this many bytes. Longer spellings are refused: C0 80 would decode
    // to 0, which is below 0x80.
    long min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    // The last continuation byte is at i + extra and must lie inside s.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = byte(i + static_cast<std::size_t>(k));
        if ((cc & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: E3 81 82 starts as 3, becomes 193, then 12354,
        // which is U+3042.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The range D800 to DFFF holds UTF-16 surrogates, which are not valid in UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result may hold any byte, including NUL or malformed UTF-8, since only the escapes are
// checked here.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Two hex digits must follow, so "%4" at the end is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

// Counts code points, not bytes, and gives 0 for an empty string. Malformed input is refused by
// the first comparison, as -1 is below 0x20.
std::optional<std::size_t> printableUtf8Length(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size();) {
        long cp = decodeUtf8(s, i);
        // U+FFFE and U+FFFF are not characters in XML: a strict reader would refuse the answer.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) return std::nullopt;
        ++count;
    }
    return count;
}

namespace {

bool isWhiteSpace(long cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Reorders or hides text next to it: a name holding one could pose as another row or player.
bool isSpoofingFormat(long cp) {
    return cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || cp == 0x2060 ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

} // namespace

// Accepts what printableUtf8Length accepts, less names with a spoofing character and names of
// nothing but white space. An empty name stays blank and is refused as well.
std::optional<std::size_t> nameLength(std::string_view s) {
    auto length = printableUtf8Length(s);
    if (!length) return std::nullopt;
    bool blank = true;
    for (std::size_t i = 0; i < s.size();) {
        // Cannot give -1 here, because the first pass has already decoded the whole string.
        long cp = decodeUtf8(s, i);
        if (isSpoofingFormat(cp)) return std::nullopt;
        if (!isWhiteSpace(cp)) blank = false;
    }
    if (blank) return std::nullopt;
    return length;
}

// Looser than printableUtf8Length: tab, line feed, carriage return and the controls from 0x7F to
// 0x9F pass.
bool isXmlSafeUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        long cp = decodeUtf8(s, i);
        if (cp < 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
            return false;
    }
    return true;
}

// An empty body gives an empty form, and empty pairs as in "a=1&&b=2" are skipped.
std::optional<Form> parseForm(std::string_view body) {
    Form form;
    while (!body.empty()) {
        std::size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first '=' separates, so "a=b=c" gives "b=c" for a; a pair without one gets an
        // empty value.
        std::size_t eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq));
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        // A repeated key refuses the whole form, so no caller has to choose between two values.
        // Keys are compared decoded: "a" and "%61" are the same.
        if (!form.emplace(std::move(*key), std::move(*value)).second) return std::nullopt;
    }
    return form;
}

// Takes digits only, no sign or space; leading zeros count towards maxDigits. Up to 18 digits
// always fit in the result.
std::optional<std::int64_t> parseDecimal(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isToken(std::string_view s, std::size_t length, bool digitsOnly) {
    if (s.size() != length) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (!digitsOnly && c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

void appendLogSafe(std::string& out, std::string_view s, std::size_t cap, bool spaces) {
    static const char hex[] = "0123456789ABCDEF";
    const std::size_t from = out.size();
    for (char ch : s) {
        // cap counts the bytes this call has added and is tested before each character, so an
        // escape may pass it by two, with the dots on top.
        if (out.size() - from >= cap) {
            out += "...";
            break;
        }
        auto c = static_cast<unsigned char>(ch);
        // '%' is escaped too, so an escape in the log cannot be confused with the same text in the
        // input. A line feed becomes %0A and the entry stays on one line.
        if ((c > 0x20 || (spaces && c == ' ')) && c < 0x7F && c != '%') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}

std::string logSafe(std::string_view s, std::size_t cap, bool spaces) {
    std::string out;
    appendLogSafe(out, s, cap, spaces);
    return out;
}

} // namespace tfs
