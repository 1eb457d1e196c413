// Draws the display tree onto an SDL renderer: picture frames from the PNG sheets the build made,
// text from the text renderer, fills for covers. A view with `clip` cuts its subtree at its edges;
// what lies wholly outside the clips and the target is not drawn at all.
#pragma once

#include "platform/focus_order.h"
#include "platform/pictures.h"
#include "platform/view.h"

#include <SDL2/SDL.h>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tf {

class TextRenderer;

class ViewRenderer {
  public:
    // The sheets are made at twice the stage scale.
    static constexpr float kPictureScale = float(tf::kPictureScale);

    ViewRenderer(SDL_Renderer* renderer, const PictureCatalog& catalog, std::string picturesDir,
                 TextRenderer& text);
    ~ViewRenderer();
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    // Draws the tree at `scale` pixels per stage unit, the stage's origin at (offsetX, offsetY).
    // The focused input field shows a caret after its text.
    void draw(const View& root, float scale, float offsetX, float offsetY, const View* focused = nullptr);
    // The keyboard's focus around a rectangle in stage units, over what draw drew: a bright ring
    // between two dark lines, so that it shows on light and dark screens alike.
    void drawFocusRing(const focus::Rect& r);

    // A sheet is decoded when a frame on it is first drawn and let go at the end of the first
    // draw whose tree no longer names its picture (shown or hidden), so the renderer holds the
    // pictures of what is on show and nothing more.
    int loadedSheets() const;
    // The pixels those sheets hold, in bytes.
    size_t loadedBytes() const;

    // The pixels of one sheet as the build stored them, its bands put together; nullptr when a
    // file is missing or does not fit the catalogue.
    static SDL_Surface* loadSheet(const std::string& dir, const PictureInfo& info, int sheet);

    // Where no pixel is drawn larger than one of a sheet at half its size (a scale of at most
    // one pixel a stage unit), sheets are held at half size: a quarter of the memory, and the
    // same pixels, since drawing a sheet at half its size averages each 2x2 block just so. On by
    // default except on the software renderer, whose pixels screen captures hold us to.
    void setHalving(bool on) { halving_ = on; }
    // Each pixel the average of a 2x2 block of `s` (taken over), edges repeated; 32-bit pixels.
    static SDL_Surface* halve(SDL_Surface* s);

    // 2 where sheets drawn at `scale` pixels a stage unit are held at half size, else 1.
    static int heldShrink(float scale, bool halving) { return halving && scale <= 1.0f ? 2 : 1; }

    struct FreeSurface {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };
    // A sheet decoded away from the renderer, held at 1 / shrink of the build's size.
    struct DecodedSheet {
        std::string picture;
        int sheet = 0;
        int shrink = 1;
        std::unique_ptr<SDL_Surface, FreeSurface> surface; // empty when its file could not be read
    };
    // A sheet a first draw of a tree would decode, and its picture.
    struct SheetShown {
        std::string picture;
        PictureInfo info;
        int sheet = 0;
    };
    // The sheets a first draw of `tree` would decode: the frames its visible pictures show.
    static std::vector<SheetShown> sheetsShown(const View& tree, const PictureCatalog& catalog);
    // Those sheets decoded, at 1 / shrink of the build's size. Touches no renderer and no view,
    // so it runs on any thread (while the window is still being made, or while the scene before
    // shows). Once `stop` is set no further file is decoded.
    static std::vector<DecodedSheet> decodeAhead(const std::vector<SheetShown>& sheets,
                                                 const std::string& picturesDir, int shrink,
                                                 const std::atomic<bool>* stop = nullptr);
    // Sheets decoded ahead: the next draw takes those it wants instead of decoding them, and
    // lets go of the rest.
    void takeDecoded(std::vector<DecodedSheet> sheets);
    // What the last draw held sheets at (heldShrink).
    int shrink() const { return shrink_; }

  private:
    // What the pixels of a frame are, per cell of kCell x kCell sheet pixels.
    enum Cell : uint8_t { Clear, Mixed, Opaque };
    static constexpr int kCell = 8;
    struct FrameCells {
        int columns = 0, rows = 0;
        std::vector<Cell> cells; // row by row; empty when unknown
        bool opaque = false;     // every pixel fully opaque
    };
    // A part of a frame drawn at a whole ratio: copied when opaque, blended otherwise; clear parts
    // are left out. Rectangles in target pixels from the frame's drawn top-left corner.
    struct Piece {
        SDL_Rect at;
        bool copy;
    };
    struct Sheets {
        std::vector<SDL_Texture*> textures; // per sheet; nullptr until loaded, or a missing file
        std::vector<bool> tried;            // a missing file is looked for once
        std::vector<FrameCells> frames;     // per frame (0-based), software renderer only
        std::map<std::pair<int, int>, std::vector<Piece>> plans; // by frame and ratio
        uint64_t named = 0;                                      // the last draw whose tree named it
        size_t bytes = 0;
        int shrink = 1; // 2: held at half the size the build made
    };

    // `visible`: the part of the target that can change, the clip or else the whole viewport.
    void drawView(const View& v, float parentX, float parentY, float alpha, const SDL_Rect* clip,
                  const SDL_Rect& visible);
    void drawContent(const View& v, const SDL_Rect& dst, float alpha, const SDL_Rect& visible);
    Sheets& sheets(const std::string& picture, const PictureInfo& info);
    // The texture of one sheet, decoded on first use; nullptr when its file cannot be read.
    SDL_Texture* sheetTexture(Sheets& made, const PictureInfo& info, const SheetLayout& layout, int sheet);
    // A sheet about to be drawn for the first time, and what its file gave.
    struct Wanted {
        Sheets* made;
        const PictureInfo* info;
        int sheet;
        std::string picture;
    };
    struct SheetWanted {
        const PictureInfo* info;
        int sheet;
        int shrink;
    };
    // The sheets decoded, joined from their bands and halved as asked, several at once; nullptr
    // for one whose files cannot be read.
    static std::vector<SDL_Surface*> decodeSheets(const std::atomic<bool>* stop, const std::string& dir,
                                                  const std::vector<SheetWanted>& wanted);
    // One sheet from its decoded bands, which it takes over; nullptr when one is missing or wrong.
    static SDL_Surface* joinBands(const std::vector<SDL_Surface*>& bands, const SheetRect& size);
    static constexpr size_t kDecodeThreads = 4;
    static int frameShown(const View& v, const PictureInfo& info);
    // Marks the pictures the tree names and decodes the sheets the frame is about to draw from
    // that are not decoded yet, several at once.
    void prepare(const View& root, const SDL_Rect* clip, const SDL_Rect& visible);
    void want(const View& v, const SDL_Rect& dst, const SDL_Rect& visible);
    void markNamed(const View& v);
    // Makes the sheet's texture from its decoded pixels (nullptr: the file could not be read).
    void adopt(Sheets& made, const SheetLayout& layout, int sheet, SDL_Surface* surface);
    // Lets go of every picture the last drawn tree did not name.
    void dropUnnamed();
    void sortCells(SDL_Surface* surface, const SheetLayout& layout, int sheet, std::vector<FrameCells>& out);
    // Draws a frame in pieces when the software renderer draws it at a whole ratio; false when
    // it does not apply and the frame is to be drawn whole.
    bool drawInPieces(Sheets& made, SDL_Texture* tex, int frame, const SDL_Rect& src, const SDL_Rect& dst);

    SDL_Renderer* renderer_;
    const PictureCatalog& catalog_;
    std::string dir_;
    TextRenderer& text_;
    float scale_ = 1, offX_ = 0, offY_ = 0;
    const View* focused_ = nullptr;
    uint64_t draws_ = 0;
    bool collecting_ = false;    // the pass before drawing: nothing is drawn, sheets are found
    std::vector<Wanted> wanted_; // what that pass found
    // The software renderer pays for every blended pixel: there opaque frames and parts are
    // copied and clear parts left out, which gives the same pixels.
    bool software_ = false;
    bool halving_ = true;
    int shrink_ = 1;    // what new sheets are held at
    SDL_Rect target_{}; // the viewport's own rectangle when it lies inside the output, else empty
    std::map<std::string, Sheets, std::less<>> sheets_;
    std::vector<DecodedSheet> ahead_; // decoded ahead, until the next draw
};

} // namespace tf
