// The web view helper's line protocol: messages survive a round trip whatever their texts hold,
// bad lines parse to nothing, the line reader holds no more than a line's worth, and only web
// addresses count as such.
#include "platform/web_view_protocol.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

using CK = WebCommand::Kind;
using RK = WebReport::Kind;

// The formatted text is compared byte for byte before it is parsed back, so a mistake that
// formatter and parser share cannot cancel itself out in the round trip.
TEST(WebViewProtocol, CommandsFormatAsLinesAndParseBack) {
    struct Case {
        WebCommand command;
        std::string line;
    };
    // A backslash doubles, a newline or carriage return becomes a backslash and a letter, and
    // other control bytes become \x with two hex digits. Spaces and bytes above 0x7f go through as
    // they are, since an address runs to the end of its line.
    const Case cases[] = {
        {{CK::Open, 10, -20, 300, 400, {}}, "open 10 -20 300 400\n"},
        {{CK::Load, 0, 0, 0, 0, "https://example.org/post?text=a%20b"},
         "load https://example.org/post?text=a%20b\n"},
        {{CK::Load, 0, 0, 0, 0, "http://h/a b\\c"}, "load http://h/a b\\\\c\n"},
        // A newline in an address must not start a second command.
        {{CK::Load, 0, 0, 0, 0, "http://h/\nclose"}, "load http://h/\\nclose\n"},
        {{CK::Load, 0, 0, 0, 0, "http://h/\r\t\x7f"}, "load http://h/\\r\\x09\\x7f\n"},
        {{CK::Load, 0, 0, 0, 0, "http://h/\xe3\x81\x82"}, "load http://h/\xe3\x81\x82\n"},
        {{CK::Stop, 0, 0, 0, 0, {}}, "stop\n"},
        {{CK::Close, 0, 0, 0, 0, {}}, "close\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = formatCommand(c.command);
        EXPECT_EQ(line, c.line);
        // The first newline must also be the last character. One left raw inside an address would
        // be found earlier and fail here, before the parser is handed half a command.
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        // The parser takes a line without its newline, the same form in which LineReader hands
        // lines out. A newline left on would count as a raw control character.
        std::optional<WebCommand> back = parseCommand(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.command);
    }
}

TEST(WebViewProtocol, ReportsFormatAsLinesAndParseBack) {
    struct Case {
        WebReport report;
        std::string line;
    };
    // An error may have an empty text, but the space after the word stays: "error " is a report
    // with nothing to say, while a bare "error" is refused in the test of bad lines.
    const Case cases[] = {
        {{RK::Ready, {}}, "ready\n"},
        {{RK::Location, "https://example.org/complete?id=3"}, "location https://example.org/complete?id=3\n"},
        {{RK::Error, "Could not connect: Connection refused"},
         "error Could not connect: Connection refused\n"},
        {{RK::Error, "two\nlines\\"}, "error two\\nlines\\\\\n"},
        {{RK::Error, ""}, "error \n"},
        {{RK::Closed, {}}, "closed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = formatReport(c.report);
        EXPECT_EQ(line, c.line);
        std::optional<WebReport> back = parseReport(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.report);
    }
}

TEST(WebViewProtocol, BadLinesParseToNothing) {
    // An open needs exactly four whole numbers with single spaces between them, a width and height
    // above zero, and values that fit an int. A load needs an address, whole escapes and no raw
    // control character. Words match by case, take no extra arguments, and a report's word is no
    // command.
    const char* commands[] = {
        "",
        "open",
        "open ",
        "open 1 2 3",
        "open 1 2 3 4 5",
        "open 1 2 0 4",
        "open 1 2 3 -4",
        "open a 2 3 4",
        "open 1  2 3 4",
        "open 1 2 3 4 ",
        "open 99999999999 0 1 1",
        "open 1 2 3 4x",
        "load",
        "load ",
        "load \\",
        "load \\q",
        "load \\x4",
        "load \\xzz",
        "load a\tb",
        "stop now",
        "stop ",
        "close 1",
        "CLOSE",
        "location x",
        "quit",
    };
    for (const char* line : commands) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parseCommand(line));
    }
    // An empty location is refused although an empty error is not. The two directions keep
    // separate vocabularies, so a load is no report even when its address is fine.
    const char* reports[] = {
        "",      "ready ",   "ready now", "location",       "location ",          "location a\rb",
        "error", "error \\", "closed x",  "load http://h/", "LOCATION http://h/",
    };
    for (const char* line : reports) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parseReport(line));
    }
    // A NUL inside a line is a control character too, not the line's end.
    EXPECT_FALSE(parseReport(std::string_view("location http://h/\0x", 20)));
}

// The reader is fed pieces cut at arbitrary points and hands out finished lines one at a time, in
// order. The same reader runs through the whole test, so each block relies on the one before
// leaving nothing behind.
TEST(WebViewProtocol, LineReaderJoinsPiecesAndDropsOverlongLines) {
    LineReader r;
    r.feed("rea");
    EXPECT_FALSE(r.next());
    r.feed("dy\nlocation a\n\nclo");
    EXPECT_EQ(r.next(), "ready");
    EXPECT_EQ(r.next(), "location a");
    // An empty line comes out as an empty string, which is different from the empty optional on
    // the next line: there "clo" is still waiting for its newline.
    EXPECT_EQ(r.next(), "");
    EXPECT_FALSE(r.next());
    r.feed("sed\n");
    EXPECT_EQ(r.next(), "closed");

    // A line over the cap goes, however it arrives, and the next one is whole.
    std::string big(LineReader::kMaxLine, 'x');
    // This piece fills the cap exactly and the "yy" after it goes over. The rest of that line must
    // be skipped up to its newline, or its tail would come out as a line of its own in front of
    // "ready".
    r.feed(big);
    r.feed("yy");
    r.feed(big);
    r.feed("\nready\n");
    EXPECT_EQ(r.next(), "ready");
    EXPECT_FALSE(r.next());
    // The cap counts the text without its newline, so a line of exactly kMaxLine characters still
    // comes through.
    r.feed(big + "\n");
    EXPECT_EQ(r.next(), big);

    // Clearing drops the unfinished piece too; otherwise the next line would read "halfclosed".
    r.feed("half");
    r.clear();
    r.feed("closed\n");
    EXPECT_EQ(r.next(), "closed");
}

TEST(WebViewProtocol, OnlyHttpAndHttpsAddressesWithAHostAreWebAddresses) {
    struct Case {
        const char* url;
        bool web;
    };
    // The scheme matches in either case and must be followed by two slashes and a host, so three
    // slashes in a row fail for having an empty one. A space or control character rules an address
    // out wherever it stands.
    const Case cases[] = {
        {"http://127.0.0.1:8787/post", true},
        {"https://example.org/", true},
        {"HTTPS://Example.org/a?b#c", true},
        {"https://user@example.org/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"about:blank", false},
        {"ftp://example.org/", false},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"http:example.org", false},
        {"httpx://example.org/", false},
        {" http://example.org/", false},
        {"http://example.org/a b", false},
        {"http://example.org/\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isWebAddress(c.url), c.web);
    }
}

} // namespace
} // namespace tf
