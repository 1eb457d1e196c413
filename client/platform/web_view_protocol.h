// The line protocol between the game and its web view helper (tenfall-webview): one message a
// line, a word and, for some, a text after one space. Texts escape the backslash and every
// control character, so no address or error can break a line or pass for another message. A
// line that is not a well-formed message parses to nothing and is ignored by both sides.
#pragma once

#include "platform/web_address.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

// From the game to the helper.
struct WebCommand {
    enum class Kind { Open, Load, Stop, Close };
    Kind kind = Kind::Stop;
    int x = 0, y = 0, w = 0, h = 0; // Open: the view's rectangle on the screen, in desktop units
    std::string url;                // Load
    bool operator==(const WebCommand&) const = default;
};

// From the helper to the game.
struct WebReport {
    enum class Kind { Ready, Location, Error, Closed };
    Kind kind = Kind::Ready;
    std::string text; // Location: the address; Error: what went wrong
    bool operator==(const WebReport&) const = default;
};

// Formatted messages end with their newline; parsed lines come without it.
std::string formatCommand(const WebCommand& c);
std::optional<WebCommand> parseCommand(std::string_view line);
std::string formatReport(const WebReport& r);
std::optional<WebReport> parseReport(std::string_view line);

// Cuts a byte stream into lines. A line longer than kMaxLine is dropped whole, so a stream that
// never sends a newline cannot make us hold more than that.
class LineReader {
  public:
    static constexpr size_t kMaxLine = 64 * 1024;

    void feed(std::string_view bytes);
    std::optional<std::string> next();
    void clear();

  private:
    std::string partial_;
    bool skipping_ = false;
    std::deque<std::string> lines_;
};

} // namespace tf
