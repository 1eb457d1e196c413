// The text layout without fonts: a fake measurer with fixed advances makes every width exact.
// Line breaking (ICU's rules, Thai words, grapheme cuts), alignment, the HTML subset, links,
// script runs and texts that shrink to fit their box.
#include "platform/view.h"
#include "textlayout/bidi.h"
#include "textlayout/line_breaks.h"
#include "textlayout/script.h"
#include "textlayout/text_layout.h"
#include "textlayout/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace tf {
namespace {

// Every font draws ASCII and its own script. A Latin or Thai character is half the pixel size
// wide, a CJK one the whole pixel size, a mark nothing.
struct FakeFonts : GlyphMeasurer {
    std::set<FontRole> fonts = {FontRole::Latin, FontRole::Thai, FontRole::Cjk};
    bool hasFont(FontRole role) override { return fonts.count(role) != 0; }
    bool provides(FontRole role, bool, char32_t c) override { return c < 0x80 || scriptRole(c) == role; }
    int advance(std::string_view text, FontRole role, bool, int pixelSize, bool) override {
        if (!hasFont(role)) return -1;
        int halves = 0;
        for (char32_t c : utf8::codePoints(text))
            halves += isMark(c) ? 0 : isCjk(c) ? 2 : 1;
        return halves * pixelSize / 2;
    }
};

struct TextCase {
    std::unique_ptr<View> v;
    explicit TextCase(std::string text, float w = 0, float size = 20, bool html = false,
                      ViewKind kind = ViewKind::Text) {
        v = makeView("t", kind, 0, 0, w, 0);
        v->text = std::move(text);
        v->style.size = size;
        v->html = html;
    }
};

TextLayout layOut(const View& v, float scale = kLayoutScale, const std::string& lang = "en",
                  FakeFonts fonts = {}) {
    TextLayouter layouter(lang);
    return layouter.layout(textBox(v), fonts, scale);
}

std::string lineText(const TextLine& line) {
    std::string s;
    for (const TextRun& r : line.runs)
        s += r.text;
    return s;
}

std::vector<std::string> lines(const TextLayout& l) {
    std::vector<std::string> out;
    for (const TextLine& line : l.lines)
        out.push_back(lineText(line));
    return out;
}

std::string joined(const TextLayout& l, const char* sep = "|") {
    std::string s;
    for (const TextLine& line : l.lines)
        s += (&line == &l.lines.front() ? "" : sep) + lineText(line);
    return s;
}

// ---- Breaking ----

TEST(TextBreak, WrapsBetweenWordsTheSameAtEveryScale) {
    // Ten Latin characters fill 100 units at size 20.
    TextCase t("The quick brown fox jumps over the lazy dog", 100);
    TextLayout l = layOut(*t.v);
    EXPECT_EQ(lines(l),
              (std::vector<std::string>{"The quick", "brown fox", "jumps over", "the lazy", "dog"}));
    EXPECT_FLOAT_EQ(l.height, 5 * 25.f);
    EXPECT_FLOAT_EQ(l.width, 100);
    EXPECT_FLOAT_EQ(l.lines[1].y, 25);
    EXPECT_FLOAT_EQ(l.lines[0].width, 90); // the space at the break is not drawn
    for (float scale : {1.f, 1.5f, 3.f}) {
        TextLayout at = layOut(*t.v, scale);
        EXPECT_EQ(lines(at), lines(l)) << scale;
        EXPECT_FLOAT_EQ(at.height, l.height) << scale;
    }
    t.v->style.wrap = false;
    EXPECT_EQ(layOut(*t.v).lines.size(), 1u);
    t.v->style.wrap = true;
    t.v->w = 0; // no width: nothing to wrap at, the box is the line
    TextLayout natural = layOut(*t.v);
    ASSERT_EQ(natural.lines.size(), 1u);
    EXPECT_FLOAT_EQ(natural.width, 43 * 10);
}

TEST(TextBreak, ExplicitLineBreaks) {
    struct Case {
        std::string text;
        int lines;
    } cases[] = {{"a", 1},   {"a\nb", 2},      {"a\r\nb", 2},   {"a\rb", 2}, {"a\n\nb", 3},
                 {"a\n", 2}, {"名\n积分:", 2}, {"a\u2028b", 2}, {"", 0}};
    for (const Case& c : cases) {
        TextCase t(c.text, 300);
        EXPECT_FLOAT_EQ(layOut(*t.v).height, 25.f * static_cast<float>(c.lines)) << c.text;
    }
    // An empty line is as tall as the text at its break.
    TextCase big("<font size=\"40\">a<br><br>b</font>", 300, 20, true);
    EXPECT_FLOAT_EQ(layOut(*big.v).height, 3 * 50.f);
}

TEST(TextBreak, WordLongerThanTheLineIsCutAtGraphemes) {
    TextCase t("Antidisestablishmentarianism", 60); // six letters a line
    EXPECT_EQ(joined(layOut(*t.v)), "Antidi|sestab|lishme|ntaria|nism");

    // An accent typed as a combining mark stays with its letter.
    TextCase marked("e\u0301e\u0301e\u0301e\u0301e\u0301", 20);
    std::vector<std::string> got = lines(layOut(*marked.v));
    ASSERT_EQ(got.size(), 3u);
    for (const std::string& line : got)
        EXPECT_EQ(utf8::decodeAll(line)[0], U'e') << line;

    TextCase tiny("abc", 0.5f); // narrower than any letter: one a line, no endless loop
    EXPECT_EQ(joined(layOut(*tiny.v)), "a|b|c");
    TextCase spaces("a     b", 20); // spaces hang at the line end
    EXPECT_EQ(joined(layOut(*spaces.v)), "a|b");
}

// Counts the characters the layout hands to the measurer: the work of laying a text out.
struct CountingFonts : FakeFonts {
    size_t measured = 0;
    int advance(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl) override {
        measured += utf8::decodeAll(text).size();
        return FakeFonts::advance(text, role, bold, pixelSize, rtl);
    }
};

size_t measuredChars(const std::string& text, bool html = false) {
    TextCase t(text, 100, 20, html);
    CountingFonts fonts;
    TextLayouter layouter("en");
    layouter.layout(textBox(*t.v), fonts);
    return fonts.measured;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(TextBreak, WorkIsLinearInTheTextAndBoundedPerText) {
    // An unbroken word, short words, ideographs, a word of graphemes with marks, and markup: the
    // characters measured grow with the text, not with its square.
    const std::vector<std::pair<std::string, std::string>> pieces = {
        {"x", "x"}, {"ab ", "ab "}, {"字", "字"}, {"e\u0301", "é"}, {"<b>x</b>", "<b>x</b>"}};
    for (const auto& [name, piece] : pieces)
        for (size_t n : {2000u, 16000u}) {
            std::string text = repeated(piece, n / utf8::decodeAll(piece).size());
            EXPECT_LE(measuredChars(text, true), 6 * n) << name << " x " << n;
        }
    // Past the cap nothing more is laid out, and an ellipsis ends what is.
    EXPECT_LE(measuredChars(std::string(1000000, 'x')), 6 * kMaxTextChars);
    TextCase huge(std::string(kMaxTextChars + 5, 'x'), 100);
    TextLayout l = layOut(*huge.v);
    ASSERT_FALSE(l.lines.empty());
    EXPECT_EQ(utf8::decodeAll(lineText(l.lines.back())).back(), kEllipsis);
    size_t shown = 0;
    for (const TextLine& line : l.lines)
        shown += utf8::decodeAll(lineText(line)).size();
    EXPECT_EQ(shown, kMaxTextChars);
}

TEST(TextBreak, CjkByTheUnicodeRulesAndKoreanKeptWhole) {
    struct Case {
        std::string lang, text;
        float width;
        std::string lines;
    } cases[] = {
        // Ideographs break anywhere, but a full stop never starts a line.
        {"zh-CN", "请在信号良好。", 60, "请在信|号良|好。"},
        // Strict rules: the long vowel mark stays with the kana before it.
        {"ja", "サーバー名", 60, "サー|バー名"},
        // Korean breaks only between its words (keep-all), on any device; a Korean device keeps
        // every word whole, ideographs too.
        {"ko", "다시 시도해 주세요.", 80, "다시|시도해|주세요."},
        {"en", "다시 시도해 주세요.", 80, "다시|시도해|주세요."},
        {"ko", "全球排名 难易度", 110, "全球排名|难易度"},
        {"zh-CN", "全球排名 难易度", 110, "全球排名 难|易度"},
        // Opening brackets stay with what follows, closing ones with what precedes.
        {"ja", "「日本語」です", 60, "「日本|語」で|す"},
    };
    for (const Case& c : cases) {
        TextCase t(c.text, c.width);
        EXPECT_EQ(joined(layOut(*t.v, kLayoutScale, c.lang)), c.lines) << c.text;
    }
}

TEST(TextBreak, ThaiBreaksOnlyBetweenTheWordsIcuFinds) {
    // "Please try again somewhere with a good signal": no spaces between its words.
    const std::vector<std::string> words = {"กรุณา", "ลอง", "ใหม่", "อีก",    "ครั้ง", "ใน", "สถาน",
                                            "ที่",    "ที่",   "มี",   "สัญญาณ", "ที่",   "ดี"};
    std::string sentence;
    std::set<size_t> wordStarts; // byte offsets
    for (const std::string& w : words) {
        wordStarts.insert(sentence.size());
        sentence += w;
    }
    for (float width : {60.f, 75.f, 90.f}) {
        TextCase t(sentence, width);
        TextLayout l = layOut(*t.v, kLayoutScale, "th");
        ASSERT_GE(l.lines.size(), 3u) << width;
        std::string rebuilt;
        for (const TextLine& line : l.lines) {
            EXPECT_TRUE(wordStarts.count(rebuilt.size()))
                << width << ": a line starts inside a word at " << lineText(line);
            EXPECT_LE(line.width, width);
            rebuilt += lineText(line);
        }
        EXPECT_EQ(rebuilt, sentence);
        // The long words are whole on some line.
        for (const char* word : {"กรุณา", "ครั้ง", "สัญญาณ"})
            EXPECT_TRUE(std::any_of(
                l.lines.begin(), l.lines.end(),
                [&](const TextLine& line) { return lineText(line).find(word) != std::string::npos; }))
                << width << ": " << word << " was split";
    }
}

TEST(TextBreak, BreakPointsOfTheBreaker) {
    LineBreaker breaker("en");
    std::u32string text = U"a b\u00a0c x\u200by\n z";
    BreakPoints bp = breaker.analyse(text);
    std::string marks;
    for (size_t i = 0; i < text.size(); ++i)
        marks += bp.line[i] ? '^' : '.';
    // Before "b", "x" and "z" (after spaces) and "y" (after a zero width space); never after
    // "\n" or around the no-break space.
    EXPECT_EQ(marks, "..^...^.^..^");
    EXPECT_TRUE(breaker.analyse(U"").line.empty());
    EXPECT_FALSE(isTrailingSpace(0xA0));
    EXPECT_TRUE(isTrailingSpace(0x3000));
}

// ---- Alignment and scripts ----

TEST(TextAlign, LinesSitInTheBoxByTheirAlignment) {
    for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        TextCase t("Hard", 300, 24);
        t.v->style.align = align;
        TextLayout l = layOut(*t.v, 1);
        ASSERT_EQ(l.lines.size(), 1u);
        EXPECT_FLOAT_EQ(l.lines[0].width, 48);
        float expected = align == TextAlign::Left ? 0 : align == TextAlign::Center ? 126 : 252;
        EXPECT_FLOAT_EQ(l.lines[0].runs[0].x, expected);
    }
    // Without a width the box is the widest line.
    TextCase natural("Very Hard\nEasy", 0, 24);
    natural.v->style.align = TextAlign::Right;
    TextLayout l = layOut(*natural.v, 1);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_FLOAT_EQ(l.width, 9 * 12);
    EXPECT_FLOAT_EQ(l.lines[1].runs[0].x, 5 * 12);
}

TEST(TextScripts, RunsTakeTheFontOfTheirScript) {
    TextCase t("Score：12 คะแนน 점 Độ", 0, 20);
    TextLayout l = layOut(*t.v);
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<std::pair<std::string, FontRole>> got;
    for (const TextRun& run : l.lines[0].runs)
        got.emplace_back(run.text, run.role);
    std::vector<std::pair<std::string, FontRole>> want = {
        {"Score", FontRole::Latin}, {"：", FontRole::Cjk},  {"12 ", FontRole::Latin},
        {"คะแนน ", FontRole::Thai}, {"점 ", FontRole::Cjk}, {"Độ", FontRole::Latin}};
    EXPECT_EQ(got, want);

    // Without a Thai font the Thai letters go to the first font there is.
    FakeFonts noThai;
    noThai.fonts = {FontRole::Latin, FontRole::Cjk};
    TextCase thai("ยาก 超", 0, 20);
    TextLayout fallback = layOut(*thai.v, kLayoutScale, "th", noThai);
    ASSERT_EQ(fallback.lines.size(), 1u);
    EXPECT_EQ(fallback.lines[0].runs.at(0).role, FontRole::Latin);
    EXPECT_EQ(fallback.lines[0].runs.back().role, FontRole::Cjk);

    // Without any font the widths are guessed, so heights still come out about right.
    FakeFonts none;
    none.fonts.clear();
    TextCase wrapped("Connect error, please try again later.", 60);
    TextLayout guessed = layOut(*wrapped.v, kLayoutScale, "en", none);
    EXPECT_GT(guessed.lines.size(), 2u);
    for (const TextLine& line : guessed.lines)
        EXPECT_GT(line.width, 0);
}

// Characters none of the three families has: Hebrew and Arabic from a font of the backend's
// (role 3), emoji from its colour font (role 4).
struct FallbackFonts : FakeFonts {
    static constexpr auto kScriptFont = static_cast<FontRole>(kFirstFallbackRole);
    static constexpr auto kEmojiFont = static_cast<FontRole>(kFirstFallbackRole + 1);
    static bool hebrewOrArabic(char32_t c) { return c >= 0x0590 && c <= 0x06FF; }
    bool provides(FontRole role, bool bold, char32_t c) override {
        if (role == kScriptFont) return hebrewOrArabic(c);
        if (role == kEmojiFont) return isEmoji(c);
        return !hebrewOrArabic(c) && !isEmoji(c) && FakeFonts::provides(role, bold, c);
    }
    std::optional<FontRole> fallbackFont(char32_t c, bool) override {
        if (hebrewOrArabic(c)) return kScriptFont;
        if (isEmoji(c)) return kEmojiFont;
        return std::nullopt;
    }
    int advance(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl) override {
        if (isFallbackRole(role)) return static_cast<int>(utf8::decodeAll(text).size()) * pixelSize / 2;
        return FakeFonts::advance(text, role, bold, pixelSize, rtl);
    }
};

TextLayout layOutWithFallback(const std::string& text) {
    TextCase t(text, 0, 20);
    FallbackFonts fonts;
    TextLayouter layouter("en");
    return layouter.layout(textBox(*t.v), fonts);
}

TEST(TextScripts, CharactersNoneOfTheThreeHasTakeTheBackendsFonts) {
    TextLayout l = layOutWithFallback("Hi 😀 \u05e9\u05dc\u05d5\u05dd ok \u0633\u064e\u0644\u0627\u0645");
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<std::pair<std::string, FontRole>> got;
    for (const TextRun& run : l.lines[0].runs)
        got.emplace_back(run.text, run.role);
    // The space after the emoji is not the emoji font's wide blank; the Arabic mark stays with
    // its letter, in the one run.
    std::vector<std::pair<std::string, FontRole>> want = {
        {"Hi ", FontRole::Latin},  {"😀", FallbackFonts::kEmojiFont},
        {" ", FontRole::Latin},    {"שלום", FallbackFonts::kScriptFont},
        {" ok ", FontRole::Latin}, {"سَلام", FallbackFonts::kScriptFont}};
    EXPECT_EQ(got, want);
}

TEST(TextBidi, LevelsOfTheUnicodeAlgorithm) {
    struct Case {
        std::u32string text;
        std::string levels;
    } cases[] = {
        {U"abc", "000"},
        // Hebrew in a left-to-right line; the space between it and Latin keeps the line's level.
        {U"ab אב cd", "00011000"},
        // A line that starts right to left: Latin and digits inside it are embedded at 2.
        {U"אב ab", "11122"},
        {U"مر 12", "11122"},
        // Each paragraph finds its own direction.
        {U"a\n\u05d0", "001"},
        {U"", ""},
    };
    for (const Case& c : cases) {
        std::string got;
        for (uint8_t level : bidiLevels(c.text))
            got += static_cast<char>('0' + level);
        EXPECT_EQ(got, c.levels) << utf8::encodeAll(c.text);
    }
    struct Order {
        std::vector<uint8_t> levels;
        std::vector<size_t> visual;
    } orders[] = {{{0, 0, 0}, {0, 1, 2}},
                  {{0, 1, 1, 0}, {0, 2, 1, 3}},
                  {{1, 2, 1}, {2, 1, 0}},
                  {{1, 2, 2, 1}, {3, 1, 2, 0}},
                  {{}, {}}};
    for (const Order& o : orders)
        EXPECT_EQ(visualOrder(o.levels), o.visual);
}

TEST(TextBidi, RightToLeftRunsStandInVisualOrder) {
    // A right-to-left line with a Latin word in it: the runs reversed, the Latin kept in its order.
    TextLayout l = layOutWithFallback("שלום abc עולם");
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<std::string> texts;
    std::vector<bool> rtl;
    float x = -1;
    for (const TextRun& run : l.lines[0].runs) {
        EXPECT_GT(run.x, x) << "runs are listed from the left";
        x = run.x;
        texts.push_back(run.text);
        rtl.push_back(run.rtl);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"עולם", " ", "abc", " ", "שלום"}));
    EXPECT_EQ(rtl, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_FLOAT_EQ(l.lines[0].width, 13 * 10);
}

// ---- HTML ----

TextLayout html(const std::string& text, float w = 400, float size = 20) {
    TextCase t(text, w, size, true);
    return layOut(*t.v);
}

TEST(TextHtml, LineAndParagraphBreaks) {
    struct Case {
        std::string text, lines;
    } cases[] = {
        {"a<br>b", "a|b"},        {"a<BR/>b", "a|b"},
        {"a<br />b<br>", "a|b|"}, {"<p>a</p><p>b</p>", "a|b"},
        {"<p>a</p>", "a"},        {"x<p>a</p>b", "x|a|b"},
        {"a\nb", "a|b"},          {"<p>a</p><br><p>b</p>", "a||b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(html(c.text)), c.lines) << c.text;
}

TEST(TextHtml, EntitiesAndUnknownTags) {
    struct Case {
        std::string text, plain;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"a&nbsp;b", "a\u00A0b"},
        {"&unknown; & &#; &#xZZ;", "&unknown; & &#; &#xZZ;"},
        {"&#0;&#xD800;", "\uFFFD\uFFFD"},
        {"<i>it</i><span class=\"x\">s</span><u>!</u>", "its!"},
        {"<!-- note -->shown", "shown"},
        {"<!DOCTYPE html>x", "x"},
        {"AT&amp;T", "AT&T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(html(c.text)), c.plain) << c.text;
    // Plain views show the markup as it stands.
    TextCase t("<b>&amp;</b>", 400);
    EXPECT_EQ(joined(layOut(*t.v)), "<b>&amp;</b>");
}

TEST(TextHtml, BoldFontColorAndSize) {
    TextLayout l = html("a<font color=\"#ff0000\" size=\"30\">R<font color='#0f0'>G</font>r</font><b>b</b>");
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<std::tuple<std::string, uint32_t, float, bool>> got;
    for (const TextRun& run : l.lines[0].runs)
        got.emplace_back(run.text, run.color, run.size, run.bold);
    std::vector<std::tuple<std::string, uint32_t, float, bool>> want = {{"a", 0x333333ff, 20, false},
                                                                        {"R", 0xff0000ff, 30, false},
                                                                        {"G", 0x00ff00ff, 30, false},
                                                                        {"r", 0xff0000ff, 30, false},
                                                                        {"b", 0x333333ff, 20, true}};
    EXPECT_EQ(got, want);
    EXPECT_FLOAT_EQ(l.height, 30 * kLineHeight);
    EXPECT_FLOAT_EQ(html("<font size=\"+10\">x</font>").height, 30 * kLineHeight);
    EXPECT_FLOAT_EQ(html("<font size=\"-5\">x</font>").height, 15 * kLineHeight);
    // Out of range sizes are clamped, colours that do not parse are ignored, the alpha of the
    // text stays with a colour that has none.
    TextLayout odd = html("<font size=\"99999\" color=\"nope\">x</font>", 2000);
    ASSERT_EQ(odd.lines.size(), 1u);
    EXPECT_EQ(odd.lines[0].runs.at(0).color, 0x333333ffu);
    EXPECT_FLOAT_EQ(odd.lines[0].runs.at(0).size, kMaxTextSize);
    TextCase faded("<font color=\"00f\">x</font>", 100, 20, true);
    faded.v->style.color = 0x11223380;
    EXPECT_EQ(layOut(*faded.v).lines.at(0).runs.at(0).color, 0x0000ff80u);
}

TEST(TextHtml, MalformedMarkupIsText) {
    struct Case {
        std::string text, plain;
    } cases[] = {
        {"a < b", "a < b"},
        {"1<2 and 3>2", "1<2 and 3>2"},
        {"<b", "<b"},
        {"<b>unclosed", "unclosed"},
        {"</b>stray close", "stray close"},
        {"<font color=\"#12>x", "<font color=\"#12>x"},
        {"<<b>>", "<>"},
        {"<a href='x'>", ""},
        {"<p><p></p></p>", ""},
        {"<!-- open", "<!-- open"},
        {"<b><i>x</b>y</i>", "xy"},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(html(c.text)), c.plain) << c.text;

    // Random fragments of markup and bytes: laid out without a fault, nothing wider than the box.
    const std::vector<std::string> pieces = {
        "<",        ">",           "</",      "b>",         "<a href=\"", "\"",  "&",    "&#",       "x;",
        "&#xD800;", "<font size=", "color=#", "\n",         "<br",        "<p>", "\xff", "\xe0\x80", "ยา",
        "\xcc\x81", "超",          " ",       "&#1114112;", "'",          "=",   "</a>", "<!--"};
    std::mt19937 rng(7);
    FakeFonts fonts;
    TextLayouter layouter("th");
    for (int i = 0; i < 300; ++i) {
        std::string s;
        int n = static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k)
            s += pieces[rng() % pieces.size()];
        TextCase t(s, static_cast<float>(rng() % 200), 16, true);
        t.v->kind = rng() % 4 == 0 ? ViewKind::Button : ViewKind::Text;
        t.v->h = static_cast<float>(rng() % 60);
        TextLayout l = layouter.layout(textBox(*t.v), fonts, 1.5f);
        EXPECT_GE(l.height, 0);
        for (const TextLinkBox& box : l.links)
            EXPECT_LT(static_cast<size_t>(box.link), l.hrefs.size());
    }
}

TEST(TextHtml, LinksHaveBoxesAndAreFoundByPoint) {
    TextCase t("See <a href=\"https://example.com/a?x=1&amp;y=2\">the news</a> or <a "
               "href='event:friends'>friends</a>.",
               1000, 20, true);
    TextLayout l = layOut(*t.v);
    ASSERT_EQ(l.hrefs.size(), 2u);
    ASSERT_EQ(l.links.size(), 2u);
    EXPECT_EQ(l.links[0].href, "https://example.com/a?x=1&y=2");
    EXPECT_EQ(l.links[1].href, "event:friends");
    // "See " is 40 units, "the news" 80, " or " 40.
    EXPECT_FLOAT_EQ(l.links[0].x, 40);
    EXPECT_FLOAT_EQ(l.links[0].w, 80);
    EXPECT_FLOAT_EQ(l.links[0].h, 25);
    EXPECT_FLOAT_EQ(l.links[1].x, 160);
    const TextRun& linkRun = l.lines[0].runs.at(1);
    EXPECT_EQ(linkRun.text, "the news");
    EXPECT_TRUE(linkRun.underline);
    EXPECT_EQ(linkRun.color, kLinkColor);

    struct Hit {
        float x, y;
        std::string href;
    } hits[] = {{41, 1, "https://example.com/a?x=1&y=2"},
                {119.9f, 24.9f, "https://example.com/a?x=1&y=2"},
                {120, 10, ""},
                {162, 10, "event:friends"},
                {2, 10, ""},
                {162, 25, ""},
                {162, -1, ""}};
    for (const Hit& h : hits)
        EXPECT_EQ(linkAt(l, h.x, h.y), h.href) << h.x << "," << h.y;

    // A link broken over lines has a box on each.
    TextCase wrapped("<a href=\"u\">one two three four five six</a>", 80, 20, true);
    TextLayout w = layOut(*wrapped.v);
    ASSERT_GE(w.lines.size(), 2u);
    ASSERT_EQ(w.links.size(), w.lines.size());
    for (size_t i = 0; i < w.links.size(); ++i) {
        EXPECT_EQ(w.links[i].link, 0);
        EXPECT_FLOAT_EQ(w.links[i].y, w.lines[i].y);
        EXPECT_EQ(linkAt(w, w.links[i].x + 1, w.lines[i].y + 1), "u");
    }
}

// ---- Shrinking to fit ----

// The small title button: 150 x 56 units, labels at size 20.
struct ButtonCase : TextCase {
    explicit ButtonCase(std::string text, float w = 150, float h = 56)
        : TextCase(std::move(text), w, 20, false, ViewKind::Button) {
        v->h = h;
        v->style.bold = true;
        v->style.align = TextAlign::Center;
        v->style.wrap = false;
    }
};

TEST(TextFit, ButtonLabelShrinksToTheLargestSizeThatFits) {
    // 16 letters are 8 units per unit of size; a button keeps clear of its rounded ends, so 118
    // units are free: 14.5 fits (232 px of 236 at the layout scale) and 15 does not (240 px).
    ButtonCase b("Abcdefghijklmnop");
    TextLayout l = layOut(*b.v);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_FLOAT_EQ(l.scale, 14.5f / 20);
    EXPECT_FLOAT_EQ(l.lines[0].runs[0].size, 14.5f);
    EXPECT_FLOAT_EQ(l.height, 14.5f * kLineHeight);
    EXPECT_FLOAT_EQ(l.width, 150);
    EXPECT_GE(l.lines[0].runs[0].x, kButtonPaddingX);
    EXPECT_LE(l.lines[0].runs[0].x + l.lines[0].width, 150 - kButtonPaddingX);
    // Measured and drawn alike at every scale: the same size, the same lines, the same height.
    for (float scale : {1.f, 3.f}) {
        TextLayout at = layOut(*b.v, scale);
        EXPECT_FLOAT_EQ(at.scale, l.scale) << scale;
        EXPECT_FLOAT_EQ(at.height, l.height) << scale;
        EXPECT_LE(at.lines[0].runs[0].x + at.lines[0].width, 150 - kButtonPaddingX + 1 / scale) << scale;
    }

    // A label that fits keeps its size and its place.
    ButtonCase ok("Start");
    TextLayout kept = layOut(*ok.v);
    EXPECT_FLOAT_EQ(kept.scale, 1);
    EXPECT_FLOAT_EQ(kept.lines.at(0).runs.at(0).x, (150 - 50) / 2.f);

    // The same text in a plain text view does not shrink; marked to fit, it does, with the
    // narrower padding of a box without rounded ends (134 units free: 16.5).
    TextCase plain("Abcdefghijklmnop", 150, 20);
    plain.v->h = 56;
    plain.v->style.wrap = false;
    EXPECT_FLOAT_EQ(layOut(*plain.v).lines.at(0).runs.at(0).size, 20);
    plain.v->style.fit = true;
    EXPECT_FLOAT_EQ(layOut(*plain.v).lines.at(0).runs.at(0).size, 16.5f);
}

TEST(TextFit, TooLongEvenAtTheSmallestSizeWrapsInTheBox) {
    ButtonCase b("Information about the other games");
    TextLayout l = layOut(*b.v);
    EXPECT_FLOAT_EQ(l.scale, kFitMinShare);
    ASSERT_GE(l.lines.size(), 2u);
    for (const TextLine& line : l.lines) {
        EXPECT_FLOAT_EQ(line.runs.at(0).size, 20 * kFitMinShare);
        EXPECT_LE(line.width, 150 - 2 * kButtonPaddingX);
    }
    EXPECT_EQ(joined(l, " "), b.v->text);
    // A small size does not shrink below the floor.
    ButtonCase small("Information about the other games");
    small.v->style.size = 12;
    EXPECT_FLOAT_EQ(layOut(*small.v).lines.at(0).runs.at(0).size, kFitMinSize);
}

TEST(TextFit, WrappedTextShrinksUntilItFitsTheHeight) {
    // Four words of five letters: at 20 they take four lines of 25 units, too tall for 60.
    TextCase t("aaaaa bbbbb ccccc ddddd", 100, 20);
    t.v->h = 60;
    t.v->style.fit = true;
    TextLayout l = layOut(*t.v);
    EXPECT_LT(l.scale, 1);
    EXPECT_LE(l.height, 60 - 2 * kFitPaddingY);
    const std::set<std::string> words = {"aaaaa", "bbbbb", "ccccc", "ddddd"};
    for (const TextLine& line : l.lines) {
        std::istringstream in(lineText(line));
        for (std::string word; in >> word;)
            EXPECT_TRUE(words.count(word)) << "a word was cut: " << lineText(line);
    }
    // With an automatic height only the width counts.
    t.v->autoHeight = true;
    EXPECT_FLOAT_EQ(layOut(*t.v).scale, 1);
}

} // namespace
} // namespace tf
