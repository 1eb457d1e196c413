// Drawing from the packed picture sheets and through clipping views, on the software renderer
// that screen captures use.
#include "platform/sdl/view_renderer.h"
#include "scene/headless_fixture.h"
#include "scene/render_canvas.h"
#include "screens/friend_list_scene.h"

#include <SDL2/SDL_image.h>
#include <array>
#include <cmath>
#include <cstring>

namespace tf::testing {
namespace {

// The strips rsvg-convert renders from the SVG sources, before packing.
const std::string kStrips = std::string(TENFALL_BINARY_DIR) + "/client/assets/strips";

struct RenderPictures : HeadlessTest {
    void SetUp() override { launch(); }
    const PictureCatalog& catalog() { return app->host.pictures; }
    TextRenderer& text() { return *app->platform.textRenderer(); }
};

TEST_F(RenderPictures, EveryBuiltSheetIsWithinGpuLimitsAndSizedAsLaidOut) {
    int sheets = 0, multi = 0, banded = 0;
    for (auto& [name, info] : catalog().all()) {
        SheetLayout layout = layoutSheets(info);
        ASSERT_GT(layout.sheets, 0) << name;
        multi += layout.sheets > 1;
        for (int s = 0; s < layout.sheets; ++s) {
            std::string file = kPictures + "/" + sheetFileName(pictureStem(info), s);
            SDL_Surface* sheet = ViewRenderer::loadSheet(kPictures, info, s);
            ASSERT_NE(sheet, nullptr) << file;
            banded += sheetBands(sheetSize(layout, s)).count > 1;
            SheetRect size = sheetSize(layout, s);
            EXPECT_LE(sheet->w, kSheetMaxSide) << file;
            EXPECT_LE(sheet->h, kSheetMaxSide) << file;
            EXPECT_EQ(std::make_pair(sheet->w, sheet->h), std::make_pair(size.w, size.h)) << file;
            SDL_FreeSurface(sheet);
            ++sheets;
        }
    }
    EXPECT_GT(sheets, int(catalog().all().size()));
    EXPECT_GE(multi, 1) << "some picture should need more than one sheet";
    EXPECT_GE(banded, 1) << "the backgrounds are large enough to be stored in bands";
}

// Each frame drawn from its sheet must give the pixels the same frame gave when drawn from the
// strip rendered from the SVG, through the same blending.
TEST_F(RenderPictures, AFrameFromItsSheetDrawsLikeTheSameFrameOfTheStrip) {
    for (const char* name : {"howto_pages", "block_base", "btn_level", "plays_marks"}) {
        const PictureInfo* info = catalog().get(name);
        ASSERT_NE(info, nullptr) << name;
        const int fw = info->frameW * kPictureScale, fh = info->frameH * kPictureScale;
        Canvas packed(fw, fh), before(fw, fh);
        ASSERT_NE(packed.renderer, nullptr) << SDL_GetError();
        std::string stripFile = kStrips + "/" + pictureStem(*info) + ".png";
        SDL_Texture* strip = IMG_LoadTexture(before.renderer, stripFile.c_str());
        ASSERT_NE(strip, nullptr) << stripFile;
        SDL_SetTextureBlendMode(strip, SDL_BLENDMODE_BLEND);
        ViewRenderer drawer(packed.renderer, catalog(), kPictures, text());
        View v("v", ViewKind::Picture);
        v.picture = name;
        int blank = 0;
        for (int f = 1; f <= info->frames; ++f) {
            packed.clear();
            before.clear();
            v.frame = f;
            drawer.draw(v, float(kPictureScale), 0, 0); // one sheet pixel to one canvas pixel
            SDL_Rect src{(f - 1) * fw, 0, fw, fh};
            SDL_RenderCopy(before.renderer, strip, &src, nullptr);
            EXPECT_TRUE(packed.same(before)) << name << " frame " << f;
            blank += packed.blank();
        }
        EXPECT_LT(blank, info->frames) << name << " drew nothing at all";
        SDL_DestroyTexture(strip);
    }
}

TEST_F(RenderPictures, AButtonDrawsTheFrameOfItsLook) {
    Canvas packed(640, 192), expected(640, 192);
    ViewRenderer a(packed.renderer, catalog(), kPictures, text());
    ViewRenderer b(expected.renderer, catalog(), kPictures, text());
    View button("b", ViewKind::Button);
    button.picture = "btn_level";
    button.buttonMode = true;
    button.frame = 10; // very hard, up
    button.look = ButtonLook::Down;
    a.draw(button, 2, 0, 0);
    View picture("p", ViewKind::Picture);
    picture.picture = "btn_level";
    picture.frame = 12; // very hard, down
    b.draw(picture, 2, 0, 0);
    EXPECT_TRUE(packed.same(expected));
}

// A sheet is decoded when a frame on it is first drawn, kept while a view of the tree names its
// picture, shown or not, and let go with the last such view; drawn again it draws the same.
TEST_F(RenderPictures, ASheetIsHeldWhileTheTreeNamesItsPicture) {
    Canvas canvas(800, 720), fresh(800, 720);
    ViewRenderer drawer(canvas.renderer, catalog(), kPictures, text());
    View root("root", ViewKind::Container);
    View& page = root.addChild(makeView("page", ViewKind::Picture));
    page.picture = "howto_pages";
    page.frame = 3;
    drawer.draw(root, 2, 0, 0);
    const PictureInfo& pages = *catalog().get("howto_pages");
    const size_t pageBytes = size_t(pages.frameW) * pages.frameH * kPictureScale * kPictureScale * 4;
    EXPECT_EQ(drawer.loadedSheets(), 1) << "the sheet of the page on show, not the other pages'";
    EXPECT_EQ(drawer.loadedBytes(), pageBytes);

    page.visible = false; // a hidden dialog may show again at any moment
    View& block = root.addChild(makeView("block", ViewKind::Picture));
    block.picture = "block_base";
    block.frame = 37;
    drawer.draw(root, 2, 0, 0);
    EXPECT_EQ(drawer.loadedSheets(), 2);

    root.children.erase(root.children.begin()); // the page's screen has gone
    drawer.draw(root, 2, 0, 0);
    EXPECT_EQ(drawer.loadedSheets(), 1);
    EXPECT_LT(drawer.loadedBytes(), 8u << 20);

    View again("again", ViewKind::Picture);
    again.picture = "howto_pages";
    again.frame = 3;
    canvas.clear();
    drawer.draw(again, 2, 0, 0);
    ViewRenderer first(fresh.renderer, catalog(), kPictures, text());
    first.draw(again, 2, 0, 0);
    EXPECT_FALSE(canvas.blank());
    EXPECT_TRUE(canvas.same(fresh));
    EXPECT_EQ(drawer.loadedSheets(), 1) << "the block is named no more";
}

// The sheets a tree shows first, decoded away from the renderer: a draw at the same size takes
// them instead of decoding its own, and one held at another size does not.
TEST_F(RenderPictures, SheetsDecodedAheadAreDrawnFromAtTheirOwnSize) {
    View root("root", ViewKind::Container);
    View& page = root.addChild(makeView("page", ViewKind::Picture));
    page.picture = "howto_pages";
    page.frame = 3;
    View& hidden = root.addChild(makeView("hidden", ViewKind::Picture));
    hidden.picture = "block_base";
    hidden.visible = false;
    const PictureInfo& pages = *catalog().get("howto_pages");
    const std::optional<SheetRect> at = frameRect(layoutSheets(pages), 3);
    ASSERT_TRUE(at);
    const int w = pages.frameW, h = pages.frameH;
    for (int shrink : {1, 2}) {
        std::vector<ViewRenderer::DecodedSheet> ahead =
            ViewRenderer::decodeAhead(ViewRenderer::sheetsShown(root, catalog()), kPictures, shrink);
        ASSERT_EQ(ahead.size(), 1u) << "the page on show only";
        EXPECT_EQ(ahead[0].picture, "howto_pages");
        EXPECT_EQ(ahead[0].sheet, at->sheet);
        ASSERT_NE(ahead[0].surface, nullptr);
        EXPECT_EQ(ahead[0].surface->w, sheetSize(layoutSheets(pages), at->sheet).w / shrink);
        // Marked, so that what the draw shows tells where its pixels came from.
        SDL_FillRect(ahead[0].surface.get(), nullptr,
                     SDL_MapRGBA(ahead[0].surface->format, 200, 10, 20, 255));
        Canvas canvas(w, h), fresh(w, h);
        ViewRenderer drawer(canvas.renderer, catalog(), kPictures, text());
        drawer.setHalving(true);
        drawer.takeDecoded(std::move(ahead));
        drawer.draw(root, 1, 0, 0);
        ViewRenderer first(fresh.renderer, catalog(), kPictures, text());
        first.setHalving(true);
        first.draw(root, 1, 0, 0);
        const uint32_t marked = SDL_MapRGBA(canvas.surface->format, 200, 10, 20, 255);
        if (shrink == 2) {
            EXPECT_EQ(canvas.at(w / 2, h / 2), marked) << "the sheet decoded ahead is drawn from";
        } else {
            EXPECT_TRUE(canvas.same(fresh)) << "a sheet of another size is decoded again";
        }
        EXPECT_EQ(drawer.loadedSheets(), 1);
    }
    // Told to stop (the app quits), it decodes nothing more.
    const std::atomic<bool> stop{true};
    for (const ViewRenderer::DecodedSheet& d :
         ViewRenderer::decodeAhead(ViewRenderer::sheetsShown(root, catalog()), kPictures, 2, &stop))
        EXPECT_FALSE(d.surface) << d.picture;
}

// A list that clips a row running past its edges, inside a second clip, under the caller's
// clip; the capture is kept for review.
// Each held pixel is the mean of a 2x2 block, rounded, per channel; an odd edge repeats itself.
TEST_F(RenderPictures, HalvingAveragesEachBlockOfFour) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    const uint8_t px[2][3][4] = {{{0, 255, 10, 255}, {4, 255, 11, 0}, {100, 1, 2, 3}},
                                 {{8, 255, 12, 255}, {12, 254, 13, 0}, {200, 3, 4, 5}}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, px[y], sizeof px[y]);
    SDL_Surface* h = ViewRenderer::halve(s);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(std::make_pair(h->w, h->h), std::make_pair(2, 1));
    const auto* got = static_cast<const uint8_t*>(h->pixels);
    const uint8_t want[2][4] = {{6, 255, 12, 128}, {150, 2, 3, 4}};
    for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(int(got[4 * x + c]), int(want[x][c])) << "pixel " << x << " channel " << c;
    SDL_FreeSurface(h);
}

// Drawn at no more than one pixel a stage unit a sheet is held at half size, each frame the
// strip's frame halved; drawn larger (a high-DPI window) it is decoded whole again and draws as
// it always did.
TEST_F(RenderPictures, ASheetIsHeldAtHalfSizeUntilItIsDrawnLarger) {
    // One page a sheet, and many blocks a sheet, where a frame's place depends on the gap.
    const std::pair<const char*, std::vector<int>> cases[] = {{"howto_pages", {1, 3, 5}},
                                                              {"block_base", {1, 2, 37, 49}}};
    for (const auto& [name, frames] : cases) {
        const PictureInfo& info = *catalog().get(name);
        const int w = info.frameW, h = info.frameH;
        Canvas small(w, h), expected(w, h);
        SDL_Surface* strip = IMG_Load((kStrips + "/" + pictureStem(info) + ".png").c_str());
        ASSERT_NE(strip, nullptr) << name;
        SDL_SetSurfaceBlendMode(strip, SDL_BLENDMODE_NONE);
        ViewRenderer drawer(small.renderer, catalog(), kPictures, text());
        drawer.setHalving(true);
        View v("v", ViewKind::Picture);
        v.picture = name;
        int blank = 0;
        for (int f : frames) {
            ASSERT_LE(f, info.frames) << name;
            v.frame = f;
            small.clear();
            expected.clear();
            drawer.draw(v, 1, 0, 0);
            SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 2 * w, 2 * h, 32, SDL_PIXELFORMAT_RGBA32);
            SDL_Rect src{(f - 1) * 2 * w, 0, 2 * w, 2 * h};
            SDL_BlitSurface(strip, &src, frame, nullptr);
            SDL_Surface* halved = ViewRenderer::halve(frame);
            SDL_Texture* tex = SDL_CreateTextureFromSurface(expected.renderer, halved);
            SDL_FreeSurface(halved);
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            SDL_RenderCopy(expected.renderer, tex, nullptr, nullptr);
            SDL_DestroyTexture(tex);
            blank += small.blank();
            EXPECT_TRUE(small.same(expected)) << name << " frame " << f;
        }
        EXPECT_LT(blank, int(frames.size())) << name << " drew nothing at all";
        SDL_FreeSurface(strip);
    }
    const PictureInfo& pages = *catalog().get("howto_pages");
    const int w = pages.frameW, h = pages.frameH;
    const size_t pageBytes = size_t(w) * h * kPictureScale * kPictureScale * 4;
    Canvas small(w, h), large(2 * w, 2 * h), fresh(2 * w, 2 * h);
    ViewRenderer drawer(small.renderer, catalog(), kPictures, text());
    drawer.setHalving(true);
    View page("page", ViewKind::Picture);
    page.picture = "howto_pages";
    page.frame = 3;
    drawer.draw(page, 1, 0, 0);
    EXPECT_EQ(drawer.loadedBytes(), pageBytes / 4) << "a page's sheet at a quarter";

    ViewRenderer grown(large.renderer, catalog(), kPictures, text());
    grown.setHalving(true);
    page.frame = 3;
    grown.draw(page, 1, 0, 0);
    large.clear();
    grown.draw(page, 2, 0, 0);
    EXPECT_EQ(grown.loadedBytes(), pageBytes);
    ViewRenderer first(fresh.renderer, catalog(), kPictures, text());
    first.draw(page, 2, 0, 0);
    EXPECT_TRUE(large.same(fresh));
}

TEST_F(RenderPictures, AClippedChildIsCutAtTheEdge) {
    Canvas canvas(480, 400);
    ViewRenderer drawer(canvas.renderer, catalog(), kPictures, text());
    View root("root", ViewKind::Container);
    View& list = root.addChild(makeView("list", ViewKind::Container, 100, 100, 200, 100));
    list.clip = true;
    list.fill = 0x203050ff;
    View& row = list.addChild(makeView("row", ViewKind::Container, -50, 50, 300, 100));
    row.fill = 0xff0000ff;
    View& block = list.addChild(makeView("block", ViewKind::Picture, 150, -40));
    block.picture = "block_base";
    block.frame = 12;
    View& inner = list.addChild(makeView("inner", ViewKind::Container, 20, 10, 300, 30));
    inner.clip = true; // reaches past the list: only the overlap shows
    inner.addChild(makeView("bar", ViewKind::Container, -40, 0, 400, 30)).fill = 0xffff00ff;
    View& after = root.addChild(makeView("after", ViewKind::Container, 0, 300, 480, 40));
    after.fill = 0x0000ffff; // a sibling after the list is not clipped by it
    SDL_Rect letterbox{0, 0, 480, 330};
    SDL_RenderSetClipRect(canvas.renderer, &letterbox);
    drawer.draw(root, 1, 0, 0);
    SDL_Rect left{};
    SDL_RenderGetClipRect(canvas.renderer, &left);
    EXPECT_TRUE(SDL_RectEquals(&left, &letterbox)) << "the caller's clip comes back";
    std::filesystem::create_directories(std::string(TENFALL_BINARY_DIR) + "/captures");
    IMG_SavePNG(canvas.surface, (std::string(TENFALL_BINARY_DIR) + "/captures/clipped_list.png").c_str());

    const uint32_t bg = canvas.background(), red = SDL_MapRGBA(canvas.surface->format, 255, 0, 0, 255),
                   yellow = SDL_MapRGBA(canvas.surface->format, 255, 255, 0, 255),
                   blue = SDL_MapRGBA(canvas.surface->format, 0, 0, 255, 255),
                   listFill = SDL_MapRGBA(canvas.surface->format, 0x20, 0x30, 0x50, 255);
    struct Case {
        int x, y;
        uint32_t colour;
        const char* why;
    } cases[] = {
        {150, 180, red, "the row inside the list"},
        {100, 199, red, "the row at the list's bottom-left corner"},
        {99, 180, bg, "the row left of the list"},
        {150, 200, bg, "the row below the list"},
        {299, 130, yellow, "the inner bar at the list's right edge"},
        {300, 130, bg, "the inner bar past the list"},
        {119, 115, 0x0, "left of the inner clip: the list's own fill"},
        {120, 115, yellow, "the inner bar inside both clips"},
        {100, 340, bg, "the sibling below the caller's clip"},
        {100, 320, blue, "the sibling inside the caller's clip"},
    };
    for (const Case& c : cases) {
        uint32_t want = c.colour ? c.colour : listFill;
        EXPECT_EQ(canvas.at(c.x, c.y), want) << c.why << " at " << c.x << "," << c.y;
    }
    // The block pokes out above the list: nothing of it shows there, something of it inside.
    bool above = false, inside = false;
    for (int x = 250; x < 330; ++x)
        above |= canvas.at(x, 95) != bg;
    for (int x = 250; x < 300; ++x)
        inside |= canvas.at(x, 102) != listFill;
    EXPECT_FALSE(above);
    EXPECT_TRUE(inside);
}

// Refusing a friend request and accepting it sit side by side in one question; a player must
// tell them apart at a glance, not by reading the labels.
TEST_F(RenderPictures, TheAcceptQuestionsRefuseAndAcceptLookApart) {
    app->waitMs(3000);
    app->platform.headlessHttp().answerAll("friend/list/", "<response><result>false</result></response>");
    root().userID = "100000000";
    root().secretID = "abcdefghijklmnopqrstuvwxyz012345";
    root().lockLevel = 1;
    root().enterScene("friendList");
    ASSERT_EQ(app->platform.headlessHttp().answerAll(
                  "friend/list/",
                  "<response><result>true</result><data><friend><name>Bo</name><user_id>100000002"
                  "</user_id><status>2</status></friend></data></response>"),
              1);
    root().scene<FriendListScene>()->fl_becomeFriend(0);
    ASSERT_TRUE(app->find("friendList/menuBecomeF")->visibleOnStage());
    // The mean colour of each button's face, labels and all, as drawn.
    auto face = [&](const char* name) {
        View* b = app->find(std::string("friendList/menuBecomeF/") + name);
        EXPECT_NE(b, nullptr) << name;
        Canvas c(int(b->w), int(b->h));
        ViewRenderer drawer(c.renderer, catalog(), kPictures, text());
        drawer.draw(*b, 1, -b->x, -b->y);
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = int(b->h) / 4; y < int(b->h) * 3 / 4; ++y)
            for (int x = int(b->w) / 4; x < int(b->w) * 3 / 4; ++x, ++n) {
                uint8_t r, g, bl, a;
                SDL_GetRGBA(c.at(x, y), c.surface->format, &r, &g, &bl, &a);
                sum[0] += r;
                sum[1] += g;
                sum[2] += bl;
            }
        return std::array<double, 3>{sum[0] / n, sum[1] / n, sum[2] / n};
    };
    const auto refuse = face("btnN"), accept = face("btnY");
    const double distance =
        std::sqrt(std::pow(refuse[0] - accept[0], 2) + std::pow(refuse[1] - accept[1], 2) +
                  std::pow(refuse[2] - accept[2], 2));
    EXPECT_GT(distance, 100) << "refuse " << refuse[0] << "," << refuse[1] << "," << refuse[2] << " accept "
                             << accept[0] << "," << accept[1] << "," << accept[2];
}

} // namespace
} // namespace tf::testing
