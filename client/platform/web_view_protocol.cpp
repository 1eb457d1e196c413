/*
 * Turns commands and reports into escaped lines and back, and cuts incoming bytes into such lines.
 * The sending side writes what the format functions return; the receiving side gives its bytes to
 * LineReader::feed, takes lines from next until it has none, and hands them to the parse function
 * for its direction. The parsers are stricter than the formatters, which write out even an empty
 * address or a rectangle without size.
 */
#include "platform/web_view_protocol.h"

#include <charconv>

namespace tf {

namespace {

// Holds for both signs and includes the bound itself. It keeps x + w and y + h of a parsed
// rectangle far from int overflow.
constexpr int kMaxCoordinate = 1 << 20;

std::string escape(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    // Unsigned matters: as a signed char, a UTF-8 byte of 0x80 or more would be negative, pass for
    // a control character and index hex below its start.
    for (unsigned char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            // High digit first: 0x1b gives 1 and then 11, so it goes out as \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A raw control character or a broken escape makes the whole line bad.
std::optional<std::string> unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (c != '\\') {
            out += char(c);
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has none.
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            // i stands on the 'x' and both digits must follow. In "\x1" i is 1 and the size 3, so
            // 1 + 2 >= 3 refuses it.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Splits "word rest" at the first space; a line without one is all word.
std::pair<std::string_view, std::optional<std::string_view>> splitWord(std::string_view line) {
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return {line, std::nullopt};
    // A trailing space gives an empty rest, not a missing one, so "stop " is refused where "stop"
    // is taken.
    return {line.substr(0, sp), line.substr(sp + 1)};
}

// Takes one number off the front of rest. The caller says whether it is the last, so too few or
// too many numbers both fail.
bool parseInt(std::string_view& rest, int& out, bool last) {
    size_t end = rest.find(' ');
    if ((end == std::string_view::npos) != last) return false;
    std::string_view tok = rest.substr(0, end);
    if (tok.empty()) return false;
    auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), out);
    // from_chars stops at the first character it can't use, so "12a" reads as 12 with p short of
    // the end. A leading '+' is refused too.
    if (ec != std::errc{} || p != tok.data() + tok.size()) return false;
    if (out < -kMaxCoordinate || out > kMaxCoordinate) return false;
    // Just one space is dropped: after a double space the next token is empty and fails.
    rest = last ? std::string_view{} : rest.substr(end + 1);
    return true;
}

} // namespace

std::string formatCommand(const WebCommand& c) {
    switch (c.kind) {
    case WebCommand::Kind::Open:
        return "open " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.w) + " " +
               std::to_string(c.h) + "\n";
    case WebCommand::Kind::Load:
        return "load " + escape(c.url) + "\n";
    case WebCommand::Kind::Stop:
        return "stop\n";
    case WebCommand::Kind::Close:
        return "close\n";
    }
    // Reached only by a kind outside the enum; the bare newline makes an empty line, which parses
    // to nothing.
    return "\n";
}

std::optional<WebCommand> parseCommand(std::string_view line) {
    auto [word, rest] = splitWord(line);
    WebCommand c;
    if (word == "open" && rest) {
        c.kind = WebCommand::Kind::Open;
        std::string_view r = *rest;
        if (!parseInt(r, c.x, false) || !parseInt(r, c.y, false) || !parseInt(r, c.w, false) ||
            !parseInt(r, c.h, true))
            return std::nullopt;
        // parseInt lets zero and negative numbers through, which suits x and y but not a size.
        if (c.w <= 0 || c.h <= 0) return std::nullopt;
        return c;
    }
    if (word == "load" && rest) {
        auto url = unescape(*rest);
        if (!url || url->empty()) return std::nullopt;
        c.kind = WebCommand::Kind::Load;
        c.url = std::move(*url);
        return c;
    }
    if (word == "stop" && !rest) {
        c.kind = WebCommand::Kind::Stop;
        return c;
    }
    if (word == "close" && !rest) {
        c.kind = WebCommand::Kind::Close;
        return c;
    }
    return std::nullopt;
}

std::string formatReport(const WebReport& r) {
    switch (r.kind) {
    case WebReport::Kind::Ready:
        return "ready\n";
    case WebReport::Kind::Location:
        return "location " + escape(r.text) + "\n";
    case WebReport::Kind::Error:
        return "error " + escape(r.text) + "\n";
    case WebReport::Kind::Closed:
        return "closed\n";
    }
    return "\n";
}

std::optional<WebReport> parseReport(std::string_view line) {
    auto [word, rest] = splitWord(line);
    WebReport r;
    if ((word == "location" || word == "error") && rest) {
        auto text = unescape(*rest);
        if (!text) return std::nullopt;
        r.kind = word == "location" ? WebReport::Kind::Location : WebReport::Kind::Error;
        // A location must name an address, but an error with an empty text still counts as an
        // error.
        if (r.kind == WebReport::Kind::Location && text->empty()) return std::nullopt;
        r.text = std::move(*text);
        return r;
    }
    if (word == "ready" && !rest) {
        r.kind = WebReport::Kind::Ready;
        return r;
    }
    if (word == "closed" && !rest) {
        r.kind = WebReport::Kind::Closed;
        return r;
    }
    return std::nullopt;
}

void LineReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t nl = bytes.find('\n');
        std::string_view piece = bytes.substr(0, nl);
        if (!skipping_) {
            // Measured before appending and across feeds, so a line of exactly kMaxLine bytes is
            // still kept.
            if (partial_.size() + piece.size() > kMaxLine) {
                partial_.clear();
                skipping_ = true;
            } else {
                partial_.append(piece);
            }
        }
        // The unfinished line, or the fact that it is being skipped, carries over to the next
        // feed.
        if (nl == std::string_view::npos) return;
        if (!skipping_) lines_.push_back(std::move(partial_));
        // Needed after the move as well, since a moved-from string may hold anything.
        partial_.clear();
        skipping_ = false;
        bytes.remove_prefix(nl + 1);
    }
}

std::optional<std::string> LineReader::next() {
    // Nothing means no finished line is waiting; an empty line comes back as an empty string.
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void LineReader::clear() {
    partial_.clear();
    skipping_ = false;
    lines_.clear();
}

} // namespace tf
