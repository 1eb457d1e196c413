// The software renderer's shortcuts: opaque frames copied, whole-ratio frames drawn in pieces,
// views outside every clip skipped. Each must draw exactly what one blended copy of the whole
// frame draws, on a background with varied colour and alpha.
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"
#include "scene/headless_fixture.h"
#include "scene/render_canvas.h"

#include <SDL2/SDL_image.h>
#include <cstring>

namespace tf::testing {
namespace {

// Launching the app gives the tests its real picture catalog and text renderer. Both accessors
// reach through `app`, so they are usable only after SetUp. Drawing itself goes to canvases that
// each test makes.
struct RenderSpeedups : HeadlessTest {
    void SetUp() override { launch(); }
    const PictureCatalog& catalog() { return app->host.pictures; }
    TextRenderer& text() { return *app->platform.textRenderer(); }
};

// Each case is drawn twice, through ViewRenderer on one canvas and as a single SDL_RenderCopy on
// the other, and the two must match with no tolerance.
TEST_F(RenderSpeedups, ShortcutsDrawWhatOneBlendedCopyDraws) {
    struct Case {
        const char* picture;
        int frame;
        float scale;
        float x, y, w, h; // stage units; w 0 for the frame's own size
        float alpha;
        bool clip;
        const char* why;
    } cases[] = {
        {"bg_title", 1, 1, 0, 0, 0, 0, 1, false, "an opaque frame, copied"},
        {"bg_title", 1, 1, -30, 20, 0, 0, 1, true, "an opaque frame past the edge, under a clip"},
        {"title_logo", 1, 1, 20, 40, 0, 0, 1, false, "clear, mixed and opaque pieces at half size"},
        {"title_logo", 1, 2, 5, 10, 0, 0, 1, true, "pieces at the sheet's own size, under a clip"},
        {"btn_menu", 2, 1, 100, 333, 0, 0, 1, true, "pieces cut by a clip"},
        {"block_base", 37, 1, 7, 9, 0, 0, 1, false, "a block"},
        {"row_bg", 1, 1, 17, 600, 0, 0, 1, true, "a list row"},
        {"row_bg", 2, 1, 17, 200, 436, 76, 1, false, "a row stretched: drawn whole"},
        {"btn_menu", 1, 1, -40, 100, 0, 0, 1, false, "pieces would cross the edge: drawn whole"},
        {"title_logo", 1, 1, 20, 40, 0, 0, 0.5f, false, "translucent: drawn whole"},
        {"bg_title", 1, 1, 0, 0, 0, 0, 0.75f, false, "an opaque frame faded: blended"},
    };
    Canvas drawn(480, 800), expected(480, 800);
    ASSERT_NE(drawn.renderer, nullptr) << SDL_GetError();
    // One drawer serves the whole table, so a case also runs after whatever the earlier ones left
    // in it: bg_title is drawn opaque first and at alpha 0.75 last.
    ViewRenderer drawer(drawn.renderer, catalog(), kPictures, text());
    // In canvas pixels, columns 40 to 339 and rows 150 to 549. The logo at scale 2 starts at (10,
    // 20), outside it, so its first columns and rows must be cut.
    const SDL_Rect clip{40, 150, 300, 400};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const PictureInfo* info = catalog().get(c.picture);
        ASSERT_NE(info, nullptr) << c.picture;
        std::optional<SheetRect> at = frameRect(layoutSheets(*info), c.frame);
        ASSERT_TRUE(at);
        const float w = c.w > 0 ? c.w : float(info->frameW), h = c.h > 0 ? c.h : float(info->frameH);

        drawn.paint();
        // Null lifts the clip that the previous case may have left on this renderer.
        SDL_RenderSetClipRect(drawn.renderer, c.clip ? &clip : nullptr);
        View v("v", ViewKind::Picture);
        v.picture = c.picture;
        v.frame = c.frame;
        v.x = c.x;
        v.y = c.y;
        // A 0 goes through unchanged, so the renderer has to find the frame's own size itself,
        // while the expected copy uses the w and h worked out above.
        v.w = c.w;
        v.h = c.h;
        v.alpha = c.alpha;
        drawer.draw(v, c.scale, 0, 0);
        // SDL may queue draw commands; presenting carries them out before the pixels are compared.
        SDL_RenderPresent(drawn.renderer);

        expected.paint();
        SDL_RenderSetClipRect(expected.renderer, c.clip ? &clip : nullptr);
        SDL_Surface* pixels = ViewRenderer::loadSheet(kPictures, *info, at->sheet);
        ASSERT_NE(pixels, nullptr) << c.picture;
        SDL_Texture* sheet = SDL_CreateTextureFromSurface(expected.renderer, pixels);
        // The texture holds its own copy of the pixels, so the surface can go at once, even if the
        // creation failed.
        SDL_FreeSurface(pixels);
        ASSERT_NE(sheet, nullptr) << c.picture;
        SDL_SetTextureBlendMode(sheet, SDL_BLENDMODE_BLEND);
        // The cast truncates: 0.5 gives 127 and 0.75 gives 191. With an exact comparison, rounding
        // to 128 instead could already show as a difference.
        SDL_SetTextureAlphaMod(sheet, Uint8(c.alpha * 255));
        SDL_Rect src{at->x, at->y, at->w, at->h};
        SDL_Rect dst{int(std::lround(c.x * c.scale)), int(std::lround(c.y * c.scale)),
                     int(std::lround(w * c.scale)), int(std::lround(h * c.scale))};
        SDL_RenderCopy(expected.renderer, sheet, &src, &dst);
        SDL_RenderPresent(expected.renderer);
        SDL_DestroyTexture(sheet);

        EXPECT_EQ(drawn.differences(expected), 0);
    }
}

// Pixels can't tell a skipped view from one drawn and then clipped, so the text cache and the
// sheet count show what was skipped, and the pixels show what was drawn.
TEST_F(RenderSpeedups, AViewClippedAwayIsNotDrawnYetAPartlyVisibleOneIs) {
    Canvas canvas(300, 300);
    canvas.paint();
    ViewRenderer drawer(canvas.renderer, catalog(), kPictures, text());
    View root("root", ViewKind::Container);
    View& window = root.addChild(makeView("window", ViewKind::Container, 0, 0, 200, 100));
    window.clip = true;
    View& rows = window.addChild(makeView("rows", ViewKind::Container, 0, 0));
    // The written return type matters: a deduced one would return a View by value instead of the
    // child in the tree.
    auto picture = [&](View& parent, const char* name, const char* pic, float y) -> View& {
        View& p = parent.addChild(makeView(name, ViewKind::Picture, 0, y));
        p.picture = pic;
        return p;
    };
    auto label = [&](View& parent, const char* name, const char* words, float y) -> View& {
        View& t = parent.addChild(makeView(name, ViewKind::Text, 10, y, 180, 30));
        t.text = words;
        return t;
    };
    picture(rows, "below", "block_base", 150);    // wholly under the window's bottom edge
    picture(rows, "partly", "btn_menu", 80);      // its top 20 units show
    label(rows, "belowText", "never drawn", 120); // under the window
    label(rows, "shownText", "drawn", 10);
    // A clipping view wholly off the canvas: nothing inside it is drawn.
    View& away = root.addChild(makeView("away", ViewKind::Container, 400, 0, 100, 100));
    // It starts at x 400 on a canvas 300 wide, so its clip and the canvas share no pixel.
    away.clip = true;
    label(away, "awayText", "never drawn either", 0);
    picture(away, "awayPicture", "chara", 0);

    // The text renderer belongs to the launched app and may already hold textures, hence a
    // difference; the drawer is new, so its sheets are counted from zero.
    const size_t textsBefore = text().cachedTextures();
    drawer.draw(root, 1, 0, 0);
    SDL_RenderPresent(canvas.renderer);
    EXPECT_EQ(text().cachedTextures(), textsBefore + 1) << "only the text inside the window was made";
    EXPECT_EQ(drawer.loadedSheets(), 1) << "only the sheet of the one picture that was drawn";

    Canvas untouched(300, 300);
    untouched.paint();
    bool partlyShows = false;
    // Row 95 lies in the button's visible rows, 80 to 99, and below the shown label, which ends at
    // 40. One changed pixel is enough, as parts of the button may be clear.
    for (int x = 0; x < 200; ++x)
        partlyShows |= canvas.at(x, 95) != untouched.at(x, 95);
    EXPECT_TRUE(partlyShows) << "the top of the partly visible button";
    // Row 100 is the first below the window, where the button's cut part would appear. ASSERT
    // stops at the first wrong pixel instead of reporting up to 60000.
    for (int y = 100; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(canvas.at(x, y), untouched.at(x, y))
                << "nothing below the window, at " << x << "," << y;
}

} // namespace
} // namespace tf::testing
