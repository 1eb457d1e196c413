// The one UTF-8 helper and the one colour parser of the client.
#include "textlayout/color.h"
#include "textlayout/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tf {
namespace {

// Tables of input and expected output fix how the client's UTF-8 helper and colour parser treat
// good, malformed and boundary input. Decoding is checked through three routes, a whole-string
// decode, a count and an iterator, which must agree on every row. The encoding test then decodes
// its own output, so it relies on the decoder too. The tests share no state, and table failures
// print the input.
TEST(Utf8, DecodesGoodTextAndReplacesBadBytesOneByOne) {
    // A complete sequence with a forbidden value yields one U+FFFD, but a cut-short one yields one
    // per byte: ED A0 80 gives one, E0 80 gives two.
    struct Case {
        std::string bytes;
        std::u32string cps;
    } cases[] = {
        {"", U""},
        {"a\x7f", U"a\x7f"},
        {"\xc3\xa9", U"\u00e9"},
        {"\xe0\xb8\x81", U"\u0e01"},
        {"\xf0\x9f\x98\x80", U"\U0001F600"},
        {"\xff", U"\uFFFD"},             // never a lead byte
        {"\x80z", U"\uFFFDz"},           // a stray continuation
        {"\xe0\x80", U"\uFFFD\uFFFD"},   // cut short
        {"\xc3z", U"\uFFFDz"},           // lead without its continuation
        {"\xc0\xaf", U"\uFFFD"},         // overlong "/"
        {"\xed\xa0\x80", U"\uFFFD"},     // a surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD"}, // past U+10FFFF
        {"a\xe2\x82\xac"
         "b",
         U"a\u20acb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::decodeAll(c.bytes), c.cps) << c.bytes;
        EXPECT_EQ(utf8::length(c.bytes), c.cps.size()) << c.bytes;
        std::u32string iterated;
        for (char32_t cp : utf8::codePoints(c.bytes))
            iterated += cp;
        EXPECT_EQ(iterated, c.cps) << c.bytes;
    }
}

TEST(Utf8, EncodesEveryLengthAndRoundTrips) {
    // The values sit on the edges where the length changes: U+07FF still takes two bytes, U+0800
    // takes three.
    for (char32_t c : {U'\0', U'A', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010FFFF'}) {
        std::string s = utf8::encode(c);
        EXPECT_EQ(s.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
        // The count constructor keeps U+0000 as one element; a plain literal would end there and
        // compare as empty.
        EXPECT_EQ(utf8::decodeAll(s), std::u32string(1, c));
    }
    // What cannot be written becomes the replacement character.
    EXPECT_EQ(utf8::encode(0xD800), utf8::encode(utf8::kReplacement));
    EXPECT_EQ(utf8::encode(0x110000), utf8::encode(utf8::kReplacement));
    EXPECT_EQ(utf8::encodeAll(U"名前 ok"), "名前 ok");
}

TEST(Utf8, PopBackTakesOneCodePointOrOneStrayByte) {
    struct Case {
        std::string before, after;
    } cases[] = {
        {"", ""},
        {"ab", "a"},
        {"a\xc3\xa9", "a"},
        {"\xf0\x9f\x98\x80", ""},
        {"ก\xe0\xb8", "ก\xe0"}, // a cut-off character goes byte by byte
        {"x\x80", "x"},
        {"\x80\x80\x80\x80\x80", "\x80\x80\x80\x80"},
    };
    for (const Case& c : cases) {
        std::string s = c.before;
        // The string is edited in place, and an empty one must stay empty.
        utf8::popBack(s);
        EXPECT_EQ(s, c.after) << c.before;
    }
}

TEST(Color, ReadsTheFormsOfLayoutsAndHtml) {
    struct Case {
        std::string text;
        // Used only when the text has no alpha of its own: "#abc" with 0x80 doubles each digit and
        // gives 0xaabbcc80.
        uint8_t alpha;
        // Packed as RRGGBBAA; nullopt marks refusal, since 0 is a valid colour.
        std::optional<uint32_t> rgba;
    } cases[] = {
        {"#ffffff", 0xff, 0xffffffff},    {"#1A62C9", 0xff, 0x1a62c9ff},
        {"#ffffffa0", 0xff, 0xffffffa0}, // its own alpha wins
        {"#0f0", 0xff, 0x00ff00ff},       {"#abc", 0x80, 0xaabbcc80},
        {"ff0000", 0x40, 0xff000040}, // HTML attributes often leave out the "#"
        {"#00000000", 0xff, 0x00000000},  {"", 0xff, std::nullopt},
        {"#", 0xff, std::nullopt},        {"#ffff", 0xff, std::nullopt},
        {"#gggggg", 0xff, std::nullopt},  {"red", 0xff, std::nullopt},
        {"#fffffff", 0xff, std::nullopt}, {" #ffffff", 0xff, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColor(c.text, c.alpha), c.rgba) << c.text;
}

} // namespace
} // namespace tf
