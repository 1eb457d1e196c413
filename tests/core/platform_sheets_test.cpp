// Frame placement on picture sheets: every frame of every picture lands inside a sheet of at
// most 2048 x 2048, on a grid with gaps, and no two frames overlap.
#include "platform/pictures.h"

#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace tf {
namespace {

// Columns and rows are the most that fit in 2048 with a gap between neighbours but none after the
// last. For 160 pixel blocks, twelve take 12 * 160 + 11 * 2 = 1942 and a thirteenth would reach
// 2104; 49 blocks then need five rows.
TEST(PictureSheets, LayoutsOfTypicalPictures) {
    struct Case {
        int frameW, frameH, frames;
        int columns, rows, sheets;
        const char* what;
    } cases[] = {
        {160, 160, 49, 12, 5, 1, "49 blocks: twelve to a row, five rows"},
        {640, 192, 12, 3, 4, 1, "level buttons: three to a row"},
        {800, 720, 8, 2, 2, 2, "how-to pages: four to a sheet, two sheets"},
        {960, 1600, 1, 1, 1, 1, "a background alone"},
        {2048, 2048, 3, 1, 1, 3, "frames as large as a sheet, one each"},
        {1023, 100, 2, 2, 1, 1, "two frames and one gap fill the width exactly"},
        {1024, 100, 2, 1, 2, 1, "one pixel more and the gap pushes the second frame down"},
        {100, 100, 1000, 20, 20, 3, "more frames than a sheet holds"},
        {2049, 10, 1, 0, 0, 0, "a frame wider than any sheet"},
        {10, 2049, 1, 0, 0, 0, "a frame taller than any sheet"},
        {0, 10, 1, 0, 0, 0, "no width"},
        {10, 10, 0, 0, 0, 0, "no frames"},
    };
    // A picture that cannot be packed, or has no frames, gives zeros in all three fields, so
    // callers can test sheets for 0.
    for (const Case& c : cases) {
        SheetLayout l = layoutSheets(c.frameW, c.frameH, c.frames);
        EXPECT_EQ(std::tie(l.columns, l.rows, l.sheets), std::tie(c.columns, c.rows, c.sheets)) << c.what;
    }
}

// The cap limits the columns first and then the rows. With 24 to a sheet, twelve columns still fit
// and two rows reach the cap, so 49 frames take three sheets; with 10, the row itself shrinks to
// ten.
TEST(PictureSheets, ACapKeepsASheetToThatManyFrames) {
    struct Case {
        int frameW, frameH, frames, perSheet;
        int columns, rows, sheets;
        const char* what;
    } cases[] = {
        {760, 420, 10, 1, 1, 1, 10, "one language's prompt to a sheet"},
        {160, 160, 49, 24, 12, 2, 3, "two rows of twelve to a sheet"},
        {160, 160, 49, 10, 10, 1, 5, "ten to a sheet in one row"},
        {100, 100, 3, 5, 3, 1, 1, "a cap above the frames changes nothing"},
        {100, 100, 1000, 1000, 20, 20, 3, "a cap above what fits changes nothing"},
        {100, 100, 3, -1, 0, 0, 0, "a negative cap packs nothing"},
    };
    for (const Case& c : cases) {
        SheetLayout l = layoutSheets(c.frameW, c.frameH, c.frames, kSheetMaxSide, kSheetGap, c.perSheet);
        EXPECT_EQ(std::tie(l.columns, l.rows, l.sheets), std::tie(c.columns, c.rows, c.sheets)) << c.what;
    }
}

// Frames count from 1, sheets from 0. Frame 4 is the fourth place of a 2 x 2 sheet, second column
// and second row, so it starts at 800 + 2 and 720 + 2. Frame 5 opens the next sheet.
TEST(PictureSheets, FramesSitOnTheGridRowByRow) {
    SheetLayout l = layoutSheets(800, 720, 8); // 2 x 2 to a sheet
    struct Case {
        int frame;
        std::optional<std::tuple<int, int, int>> at; // sheet, x, y
    } cases[] = {
        {1, {{0, 0, 0}}},     {2, {{0, 802, 0}}}, {3, {{0, 0, 722}}}, {4, {{0, 802, 722}}}, {5, {{1, 0, 0}}},
        {8, {{1, 802, 722}}}, {0, std::nullopt},  {9, std::nullopt},  {-3, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<SheetRect> r = frameRect(l, c.frame);
        // Must stop the test on a mismatch, since the lines below read both optionals.
        ASSERT_EQ(r.has_value(), c.at.has_value()) << "frame " << c.frame;
        if (!r) continue;
        EXPECT_EQ(std::make_tuple(r->sheet, r->x, r->y), *c.at) << "frame " << c.frame;
        EXPECT_EQ(std::make_pair(r->w, r->h), std::make_pair(800, 720));
    }
    // At 4000 wide no column fits, so the layout is all zeros and even frame 1 has no place.
    EXPECT_FALSE(frameRect(layoutSheets(4000, 10, 2), 1)) << "an unpackable picture has no frames";
}

TEST(PictureSheets, EveryFrameFitsItsSheetAndNoneOverlap) {
    // Cases that leave perSheet out pass 0, which still packs the frames, unlike a negative cap.
    struct Case {
        int frameW, frameH, frames, perSheet = 0;
    } cases[] = {{160, 160, 49},  {640, 192, 12}, {800, 720, 8}, {600, 72, 11},     {100, 100, 1000},
                 {2048, 2048, 3}, {1023, 100, 2}, {96, 2000, 7}, {760, 420, 10, 1}, {160, 160, 49, 24}};
    for (const Case& c : cases) {
        SheetLayout l = layoutSheets(c.frameW, c.frameH, c.frames, kSheetMaxSide, kSheetGap, c.perSheet);
        ASSERT_GT(l.sheets, 0);
        std::set<std::tuple<int, int, int>> used;
        for (int f = 1; f <= c.frames; ++f) {
            std::optional<SheetRect> r = frameRect(l, f);
            ASSERT_TRUE(r);
            // A sheet's size depends on its index, because the last one may hold fewer frames and
            // be smaller.
            SheetRect size = sheetSize(l, r->sheet);
            EXPECT_LE(size.w, kSheetMaxSide);
            EXPECT_LE(size.h, kSheetMaxSide);
            EXPECT_LE(r->x + r->w, size.w) << c.frameW << "x" << c.frameH << " frame " << f;
            EXPECT_LE(r->y + r->h, size.h) << c.frameW << "x" << c.frameH << " frame " << f;
            // Frames start on a grid of pitch size + gap, so distinct origins never overlap.
            EXPECT_EQ(r->x % (c.frameW + kSheetGap), 0);
            EXPECT_EQ(r->y % (c.frameH + kSheetGap), 0);
            // insert reports false when the place is already taken, which would mean two frames on
            // one spot.
            EXPECT_TRUE(used.insert({r->sheet, r->x, r->y}).second) << "frame " << f << " shares a place";
        }
        // The last sheet is as small as its frames allow.
        SheetRect last = sheetSize(l, l.sheets - 1);
        // Some frame has to end exactly on the right edge and some frame on the bottom edge, not
        // necessarily the same one. Of 1000 frames of 100 x 100, 200 are left for the third sheet:
        // ten rows of twenty, so 2038 x 1018.
        bool touchesRight = false, touchesBottom = false;
        for (int f = 1; f <= c.frames; ++f) {
            SheetRect r = *frameRect(l, f);
            if (r.sheet != l.sheets - 1) continue;
            touchesRight |= r.x + r.w == last.w;
            touchesBottom |= r.y + r.h == last.h;
        }
        EXPECT_TRUE(touchesRight && touchesBottom) << c.frameW << "x" << c.frameH;
        // Indexes run from 0 to sheets - 1; the next one gives a size of zero.
        EXPECT_EQ(sheetSize(l, l.sheets).w, 0) << "no sheet past the last";
    }
}

// The height is shared out evenly and rounded up to whole rows: 1600 over three bands gives 534,
// which leaves 1600 - 2 * 534 = 532 for the last.
TEST(PictureSheets, ALargeSheetIsStoredInBandsOfWholeRows) {
    struct Case {
        int w, h;
        int count, rows;
        const char* what;
    } cases[] = {
        {960, 1600, 3, 534, "a background: three bands, the last of 532 rows"},
        {720, 720, 1, 720, "just under the limit: one"},
        {2048, 2048, 8, 256, "the largest sheet: eight"},
        {1000, 2000, 4, 500, "two million pixels: four even bands"},
        {10, 10, 1, 10, "a small one: one"},
        {0, 10, 0, 0, "nothing to store"},
    };
    for (const Case& c : cases) {
        SheetBands b = sheetBands({0, 0, 0, c.w, c.h});
        EXPECT_EQ(std::tie(b.count, b.rows), std::tie(c.count, c.rows)) << c.what;
        if (b.count > 0) {
            // Together with the next check this pins the count: the bands cover the full height,
            // and one band fewer would not.
            EXPECT_GE(b.count * b.rows, c.h) << c.what;
            EXPECT_LT((b.count - 1) * b.rows, c.h) << c.what << ": no empty band";
            // Widened before multiplying, so the pixel count cannot overflow an int.
            EXPECT_LE(int64_t(b.rows) * c.w, kBandMaxPixels) << c.what;
        }
    }
}

// Indexes count from 0 but names from 1, and index 0 adds nothing: sheet 1 becomes ".2" and band 2
// becomes ".b3", with the sheet part first.
TEST(PictureSheets, FileNamesKeepTheFirstSheetUnderThePictureName) {
    EXPECT_EQ(sheetFileName("logo", 0), "logo.png");
    EXPECT_EQ(sheetFileName("howto_pages", 1), "howto_pages.2.png");
    EXPECT_EQ(bandFileName("bg_title", 0, 0), "bg_title.png");
    EXPECT_EQ(bandFileName("bg_title", 0, 1), "bg_title.b2.png");
    EXPECT_EQ(bandFileName("howto_pages", 1, 2), "howto_pages.2.b3.png");
    PictureInfo info;
    // Only the last extension is cut, so a dot inside the name survives.
    info.file = "btn.round.svg";
    EXPECT_EQ(pictureStem(info), "btn.round");
}

} // namespace
} // namespace tf
