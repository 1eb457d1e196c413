#include "platform/sdl/text_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

namespace tf {
namespace {

constexpr float kMinSize = 1, kMaxSize = 400; // stage units
constexpr int kMaxPixelSize = 1024;
constexpr int kMaxSurfaceSide = 16384;
constexpr int kProbePixelSize = 16;
constexpr size_t kFontCacheHigh = 64, kFontCacheLow = 48;
constexpr char32_t kReplacement = 0xFFFD;

// ---- Characters ----

char32_t decodeUtf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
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
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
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

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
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

bool isThai(char32_t c) {
    return c >= 0x0E00 && c <= 0x0E7F;
}

bool isHangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xFFA0 && c <= 0xFFDC);
}

// Han, kana, CJK symbols and punctuation, full-width forms: text that breaks between characters.
bool isIdeographic(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x312F) || (c >= 0x3190 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFEF) || (c >= 0x1B000 && c <= 0x1B16F) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

bool isCjk(char32_t c) {
    return isIdeographic(c) || isHangul(c);
}

// Combining marks and joiners: they belong to the character before them.
bool isMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x0E31 ||
           (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x302A && c <= 0x302F) ||
           c == 0x3099 || c == 0x309A;
}

bool isBreakSpace(char32_t c) {
    return c == ' ' || c == 0x3000;
}

// Characters without a script of their own take the font of their neighbour.
bool isNeutral(char32_t c) {
    return c == ' ' || c == 0xA0 || c == 0x200B || (isMark(c) && !isThai(c));
}

FontRole scriptRole(char32_t c) {
    if (isThai(c)) return FontRole::Thai;
    if (isCjk(c)) return FontRole::Cjk;
    return FontRole::Latin;
}

// Closing punctuation and small kana never start a line; opening brackets never end one.
bool noBreakBefore(char32_t c) {
    static constexpr std::u32string_view set =
        U"!),.:;?]}%\u2019\u201D\u2026\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019\u301B"
        U"\u301E\u30FC\u3005\u309D\u309E\u30FD\u30FE\u30FB\u3041\u3043\u3045\u3047\u3049\u3063\u3083"
        U"\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6"
        U"\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\uFF5E\uFF61\uFF63\uFF64\uFF05";
    return set.find(c) != std::u32string_view::npos;
}

bool noBreakAfter(char32_t c) {
    static constexpr std::u32string_view set =
        U"([{"
        U"\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A\u301D\uFF08\uFF3B\uFF5B\uFF62";
    return set.find(c) != std::u32string_view::npos;
}

// Thai has no spaces between words: a line may break between any two characters, except after a
// leading vowel or before a following one.
bool thaiBreakAllowed(char32_t prev, char32_t cur) {
    if (prev >= 0x0E40 && prev <= 0x0E44) return false;
    return !(cur == 0x0E30 || cur == 0x0E32 || cur == 0x0E33 || cur == 0x0E45 || cur == 0x0E46 ||
             cur == 0x0E2F);
}

// ---- Styled text ----

struct Span {
    float size;
    uint32_t color;
    bool bold;
    bool underline;
    int link;
};

enum Break : uint8_t { NoBreak = 0, LowBreak = 1, WordBreak = 2 };

struct Char {
    char32_t cp;
    uint32_t span;
    FontRole role = FontRole::Latin;
    Break brk = NoBreak; // a break before this character
    bool hardBreak = false;
};

struct StyledText {
    std::vector<Span> spans;
    std::vector<Char> chars;
    std::vector<std::string> hrefs;

    uint32_t current = 0;
    bool lastWasCr = false;
    bool pendingBreak = false; // a paragraph boundary waiting for text after it

    void hardBreak() { chars.push_back({'\n', current, FontRole::Latin, NoBreak, true}); }

    void flushPending() {
        if (pendingBreak && !chars.empty() && !chars.back().hardBreak) hardBreak();
        pendingBreak = false;
    }

    void add(char32_t c) {
        bool cr = c == '\r';
        if (c == '\n' && lastWasCr) {
            lastWasCr = false;
            return;
        }
        lastWasCr = cr;
        if (c == '\t') c = ' ';
        if (c == '\n' || cr || c == 0x2028 || c == 0x2029) {
            flushPending();
            hardBreak();
            return;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF) return;
        flushPending();
        chars.push_back({c, current});
    }

    void setSpan(const Span& s) {
        const Span& cur = spans[current];
        if (cur.size == s.size && cur.color == s.color && cur.bold == s.bold &&
            cur.underline == s.underline && cur.link == s.link)
            return;
        spans.push_back(s);
        current = static_cast<uint32_t>(spans.size() - 1);
    }
};

float clampSize(float size) {
    if (!(size == size)) return 20;
    return std::clamp(size, kMinSize, kMaxSize);
}

Span baseSpan(const TextStyle& style) {
    return {clampSize(style.size), style.color, style.bold, false, -1};
}

void parsePlain(StyledText& out, std::string_view text) {
    for (size_t i = 0; i < text.size();)
        out.add(decodeUtf8(text, i));
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// "&amp;" and friends at text[i] (which is '&'): the character and the length, or nothing.
std::optional<std::pair<char32_t, size_t>> decodeEntity(std::string_view text, size_t i) {
    size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12 || semi == i + 1) return std::nullopt;
    std::string_view name = text.substr(i + 1, semi - i - 1);
    size_t len = semi - i + 1;
    if (name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        uint32_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            if (v > 0x10FFFF) return std::nullopt;
        }
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return std::pair<char32_t, size_t>{kReplacement, len};
        return std::pair<char32_t, size_t>{v, len};
    }
    static const std::pair<std::string_view, char32_t> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string key = lower(name);
    for (const auto& [n, c] : named)
        if (key == n) return std::pair<char32_t, size_t>{c, len};
    return std::nullopt;
}

std::string decodeAttribute(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size();) {
        if (v[i] == '&') {
            if (auto e = decodeEntity(v, i)) {
                appendUtf8(out, e->first);
                i += e->second;
                continue;
            }
        }
        out += v[i++];
    }
    return out;
}

struct Tag {
    std::string name; // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attrs;
    size_t end = 0; // one past '>'

    const std::string* attr(std::string_view n) const {
        for (const auto& [k, v] : attrs)
            if (k == n) return &v;
        return nullptr;
    }
};

// A well-formed tag at text[i] (which is '<'), or nothing: then the '<' is plain text.
std::optional<Tag> parseTag(std::string_view text, size_t i) {
    Tag tag;
    size_t p = i + 1;
    if (p < text.size() && text[p] == '/') {
        tag.closing = true;
        ++p;
    }
    size_t nameStart = p;
    if (p >= text.size() || !isAsciiAlpha(text[p])) return std::nullopt;
    while (p < text.size() && (isAsciiAlpha(text[p]) || (text[p] >= '0' && text[p] <= '9')))
        ++p;
    tag.name = lower(text.substr(nameStart, p - nameStart));
    while (true) {
        while (p < text.size() && isAsciiSpace(text[p]))
            ++p;
        if (p >= text.size()) return std::nullopt;
        if (text[p] == '>') {
            tag.end = p + 1;
            return tag;
        }
        if (text[p] == '/') {
            ++p;
            continue;
        }
        if (text[p] == '<') return std::nullopt;
        size_t an = p;
        while (p < text.size() && !isAsciiSpace(text[p]) && text[p] != '=' && text[p] != '>' &&
               text[p] != '/' && text[p] != '<')
            ++p;
        std::string name = lower(text.substr(an, p - an));
        while (p < text.size() && isAsciiSpace(text[p]))
            ++p;
        std::string value;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && isAsciiSpace(text[p]))
                ++p;
            if (p >= text.size()) return std::nullopt;
            if (text[p] == '"' || text[p] == '\'') {
                size_t close = text.find(text[p], p + 1);
                if (close == std::string_view::npos) return std::nullopt;
                value = decodeAttribute(text.substr(p + 1, close - p - 1));
                p = close + 1;
            } else {
                size_t vs = p;
                while (p < text.size() && !isAsciiSpace(text[p]) && text[p] != '>')
                    ++p;
                value = decodeAttribute(text.substr(vs, p - vs));
            }
        }
        if (!name.empty()) tag.attrs.emplace_back(std::move(name), std::move(value));
    }
}

std::optional<uint32_t> parseColor(std::string_view s, uint32_t alphaFrom) {
    if (!s.empty() && s[0] == '#') s.remove_prefix(1);
    if (s.size() != 6 && s.size() != 3) return std::nullopt;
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
    if (s.size() == 3) // "#abc" is "#aabbcc"
        v = ((v >> 8) & 0xF) * 0x110000 + ((v >> 4) & 0xF) * 0x1100 + (v & 0xF) * 0x11;
    return (v << 8) | (alphaFrom & 0xFF);
}

std::optional<float> parseSize(const std::string& s, float current) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || !(v == v)) return std::nullopt;
    if (s[0] == '+' || s[0] == '-') v += current;
    return clampSize(v);
}

void parseHtml(StyledText& out, std::string_view text) {
    struct Frame {
        std::string tag;
        uint32_t span;
    };
    std::vector<Frame> stack;
    auto push = [&](const std::string& name, const Span& s) {
        stack.push_back({name, out.current});
        out.setSpan(s);
    };
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '<') {
            if (text.substr(i, 4) == "<!--") {
                size_t close = text.find("-->", i + 4);
                if (close != std::string_view::npos) {
                    i = close + 3;
                    continue;
                }
            } else if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
                size_t close = text.find('>', i);
                if (close != std::string_view::npos) {
                    i = close + 1;
                    continue;
                }
            } else if (auto tag = parseTag(text, i)) {
                i = tag->end;
                const std::string& n = tag->name;
                if (tag->closing) {
                    if (n == "p") {
                        out.pendingBreak = true;
                        continue;
                    }
                    auto it = std::find_if(stack.rbegin(), stack.rend(),
                                           [&](const Frame& f) { return f.tag == n; });
                    if (it != stack.rend()) {
                        out.current = it->span;
                        stack.erase(std::next(it).base(), stack.end());
                    }
                    continue;
                }
                if (n == "br") {
                    out.add('\n');
                } else if (n == "p") {
                    out.pendingBreak = true;
                } else if (n == "b" || n == "strong") {
                    Span s = out.spans[out.current];
                    s.bold = true;
                    push(n, s);
                } else if (n == "font") {
                    Span s = out.spans[out.current];
                    if (const std::string* col = tag->attr("color"))
                        if (auto parsed = parseColor(*col, s.color)) s.color = *parsed;
                    if (const std::string* size = tag->attr("size"))
                        if (auto parsed = parseSize(*size, s.size)) s.size = *parsed;
                    push(n, s);
                } else if (n == "a") {
                    Span s = out.spans[out.current];
                    const std::string* href = tag->attr("href");
                    s.link = static_cast<int>(out.hrefs.size());
                    out.hrefs.push_back(href ? *href : std::string());
                    s.underline = true;
                    s.color = (TextRenderer::kLinkColor & 0xFFFFFF00u) | (s.color & 0xFF);
                    push(n, s);
                }
                // Other tags are dropped; their text stays.
                continue;
            }
            out.add('<');
            ++i;
            continue;
        }
        if (c == '&') {
            if (auto e = decodeEntity(text, i)) {
                out.add(e->first);
                i += e->second;
                continue;
            }
            out.add('&');
            ++i;
            continue;
        }
        out.add(decodeUtf8(text, i));
    }
}

StyledText parseView(const View& v) {
    StyledText t;
    t.spans.push_back(baseSpan(v.style));
    if (v.html)
        parseHtml(t, v.text);
    else
        parsePlain(t, v.text);
    return t;
}

float sanitizedWidth(float w) {
    if (!(w > 0) || !std::isfinite(w)) return 0;
    return std::min(w, 1e5f);
}

bool validScale(float s) {
    return std::isfinite(s) && s >= 0.01f && s <= 64;
}

// ---- Layout engine ----

struct Measurer {
    TextRenderer& r;
    const StyledText& t;
    float scale;

    int pixelSize(float size) const {
        return std::clamp(static_cast<int>(std::lround(size * scale)), 1, kMaxPixelSize);
    }

    bool sameRun(size_t a, size_t b) const {
        const Char &x = t.chars[a], &y = t.chars[b];
        return x.role == y.role &&
               (x.span == y.span || (t.spans[x.span].bold == t.spans[y.span].bold &&
                                     t.spans[x.span].size == t.spans[y.span].size &&
                                     t.spans[x.span].color == t.spans[y.span].color &&
                                     t.spans[x.span].underline == t.spans[y.span].underline &&
                                     t.spans[x.span].link == t.spans[y.span].link));
    }

    size_t runEnd(size_t a, size_t b) const {
        size_t k = a + 1;
        while (k < b && sameRun(a, k))
            ++k;
        return k;
    }

    std::string utf8(size_t a, size_t b) const {
        std::string s;
        for (size_t i = a; i < b; ++i)
            appendUtf8(s, t.chars[i].cp);
        return s;
    }

    int runWidth(size_t a, size_t b) const {
        const Span& sp = t.spans[t.chars[a].span];
        int px = pixelSize(sp.size);
        if (TTF_Font* f = r.font(t.chars[a].role, sp.bold, px)) {
            int w = 0, h = 0;
            if (TTF_SizeUTF8(f, utf8(a, b).c_str(), &w, &h) == 0) return w;
        }
        // No font: a guess, so that heights still come out about right.
        float w = 0;
        for (size_t i = a; i < b; ++i)
            w += isMark(t.chars[i].cp) ? 0.f : (isCjk(t.chars[i].cp) ? 1.f : 0.55f) * static_cast<float>(px);
        return static_cast<int>(std::lround(w));
    }

    int width(size_t a, size_t b) const {
        int w = 0;
        for (size_t k = a; k < b;) {
            size_t e = runEnd(k, b);
            w += runWidth(k, e);
            k = e;
        }
        return w;
    }
};

size_t trimEnd(const StyledText& t, size_t a, size_t b) {
    while (b > a && isBreakSpace(t.chars[b - 1].cp))
        --b;
    return b;
}

void assignRoles(TextRenderer& r, StyledText& t) {
    static constexpr FontRole order[] = {FontRole::Latin, FontRole::Cjk, FontRole::Thai};
    std::optional<FontRole> fallback;
    for (FontRole role : order)
        if (r.hasFont(role)) {
            fallback = role;
            break;
        }
    auto provides = [&](FontRole role, bool bold, char32_t c) {
        TTF_Font* f = r.hasFont(role) ? r.font(role, bold, kProbePixelSize) : nullptr;
        return f && TTF_GlyphIsProvided32(f, c);
    };
    std::optional<FontRole> prev;
    for (size_t i = 0; i < t.chars.size(); ++i) {
        Char& ch = t.chars[i];
        if (ch.hardBreak) {
            prev.reset();
            continue;
        }
        FontRole want;
        if (isNeutral(ch.cp)) {
            if (prev) {
                want = *prev;
            } else {
                want = FontRole::Latin;
                for (size_t k = i + 1; k < t.chars.size() && !t.chars[k].hardBreak; ++k)
                    if (!isNeutral(t.chars[k].cp)) {
                        want = scriptRole(t.chars[k].cp);
                        break;
                    }
            }
        } else {
            want = scriptRole(ch.cp);
        }
        bool bold = t.spans[ch.span].bold;
        ch.role = want;
        if (!provides(want, bold, ch.cp)) {
            bool found = false;
            for (FontRole alt : order)
                if (alt != want && provides(alt, bold, ch.cp)) {
                    ch.role = alt;
                    found = true;
                    break;
                }
            if (!found && !r.hasFont(want) && fallback) ch.role = *fallback;
        }
        prev = ch.role;
    }
}

void assignBreaks(StyledText& t) {
    char32_t prevBase = 0;
    for (size_t i = 0; i < t.chars.size(); ++i) {
        Char& ch = t.chars[i];
        ch.brk = NoBreak;
        if (ch.hardBreak) {
            prevBase = 0;
            continue;
        }
        if (i == 0 || t.chars[i - 1].hardBreak) {
            prevBase = ch.cp;
            continue;
        }
        char32_t prev = t.chars[i - 1].cp, cur = ch.cp;
        if (isMark(cur)) continue;
        if (isBreakSpace(prev) && !isBreakSpace(cur))
            ch.brk = WordBreak;
        else if (isBreakSpace(cur))
            ch.brk = NoBreak;
        else if (prev == 0x200B)
            ch.brk = WordBreak;
        else if (isIdeographic(prevBase) || isIdeographic(cur))
            ch.brk = (noBreakBefore(cur) || noBreakAfter(prevBase)) ? NoBreak : WordBreak;
        else if (isThai(prevBase) && isThai(cur))
            ch.brk = thaiBreakAllowed(prevBase, cur) ? LowBreak : NoBreak;
        else if (isHangul(prevBase) && isHangul(cur))
            ch.brk = LowBreak;
        prevBase = cur;
    }
}

using LineRange = std::pair<size_t, size_t>;

// The largest break point k in (a, b) of at least the given kind with the text [a, k) within
// `avail` pixels; a when there is none. A kind of NoBreak takes any character boundary.
size_t fitPrefix(const Measurer& m, size_t a, size_t b, int avail, Break kind) {
    std::vector<size_t> points;
    for (size_t k = a + 1; k < b; ++k) {
        const Char& ch = m.t.chars[k];
        if (kind == NoBreak ? !isMark(ch.cp) : ch.brk >= kind) points.push_back(k);
    }
    size_t lo = 0, hi = points.size(); // points[0, lo) fit
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (m.width(a, trimEnd(m.t, a, points[mid])) <= avail)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? a : points[lo - 1];
}

bool hasBreak(const StyledText& t, size_t a, size_t b, Break kind) {
    for (size_t k = a + 1; k < b; ++k)
        if (t.chars[k].brk >= kind) return true;
    return false;
}

// Greedy filling of one paragraph [a, b): words move to the next line whole; a word longer than a
// line is cut at a Thai or Hangul break point, else at any character.
void breakParagraph(const Measurer& m, size_t a, size_t b, int maxWidth, std::vector<LineRange>& lines) {
    const StyledText& t = m.t;
    size_t lineStart = a;
    int lineWidth = 0;
    size_t ws = a;
    while (ws < b) {
        size_t we = ws + 1;
        while (we < b && t.chars[we].brk != WordBreak)
            ++we;
        int trimmed = m.width(ws, trimEnd(t, ws, we));
        if (lineWidth + trimmed <= maxWidth) {
            lineWidth += m.width(ws, we);
            ws = we;
            continue;
        }
        if (lineStart < ws) {
            size_t cut = ws;
            if (trimmed > maxWidth && hasBreak(t, ws, we, LowBreak))
                cut = fitPrefix(m, ws, we, maxWidth - lineWidth, LowBreak);
            lines.emplace_back(lineStart, cut);
            lineStart = ws = cut;
            lineWidth = 0;
            continue;
        }
        // The word starts the line and is too long for it.
        size_t cut = fitPrefix(m, ws, we, maxWidth, LowBreak);
        if (cut == ws) cut = fitPrefix(m, ws, we, maxWidth, NoBreak);
        if (cut == ws) {
            cut = ws + 1; // one character at least, even when it does not fit
            while (cut < we && isMark(t.chars[cut].cp))
                ++cut;
        }
        if (cut >= we) {
            lineWidth = m.width(ws, we);
            ws = we;
            continue;
        }
        lines.emplace_back(lineStart, cut);
        lineStart = ws = cut;
        lineWidth = 0;
    }
    lines.emplace_back(lineStart, b);
}

std::vector<LineRange> breakLines(const Measurer& m, bool wrap, float width) {
    std::vector<LineRange> lines;
    const StyledText& t = m.t;
    int maxWidth = static_cast<int>(std::floor(width * m.scale));
    size_t start = 0;
    for (size_t i = 0; i <= t.chars.size(); ++i) {
        if (i < t.chars.size() && !t.chars[i].hardBreak) continue;
        if (wrap && width > 0 && i > start)
            breakParagraph(m, start, i, maxWidth, lines);
        else
            lines.emplace_back(start, i);
        start = i + 1;
    }
    return lines;
}

} // namespace

// ---- Fonts ----

std::vector<std::string> TextRenderer::defaultFontFolders() {
    return {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto", "/usr/share/fonts"};
}

bool TextRenderer::FontKey::operator<(const FontKey& o) const {
    return std::tie(path, index, pixelSize, syntheticBold, thai) <
           std::tie(o.path, o.index, o.pixelSize, o.syntheticBold, o.thai);
}

size_t TextRenderer::TextureKeyHash::operator()(const TextureKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.renderer));
    mix(std::hash<float>()(k.size));
    mix(k.color);
    mix(static_cast<size_t>(k.html) | static_cast<size_t>(k.bold) << 1 | static_cast<size_t>(k.wrap) << 2 |
        static_cast<size_t>(k.align) << 3);
    mix(std::hash<float>()(k.width));
    mix(std::hash<float>()(k.scale));
    return h;
}

TextRenderer::TextRenderer(std::string language, std::vector<std::string> fontFolders,
                           size_t textureCacheSize)
    : language_(std::move(language)), textureCacheSize_(std::max<size_t>(1, textureCacheSize)) {
    ttfReady_ = TTF_Init() == 0;
    if (ttfReady_) findFonts(fontFolders);
}

TextRenderer::~TextRenderer() {
    clearCache();
    for (auto& [key, open] : fonts_)
        if (open.font) TTF_CloseFont(open.font);
    fonts_.clear();
    if (ttfReady_) TTF_Quit();
}

namespace {

// The region of the CJK face for a language: Korean, simplified or traditional Chinese, else
// Japanese (the JP face also suits Latin-script devices that meet a Japanese server name).
std::string cjkRegion(const std::string& language) {
    std::string lang = lower(language);
    std::replace(lang.begin(), lang.end(), '_', '-');
    if (lang.rfind("ko", 0) == 0) return "KR";
    if (lang.rfind("zh", 0) != 0) return "JP";
    bool traditional = lang.find("-tw") != std::string::npos || lang.find("-hk") != std::string::npos ||
                       lang.find("-mo") != std::string::npos || lang.find("hant") != std::string::npos;
    return traditional ? "TC" : "SC";
}

} // namespace

long TextRenderer::pickCjkFace(const std::string& path) const {
    std::string want = cjkRegion(language_);
    std::string second = want == "TC" ? "HK" : "";
    TTF_Font* first = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, 0);
    if (!first) return 0;
    long faces = std::clamp<long>(TTF_FontFaces(first), 1, 64);
    TTF_CloseFont(first);
    long secondIndex = -1;
    for (long i = 0; i < faces; ++i) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, i);
        if (!f) continue;
        const char* fam = TTF_FontFaceFamilyName(f);
        std::string family = fam ? fam : "";
        TTF_CloseFont(f);
        if (family.find("Mono") != std::string::npos) continue;
        // The region is a word of its own in the family name: "Noto Sans CJK KR".
        auto hasWord = [&](const std::string& w) {
            if (w.empty()) return false;
            for (size_t p = family.find(w); p != std::string::npos; p = family.find(w, p + 1)) {
                bool startOk = p == 0 || family[p - 1] == ' ';
                bool endOk = p + w.size() == family.size() || family[p + w.size()] == ' ';
                if (startOk && endOk) return true;
            }
            return false;
        };
        if (hasWord(want)) return i;
        if (secondIndex < 0 && hasWord(second)) secondIndex = i;
    }
    return secondIndex >= 0 ? secondIndex : 0;
}

void TextRenderer::findFonts(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> scanned; // file name -> first path under the folders
    bool didScan = false;
    auto scan = [&] {
        didScan = true;
        size_t budget = 50000;
        for (const std::string& folder : folders) {
            std::error_code ec;
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
                end;
            for (; !ec && it != end && budget > 0; it.increment(ec), --budget) {
                std::error_code fec;
                if (!it->is_regular_file(fec)) continue;
                std::string name = it->path().filename().string();
                if (!scanned.count(name)) scanned.emplace(name, it->path().string());
            }
        }
    };
    auto opens = [](const std::string& path) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, 0);
        if (f) TTF_CloseFont(f);
        return f != nullptr;
    };
    // The first of the names that exists, and its place in the list.
    auto find = [&](const std::vector<std::string>& names) -> std::pair<std::string, size_t> {
        for (size_t rank = 0; rank < names.size(); ++rank)
            for (const std::string& folder : folders) {
                std::error_code ec;
                fs::path p = fs::path(folder) / names[rank];
                if (fs::is_regular_file(p, ec) && opens(p.string())) return {p.string(), rank};
            }
        if (!didScan) scan();
        for (size_t rank = 0; rank < names.size(); ++rank) {
            auto it = scanned.find(names[rank]);
            if (it != scanned.end() && opens(it->second)) return {it->second, rank};
        }
        return {"", names.size()};
    };

    std::string region = lower(cjkRegion(language_));
    auto names = [&](FontRole role, const std::string& weight) -> std::vector<std::string> {
        switch (role) {
        case FontRole::Latin:
            return {"NotoSans-" + weight + ".ttf", "NotoSans-" + weight + ".otf",
                    weight == "Bold" ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf",
                    "LiberationSans-" + weight + ".ttf"};
        case FontRole::Thai:
            return {"NotoSansThai-" + weight + ".ttf", "NotoSansThai-" + weight + ".otf",
                    "NotoSansThaiUI-" + weight + ".ttf", "NotoSansThaiLooped-" + weight + ".ttf"};
        case FontRole::Cjk:
            return {"NotoSansCJK-" + weight + ".ttc", "NotoSansCJK" + region + "-" + weight + ".otf",
                    "NotoSerifCJK-" + weight + ".ttc", "DroidSansFallbackFull.ttf"};
        }
        return {};
    };
    for (FontRole role : {FontRole::Latin, FontRole::Thai, FontRole::Cjk}) {
        auto r = static_cast<size_t>(role);
        auto [regularPath, regularRank] = find(names(role, "Regular"));
        auto [boldPath, boldRank] = find(names(role, "Bold"));
        auto faceIndex = [&](const std::string& path) {
            return role == FontRole::Cjk && path.ends_with(".ttc") ? pickCjkFace(path) : 0;
        };
        FontFace &regular = faces_[r][0], &bold = faces_[r][1];
        if (!regularPath.empty()) regular = {regularPath, faceIndex(regularPath), false};
        if (!boldPath.empty()) bold = {boldPath, faceIndex(boldPath), false};
        // A bold of another family would not match its regular: embolden the regular instead.
        if (!regular.path.empty() && (bold.path.empty() || boldRank > regularRank))
            bold = {regular.path, regular.index, true};
        else if (regular.path.empty() && !bold.path.empty())
            regular = {bold.path, bold.index, false};
    }
    // Nothing we know: any font at all beats drawing nothing.
    if (!hasFont(FontRole::Latin) && !hasFont(FontRole::Thai) && !hasFont(FontRole::Cjk)) {
        if (!didScan) scan();
        for (const auto& [name, path] : scanned) {
            std::string n = lower(name);
            if ((n.ends_with(".ttf") || n.ends_with(".otf") || n.ends_with(".ttc")) && opens(path)) {
                faces_[0][0] = {path, 0, false};
                faces_[0][1] = {path, 0, true};
                break;
            }
        }
    }
}

const TextRenderer::FontFace* TextRenderer::face(FontRole role, bool bold) const {
    const FontFace& f = faces_[static_cast<size_t>(role)][bold ? 1 : 0];
    return f.path.empty() ? nullptr : &f;
}

bool TextRenderer::hasFont(FontRole role) const {
    return face(role, false) != nullptr;
}

std::string TextRenderer::fontPath(FontRole role, bool bold) const {
    const FontFace* f = face(role, bold);
    return f ? f->path : "";
}

std::string TextRenderer::fontFamily(FontRole role, bool bold) {
    TTF_Font* f = font(role, bold, kProbePixelSize);
    const char* name = f ? TTF_FontFaceFamilyName(f) : nullptr;
    return name ? name : "";
}

TTF_Font* TextRenderer::font(FontRole role, bool bold, int pixelSize) {
    const FontFace* f = face(role, bold);
    if (!f || !ttfReady_) return nullptr;
    return openFont(*f, std::clamp(pixelSize, 1, kMaxPixelSize), role == FontRole::Thai);
}

TTF_Font* TextRenderer::openFont(const FontFace& f, int pixelSize, bool thai) {
    FontKey key{f.path, f.index, pixelSize, f.syntheticBold, thai};
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        TTF_Font* font = TTF_OpenFontIndex(f.path.c_str(), pixelSize, f.index);
        if (font) {
            // Light hinting keeps advances proportional to the size, so lines broken at one scale
            // fit at another.
            TTF_SetFontHinting(font, TTF_HINTING_LIGHT_SUBPIXEL);
            if (f.syntheticBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
            if (thai) TTF_SetFontScriptName(font, "Thai");
        }
        it = fonts_.emplace(std::move(key), OpenFont{font, 0}).first;
    }
    it->second.lastUse = ++fontClock_;
    return it->second.font;
}

// Fonts are closed only between calls, so no font in use by a layout goes away under it.
void TextRenderer::trimFonts() {
    if (fonts_.size() <= kFontCacheHigh) return;
    std::vector<std::pair<uint64_t, std::map<FontKey, OpenFont>::iterator>> byAge;
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it)
        byAge.emplace_back(it->second.lastUse, it);
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i + kFontCacheLow < byAge.size(); ++i) {
        if (byAge[i].second->second.font) TTF_CloseFont(byAge[i].second->second.font);
        fonts_.erase(byAge[i].second);
    }
}

// ---- Layout ----

TextLayout TextRenderer::layout(const View& v, float pixelsPerUnit) {
    trimFonts();
    TextLayout out;
    if (!validScale(pixelsPerUnit)) pixelsPerUnit = kLayoutScale;
    StyledText t = parseView(v);
    out.hrefs = t.hrefs;
    if (t.chars.empty()) return out;
    assignRoles(*this, t);
    assignBreaks(t);

    float boxWidth = sanitizedWidth(v.w);
    Measurer breaker{*this, t, kLayoutScale};
    std::vector<LineRange> ranges = breakLines(breaker, v.style.wrap, boxWidth);

    Measurer m{*this, t, pixelsPerUnit};
    struct PxRun {
        size_t a, b;
        int width;
    };
    std::vector<std::vector<PxRun>> pxRuns(ranges.size());
    std::vector<int> lineWidths(ranges.size(), 0);
    int widest = 0;
    for (size_t li = 0; li < ranges.size(); ++li) {
        auto [a, b0] = ranges[li];
        size_t b = trimEnd(t, a, b0);
        for (size_t k = a; k < b;) {
            size_t e = m.runEnd(k, b);
            int w = m.runWidth(k, e);
            pxRuns[li].push_back({k, e, w});
            lineWidths[li] += w;
            k = e;
        }
        widest = std::max(widest, lineWidths[li]);
    }
    float boxPx = boxWidth > 0 ? boxWidth * pixelsPerUnit : static_cast<float>(widest);
    out.width = boxPx / pixelsPerUnit;

    float y = 0;
    for (size_t li = 0; li < ranges.size(); ++li) {
        auto [a, b] = ranges[li];
        float size = 0;
        for (size_t k = a; k < b; ++k)
            size = std::max(size, t.spans[t.chars[k].span].size);
        if (size == 0) {
            // An empty line is as tall as the text at its break.
            uint32_t span = b < t.chars.size() ? t.chars[b].span : (a > 0 ? t.chars[a - 1].span : 0);
            size = t.spans[span].size;
        }
        TextLine line;
        line.y = y;
        line.height = size * kLineHeight;
        line.width = static_cast<float>(lineWidths[li]) / pixelsPerUnit;
        float slack = boxPx - static_cast<float>(lineWidths[li]);
        float offset = v.style.align == TextAlign::Center  ? slack / 2
                       : v.style.align == TextAlign::Right ? slack
                                                           : 0;
        int x = static_cast<int>(std::lround(offset));
        for (const PxRun& pr : pxRuns[li]) {
            const Char& ch = t.chars[pr.a];
            const Span& sp = t.spans[ch.span];
            TextRun run;
            run.text = m.utf8(pr.a, pr.b);
            run.role = ch.role;
            run.size = sp.size;
            run.color = sp.color;
            run.bold = sp.bold;
            run.underline = sp.underline;
            run.link = sp.link;
            run.x = static_cast<float>(x) / pixelsPerUnit;
            run.width = static_cast<float>(pr.width) / pixelsPerUnit;
            x += pr.width;
            if (run.link >= 0) {
                if (!out.links.empty() && out.links.back().link == run.link && out.links.back().y == line.y &&
                    std::abs(out.links.back().x + out.links.back().w - run.x) < 1e-3f) {
                    out.links.back().w += run.width;
                } else {
                    out.links.push_back({run.link, t.hrefs[static_cast<size_t>(run.link)], run.x, line.y,
                                         run.width, line.height});
                }
            }
            line.runs.push_back(std::move(run));
        }
        y += line.height;
        out.lines.push_back(std::move(line));
    }
    out.height = y;
    return out;
}

float TextRenderer::measureHeight(const View& v) {
    return layout(v, kLayoutScale).height;
}

std::string TextRenderer::linkAt(const View& v, float localX, float localY) {
    if (!v.html) return "";
    TextLayout l = layout(v, kLayoutScale);
    for (const TextLinkBox& box : l.links)
        if (localX >= box.x && localX < box.x + box.w && localY >= box.y && localY < box.y + box.h)
            return box.href;
    return "";
}

// ---- Drawing ----

namespace {

// Straight-alpha "over": the target starts transparent, so plain blending would darken the edges.
inline uint32_t over(uint32_t dst, uint32_t srcRgb, uint32_t srcAlpha) {
    uint32_t da = dst >> 24;
    if (srcAlpha == 0) return dst;
    if (da == 0 || srcAlpha == 255) return (srcAlpha << 24) | (srcRgb & 0xFFFFFF);
    uint32_t keep = da * (255 - srcAlpha) / 255;
    uint32_t oa = srcAlpha + keep;
    auto channel = [&](int shift) {
        uint32_t s = (srcRgb >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return ((s * srcAlpha + d * keep + oa / 2) / oa) << shift;
    };
    return (oa << 24) | channel(16) | channel(8) | channel(0);
}

void blendGlyphs(SDL_Surface* dst, SDL_Surface* src, int dx, int dy, uint32_t rgb, uint32_t alpha) {
    SDL_Surface* conv = src;
    if (src->format->format != SDL_PIXELFORMAT_ARGB8888)
        conv = SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!conv) return;
    SDL_LockSurface(conv);
    int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
    int x1 = std::min(conv->w, dst->w - dx), y1 = std::min(conv->h, dst->h - dy);
    for (int y = y0; y < y1; ++y) {
        auto* s =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch);
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst->pixels) + (y + dy) * dst->pitch);
        for (int x = x0; x < x1; ++x) {
            uint32_t a = (s[x] >> 24) * alpha / 255;
            d[x + dx] = over(d[x + dx], rgb, a);
        }
    }
    SDL_UnlockSurface(conv);
    if (conv != src) SDL_FreeSurface(conv);
}

void fillRect(SDL_Surface* dst, int x, int y, int w, int h, uint32_t rgb, uint32_t alpha) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dst->w, x + w), y1 = std::min(dst->h, y + h);
    for (int yy = y0; yy < y1; ++yy) {
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst->pixels) + yy * dst->pitch);
        for (int xx = x0; xx < x1; ++xx)
            d[xx] = over(d[xx], rgb, alpha);
    }
}

} // namespace

SDL_Surface* TextRenderer::renderSurface(const View& v, float pixelsPerUnit) {
    if (!validScale(pixelsPerUnit) || v.text.empty()) return nullptr;
    if (!hasFont(FontRole::Latin) && !hasFont(FontRole::Thai) && !hasFont(FontRole::Cjk)) return nullptr;
    TextLayout l = layout(v, pixelsPerUnit);
    int w = std::min(kMaxSurfaceSide, static_cast<int>(std::ceil(l.width * pixelsPerUnit - 1e-3f)));
    int h = std::min(kMaxSurfaceSide, static_cast<int>(std::ceil(l.height * pixelsPerUnit - 1e-3f)));
    if (w <= 0 || h <= 0) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_FillRect(surface, nullptr, 0);
    SDL_LockSurface(surface);
    auto pixelSize = [&](float size) {
        return std::clamp(static_cast<int>(std::lround(size * pixelsPerUnit)), 1, kMaxPixelSize);
    };
    for (const TextLine& line : l.lines) {
        float top = line.y * pixelsPerUnit;
        if (top >= static_cast<float>(h)) break;
        // One baseline for every run of the line, placed by the size rather than by each font's
        // extent: the CJK and Thai fonts reach further up and down than Noto Sans, and lines that
        // mix them would otherwise sit lower. At 1.25 this leaves 0.275 em for descenders and
        // Thai marks below, 0.975 em for accents and stacked marks above.
        float size = 0;
        for (const TextRun& run : line.runs)
            size = std::max(size, run.size);
        int baseline = static_cast<int>(
            std::lround((line.y + line.height / 2 + size * kBaselineBelowMiddle) * pixelsPerUnit));
        for (const TextRun& run : line.runs) {
            int px = pixelSize(run.size);
            TTF_Font* f = font(run.role, run.bold, px);
            if (!f) continue;
            uint32_t rgb = run.color >> 8, alpha = run.color & 0xFF;
            int x = static_cast<int>(std::lround(run.x * pixelsPerUnit));
            SDL_Color fg{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb),
                         255};
            if (SDL_Surface* glyphs = TTF_RenderUTF8_Blended(f, run.text.c_str(), fg)) {
                blendGlyphs(surface, glyphs, x, baseline - TTF_FontAscent(f), rgb, alpha);
                SDL_FreeSurface(glyphs);
            }
            if (run.underline) {
                int thickness = std::max(1, static_cast<int>(std::lround(px / 14.0)));
                int width = static_cast<int>(std::lround(run.width * pixelsPerUnit));
                int uy = baseline + std::max(1, static_cast<int>(std::lround(px * 0.1)));
                fillRect(surface, x, uy, width, thickness, rgb, alpha);
            }
        }
    }
    SDL_UnlockSurface(surface);
    return surface;
}

SDL_Texture* TextRenderer::texture(SDL_Renderer* renderer, const View& v, float pixelsPerUnit) {
    if (!renderer || !validScale(pixelsPerUnit) || v.text.empty()) return nullptr;
    TextureKey key{renderer,     v.text,        v.html,       clampSize(v.style.size), v.style.color,
                   v.style.bold, v.style.align, v.style.wrap, sanitizedWidth(v.w),     pixelsPerUnit};
    if (auto it = textures_.find(key); it != textures_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->texture;
    }
    SDL_Surface* surface = renderSurface(v, pixelsPerUnit);
    if (!surface) return nullptr;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 &&
        ((info.max_texture_width > 0 && surface->w > info.max_texture_width) ||
         (info.max_texture_height > 0 && surface->h > info.max_texture_height))) {
        // Longer than the device can hold: keep the top of it.
        int cw = info.max_texture_width > 0 ? std::min(surface->w, info.max_texture_width) : surface->w;
        int ch = info.max_texture_height > 0 ? std::min(surface->h, info.max_texture_height) : surface->h;
        SDL_Surface* clipped = SDL_CreateRGBSurfaceWithFormat(0, cw, ch, 32, SDL_PIXELFORMAT_ARGB8888);
        if (clipped) {
            SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(surface, nullptr, clipped, nullptr);
        }
        SDL_FreeSurface(surface);
        surface = clipped;
        if (!surface) return nullptr;
    }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_FreeSurface(surface);
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    lru_.push_front({key, tex});
    textures_.emplace(std::move(key), lru_.begin());
    while (lru_.size() > textureCacheSize_) {
        SDL_DestroyTexture(lru_.back().texture);
        textures_.erase(lru_.back().key);
        lru_.pop_back();
    }
    return tex;
}

void TextRenderer::forgetRenderer(SDL_Renderer* renderer) {
    for (auto it = lru_.begin(); it != lru_.end();) {
        if (it->key.renderer == renderer) {
            SDL_DestroyTexture(it->texture);
            textures_.erase(it->key);
            it = lru_.erase(it);
        } else {
            ++it;
        }
    }
}

void TextRenderer::clearCache() {
    for (CachedTexture& c : lru_)
        SDL_DestroyTexture(c.texture);
    lru_.clear();
    textures_.clear();
}

} // namespace tf
