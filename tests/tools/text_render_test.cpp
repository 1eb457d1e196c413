// The SDL text renderer with the real fonts, drawn onto surfaces (no window): wrapping, script
// fallback and shaping, bold and links as drawn, labels that fit their buttons, the texture cache
// and missing fonts. The layout's own rules are tested without fonts in tests/core.
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"

#include "platform/headless/headless_platform.h"
#include "platform/layout.h"
#include "platform/pictures.h"
#include "text/screen_texts.h"
#include "textlayout/line_breaks.h"
#include "textlayout/utf8.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include <unistd.h>

namespace tf {
namespace {

namespace fs = std::filesystem;

// Builds one renderer per language on first use and keeps it in a static map for the rest of the
// run, so its opened fonts and caches carry over from test to test. Tests that count textures,
// limit the cache or change the font folders construct their own renderer instead.
TextRenderer& renderer(const std::string& lang = "en") {
    static std::map<std::string, std::unique_ptr<TextRenderer>> all;
    auto& r = all[lang];
    if (!r) r = std::make_unique<TextRenderer>(lang);
    return *r;
}

// A bare text view, enough for measuring and drawing without a layout file. Width 0 leaves the
// text at its natural width. At the default size of 20 a line is 25 units high, the number many
// checks below rely on.
struct TextView {
    View v;
    explicit TextView(std::string text, float w = 0, float size = 20, bool html = false) {
        v.kind = ViewKind::Text;
        v.text = std::move(text);
        v.w = w;
        v.style.size = size;
        v.html = html;
    }
};

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Pixels are read as 32-bit values with alpha in the top byte, then red, green and blue. The pitch
// counts bytes, so the row offset is added to a byte pointer before the cast. There is no bounds
// check: x and y must lie inside the surface.
uint32_t pixel(const SDL_Surface* s, int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x];
}

// Counts pixels more than half opaque in the columns [x0, x1), so faint antialiased edges are left
// out. A negative x1 stands for the full width. Text drawn at alpha 0x80 or less would count as no
// ink at all.
int inkPixels(const SDL_Surface* s, int x0 = 0, int x1 = -1) {
    if (x1 < 0) x1 = s->w;
    int n = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = x0; x < x1; ++x)
            n += (pixel(s, x, y) >> 24) > 128;
    return n;
}

// The lowest row with ink in the columns [x0, x1), or -1.
int inkBottom(const SDL_Surface* s, int x0, int x1) {
    // Rows are scanned from the bottom up, so the first hit is already the lowest one.
    for (int y = s->h - 1; y >= 0; --y)
        for (int x = x0; x < x1; ++x)
            if ((pixel(s, x, y) >> 24) > 128) return y;
    return -1;
}

// The column is the outer loop, so the first hit is the leftmost ink whatever its row. A blank
// surface gives -1.
int inkLeft(const SDL_Surface* s) {
    for (int x = 0; x < s->w; ++x)
        for (int y = 0; y < s->h; ++y)
            if ((pixel(s, x, y) >> 24) > 128) return x;
    return -1;
}

// The mirror of inkLeft. The result is the last inked column itself, not one past it.
int inkRight(const SDL_Surface* s) {
    for (int x = s->w - 1; x >= 0; --x)
        for (int y = 0; y < s->h; ++y)
            if ((pixel(s, x, y) >> 24) > 128) return x;
    return -1;
}

// Joins the runs in the order they are stored. Spaces dropped at a line break are not in any run,
// so callers that rebuild the source text have to put them back or skip them.
std::string lineText(const TextLine& line) {
    std::string s;
    for (const TextRun& r : line.runs)
        s += r.text;
    return s;
}

std::u32string decode(const std::string& s) {
    return utf8::decodeAll(s);
}

// Asks the English renderer only; the three roles are looked up there, and the result stands for
// every language the tests use.
bool fontsInstalled() {
    TextRenderer& r = renderer();
    return r.hasFont(FontRole::Latin) && r.hasFont(FontRole::Thai) && r.hasFont(FontRole::Cjk);
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before anything that needs a font. In a helper it would only leave the helper.
#define REQUIRE_FONTS()                                                                                      \
    if (!fontsInstalled())                                                                                   \
    GTEST_SKIP() << "the Noto fonts (fonts-noto-core, fonts-noto-cjk) are not installed"

// ---- Layout ----

TEST(TextLayout, WrapsAtTheWidthBetweenWords) {
    REQUIRE_FONTS();
    const std::string sentence = "The quick brown fox jumps over the lazy dog";
    TextView wide(sentence, 2000), narrow(sentence, 120), longer(sentence + " " + sentence, 120);
    TextRenderer& r = renderer();
    EXPECT_FLOAT_EQ(r.measureHeight(wide.v), 20 * TextRenderer::kLineHeight);
    float h = r.measureHeight(narrow.v);
    // More than 50 units means at least three lines of 25.
    EXPECT_GT(h, 2 * 25.f);
    EXPECT_GT(r.measureHeight(longer.v), h);

    TextLayout l = r.layout(narrow.v);
    // Rebuilds the sentence with one space per break. A break inside a word would put a space
    // where the sentence has none, and a lost word would shorten it, so the comparison below
    // catches both.
    std::string joined;
    for (const TextLine& line : l.lines) {
        EXPECT_LE(line.width, 120.f);
        std::string text = lineText(line);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.front(), ' ');
        EXPECT_NE(text.back(), ' ');
        joined += (joined.empty() ? "" : " ") + text;
    }
    EXPECT_EQ(joined, sentence); // broken at spaces only, nothing lost
    EXPECT_FLOAT_EQ(l.height, h);
    // With a width given, the layout reports the box's 120 units and not the width of its widest
    // line.
    EXPECT_FLOAT_EQ(l.width, 120);

    // Without wrapping the sentence stays on one line of 25 units, although it is far wider than
    // 120.
    narrow.v.style.wrap = false;
    EXPECT_FLOAT_EQ(r.measureHeight(narrow.v), 25);
}

// measureHeight takes no scale, so a scene is laid out once for all densities. If a line broke
// differently at some scale, the drawn text would be taller or shorter than the room kept for it.
TEST(TextLayout, LinesBreakTheSameAtEveryScale) {
    REQUIRE_FONTS();
    TextView t("Merci de réessayer à un endroit où le signal est plus fort. กรุณาลองใหม่อีกครั้ง "
               "请在信号良好的地方重新尝试。",
               150, 18);
    TextRenderer& r = renderer();
    float h = r.measureHeight(t.v);
    for (float scale : {1.f, 1.5f, 2.f, 3.f}) {
        TextLayout l = r.layout(t.v, scale);
        EXPECT_FLOAT_EQ(l.height, h) << scale;
        // One device pixel of rounding is allowed, which is less in units as the scale grows: 151
        // units at scale 1, 150.5 at scale 2.
        for (const TextLine& line : l.lines)
            EXPECT_LE(line.width, 150 + 1 / scale) << scale << " " << lineText(line);
        SurfacePtr s(r.renderSurface(t.v, scale));
        ASSERT_TRUE(s);
        // Surfaces round up to whole pixels so no part of a pixel is cut off. At scale 1.5 the
        // width is exactly 225, while a single line of 22.5 units would need 33.75 pixels and get
        // 34.
        EXPECT_EQ(s->w, static_cast<int>(std::ceil(150 * scale)));
        EXPECT_EQ(s->h, static_cast<int>(std::ceil(h * scale)));
    }
}

TEST(TextLayout, CjkThaiAndKoreanBreakWhereIcuAllows) {
    REQUIRE_FONTS();
    struct Case {
        std::string lang, text;
        float width;
    } cases[] = {
        {"zh-CN", "请在信号良好的地方重新尝试。", 90},
        {"zh-TW", "請在收訊好的地方重新嘗試。", 90},
        {"ja", "電波の良いところで、もう一度お試しください。", 90},
        {"th", "กรุณาลองใหม่อีกครั้งในสถานที่ที่มีสัญญาณที่ดี", 100},
        {"ko", "전파 상황이 좋은 곳에서 다시 시도해 주세요.", 100},
    };
    for (const Case& c : cases) {
        TextRenderer& r = renderer(c.lang);
        TextView t(c.text, c.width);
        TextLayout l = r.layout(t.v);
        EXPECT_GE(l.lines.size(), 3u) << c.text;
        // With the real fonts, every line still starts where ICU allows a break.
        std::u32string all = decode(c.text);
        // The break points are computed over the whole text and indexed by code point, which is
        // why text and lines are decoded first; byte offsets would not match for these scripts.
        BreakPoints bp = LineBreaker(c.lang).analyse(all);
        size_t at = 0;
        for (const TextLine& line : l.lines) {
            EXPECT_LE(line.width, c.width) << lineText(line);
            std::u32string cps = decode(lineText(line));
            ASSERT_FALSE(cps.empty());
            // Steps over the spaces the layout dropped at the break, as between Korean words, so
            // that "at" points to the first character the next line should hold.
            while (at < all.size() && all[at] == U' ')
                ++at;
            // Each line must continue the source exactly where the last one ended. This catches
            // lost, repeated and reordered characters, and it keeps "at" valid for the break check
            // that follows.
            ASSERT_EQ(all.compare(at, cps.size(), cps), 0) << c.text << ": text lost at " << lineText(line);
            // Position 0 is the start of the text and needs no break permission.
            EXPECT_TRUE(at == 0 || bp.line[at]) << c.text << ": no break allowed before " << lineText(line);
            EXPECT_NE(cps.front(), U'。');
            // These code points are marks written above a consonant; at the start of a line they
            // would be cut off from the letter they belong to.
            EXPECT_FALSE(cps.front() >= 0x0E47 && cps.front() <= 0x0E4E) << "a Thai tone mark starts a line";
            at += cps.size();
        }
        // Reaching the end shows that nothing was dropped after the last line either.
        EXPECT_EQ(at, all.size());
    }
}

// A word with no break inside it has to be cut between letters. The pieces joined without a
// separator must equal the word, so no hyphen or other character may be added at the cuts.
TEST(TextLayout, LongWordIsCutRatherThanOverflowing) {
    REQUIRE_FONTS();
    TextView t("Antidisestablishmentarianism", 60);
    TextLayout l = renderer().layout(t.v);
    ASSERT_GE(l.lines.size(), 3u);
    std::string joined;
    for (const TextLine& line : l.lines) {
        EXPECT_LE(line.width, 60.f);
        joined += lineText(line);
    }
    EXPECT_EQ(joined, t.v.text);

    TextView tiny("abc", 0.5f); // narrower than any letter: one per line, no endless loop
    EXPECT_EQ(renderer().layout(tiny.v).lines.size(), 3u);
}

TEST(TextLayout, Alignment) {
    REQUIRE_FONTS();
    TextRenderer& r = renderer();
    for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        TextView t("Hard", 300, 24);
        t.v.style.align = align;
        TextLayout l = r.layout(t.v, 1);
        ASSERT_EQ(l.lines.size(), 1u);
        const TextLine& line = l.lines[0];
        float x = line.runs.front().x;
        float expected = align == TextAlign::Left     ? 0
                         : align == TextAlign::Center ? (300 - line.width) / 2
                                                      : 300 - line.width;
        EXPECT_NEAR(x, expected, 1);
        SurfacePtr s(r.renderSurface(t.v, 1));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->w, 300);
        int left = inkLeft(s.get()), right = inkRight(s.get());
        // The ink is allowed 4 pixels because letters have blank space at their sides: the pen
        // starts at the expected x, the first stroke slightly after it.
        EXPECT_NEAR(left, expected, 4);
        EXPECT_NEAR(right, expected + line.width, 4);
    }
    // Without a width the box is the widest line.
    TextView natural("Very Hard\nEasy", 0, 24);
    natural.v.style.align = TextAlign::Right;
    TextLayout l = r.layout(natural.v, 1);
    ASSERT_EQ(l.lines.size(), 2u);
    // "Very Hard" is the wider line and sets the box. "Easy", aligned right, then has to end at
    // the same edge, so its x plus its width is compared with the box.
    EXPECT_FLOAT_EQ(l.width, l.lines[0].width);
    EXPECT_NEAR(l.lines[1].runs[0].x + l.lines[1].width, l.width, 1);
}

// ---- Labels that fit their buttons ----

// Every button label of the title in every language, at its picture's size, drawn and measured.
TEST(TextFit, TitleButtonLabelsStayInsideTheirButtons) {
    REQUIRE_FONTS();
    const std::string assets = std::string(TENFALL_SOURCE_DIR) + "/client/assets";
    LayoutLibrary layouts;
    EXPECT_TRUE(layouts.loadDir(assets + "/layouts").empty());
    PictureCatalog pictures;
    ASSERT_TRUE(pictures.load(assets + "/pictures/catalog.json"));
    const PictureInfo* small = pictures.get("btn_small");
    ASSERT_NE(small, nullptr);

    // Keyed by the label alone: when two languages share a label, the size from the language read
    // last stays.
    std::map<std::string, float> shrunk; // label -> size it was drawn at
    for (const auto& entry : fs::directory_iterator(assets + "/texts")) {
        const std::string lang = entry.path().stem().string();
        ScreenTexts texts;
        texts.load(assets + "/texts", lang);
        std::unique_ptr<View> title =
            layouts.build("title", [&](const std::string& key) { return texts.get(key); });
        // The pictures' sizes have to be on the views before anything is laid out, because fitting
        // a label works from its button's width and height.
        fillPictureSizes(*title, pictures);
        TextRenderer& r = renderer(lang);
        for (const auto& child : title->children) {
            const View& b = *child;
            // Only the direct children of the title are looked at, and buttons that carry no text
            // have nothing to fit.
            if (b.kind != ViewKind::Button || b.text.empty()) continue;
            SCOPED_TRACE(lang + " " + b.name + ": " + b.text);
            TextLayout l = r.layout(b);
            ASSERT_FALSE(l.lines.empty());
            EXPECT_FLOAT_EQ(r.measureHeight(b), l.height);
            EXPECT_LE(l.height, b.h);
            for (const TextLine& line : l.lines) {
                // The padding has to stay free on both sides of every line. Half a unit is left
                // for rounding of the widths.
                EXPECT_GE(line.runs.front().x, kFitPaddingX - 0.5f);
                EXPECT_LE(line.runs.front().x + line.width, b.w - kFitPaddingX + 0.5f);
            }
            if (b.picture == "btn_small") {
                EXPECT_EQ(b.w, static_cast<float>(small->frameW));
                EXPECT_EQ(l.lines.size(), 1u) << "the small buttons' labels fit on one line";
                // The first run's size is the one the label was fitted to, which may be below the
                // 20 in its style.
                shrunk[b.text] = l.lines[0].runs[0].size;
            }
            // Drawn, the ink stays inside the button and the texture is as tall as measured.
            for (float scale : {1.f, 2.f, 3.f}) {
                SurfacePtr s(r.renderSurface(b, scale));
                ASSERT_TRUE(s);
                EXPECT_EQ(s->w, static_cast<int>(std::ceil(b.w * scale)));
                // The small subtraction keeps float noise from adding a row: a height that comes
                // out as 50.0002 pixels gives 50 and not 51.
                EXPECT_EQ(s->h, static_cast<int>(std::ceil(l.height * scale - 1e-3f)));
                // Two units of slack, scaled to pixels, because a glyph's ink may reach a little
                // beyond the advance the layout measures.
                EXPECT_GE(inkLeft(s.get()), (kFitPaddingX - 2) * scale) << scale;
                EXPECT_LE(inkRight(s.get()), (b.w - kFitPaddingX + 2) * scale) << scale;
            }
        }
    }
    // The labels that were too wide for the small buttons at size 20.
    for (const char* label : {"Comment jouer", "Configurações", "Ứng dụng khác"}) {
        // The presence check comes first because operator[] on the map would insert a missing
        // label with size 0. That would pass the first comparison and fail the second with a
        // misleading message.
        ASSERT_TRUE(shrunk.count(label)) << label << " is no longer a title label";
        EXPECT_LT(shrunk[label], 20) << label;
        // Shrinking has a floor: a label is never drawn below kFitMinShare of its styled size.
        EXPECT_GE(shrunk[label], 20 * kFitMinShare) << label;
    }
}

// ---- Scripts and fonts ----

struct Sample {
    std::string lang, text;
};

// Built once and shared by the glyph test and by the picture at the end of the file, so a text
// added here is both checked and shown.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"en", "Very Hard"},
        {"en", " rank \n score："},
        {"es", "Muy difícil"},
        {"es", "Se produjo un error durante la transmisión "},
        {"fr", "Merci de réessayer à un endroit où le signal est plus fort."},
        {"pt", "Dificílimo"},
        {"pt", "Ocorreu um erro de comunicação."},
        {"ko", "매우 어려움"},
        {"ko", "월드 랭킹\u3000난이도:"},
        {"zh-CN", "超难"},
        {"zh-CN", "出现通讯错误。"},
        {"zh-TW", "超難"},
        {"zh-TW", "通訊發生錯誤。"},
        {"th", "ยากสุดๆ"},
        {"th", "กรุณาลองใหม่อีกครั้งในสถานที่ที่มีสัญญาณที่ดี"},
        {"id", "Sangat sulit"},
        {"vi", "Cực khó"},
        {"vi", " Bảng xếp hạng thế giới\u3000Độ khó:"},
        {"ja", "サーバー名：日本語のニュース"},
        // Names the server takes from anywhere: Arabic, Hebrew, emoji, mixed with our scripts.
        {"en", "مرحبا بالعالم 2027"},
        {"en", "שלום עולם, Hard"},
        {"ko", "👍 좋아요 🇰🇷 👨‍👩‍👧"},
        {"th", "ยาก 😀 ok"},
    };
    return all;
}

// Ink alone would not prove much, since the box drawn for a missing glyph is ink too. So each
// run's font is also asked whether it has the run's characters.
TEST(TextScripts, EverySampleDrawsWithRealGlyphs) {
    REQUIRE_FONTS();
    for (const Sample& s : samples()) {
        TextRenderer& r = renderer(s.lang);
        TextView t(s.text, 0, 24);
        for (bool bold : {false, true}) {
            t.v.style.bold = bold;
            SurfacePtr surface(r.renderSurface(t.v, 2));
            ASSERT_TRUE(surface) << s.text;
            EXPECT_GT(inkPixels(surface.get()), 50) << s.text;
            TextLayout l = r.layout(t.v, 2);
            for (const TextLine& line : l.lines)
                for (const TextRun& run : line.runs) {
                    // Fonts are opened at pixel sizes: a run of 24 units at scale 2 asks for 48.
                    // The run's own size is used because it need not equal the style's.
                    TTF_Font* f = r.font(run.role, run.bold, static_cast<int>(std::lround(run.size * 2)));
                    ASSERT_NE(f, nullptr);
                    for (char32_t c : decode(run.text))
                        EXPECT_TRUE(TTF_GlyphIsProvided32(f, c))
                            << s.text << ": U+" << std::hex << static_cast<uint32_t>(c)
                            << " is a missing glyph";
                }
        }
    }
}

// Spaces stay with the run before them, as in "12 " and "คะแนน ", so they do not split the text
// further. The full-width colon takes the CJK font even between Latin characters, and Vietnamese
// letters stay with Latin.
TEST(TextScripts, RunsPickTheFontOfTheirScript) {
    REQUIRE_FONTS();
    TextView t("Score：12 คะแนน 점 Độ", 0, 20);
    TextLayout l = renderer("th").layout(t.v);
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<std::pair<std::string, FontRole>> got;
    for (const TextRun& run : l.lines[0].runs)
        got.emplace_back(run.text, run.role);
    std::vector<std::pair<std::string, FontRole>> want = {
        {"Score", FontRole::Latin}, {"：", FontRole::Cjk},  {"12 ", FontRole::Latin},
        {"คะแนน ", FontRole::Thai}, {"점 ", FontRole::Cjk}, {"Độ", FontRole::Latin}};
    EXPECT_EQ(got, want);
}

TEST(TextScripts, CjkFaceFollowsTheLanguage) {
    REQUIRE_FONTS();
    // Only a collection holds one face per region to choose from, so with a single-face file there
    // is nothing to check.
    if (!renderer().fontPath(FontRole::Cjk, false).ends_with(".ttc"))
        GTEST_SKIP() << "the CJK font is not a collection";
    // Languages that are not written with CJK characters, here English and Thai, use the Japanese
    // face for them.
    struct Case {
        std::string lang, region;
    } cases[] = {{"ko", "KR"}, {"zh-CN", "SC"}, {"zh-TW", "TC"}, {"ja", "JP"}, {"en", "JP"}, {"th", "JP"}};
    for (const Case& c : cases)
        for (bool bold : {false, true}) {
            std::string family = renderer(c.lang).fontFamily(FontRole::Cjk, bold);
            EXPECT_TRUE(family.ends_with(" " + c.region)) << c.lang << ": " << family;
            // A collection can hold monospaced faces next to the proportional ones, and their
            // names end in the same region.
            EXPECT_EQ(family.find("Mono"), std::string::npos) << family;
        }
}

TEST(TextScripts, ThaiIsShaped) {
    REQUIRE_FONTS();
    TextRenderer& r = renderer("th");
    TTF_Font* f = r.font(FontRole::Thai, false, 40);
    ASSERT_NE(f, nullptr);
    const std::string text = "ที่นี่ได้ผู้";
    int whole = 0, h = 0;
    ASSERT_EQ(TTF_SizeUTF8(f, text.c_str(), &whole, &h), 0);
    int pieces = 0;
    // Measures every code point on its own, so no mark can combine with its consonant. The sum is
    // what the text would take if it were set without shaping.
    for (char32_t c : decode(text)) {
        std::string one = utf8::encode(c);
        int w = 0;
        ASSERT_EQ(TTF_SizeUTF8(f, one.c_str(), &w, &h), 0);
        pieces += w;
    }
    // If the pieces add up to 400 pixels, the shaped word must stay under 300.
    EXPECT_LT(whole, pieces * 3 / 4) << "marks take no room of their own once shaped";

    // Drawn, the marks stack on their consonant instead of standing beside it.
    TextView marked("ที่", 0, 40), plain("ท", 0, 40);
    SurfacePtr a(r.renderSurface(marked.v, 1)), b(r.renderSurface(plain.v, 1));
    ASSERT_TRUE(a && b);
    // The two checks work together: the same width shows the marks are not set beside the letter,
    // and more ink shows they were not simply left out.
    EXPECT_LE(a->w, b->w + 2);
    EXPECT_GT(inkPixels(a.get()), inkPixels(b.get()));
}

TEST(TextScripts, EmojiKeepTheirColoursAndHebrewRunsRightToLeft) {
    REQUIRE_FONTS();
    TextRenderer& r = renderer();
    // A grey text with an emoji in it: the emoji's pixels keep their own (saturated) colours, at
    // the size of the text around it.
    TextView t("a \U0001F600 b", 0, 24);
    // Grey has equal red, green and blue, so no pixel of the letters can be counted as coloured
    // below.
    t.v.style.color = 0x808080ff;
    TextLayout l = r.layout(t.v, 2);
    ASSERT_EQ(l.lines.size(), 1u);
    ASSERT_GE(l.lines[0].runs.size(), 2u);
    // Run 0 is the "a" before the emoji, so the emoji is the second run.
    const TextRun& emoji = l.lines[0].runs[1];
    ASSERT_TRUE(isFallbackRole(emoji.role)) << emoji.text;
    // About 30 units expected, give or take 7.2. An emoji font with a fixed bitmap size would be
    // far outside this if its glyphs were not scaled to the text.
    EXPECT_NEAR(emoji.width, 24 * 1.25f, 24 * 0.3f);
    SurfacePtr s(r.renderSurface(t.v, 2));
    ASSERT_TRUE(s);
    int coloured = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            uint32_t p = pixel(s.get(), x, y);
            int red = (p >> 16) & 0xff, green = (p >> 8) & 0xff, blue = p & 0xff;
            // A nearly opaque pixel counts when its strongest and weakest channel differ by more
            // than 80. Grey 128, 128, 128 has a spread of 0, a yellow such as 255, 200, 50 one of
            // 205.
            coloured += (p >> 24) > 200 && std::max({red, green, blue}) - std::min({red, green, blue}) > 80;
        }
    EXPECT_GT(coloured, 200);

    // Alef then lamed, drawn: the first letter stands on the right.
    TextView both("\u05d0\u05dc", 0, 40), alef("\u05d0", 0, 40), lamed("\u05dc", 0, 40);
    SurfacePtr sb(r.renderSurface(both.v, 1)), sa(r.renderSurface(alef.v, 1)),
        sl(r.renderSurface(lamed.v, 1));
    ASSERT_TRUE(sb && sa && sl);
    // Uses at() so that an empty layout throws and fails the test instead of reading past the end.
    EXPECT_TRUE(r.layout(both.v, 1).lines.at(0).runs.at(0).rtl);
    // Clamps the slice to the surface, since the pair may be narrower than expected and pixel()
    // does no checking.
    auto inkAt = [](const SDL_Surface* from, int x0, int x1) {
        return inkPixels(from, std::max(0, x0), std::min(from->w, x1));
    };
    // The lamed's ink is in the left part of the pair, the alef's in the right.
    int lamedInk = inkPixels(sl.get()), alefInk = inkPixels(sa.get());
    // A slice of the pair as wide as the single letter should hold about that letter's ink: for
    // 200 pixels, between 150 and 250. In left-to-right order each slice would hold the other
    // letter.
    EXPECT_NEAR(inkAt(sb.get(), 0, sl->w), lamedInk, lamedInk / 4);
    EXPECT_NEAR(inkAt(sb.get(), sb->w - sa->w, sb->w), alefInk, alefInk / 4);
}

TEST(TextScripts, RunsShareTheBaseline) {
    REQUIRE_FONTS();
    // "H" from Noto Sans, full-width "Ｈ" and "ก" from the CJK and Thai fonts all sit on the baseline.
    TextView t("HＨHก", 0, 48);
    TextRenderer& r = renderer();
    TextLayout l = r.layout(t.v, 1);
    SurfacePtr s(r.renderSurface(t.v, 1));
    ASSERT_TRUE(s);
    ASSERT_EQ(l.lines.size(), 1u);
    std::vector<int> bottoms;
    for (const TextRun& run : l.lines[0].runs) {
        // At scale 1 units and pixels are the same, so the run's box gives the columns directly.
        // Two columns are left off at each side to keep a neighbour's edge out of the result.
        int x0 = static_cast<int>(run.x) + 2, x1 = static_cast<int>(run.x + run.width) - 2;
        bottoms.push_back(inkBottom(s.get(), x0, x1));
    }
    ASSERT_EQ(bottoms.size(), 4u);
    for (int b : bottoms) {
        // inkBottom gives -1 for a run without ink. Without this check four blank runs would agree
        // with each other and pass.
        EXPECT_GT(b, 0);
        EXPECT_NEAR(b, bottoms[0], 1);
    }
}

TEST(TextScripts, DrawingIsSharpAtHighDensity) {
    REQUIRE_FONTS();
    TextView t("Cực khó 超難", 0, 20);
    TextRenderer& r = renderer("zh-TW");
    SurfacePtr one(r.renderSurface(t.v, 1)), three(r.renderSurface(t.v, 3));
    ASSERT_TRUE(one && three);
    // Widths are rounded at each scale separately, so three times the small width can be a few
    // pixels off. The height comes from the line height alone and is exact: 75.
    EXPECT_NEAR(three->w, one->w * 3, 6);
    EXPECT_EQ(three->h, static_cast<int>(std::ceil(25 * 3.f)));
    // Three times the side is nine times the area. The range is wide because at scale 1 thin
    // strokes are mostly antialiased edges, and those fall on either side of the half-opaque
    // limit.
    double ratio = static_cast<double>(inkPixels(three.get())) / inkPixels(one.get());
    EXPECT_GT(ratio, 6);
    EXPECT_LT(ratio, 13);
}

TEST(TextScripts, ColorAndAlphaOfTheStyle) {
    REQUIRE_FONTS();
    TextView t("W", 0, 40);
    // Styles store colours as RGBA while the surface holds ARGB, so the same green is read back in
    // the low 24 bits of a pixel.
    t.v.style.color = 0x20c040ff;
    SurfacePtr s(renderer().renderSurface(t.v, 1));
    ASSERT_TRUE(s);
    // Despite its name this ends up as the most opaque pixel, which lies inside a stroke where no
    // edge blending remains.
    uint32_t darkest = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if ((pixel(s.get(), x, y) >> 24) > (darkest >> 24)) darkest = pixel(s.get(), x, y);
    EXPECT_EQ(darkest >> 24, 0xffu);
    EXPECT_EQ(darkest & 0xffffff, 0x20c040u); // edges keep the colour instead of fading to black

    t.v.style.color = 0x20c04080;
    SurfacePtr half(renderer().renderSurface(t.v, 1));
    ASSERT_TRUE(half);
    // Alpha is read directly here, because at 0x80 inkPixels would find nothing. The strongest
    // pixel shows that the style's alpha scales the glyph's coverage.
    uint32_t maxAlpha = 0;
    for (int y = 0; y < half->h; ++y)
        for (int x = 0; x < half->w; ++x)
            maxAlpha = std::max(maxAlpha, pixel(half.get(), x, y) >> 24);
    EXPECT_NEAR(maxAlpha, 0x80u, 1);
}

// ---- HTML ----

TextLayout html(const std::string& text, float w = 400, float size = 20) {
    TextView t(text, w, size, true);
    return renderer().layout(t.v);
}

TEST(TextHtml, BoldUsesTheBoldFont) {
    REQUIRE_FONTS();
    TextLayout l = html("plain <b>bold</b> plain");
    ASSERT_EQ(l.lines.size(), 1u);
    // The tags split the text into "plain ", "bold" and " plain", although all three use the same
    // Latin font role.
    ASSERT_EQ(l.lines[0].runs.size(), 3u);
    EXPECT_FALSE(l.lines[0].runs[0].bold);
    EXPECT_TRUE(l.lines[0].runs[1].bold);
    EXPECT_EQ(l.lines[0].runs[1].text, "bold");
    EXPECT_FALSE(l.lines[0].runs[2].bold);
    TTF_Font* f = renderer().font(FontRole::Latin, true, 40);
    ASSERT_NE(f, nullptr);
    // Asks the font file itself for its style, which an emboldened regular face would not report
    // as Bold.
    EXPECT_STREQ(TTF_FontFaceStyleName(f), "Bold");

    // Both views are parsed as HTML, so the tag is the only difference between them.
    TextView regular("bold", 0, 30, true), bold("<b>bold</b>", 0, 30, true);
    SurfacePtr a(renderer().renderSurface(regular.v, 1)), b(renderer().renderSurface(bold.v, 1));
    ASSERT_TRUE(a && b);
    EXPECT_GT(inkPixels(b.get()), inkPixels(a.get()) * 5 / 4);
}

TEST(TextHtml, RandomMarkupDrawsWithoutAFault) {
    // Random fragments of markup and bytes, with the real fonts: laid out and drawn.
    const std::vector<std::string> pieces = {
        "<",        ">",           "</",      "b>",         "<a href=\"", "\"",  "&",    "&#",       "x;",
        "&#xD800;", "<font size=", "color=#", "\n",         "<br",        "<p>", "\xff", "\xe0\x80", "ยา",
        "\xcc\x81", "超",          " ",       "&#1114112;", "'",          "=",   "</a>", "<!--"};
    // The seed is fixed and the numbers are taken with a plain remainder. The standard defines
    // this generator's sequence, so a failing string comes up again on every run and platform.
    std::mt19937 rng(7);
    TextRenderer& r = renderer();
    for (int i = 0; i < 200; ++i) {
        std::string s;
        // Zero to 29 pieces, so empty text is part of the test. The width below can be 0 too,
        // which means no wrapping width.
        int n = static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k)
            s += pieces[rng() % pieces.size()];
        TextView t(s, static_cast<float>(rng() % 200), 16, true);
        TextLayout l = r.layout(t.v);
        EXPECT_GE(l.height, 0);
        // The pointer may be null, since some strings leave nothing to draw. Only getting through
        // the call matters here; the wrapper frees what was made.
        SurfacePtr surface(r.renderSurface(t.v, 1.5f));
        (void)surface;
    }
}

TEST(TextHtml, LinksAreUnderlinedAndReported) {
    REQUIRE_FONTS();
    TextView t("See <a href=\"https://example.com/a?x=1&amp;y=2\">the news</a> or <a "
               "href='event:friends'>friends</a>.",
               1000, 20, true);
    TextRenderer& r = renderer();
    TextLayout l = r.layout(t.v);
    // hrefs has one entry per link and links one box per stretch of a link on a line. They match
    // in number here because nothing wraps. The entity in the address is decoded, so callers get a
    // plain "&".
    ASSERT_EQ(l.hrefs.size(), 2u);
    EXPECT_EQ(l.hrefs[0], "https://example.com/a?x=1&y=2");
    ASSERT_EQ(l.links.size(), 2u);
    EXPECT_EQ(l.links[0].href, "https://example.com/a?x=1&y=2");
    EXPECT_EQ(l.links[1].href, "event:friends");
    const TextRun* linkRun = nullptr;
    for (const TextRun& run : l.lines[0].runs)
        if (run.text == "the news") linkRun = &run;
    ASSERT_NE(linkRun, nullptr);
    EXPECT_TRUE(linkRun->underline);
    EXPECT_EQ(linkRun->color, TextRenderer::kLinkColor);
    EXPECT_FLOAT_EQ(l.links[0].x, linkRun->x);
    EXPECT_FLOAT_EQ(l.links[0].w, linkRun->width);
    // A link's box is as high as the whole line and not just its letters, so a tap slightly above
    // or below them still hits.
    EXPECT_FLOAT_EQ(l.links[0].h, 25);
    EXPECT_GT(l.links[1].x, l.links[0].x + l.links[0].w);

    EXPECT_EQ(r.linkAt(t.v, l.links[1].x + 2, 10), "event:friends");
    EXPECT_EQ(r.linkAt(t.v, l.links[0].x + l.links[0].w / 2, 12), "https://example.com/a?x=1&y=2");
    EXPECT_EQ(r.linkAt(t.v, 2, 10), "");
    // The text is a single line of 25 units, so y 40 is below it even though x is inside the link.
    EXPECT_EQ(r.linkAt(t.v, l.links[1].x + 2, 40), "");

    // The underline: a row of link-coloured ink under the link's letters and not under the rest.
    SurfacePtr s(r.renderSurface(t.v, 1));
    ASSERT_TRUE(s);
    // True when some row is link-coloured from x0 to x1 without a gap. Letters leave gaps between
    // them, so only an underline can do that. The range must not be empty, or the first row would
    // count as full.
    auto fullRow = [&](int x0, int x1) {
        for (int y = 0; y < s->h; ++y) {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                n += (pixel(s.get(), x, y) >> 24) > 128 &&
                     (pixel(s.get(), x, y) & 0xffffff) == (TextRenderer::kLinkColor >> 8);
            if (n == x1 - x0) return true;
        }
        return false;
    };
    // At scale 1 the box converts straight to columns. One column is left off at each end, where a
    // fractional edge may be only partly covered.
    int lx = static_cast<int>(l.links[0].x), lw = static_cast<int>(l.links[0].w);
    EXPECT_TRUE(fullRow(lx + 1, lx + lw - 1));
    EXPECT_FALSE(fullRow(1, lx - 4));

    // A link broken over two lines has a box on each.
    TextView wrapped("<a href=\"u\">one two three four five six</a>", 80, 20, true);
    TextLayout w = r.layout(wrapped.v);
    ASSERT_GE(w.lines.size(), 2u);
    // The whole text is one link, so every line has exactly one box, and box i can be compared
    // with line i.
    EXPECT_EQ(w.links.size(), w.lines.size());
    for (size_t i = 0; i < w.links.size(); ++i) {
        // Each box names its link by index, which is how several boxes are known to belong to the
        // same link.
        EXPECT_EQ(w.links[i].link, 0);
        EXPECT_FLOAT_EQ(w.links[i].y, w.lines[i].y);
    }
    // Its focus rests on the line where it begins.
    const std::vector<TextLinkBox> firsts = firstLinkBoxes(w);
    ASSERT_EQ(firsts.size(), 1u);
    EXPECT_FLOAT_EQ(firsts[0].y, w.lines[0].y);
}

// Scenes reach the links through the platform; the headless one answers as drawn.
TEST(TextHtml, PlatformFindsTheLinkAtAPoint) {
    REQUIRE_FONTS();
    Scheduler clock;
    LaunchOptions options;
    // The process id keeps test processes that run at the same time out of each other's folder.
    options.dataDir = (fs::temp_directory_path() / ("tenfall-links-" + std::to_string(::getpid()))).string();
    HeadlessPlatform headless(clock, options, HeadlessPlatform::AppTraits{480, 800, nullptr});
    Platform& platform = headless;
    TextView t("News: <a href=\"event:news\">read more</a>", 400, 20, true);
    // The layout is taken from the platform's own renderer, so the box is the one its linkAt works
    // with.
    TextLayout l = headless.textRenderer()->layout(t.v);
    ASSERT_EQ(l.links.size(), 1u);
    const TextLinkBox& box = l.links[0];
    EXPECT_EQ(platform.linkAt(t.v, box.x + box.w / 2, box.y + box.h / 2), "event:news");
    EXPECT_EQ(platform.linkAt(t.v, box.x - 2, box.y + 1), "");
    EXPECT_EQ(platform.linkAt(t.v, box.x + 1, box.y + box.h + 1), "");
    const std::vector<focus::Rect> boxes = platform.linkBoxes(t.v);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0].x, box.x);
    EXPECT_FLOAT_EQ(boxes[0].w, box.w);
    t.v.html = false; // plain text shows the markup and has no links
    EXPECT_EQ(platform.linkAt(t.v, box.x + box.w / 2, box.y + box.h / 2), "");
    EXPECT_TRUE(platform.linkBoxes(t.v).empty());
    std::error_code ec;
    fs::remove_all(options.dataDir, ec);
}

// ---- Textures ----

// Pixels of dark text on the white the target was cleared to.
int darkPixels(const SDL_Surface* s) {
    int dark = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            dark += (pixel(s, x, y) & 0xff) < 100;
    return dark;
}

// A renderer that draws into a plain surface, so tests can make textures and read back the result
// without a window. The surface is declared first because the renderer is created from it, and the
// renderer is destroyed first because it draws into the surface.
struct SoftwareTarget {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    ~SoftwareTarget() {
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
};

TEST(TextTextures, CachedBySameInputAndBounded) {
    REQUIRE_FONTS();
    SoftwareTarget target;
    ASSERT_NE(target.renderer, nullptr) << SDL_GetError();
    // The cache holds two textures at most. This object is declared after the target and so
    // destroyed before it, while the SDL renderer its textures belong to still exists.
    TextRenderer r("en", TextRenderer::defaultFontFolders(), 2);
    TextView a("Easy", 200), b("Normal", 200), c("Hard", 200);

    SDL_Texture* ta = r.texture(target.renderer, a.v, 2);
    ASSERT_NE(ta, nullptr);
    int w = 0, h = 0;
    ASSERT_EQ(SDL_QueryTexture(ta, nullptr, nullptr, &w, &h), 0);
    // 200 units at scale 2 give 400 pixels, and a line of 25 units gives 50.
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(r.texture(target.renderer, a.v, 2), ta);
    EXPECT_EQ(r.cachedTextures(), 1u);

    // Any part of the key makes another texture.
    TextView a2("Easy", 200);
    a2.v.style.color = 0xff0000ff;
    SDL_Texture* other = r.texture(target.renderer, a2.v, 2);
    EXPECT_NE(other, ta);
    EXPECT_EQ(r.cachedTextures(), 2u);
    EXPECT_EQ(r.texture(target.renderer, a.v, 2), ta); // a is now the most recent

    SDL_Texture* tb = r.texture(target.renderer, b.v, 2); // evicts a2, the least recent
    EXPECT_EQ(r.cachedTextures(), 2u);
    EXPECT_EQ(r.texture(target.renderer, a.v, 2), ta);
    // Drawing b after a also leaves a as the least recent, which decides what the next new text
    // evicts.
    EXPECT_EQ(r.texture(target.renderer, b.v, 2), tb);
    r.texture(target.renderer, c.v, 2); // evicts a
    EXPECT_EQ(r.cachedTextures(), 2u);
    EXPECT_EQ(r.texture(target.renderer, b.v, 2), tb);

    // The scale is part of the key as well: the same view at scale 1 gets a texture of its own
    // with half the sides.
    SDL_Texture* scaled = r.texture(target.renderer, b.v, 1);
    ASSERT_NE(scaled, nullptr);
    ASSERT_EQ(SDL_QueryTexture(scaled, nullptr, nullptr, &w, &h), 0);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 25);

    TextView empty("", 200);
    // Empty text and a scale that is not a number give null, so callers have to be ready for no
    // texture.
    EXPECT_EQ(r.texture(target.renderer, empty.v, 2), nullptr);
    EXPECT_EQ(r.texture(target.renderer, a.v, std::nanf("")), nullptr);

    // Textures belong to the renderer they were made with, so they must be given up before it goes
    // away.
    r.forgetRenderer(target.renderer);
    EXPECT_EQ(r.cachedTextures(), 0u);
}

// Past its bytes the cache lets go of the texts the last frame did not draw, the least recently
// drawn first, and never of one that frame drew.
TEST(TextTextures, TextsNotDrawnGoPastTheCachesBytes) {
    REQUIRE_FONTS();
    SoftwareTarget target;
    ASSERT_NE(target.renderer, nullptr) << SDL_GetError();
    const size_t one = 400 * 50 * 4; // "Easy" at 200 units, two pixels a unit
    // The count limit of 256 is out of reach here, so only the byte limit acts. It is set to
    // exactly one texture: 80,000 bytes.
    TextRenderer r("en", TextRenderer::defaultFontFolders(), 256, one);
    TextView a("Easy", 200), b("Hard", 200), c("Fair", 200);
    r.texture(target.renderer, a.v, 2);
    r.endFrame();
    EXPECT_EQ(r.cachedBytes(), one) << "within the bytes nothing goes";
    r.texture(target.renderer, b.v, 2);
    // Now three textures are held, three times the limit. At the end of the frame a goes because
    // it was not drawn; b and c stay although they are still twice the limit.
    r.texture(target.renderer, c.v, 2);
    r.endFrame();
    EXPECT_EQ(r.cachedTextures(), 2u) << "the text not drawn went, the two drawn stayed";
    EXPECT_EQ(r.cachedBytes(), 2 * one);
    // This frame draws only c, so b becomes the one that may go.
    r.texture(target.renderer, c.v, 2);
    r.endFrame();
    EXPECT_EQ(r.cachedTextures(), 1u);
    const size_t before = r.cachedTextures();
    r.texture(target.renderer, c.v, 2); // still there: nothing new is made
    EXPECT_EQ(r.cachedTextures(), before);
    r.clearCache();
    EXPECT_EQ(r.cachedBytes(), 0u);
}

TEST(TextTextures, FittingLabelsHaveTexturesOfTheirOwn) {
    REQUIRE_FONTS();
    SoftwareTarget target;
    ASSERT_NE(target.renderer, nullptr);
    TextRenderer r("fr");
    // The three labels share text, style and width and differ only in kind and height, so any
    // difference between their textures comes from fitting.
    auto label = [](ViewKind kind, float h) {
        std::unique_ptr<View> v = makeView("b", kind, 0, 0, 150, h);
        v->text = "Comment jouer";
        v->style.bold = true;
        v->style.align = TextAlign::Center;
        v->style.wrap = false;
        return v;
    };
    auto text = label(ViewKind::Text, 56), button = label(ViewKind::Button, 56),
         flat = label(ViewKind::Button, 20);
    SDL_Texture* plain = r.texture(target.renderer, *text, 2);
    SDL_Texture* fitted = r.texture(target.renderer, *button, 2);
    SDL_Texture* flatter = r.texture(target.renderer, *flat, 2);
    ASSERT_TRUE(plain && fitted && flatter);
    // A text, a button and a flatter button must not share an entry, or one would be shown at the
    // size fitted for another.
    EXPECT_EQ(r.cachedTextures(), 3u);
    int h1 = 0, h2 = 0, h3 = 0;
    SDL_QueryTexture(plain, nullptr, nullptr, nullptr, &h1);
    SDL_QueryTexture(fitted, nullptr, nullptr, nullptr, &h2);
    SDL_QueryTexture(flatter, nullptr, nullptr, nullptr, &h3);
    // A plain text is not fitted: it keeps its full line of 50 pixels even though the label is too
    // wide for the box. The button's texture is lower because its letters were made smaller.
    EXPECT_EQ(h1, 50);
    EXPECT_LT(h2, h1);
    EXPECT_EQ(h2, static_cast<int>(std::ceil(r.measureHeight(*button) * 2 - 1e-3f)));
    EXPECT_LE(h3, h2); // a lower box allows a smaller size at most
    EXPECT_EQ(r.texture(target.renderer, *button, 2), fitted);
}

TEST(TextTextures, TextureHoldsTheDrawnText) {
    REQUIRE_FONTS();
    SoftwareTarget target;
    ASSERT_NE(target.renderer, nullptr);
    TextRenderer r("ko");
    TextView t("매우 어려움", 0, 16);
    t.v.style.color = 0x000000ff;
    SDL_Texture* tex = r.texture(target.renderer, t.v, 2);
    ASSERT_NE(tex, nullptr);
    SDL_SetRenderDrawColor(target.renderer, 255, 255, 255, 255);
    SDL_RenderClear(target.renderer);
    // The destination takes the texture's own size, so nothing is scaled. What goes beyond the
    // 64-pixel target is clipped.
    SDL_Rect dst{0, 0, 0, 0};
    SDL_QueryTexture(tex, nullptr, nullptr, &dst.w, &dst.h);
    SDL_RenderCopy(target.renderer, tex, nullptr, &dst);
    // SDL may queue drawing commands; presenting carries them out, so the surface can be read only
    // after this.
    SDL_RenderPresent(target.renderer);
    EXPECT_GT(darkPixels(target.surface), 40);
}

TEST(TextTextures, ALongTextIsDrawnToItsEndInBands) {
    REQUIRE_FONTS();
    // 900 lines of 25 units: 45,000 pixels at twice the stage scale, far past what one texture
    // holds. Its last lines are drawn where the view shows them.
    std::string news;
    for (int i = 0; i < 900; ++i)
        news += "Line " + std::to_string(i) + "<br>";
    news += "The end";
    auto root = makeView("root", ViewKind::Container, 0, 0, 480, 800);
    // The root owns the child; this pointer stays good as long as the root lives.
    View* text = &root->addChild(makeView("news", ViewKind::Text, 0, 0, 460, 0));
    text->text = news;
    text->html = true;
    text->style.color = 0x000000ff;
    TextRenderer r("en");
    const float scale = 2;
    const float height = r.measureHeight(*text);
    // 900 numbered lines and "The end" make 901 lines, or 22,525 units.
    EXPECT_FLOAT_EQ(height, 901 * 25.f);
    // The view was made with height 0, since the height is known only after the text has been
    // measured.
    text->h = height;
    const int bands = r.bandCount(*text, scale);
    // A band that is only begun still counts, hence the rounding up. Bands are numbered from 0, so
    // the last is bands - 1.
    EXPECT_EQ(bands, static_cast<int>(std::ceil(height * scale / TextRenderer::kBandPixels)));
    SurfacePtr last(r.renderSurface(*text, scale, bands - 1));
    ASSERT_TRUE(last);
    EXPECT_GT(inkPixels(last.get()), 100);

    SoftwareTarget target;
    ASSERT_NE(target.renderer, nullptr);
    PictureCatalog catalog;
    ViewRenderer drawer(target.renderer, catalog, "", r);
    // The 64-pixel target shows the last line of the text.
    SDL_SetRenderDrawColor(target.renderer, 255, 255, 255, 255);
    SDL_RenderClear(target.renderer);
    // The text is 45,050 pixels high, so it is moved up by 45,000. Its last line then covers rows
    // 0 to 49 of the target.
    drawer.draw(*root, scale, 0, -(height * scale - 50));
    SDL_RenderPresent(target.renderer);
    EXPECT_GT(darkPixels(target.surface), 40);
    // Needed here because the target is declared after the text renderer and so destroyed before
    // it. The cached textures have to be gone by then.
    r.forgetRenderer(target.renderer);
}

// ---- Missing fonts ----

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("tenfall-fonts-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        // Errors go into a code that is ignored: a destructor must not throw, and a leftover
        // folder is no reason to fail a test.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(TextFonts, NoFontAtAllStillMeasures) {
    TempDir empty;
    // One folder without fonts and one that does not exist; neither may stop the renderer from
    // being built.
    TextRenderer r("th", {empty.path.string(), "/nonexistent/fonts"});
    EXPECT_FALSE(r.hasFont(FontRole::Latin));
    EXPECT_FALSE(r.hasFont(FontRole::Thai));
    EXPECT_FALSE(r.hasFont(FontRole::Cjk));
    TextView one("Connect error", 1000), wrapped("Connect error, please try again later.", 60);
    EXPECT_FLOAT_EQ(r.measureHeight(one.v), 25);
    // Even without a font the widths are estimated well enough to wrap, here to more than two
    // lines.
    EXPECT_GT(r.measureHeight(wrapped.v), 50);
    SurfacePtr s(r.renderSurface(one.v, 2));
    // Measuring works without fonts, drawing does not: the surface is null, and so is the texture
    // made from it.
    EXPECT_FALSE(s);
    SoftwareTarget target;
    EXPECT_EQ(r.texture(target.renderer, one.v, 2), nullptr);
}

TEST(TextFonts, OnlyOneFontFoundInASubfolder) {
    REQUIRE_FONTS();
    TempDir dir;
    fs::create_directories(dir.path / "deep" / "er");
    // Two folders down, to show that the font folders are searched in depth.
    fs::copy_file(renderer().fontPath(FontRole::Latin, false),
                  dir.path / "deep" / "er" / "NotoSans-Regular.ttf");
    TextRenderer r("th", {dir.path.string()});
    EXPECT_TRUE(r.hasFont(FontRole::Latin));
    EXPECT_FALSE(r.hasFont(FontRole::Thai));
    EXPECT_FALSE(r.hasFont(FontRole::Cjk));
    TextView t("Hard ยาก 超難", 0, 20);
    TextLayout l = r.layout(t.v);
    // With one font found, the Thai and Chinese parts are given to it as well, so no run names a
    // role that has no font.
    for (const TextLine& line : l.lines)
        for (const TextRun& run : line.runs)
            EXPECT_EQ(run.role, FontRole::Latin);
    SurfacePtr s(r.renderSurface(t.v, 2));
    ASSERT_TRUE(s);
    EXPECT_GT(inkPixels(s.get()), 50);
    // Bold without a bold file is drawn emboldened.
    TextView regular("Hard", 0, 30), bold("Hard", 0, 30);
    bold.v.style.bold = true;
    SurfacePtr a(r.renderSurface(regular.v, 1)), b(r.renderSurface(bold.v, 1));
    ASSERT_TRUE(a && b);
    EXPECT_GT(inkPixels(b.get()), inkPixels(a.get()));
}

// A face's one open font is set to each size in turn: what it draws and measures at a size must
// not depend on the sizes it drew before.
TEST(TextFonts, ASizeDrawsTheSameAfterOtherSizes) {
    REQUIRE_FONTS();
    // Compares size and every pixel. A null surface counts as different, so two failed drawings do
    // not pass as equal.
    auto same = [](const SDL_Surface* a, const SDL_Surface* b) {
        if (!a || !b || a->w != b->w || a->h != b->h) return false;
        for (int y = 0; y < a->h; ++y)
            for (int x = 0; x < a->w; ++x)
                if (pixel(a, x, y) != pixel(b, x, y)) return false;
        return true;
    };
    const std::string text = "Score 12 คะแนน 점 超難 Độ";
    // This renderer is taken through three sizes before any comparison, while each comparison
    // builds a fresh one that has drawn nothing yet.
    TextRenderer used("th");
    for (float size : {13.0f, 40.0f, 22.0f}) {
        TextView t(text, 0, size);
        used.renderSurface(t.v, 2);
    }
    // 22 and 13 come back after other sizes were set in between, and 31 is new to the used
    // renderer.
    for (float size : {22.0f, 13.0f, 31.0f}) {
        for (bool bold : {false, true}) {
            TextView t(text, 0, size);
            t.v.style.bold = bold;
            TextRenderer fresh("th");
            SurfacePtr a(used.renderSurface(t.v, 2)), b(fresh.renderSurface(t.v, 2));
            EXPECT_TRUE(same(a.get(), b.get())) << size << (bold ? " bold" : "");
            // Compared for exact equality, at a third scale: even a small leftover from an earlier
            // size would move line breaks.
            EXPECT_EQ(used.layout(t.v, 3).width, fresh.layout(t.v, 3).width) << size;
        }
    }
    // And each size is its own: twice the size, near twice the width and the ink.
    TextView small(text, 0, 15), large(text, 0, 30);
    const float ws = used.layout(small.v, 2).width, wl = used.layout(large.v, 2).width;
    EXPECT_NEAR(wl / ws, 2.0f, 0.1f);
    SurfacePtr a(used.renderSurface(small.v, 2)), b(used.renderSurface(large.v, 2));
    ASSERT_TRUE(a && b);
    // Twice the size covers four times the area; anything from 3.2 to 4.8 is accepted because
    // edges round differently.
    EXPECT_NEAR(double(inkPixels(b.get())) / inkPixels(a.get()), 4.0, 0.8);
}

TEST(TextFonts, TheFoldersAreFontconfigsSoAUsersOwnFontIsFound) {
    REQUIRE_FONTS();
    TempDir dir;
    // The space in the name is deliberate input: the folder has to come back from the
    // configuration in one piece.
    const fs::path fonts = dir.path / "my fonts";
    fs::create_directories(fonts);
    fs::copy_file(renderer().fontPath(FontRole::Latin, false), fonts / "NotoSans-Regular.ttf");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is read below.
    std::ofstream(dir.path / "fonts.conf")
        << "<?xml version=\"1.0\"?><fontconfig><dir>" << fonts.string() << "</dir></fontconfig>";
    const char* before = std::getenv("FONTCONFIG_FILE");
    // The value is copied because the pointer from getenv may no longer be good once setenv has
    // run.
    const std::string saved = before ? before : "";
    setenv("FONTCONFIG_FILE", (dir.path / "fonts.conf").c_str(), 1);
    std::vector<std::string> folders = TextRenderer::defaultFontFolders();
    TextRenderer r("en", folders);
    // The environment is put back before the checks and belongs to the whole process, so later
    // tests see what they would have seen. A variable that was not set is removed again and not
    // left empty.
    if (before)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    // Exactly the folder from the configuration and no built-in one beside it.
    EXPECT_EQ(folders, std::vector<std::string>{fonts.string()});
    EXPECT_EQ(r.fontPath(FontRole::Latin, false), (fonts / "NotoSans-Regular.ttf").string());
}

// ---- A picture to look at ----

TEST(TextSample, WritesAPictureOfEveryLanguage) {
    REQUIRE_FONTS();
    const char* env = std::getenv("TENFALL_TEXT_SAMPLE");
    // A variable that is set but empty counts as not set.
    std::string path = env && *env ? env : "/tmp/text_sample.png";
    const float scale = 2, width = 460;
    std::vector<SurfacePtr> parts;
    // The assertion inside returns from the lambda only: a text that cannot be drawn marks the
    // test as failed, and the sheet is still made from the others.
    auto add = [&](TextRenderer& r, const std::string& text, bool isHtml, TextAlign align, float size,
                   float w = 460) {
        TextView t(text, w, size, isHtml);
        t.v.style.align = align;
        t.v.style.color = 0x202020ff;
        SurfacePtr s(r.renderSurface(t.v, scale));
        ASSERT_TRUE(s) << text;
        parts.push_back(std::move(s));
    };
    for (const Sample& s : samples()) {
        std::string text = s.lang + ": " + s.text;
        add(renderer(s.lang), text, false, TextAlign::Left, 20);
    }
    add(renderer("en"),
        "<b>Bold</b>, <font color=\"#c02020\" size=\"26\">red and big</font>, a <a href=\"x\">link</a> &amp; "
        "entities &lt;ok&gt;<br>Second line after br",
        true, TextAlign::Center, 20);
    add(renderer("th"), "ตอนนี้ ยังอยู่นอกเหนือการจัดอันดับ กรุณาลองใหม่อีกครั้งในสถานที่ที่มีสัญญาณที่ดี", false, TextAlign::Right,
        20);
    // Wrapped at a narrow width: between ideographs, inside Thai words, at Korean spaces.
    add(renderer("zh-CN"), "请在信号良好的地方重新尝试。全球排名 难易度:超难", false, TextAlign::Left, 20,
        190);
    add(renderer("th"), "กรุณาลองใหม่อีกครั้งในสถานที่ที่มีสัญญาณที่ดี", false, TextAlign::Left, 20, 190);
    add(renderer("ko"), "전파 상황이 좋은 곳에서 다시 시도해 주세요.", false, TextAlign::Center, 20, 190);
    int h = 0;
    // Every part is followed by 4 pixels of space, the same step the drawing loop uses below, so
    // the last part ends inside the sheet.
    for (const SurfacePtr& p : parts)
        h += p->h + 4;
    SurfacePtr sheet(
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width * scale), h, 32, SDL_PIXELFORMAT_ARGB8888));
    ASSERT_TRUE(sheet);
    SDL_FillRect(sheet.get(), nullptr, 0xfff4f0e8);
    int y = 0;
    for (const SurfacePtr& p : parts) {
        SDL_Rect dst{0, y, p->w, p->h};
        // Blending lets the sheet's background show through where the text surface is transparent;
        // a plain copy would overwrite it.
        SDL_SetSurfaceBlendMode(p.get(), SDL_BLENDMODE_BLEND);
        // SDL writes the clipped rectangle back into dst, so the running position is kept in y and
        // a new rectangle is made for each part.
        SDL_BlitSurface(p.get(), nullptr, sheet.get(), &dst);
        y += p->h + 4;
    }
    ASSERT_EQ(IMG_SavePNG(sheet.get(), path.c_str()), 0) << IMG_GetError();
    // Loading the file again shows that a readable picture of the full size was written.
    SurfacePtr back(IMG_Load(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, sheet->w);
    EXPECT_EQ(back->h, sheet->h);
}

} // namespace
} // namespace tf
