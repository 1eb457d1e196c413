/*
 * Turns plain or HTML-like text into a flat list of characters, each pointing to a span that holds
 * its style. Both modes feed Builder.add, which evens out line ends, drops control characters and
 * stops at kMaxTextChars. In HTML mode parseHtml reads tags and entities and keeps a stack of open
 * tags, each with the span to go back to; markup that does not parse stays as text. Spans are only
 * appended, so an index stored in a character stays valid.
 */
#include "textlayout/styled_text.h"

#include "textlayout/color.h"
#include "textlayout/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace tf {

float clampTextSize(float size) {
    // NaN is unequal to itself and would pass through clamp unchanged, so it becomes 20 here.
    if (!(size == size)) return 20;
    return std::clamp(size, kMinTextSize, kMaxTextSize);
}

namespace {

// Collects characters: line ends of every kind become one hard break, control characters go.
struct Builder {
    StyledText& out;
    uint32_t current = 0;
    bool lastWasCr = false;
    bool pendingBreak = false; // a paragraph boundary waiting for text after it

    bool full() const { return out.cut; }

    void push(StyledChar c) {
        // cut is set only when a character beyond the limit arrives, so a text of exactly
        // kMaxTextChars is not cut.
        if (out.chars.size() >= kMaxTextChars) {
            out.cut = true;
            return;
        }
        out.chars.push_back(c);
    }

    void hardBreak() { push({'\n', current, FontRole::Latin, true}); }

    void flushPending() {
        // There is no break at the start of the text or after another break, so two paragraphs get
        // one break between them. A boundary at the very end is never flushed and leaves no empty
        // line.
        if (pendingBreak && !out.chars.empty() && !out.chars.back().hardBreak) hardBreak();
        pendingBreak = false;
    }

    void add(char32_t c) {
        bool cr = c == '\r';
        // The CR already made the break, so CR LF LF gives two breaks, not three.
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
        push({c, current});
    }

    void setSpan(const TextSpan& s) {
        // An equal style keeps the current span and does not split the text. Two links do not
        // merge, as each a tag brings a new link index.
        const TextSpan& cur = out.spans[current];
        if (cur.size == s.size && cur.color == s.color && cur.bold == s.bold &&
            cur.underline == s.underline && cur.link == s.link)
            return;
        out.spans.push_back(s);
        current = static_cast<uint32_t>(out.spans.size() - 1);
    }
};

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// "&amp;" and friends at text[i] (which is '&'): the character and the length, or nothing.
std::optional<std::pair<char32_t, size_t>> decodeEntity(std::string_view text, size_t i) {
    // Look no further than the longest entity, so that a run of '&' stays linear.
    size_t semi = text.substr(0, std::min(text.size(), i + 13)).find(';', i + 1);
    if (semi == std::string_view::npos || semi == i + 1) return std::nullopt;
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
            // Checked at each digit, so v is at most 0x10FFFF before the next step and cannot
            // overflow 32 bits, however many digits follow.
            if (v > 0x10FFFF) return std::nullopt;
        }
        // Zero and surrogates are no characters: the entity is still consumed, but shows as the
        // replacement character.
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF))
            return std::pair<char32_t, size_t>{utf8::kReplacement, len};
        // "&#x1F600;" gives U+1F600 and length 9, counting '&' and ';'.
        return std::pair<char32_t, size_t>{v, len};
    }
    static const std::pair<std::string_view, char32_t> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string key = utf8::asciiLower(name);
    for (const auto& [n, c] : named)
        if (key == n) return std::pair<char32_t, size_t>{c, len};
    return std::nullopt;
}

std::string decodeAttribute(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size();) {
        if (v[i] == '&') {
            // An '&' that starts no entity is kept, so "a=1&b=2" passes unchanged and
            // "a=1&amp;b=2" gives the same value.
            if (auto e = decodeEntity(v, i)) {
                utf8::append(out, e->first);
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

// The last place of each closing mark: a search that would run past it fails at once, so that
// many unclosed openings cost their length, not the rest of the text each.
struct LastMarks {
    size_t doubleQuote, singleQuote, gt, commentEnd;
    explicit LastMarks(std::string_view text)
        : doubleQuote(text.rfind('"')), singleQuote(text.rfind('\'')), gt(text.rfind('>')),
          commentEnd(text.rfind("-->")) {}
    static bool before(size_t from, size_t last) { return last != std::string_view::npos && from <= last; }
};

// A well-formed tag at text[i] (which is '<'), or nothing: then the '<' is plain text.
std::optional<Tag> parseTag(std::string_view text, size_t i, const LastMarks& marks) {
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
    tag.name = utf8::asciiLower(text.substr(nameStart, p - nameStart));
    while (true) {
        while (p < text.size() && isAsciiSpace(text[p]))
            ++p;
        if (p >= text.size()) return std::nullopt;
        if (text[p] == '>') {
            tag.end = p + 1;
            return tag;
        }
        // Slashes are skipped, so a self-closing br is an ordinary br, and a self-closing b opens
        // bold like any other.
        if (text[p] == '/') {
            ++p;
            continue;
        }
        // A new '<' before the '>' makes the first one text; parseHtml then tries again from the
        // later one.
        if (text[p] == '<') return std::nullopt;
        size_t an = p;
        while (p < text.size() && !isAsciiSpace(text[p]) && text[p] != '=' && text[p] != '>' &&
               text[p] != '/' && text[p] != '<')
            ++p;
        std::string name = utf8::asciiLower(text.substr(an, p - an));
        while (p < text.size() && isAsciiSpace(text[p]))
            ++p;
        std::string value;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && isAsciiSpace(text[p]))
                ++p;
            if (p >= text.size()) return std::nullopt;
            if (text[p] == '"' || text[p] == '\'') {
                size_t last = text[p] == '"' ? marks.doubleQuote : marks.singleQuote;
                if (!LastMarks::before(p + 1, last)) return std::nullopt;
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

// "30" sets the size, "+4" and "-4" move it.
std::optional<float> parseSize(const std::string& s, float current) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    // strtof stops where the number ends, so "30px" is 30. With a current size of 20, "+4" gives
    // 24 and "-4" gives 16 before the limits apply.
    float v = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || !(v == v)) return std::nullopt;
    if (s[0] == '+' || s[0] == '-') v += current;
    return clampTextSize(v);
}

void parseHtml(Builder& out, std::string_view text) {
    struct Frame {
        std::string tag;
        uint32_t span;
    };
    std::vector<Frame> stack;
    const LastMarks marks(text);
    auto push = [&](const std::string& name, const TextSpan& s) {
        // Past the depth limit a tag changes nothing. The frame takes the current span before
        // setSpan replaces it, as that is where the closing tag returns.
        if (stack.size() >= kMaxTagDepth) return;
        stack.push_back({name, out.current});
        out.setSpan(s);
    };
    for (size_t i = 0; i < text.size() && !out.full();) {
        char c = text[i];
        if (c == '<') {
            if (text.substr(i, 4) == "<!--") {
                size_t close = LastMarks::before(i + 4, marks.commentEnd) ? text.find("-->", i + 4)
                                                                          : std::string_view::npos;
                // An unclosed comment is no comment: its '<' falls through to the plain text
                // below.
                if (close != std::string_view::npos) {
                    i = close + 3;
                    continue;
                }
            } else if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
                size_t close = LastMarks::before(i, marks.gt) ? text.find('>', i) : std::string_view::npos;
                if (close != std::string_view::npos) {
                    i = close + 1;
                    continue;
                }
            } else if (auto tag = parseTag(text, i, marks)) {
                i = tag->end;
                const std::string& n = tag->name;
                if (tag->closing) {
                    if (n == "p") {
                        // p tags never enter the stack; opening and closing ones only ask for a
                        // break, so the style runs on across them.
                        out.pendingBreak = true;
                        continue;
                    }
                    // Searched from the innermost tag outwards. Closing b with a font still open
                    // inside it drops both and returns to the style before b; a closing tag that
                    // matches nothing is ignored.
                    auto it = std::find_if(stack.rbegin(), stack.rend(),
                                           [&](const Frame& f) { return f.tag == n; });
                    if (it != stack.rend()) {
                        out.current = it->span;
                        // next(it).base() is the forward iterator to the same frame, so that frame
                        // and those above it go.
                        stack.erase(std::next(it).base(), stack.end());
                    }
                    continue;
                }
                if (n == "br") {
                    out.add('\n');
                } else if (n == "p") {
                    out.pendingBreak = true;
                } else if (n == "b" || n == "strong") {
                    TextSpan s = out.out.spans[out.current];
                    s.bold = true;
                    push(n, s);
                } else if (n == "font") {
                    TextSpan s = out.out.spans[out.current];
                    // Forms without alpha keep the alpha of the surrounding text; a colour that
                    // does not parse leaves the style as it was.
                    if (const std::string* col = tag->attr("color"))
                        if (auto parsed = parseColor(*col, static_cast<uint8_t>(s.color & 0xFF)))
                            s.color = *parsed;
                    if (const std::string* size = tag->attr("size"))
                        if (auto parsed = parseSize(*size, s.size)) s.size = *parsed;
                    push(n, s);
                } else if (n == "a") {
                    TextSpan s = out.out.spans[out.current];
                    const std::string* href = tag->attr("href");
                    // The index the new href is about to get, so it is taken before push_back. An
                    // a tag without href still stores an empty string.
                    s.link = static_cast<int>(out.out.hrefs.size());
                    out.out.hrefs.push_back(href ? *href : std::string());
                    s.underline = true;
                    // Red, green and blue come from kLinkColor, alpha from the text around, so a
                    // link in half-transparent text is half transparent too.
                    s.color = (kLinkColor & 0xFFFFFF00u) | (s.color & 0xFF);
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
        // decode moves i past the character; the loop has no step of its own.
        out.add(utf8::decode(text, i));
    }
}

} // namespace

StyledText parseStyledText(std::string_view text, bool html, const TextStyle& style) {
    StyledText t;
    // Span 0, the base style, must exist before Builder reads spans[current]; link -1 means no
    // link.
    t.spans.push_back({clampTextSize(style.size), style.color, style.bold, false, -1});
    Builder b{t};
    if (html) {
        parseHtml(b, text);
    } else {
        for (size_t i = 0; i < text.size() && !b.full();)
            b.add(utf8::decode(text, i));
    }
    if (t.cut) {
        // push kept kMaxTextChars characters; one gives way to the ellipsis, so the total stays at
        // the limit, and the ellipsis takes the span of the last one kept.
        t.chars.resize(kMaxTextChars - 1);
        t.chars.push_back({kEllipsis, t.chars.empty() ? 0 : t.chars.back().span});
    }
    return t;
}

} // namespace tf
