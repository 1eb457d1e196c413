/*
 * Paints a tree of views through an SDL renderer: fills, picture frames cut from sheets, text, the
 * caret and, on request, a focus ring. A draw walks the tree twice with the same method; the first
 * walk collects the sheets that are missing, which are decoded on several threads and made into
 * textures, and the second paints. Sheets are cached by picture name, stamped with a draw counter,
 * and dropped once a draw's tree no longer names them. With a software renderer, frames are also
 * sorted by opacity so that much of a picture can be copied rather than blended.
 */
#include "platform/sdl/view_renderer.h"

#include "platform/sdl/png_file.h"
#include "platform/sdl/text_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

namespace tf {

namespace {

// The layout of sheets held at half the build's size. Frame sizes and the gap are even at the
// build's scale, so every rectangle halves exactly.
SheetLayout heldLayout(SheetLayout built, int shrink) {
    // Sheet and frame counts stay as built; a 200 by 120 frame with a gap of 4 becomes 100 by 60
    // with a gap of 2. Any other shrink returns the layout unchanged.
    if (shrink == 2) built.frameW /= 2, built.frameH /= 2, built.gap /= 2;
    return built;
}

} // namespace

ViewRenderer::ViewRenderer(SDL_Renderer* r, const PictureCatalog& c, std::string dir, TextRenderer& t)
    : renderer_(r), catalog_(c), dir_(std::move(dir)), text_(t) {
    SDL_RendererInfo info{};
    // A null renderer or a failed query counts as not software, which turns the opacity sorting
    // off.
    software_ = r && SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    // heldShrink gets this in draw and decides from it and the scale whether sheets are held at
    // half size.
    halving_ = !software_;
}

ViewRenderer::~ViewRenderer() {
    // Destroying a renderer frees its textures too, so this object has to go before the renderer
    // does.
    for (auto& [n, made] : sheets_)
        for (SDL_Texture* tex : made.textures)
            if (tex) SDL_DestroyTexture(tex);
}

// Sorts the cells of every frame on sheet `sheet` into clear, mixed and opaque ones.
void ViewRenderer::sortCells(SDL_Surface* surface, const SheetLayout& layout, int sheet,
                             std::vector<FrameCells>& out) {
    // Both accepted formats keep alpha in the top byte of the 32-bit pixel, which the shift by 24
    // below relies on. A surface in another format is read through a converted copy, freed at the
    // end.
    SDL_Surface* argb = surface;
    if (surface->format->format != SDL_PIXELFORMAT_ARGB8888 &&
        surface->format->format != SDL_PIXELFORMAT_ABGR8888)
        argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return;
    SDL_LockSurface(argb);
    constexpr int k = kCell;
    for (size_t i = 0; i < out.size(); ++i) {
        // Frame numbers begin at 1, so out[0] is frame 1. Frames on other sheets are passed over
        // and sorted when their own sheet is adopted; a frame reaching outside the surface stays
        // unsorted, and drawInPieces refuses a frame without cells.
        std::optional<SheetRect> at = frameRect(layout, int(i) + 1);
        if (!at || at->sheet != sheet || at->x < 0 || at->y < 0 || at->x + at->w > argb->w ||
            at->y + at->h > argb->h)
            continue;
        FrameCells& f = out[i];
        // Rounded up so that the right and bottom edges get cells of their own: with cells of 8
        // pixels a frame 20 wide would take 3 columns, the last covering 4 pixels.
        f.columns = (at->w + k - 1) / k;
        f.rows = (at->h + k - 1) / k;
        f.cells.assign(size_t(f.columns) * size_t(f.rows), Clear);
        bool all = true;
        for (int cy = 0; cy < f.rows; ++cy)
            for (int cx = 0; cx < f.columns; ++cx) {
                bool opaque = true, clear = true;
                // The bounds stop at the frame's edge, so a partial cell does not take in pixels
                // of the gap or of the next frame.
                for (int y = at->y + cy * k; y < std::min(at->y + at->h, at->y + (cy + 1) * k); ++y) {
                    const auto* row = reinterpret_cast<const uint32_t*>(
                        static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
                    for (int x = at->x + cx * k; x < std::min(at->x + at->w, at->x + (cx + 1) * k); ++x) {
                        const uint32_t alpha = row[x] >> 24;
                        opaque &= alpha == 0xff;
                        clear &= alpha == 0;
                    }
                }
                // A cell with both clear and opaque pixels, or with any translucent one, is Mixed
                // and has to be blended.
                f.cells[size_t(cy * f.columns + cx)] = opaque ? Opaque : clear ? Clear : Mixed;
                all &= opaque;
            }
        // Set when no cell has a pixel below full alpha; drawContent then copies the frame whole
        // without needing a plan of pieces.
        f.opaque = all;
    }
    SDL_UnlockSurface(argb);
    if (argb != surface) SDL_FreeSurface(argb);
}

// Takes ownership of s, freeing it even on failure, and returns a new surface or null. Each pixel
// is the rounded mean of a 2 by 2 block, and sizes round up: 5 by 5 becomes 3 by 3.
SDL_Surface* ViewRenderer::halve(SDL_Surface* s) {
    if (!s) return nullptr;
    SDL_Surface* in = s;
    // The loop below averages byte by byte, which suits four one-byte channels in any order but
    // not palettes or 24-bit pixels.
    if (s->format->BytesPerPixel != 4) in = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_Surface* out =
        in ? SDL_CreateRGBSurfaceWithFormat(0, (in->w + 1) / 2, (in->h + 1) / 2, 32, in->format->format)
           : nullptr;
    if (out) {
        SDL_LockSurface(in);
        const auto* src = static_cast<const uint8_t*>(in->pixels);
        auto* dst = static_cast<uint8_t*>(out->pixels);
        for (int y = 0; y < out->h; ++y) {
            const uint8_t* r0 = src + 2 * y * in->pitch;
            // On an odd height the last row pairs with itself: with 5 rows, y = 2 wants row 5 and
            // gets row 4. The second column is clamped in the same way.
            const uint8_t* r1 = src + std::min(2 * y + 1, in->h - 1) * in->pitch;
            uint8_t* o = dst + y * out->pitch;
            for (int x = 0; x < out->w; ++x) {
                const int a = 8 * x, b = 4 * std::min(2 * x + 1, in->w - 1);
                // The added 2 rounds to nearest: bytes 255, 255, 0 and 0 give 512 / 4 = 128.
                for (int c = 0; c < 4; ++c)
                    o[4 * x + c] = uint8_t((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) / 4);
            }
        }
        SDL_UnlockSurface(in);
    }
    if (in != s) SDL_FreeSurface(in);
    SDL_FreeSurface(s);
    return out;
}

// Finds the picture's entry or makes one with empty slots, decoding nothing. prepare holds
// pointers to entries while more are added, so sheets_ has to be a container whose elements stay
// in place.
ViewRenderer::Sheets& ViewRenderer::sheets(const std::string& picture, const PictureInfo& info) {
    auto it = sheets_.find(picture);
    if (it != sheets_.end()) return it->second;
    Sheets& made = sheets_[picture];
    // Stamped at once, so an entry made during a draw survives the dropUnnamed that ends it.
    made.named = draws_;
    made.shrink = shrink_;
    const SheetLayout layout = layoutSheets(info);
    made.textures.assign(size_t(std::max(0, layout.sheets)), nullptr);
    made.tried.assign(made.textures.size(), false);
    // Left empty for other renderers; drawContent and drawInPieces take the missing frame as a
    // sign to blend the picture whole.
    if (software_) made.frames.resize(size_t(std::max(0, layout.frames)));
    return made;
}

// Returns the sheet's texture, loading it here on first request if prepare did not already try.
// Returns null for a sheet out of range or one that could not be loaded.
SDL_Texture* ViewRenderer::sheetTexture(Sheets& made, const PictureInfo& info, const SheetLayout& layout,
                                        int sheet) {
    if (sheet < 0 || size_t(sheet) >= made.textures.size()) return nullptr;
    const size_t s = size_t(sheet);
    if (made.textures[s] || made.tried[s]) return made.textures[s];
    // Set before loading, so a missing or broken file is read once and not again on every frame
    // while the entry lives.
    made.tried[s] = true;
    adopt(made, layout, sheet, loadSheet(dir_, info, sheet));
    return made.textures[s];
}

// A button in buttonMode has its normal, over and down looks in three frames in a row: with
// v.frame 4 they are 4, 5 and 6, provided the picture has at least 6 frames. Otherwise the look is
// ignored. The clamp gives frame 1 even for a picture that reports none.
int ViewRenderer::frameShown(const View& v, const PictureInfo& info) {
    int frame = v.frame;
    if (v.kind == ViewKind::Button && v.buttonMode && info.frames >= v.frame + 2)
        frame = v.frame + (v.look == ButtonLook::Over ? 1 : v.look == ButtonLook::Down ? 2 : 0);
    return std::clamp(frame, 1, std::max(1, info.frames));
}

// Keeps the cached pictures of a whole subtree that is not being drawn, hidden children included.
// It stamps entries that exist and creates none, so a hidden view does not cause decoding. The
// painting walk calls it too, where it returns at once.
void ViewRenderer::markNamed(const View& v) {
    if (!collecting_) return;
    if (!v.picture.empty())
        if (auto it = sheets_.find(v.picture); it != sheets_.end()) it->second.named = draws_;
    for (auto& c : v.children)
        markNamed(*c);
}

void ViewRenderer::want(const View& v, const SDL_Rect& dst, const SDL_Rect& visible) {
    if (v.picture.empty()) return;
    auto it = sheets_.find(v.picture);
    if (it != sheets_.end()) it->second.named = draws_;
    // The sheets drawContent is about to draw from.
    if (v.kind == ViewKind::Text || !SDL_HasIntersection(&dst, &visible)) return;
    const PictureInfo* info = catalog_.get(v.picture);
    if (!info) return;
    Sheets& made = it != sheets_.end() ? it->second : sheets(v.picture, *info);
    // The rectangle serves just to learn the sheet number, so the layout as built will do here.
    std::optional<SheetRect> at = frameRect(layoutSheets(*info), frameShown(v, *info));
    if (at && size_t(at->sheet) < made.tried.size() && !made.tried[size_t(at->sheet)]) {
        // Marked when queued, not when decoded, so two views showing the same sheet queue it once
        // and sheetTexture does not load it a second time.
        made.tried[size_t(at->sheet)] = true;
        wanted_.push_back({&made, info, at->sheet, v.picture});
    }
}

// Runs before the painting walk, with draws_, shrink_, the scale and the offsets already set.
// Surfaces decoded ahead are used first, the rest are decoded now, and adopt turns both into
// textures.
void ViewRenderer::prepare(const View& root, const SDL_Rect* clip, const SDL_Rect& visible) {
    // A pass that draws nothing: it names the tree's pictures and finds the sheets to decode.
    collecting_ = true;
    // The previous list points into entries that dropUnnamed may have erased since, so it is
    // emptied before the walk adds to it.
    wanted_.clear();
    drawView(root, 0, 0, 1, clip, visible);
    collecting_ = false;
    if (wanted_.empty()) return;
    std::vector<SheetWanted> asked;
    std::vector<SDL_Surface*> joined(wanted_.size(), nullptr);
    std::vector<size_t> of; // the wanted sheet of each one asked
    for (size_t i = 0; i < wanted_.size(); ++i) {
        const Wanted& w = wanted_[i];
        // Decoded ahead: taken as it is when it was made at the size held now.
        auto it = std::find_if(ahead_.begin(), ahead_.end(), [&](const DecodedSheet& d) {
            return d.picture == w.picture && d.sheet == w.sheet && d.shrink == w.made->shrink;
        });
        if (it != ahead_.end()) {
            // Ownership moves to joined before the erase, which would otherwise free the surface.
            joined[i] = it->surface.release();
            ahead_.erase(it);
            continue;
        }
        asked.push_back({w.info, w.sheet, w.made->shrink});
        // Maps results back to their places: with sheets 0, 1 and 2 wanted and 1 decoded ahead, of
        // is {0, 2}, and decoded[1] goes to joined[2].
        of.push_back(i);
    }
    std::vector<SDL_Surface*> decoded = decodeSheets(nullptr, dir_, asked);
    for (size_t k = 0; k < of.size(); ++k)
        joined[of[k]] = decoded[k];
    // Textures are made here, on the renderer's thread.
    for (size_t i = 0; i < wanted_.size(); ++i)
        adopt(*wanted_[i].made, layoutSheets(*wanted_[i].info), wanted_[i].sheet, joined[i]);
}

// Returns one surface per wanted sheet, in the same order, null where one failed or was stopped;
// the caller owns them. It returns after its threads have ended, so the pointers in wanted need to
// hold no longer than the call.
std::vector<SDL_Surface*> ViewRenderer::decodeSheets(const std::atomic<bool>* stop, const std::string& dir,
                                                     const std::vector<SheetWanted>& wanted) {
    std::vector<SDL_Surface*> joined(wanted.size(), nullptr);
    if (wanted.empty()) return joined;
    // Decoding is most of a new scene's first frame: its sheets' bands are decoded side by side,
    // so the frame waits for the largest band rather than for every sheet.
    struct Band {
        std::string file;
        SDL_Surface* surface = nullptr;
    };
    std::vector<Band> bands;
    std::vector<size_t> firstBand; // per wanted sheet
    for (const SheetWanted& w : wanted) {
        firstBand.push_back(bands.size());
        const SheetBands b = sheetBands(sheetSize(layoutSheets(*w.info), w.sheet));
        for (int i = 0; i < b.count; ++i)
            bands.push_back({dir + "/" + bandFileName(pictureStem(*w.info), w.sheet, i)});
    }
    // An end mark, so that sheet i owns the bands from firstBand[i] up to firstBand[i + 1]: sheets
    // of 3 and 2 bands give {0, 3, 5}.
    firstBand.push_back(bands.size());
    const size_t helpers = std::min<size_t>(bands.size(), kDecodeThreads) - 1;
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add hands an index to one thread, which alone writes that band, so no lock is
        // needed. The stop flag is looked at between bands: one being decoded is finished, and
        // those skipped stay null.
        for (size_t i; (i = next.fetch_add(1)) < bands.size() && !(stop && *stop);)
            bands[i].surface = loadPng(bands[i].file);
    };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    // Joining and halving, sheet by sheet, side by side too.
    next = 0;
    auto join = [&] {
        for (size_t i; (i = next.fetch_add(1)) < wanted.size();) {
            const SheetWanted& w = wanted[i];
            std::vector<SDL_Surface*> parts;
            for (size_t b = firstBand[i]; b < firstBand[i + 1]; ++b)
                parts.push_back(bands[b].surface);
            joined[i] = joinBands(parts, sheetSize(layoutSheets(*w.info), w.sheet));
            // Halving comes after joining, so pixels on both sides of a band's edge are averaged
            // together. halve passes a null sheet through.
            if (w.shrink == 2) joined[i] = halve(joined[i]);
        }
    };
    threads.clear();
    for (size_t i = 0; i + 1 < std::min(wanted.size(), kDecodeThreads); ++i)
        threads.emplace_back(join);
    join();
    for (std::thread& t : threads)
        t.join();
    return joined;
}

// Takes ownership of the bands and returns the whole sheet, or null if a band is missing or has
// the wrong size. A single band of the right size is itself the sheet and is returned without a
// copy.
SDL_Surface* ViewRenderer::joinBands(const std::vector<SDL_Surface*>& bands, const SheetRect& size) {
    if (bands.size() == 1 && bands[0] && bands[0]->w == size.w && bands[0]->h == size.h) return bands[0];
    const SheetBands laid = sheetBands(size);
    SDL_Surface* sheet = nullptr;
    bool whole = int(bands.size()) == laid.count;
    // The last band may be shorter: a sheet 2500 high in bands of 1024 rows needs heights 1024,
    // 1024 and 452.
    for (size_t i = 0; i < bands.size() && whole; ++i)
        whole = bands[i] && bands[i]->w == size.w &&
                bands[i]->h == std::min(laid.rows, size.h - int(i) * laid.rows);
    if (whole) sheet = SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 32, SDL_PIXELFORMAT_RGBA32);
    // Runs even when no sheet was made, since the bands still have to be freed.
    for (size_t i = 0; i < bands.size(); ++i) {
        if (!bands[i]) continue;
        if (sheet) {
            SDL_SetSurfaceBlendMode(bands[i], SDL_BLENDMODE_NONE); // alpha as it is
            SDL_Rect at{0, int(i) * laid.rows, size.w, bands[i]->h};
            SDL_BlitSurface(bands[i], nullptr, sheet, &at);
        }
        SDL_FreeSurface(bands[i]);
    }
    return sheet;
}

// Reads a sheet's bands one after another on the calling thread, at the build's size; adopt does
// any halving.
SDL_Surface* ViewRenderer::loadSheet(const std::string& dir, const PictureInfo& info, int sheet) {
    const SheetRect size = sheetSize(layoutSheets(info), sheet);
    std::vector<SDL_Surface*> bands;
    for (int b = 0; b < sheetBands(size).count; ++b)
        bands.push_back(loadPng(dir + "/" + bandFileName(pictureStem(info), sheet, b)));
    return bands.empty() ? nullptr : joinBands(bands, size);
}

// Takes ownership of surface, which may be null, and stores the texture made from it. A failure
// leaves a null slot that the tried flag keeps from being retried. Callers set that flag first, so
// a slot is filled once and no texture is overwritten.
void ViewRenderer::adopt(Sheets& made, const SheetLayout& built, int sheet, SDL_Surface* surface) {
    // decodeSheets hands over sheets already halved and loadSheet hands over whole ones; the width
    // tells them apart. For a sheet built 1000 wide, 1000 is halved here and 500 is left as it is.
    if (surface && made.shrink == 2 && surface->w == sheetSize(built, sheet).w) surface = halve(surface);
    const SheetLayout layout = heldLayout(built, made.shrink);
    SDL_Texture* tex = surface ? SDL_CreateTextureFromSurface(renderer_, surface) : nullptr;
    if (tex) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        // Cells are read from the surface, so this has to come before it is freed, and with the
        // layout at the held size to match its pixels.
        if (software_) sortCells(surface, layout, sheet, made.frames);
        made.bytes += size_t(surface->w) * size_t(surface->h) * 4;
    }
    if (surface) SDL_FreeSurface(surface);
    made.textures[size_t(sheet)] = tex;
}

// Runs after both walks, when whatever the tree names carries the current draws_. A picture absent
// from the tree for a single draw is dropped and has to be decoded again when it returns.
void ViewRenderer::dropUnnamed() {
    for (auto it = sheets_.begin(); it != sheets_.end();) {
        if (it->second.named == draws_) {
            ++it;
            continue;
        }
        for (SDL_Texture* tex : it->second.textures)
            if (tex) SDL_DestroyTexture(tex);
        it = sheets_.erase(it);
    }
}

// Counts the textures actually held; sheets that failed or were not asked for are null and add
// nothing.
int ViewRenderer::loadedSheets() const {
    int n = 0;
    for (auto& [name, made] : sheets_)
        for (SDL_Texture* tex : made.textures)
            n += tex != nullptr;
    return n;
}

size_t ViewRenderer::loadedBytes() const {
    size_t n = 0;
    for (auto& [name, made] : sheets_)
        n += made.bytes;
    return n;
}

// The order matters: the scale and offsets come first since both walks use them, then the held
// size, then the new draw number, then prepare, painting and the clean-up of what this draw did
// not use.
void ViewRenderer::draw(const View& root, float scale, float offsetX, float offsetY, const View* focused) {
    focused_ = focused;
    scale_ = scale;
    offX_ = offsetX;
    offY_ = offsetY;
    // A clip the caller set (the letterbox) bounds every clip of the tree.
    SDL_Rect outer{};
    bool clipped = SDL_RenderIsClipEnabled(renderer_);
    if (clipped) SDL_RenderGetClipRect(renderer_, &outer);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer_, &viewport);
    SDL_Rect visible{0, 0, viewport.w, viewport.h};
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_Rect output{0, 0, outW, outH}, within{};
    const bool viewportInside =
        SDL_IntersectRect(&viewport, &output, &within) && SDL_RectEquals(&within, &viewport);
    // Left empty when the viewport reaches outside the output, which makes drawInPieces decline
    // and pictures be blended whole.
    target_ = viewportInside ? visible : SDL_Rect{};
    // With nothing visible the tree is still walked, so its pictures are named and stay cached.
    if (clipped && !SDL_IntersectRect(&outer, &visible, &visible)) visible = {};
    // Drawn larger than half the build's size the sheets are needed whole, and smaller they need
    // not be: the ones held go, and the frame decodes them again as they are now needed.
    const int shrink = heldShrink(scale, halving_);
    // Has to happen before prepare, which takes pointers to entries and asks for sheets at the
    // size held in shrink_.
    if (shrink != shrink_) {
        for (auto& [n, made] : sheets_)
            for (SDL_Texture* tex : made.textures)
                if (tex) SDL_DestroyTexture(tex);
        sheets_.clear();
        shrink_ = shrink;
    }
    ++draws_;
    prepare(root, clipped ? &outer : nullptr, visible);
    drawView(root, 0, 0, 1, clipped ? &outer : nullptr, visible);
    // A null rectangle turns clipping off, so the caller gets back exactly the state it had set.
    SDL_RenderSetClipRect(renderer_, clipped ? &outer : nullptr);
    dropUnnamed();
    // Sheets decoded ahead last for one draw: those it did not need, or that were made at another
    // size, are freed here.
    ahead_.clear();
    text_.endFrame();
}

// Hands over sheets for the next draw, to be called on the thread that draws, as ahead_ has no
// lock.
void ViewRenderer::takeDecoded(std::vector<DecodedSheet> sheets) {
    for (DecodedSheet& d : sheets)
        ahead_.push_back(std::move(d));
}

// Lists the picture sheets a tree would show, one entry per picture and sheet, for decodeAhead. It
// skips hidden views as drawView does but looks at neither position nor clipping, so rows scrolled
// out of a list are included.
std::vector<ViewRenderer::SheetShown> ViewRenderer::sheetsShown(const View& tree,
                                                                const PictureCatalog& catalog) {
    std::vector<SheetShown> out;
    auto walk = [&](auto& self, const View& v) -> void {
        if (!v.visible || v.alpha <= 0) return;
        const PictureInfo* info =
            v.picture.empty() || v.kind == ViewKind::Text ? nullptr : catalog.get(v.picture);
        std::optional<SheetRect> at =
            info ? frameRect(layoutSheets(*info), frameShown(v, *info)) : std::nullopt;
        if (at && std::none_of(out.begin(), out.end(), [&](const SheetShown& d) {
                return d.picture == v.picture && d.sheet == at->sheet;
            }))
            out.push_back({v.picture, *info, at->sheet});
        for (auto& c : v.children)
            self(self, *c);
    };
    walk(walk, tree);
    return out;
}

// Decodes sheets before the draw that needs them and makes no textures. Results keep the order of
// sheets and carry the shrink they were made at, which prepare compares with the size it holds.
std::vector<ViewRenderer::DecodedSheet> ViewRenderer::decodeAhead(const std::vector<SheetShown>& sheets,
                                                                  const std::string& dir, int shrink,
                                                                  const std::atomic<bool>* stop) {
    std::vector<SheetWanted> asked;
    for (const SheetShown& s : sheets)
        asked.push_back({&s.info, s.sheet, shrink});
    std::vector<SDL_Surface*> decoded = decodeSheets(stop, dir, asked);
    std::vector<DecodedSheet> out;
    for (size_t i = 0; i < sheets.size(); ++i)
        out.push_back({sheets[i].picture, sheets[i].sheet, shrink, {decoded[i], {}}});
    return out;
}

// Takes a box in stage units and places it with the scale and offsets of the latest draw, so it
// belongs after that draw.
void ViewRenderer::drawFocusRing(const focus::Rect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    const float x0 = offX_ + r.x * scale_, y0 = offY_ + r.y * scale_;
    const float x1 = offX_ + (r.x + r.w) * scale_, y1 = offY_ + (r.y + r.h) * scale_;
    // Below scale 1 the ring stops shrinking: at 0.5 it is still 8 pixels thick, at 2 it is 16.
    const float unit = std::max(1.0f, scale_);
    // From the outside in: dark, bright, dark; the ring sits just outside the control.
    struct Band {
        float out, thick; // units outside the control's edge, and its width
        Uint8 r, g, b;
    };
    // The bands meet without gaps: from 8 to 6 units out, from 6 to 2, and from 2 to the control's
    // edge.
    const Band bands[] = {{8, 2, 20, 16, 40}, {6, 4, 255, 214, 10}, {2, 2, 20, 16, 40}};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    for (const Band& b : bands) {
        const float o = b.out * unit, t = b.thick * unit;
        SDL_SetRenderDrawColor(renderer_, b.r, b.g, b.b, 255);
        const SDL_FRect sides[] = {
            {x0 - o, y0 - o, x1 - x0 + 2 * o, t},     // top
            {x0 - o, y1 + o - t, x1 - x0 + 2 * o, t}, // bottom
            {x0 - o, y0 - o, t, y1 - y0 + 2 * o},     // left
            {x1 + o - t, y0 - o, t, y1 - y0 + 2 * o}, // right
        };
        SDL_RenderFillRectsF(renderer_, sides, 4);
    }
}

// Serves both walks: while collecting_ is set it touches no renderer state and calls want in place
// of drawContent. Using the same geometry and clipping for both keeps the sheets collected in step
// with those painted.
void ViewRenderer::drawView(const View& v, float px, float py, float alpha, const SDL_Rect* clip,
                            const SDL_Rect& visible) {
    // What is not drawn is still named: a hidden dialog or a row scrolled away keeps its pictures.
    if (!v.visible || v.alpha <= 0) return markNamed(v);
    // Alpha multiplies down the tree: a view at 0.5 inside a parent at 0.5 is drawn at 0.25.
    // Values above 1 count as 1, so a child cannot become more opaque than its parent.
    alpha *= std::min(1.0f, v.alpha);
    float x = px + v.x, y = py + v.y;
    float w, h;
    naturalSize(catalog_, v, w, h);
    SDL_Rect dst{int(std::lround(offX_ + x * scale_)), int(std::lround(offY_ + y * scale_)),
                 int(std::lround(w * scale_)), int(std::lround(h * scale_))};

    const SDL_Rect* parentClip = clip;
    SDL_Rect own{}, shows = visible;
    if (v.clip) {
        // Nested clips intersect; nothing of the subtree shows when they do not overlap (and an
        // empty rectangle would switch SDL's clipping off instead).
        if (clip) {
            if (!SDL_IntersectRect(clip, &dst, &own)) return markNamed(v);
        } else {
            if (SDL_RectEmpty(&dst)) return markNamed(v);
            own = dst;
        }
        // A subtree clipped away wholly (a list's rows scrolled out of its window) costs nothing.
        if (!SDL_IntersectRect(&own, &visible, &shows)) return markNamed(v);
        clip = &own;
        if (!collecting_) SDL_RenderSetClipRect(renderer_, clip);
    }

    if (collecting_)
        want(v, dst, shows);
    else
        drawContent(v, dst, alpha, shows);

    // Children come after the view's own content and so lie on top of it, later ones over earlier
    // ones. They are tested against the narrowed visible area, not against this view's box unless
    // it clips.
    for (auto& c : v.children)
        drawView(*c, x, y, alpha, clip, shows);
    // The parent's clip again for the siblings that follow.
    if (v.clip && !collecting_) SDL_RenderSetClipRect(renderer_, parentClip);
}

// Draws an opaque-alpha frame as copied and blended rectangles, leaving out clear parts. Returns
// false before drawing anything if the frame does not qualify, and the caller then blends it
// whole.
bool ViewRenderer::drawInPieces(Sheets& made, SDL_Texture* tex, int frame, const SDL_Rect& src,
                                const SDL_Rect& dst) {
    // Pieces pick the same sheet pixels as the whole only at a whole ratio, and SDL blends the
    // same way only when the frame lies inside the target; these are the ratios we checked.
    if (dst.w <= 0 || dst.h <= 0 || size_t(frame - 1) >= made.frames.size()) return false;
    const FrameCells& cells = made.frames[size_t(frame - 1)];
    const int k = src.w / dst.w;
    // The division truncates, so the ratio is checked back: 200 source pixels onto 99 give k = 2,
    // but 2 * 99 is 198 and the frame is refused. Enlarging gives k = 0 and is refused too.
    if ((k != 1 && k != 2) || src.w != k * dst.w || src.h != k * dst.h || cells.cells.empty()) return false;
    SDL_Rect inside{};
    if (!SDL_IntersectRect(&dst, &target_, &inside) || !SDL_RectEquals(&inside, &dst)) return false;

    // The plan is kept per frame and ratio, in pixels from the frame's corner, so it still holds
    // when the view moves.
    auto [it, fresh] = made.plans.try_emplace({frame, k});
    std::vector<Piece>& plan = it->second;
    if (fresh) {
        // Tiles of kTile target pixels, each sorted by the cells under it, joined along a row; a
        // row of tiles sorted as the one above it makes that one's pieces taller.
        constexpr int kTile = 4;
        auto kind = [&](int x0, int y0) {
            const int x1 = std::min(dst.w, x0 + kTile), y1 = std::min(dst.h, y0 + kTile);
            bool opaque = true, clear = true;
            // Tile pixels are scaled to sheet pixels and then to cells: at k = 2 the tile from 4
            // to 8 covers sheet pixels 8 to 15, which with cells of 8 would be cell 1 alone. A
            // tile touching cells of different kinds becomes Mixed.
            for (int cy = y0 * k / kCell; cy <= (y1 * k - 1) / kCell && cy < cells.rows; ++cy)
                for (int cx = x0 * k / kCell; cx <= (x1 * k - 1) / kCell && cx < cells.columns; ++cx) {
                    const Cell c = cells.cells[size_t(cy * cells.columns + cx)];
                    opaque &= c == Opaque;
                    clear &= c == Clear;
                }
            return opaque ? Opaque : clear ? Clear : Mixed;
        };
        struct Run {
            int x, w;
            Cell kind;
            bool operator==(const Run&) const = default;
        };
        std::vector<Run> last, runs;
        size_t lastFrom = 0; // the pieces the row above made
        for (int ty = 0; ty < dst.h; ty += kTile) {
            const int th = std::min(kTile, dst.h - ty);
            runs.clear();
            for (int tx = 0; tx < dst.w; tx += kTile) {
                const Cell c = kind(tx, ty);
                const int end = std::min(dst.w, tx + kTile);
                if (!runs.empty() && runs.back().kind == c)
                    runs.back().w = end - runs.back().x;
                else
                    runs.push_back({tx, end - tx, c});
            }
            if (runs == last) {
                // Neither last nor lastFrom changes here, so a third equal row stretches the same
                // pieces again.
                for (size_t i = lastFrom; i < plan.size(); ++i)
                    plan[i].at.h += th;
                continue;
            }
            lastFrom = plan.size();
            // Clear runs get no piece but stay in runs, so that rows are compared by their full
            // pattern.
            for (const Run& r : runs)
                if (r.kind != Clear) plan.push_back({{r.x, ty, r.w, th}, r.kind == Opaque});
            std::swap(last, runs);
        }
        // Copies first, then blends: the texture changes its blend mode once.
        std::stable_partition(plan.begin(), plan.end(), [](const Piece& p) { return p.copy; });
    }
    SDL_SetTextureAlphaMod(tex, 255);
    bool copying = true;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    for (const Piece& p : plan) {
        if (p.copy != copying) {
            copying = p.copy;
            SDL_SetTextureBlendMode(tex, copying ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        }
        // With k = 2 and the frame at x = 100 on the sheet, a piece at 8 that is 4 wide reads 8
        // pixels from 116.
        SDL_Rect from{src.x + p.at.x * k, src.y + p.at.y * k, p.at.w * k, p.at.h * k};
        SDL_Rect to{dst.x + p.at.x, dst.y + p.at.y, p.at.w, p.at.h};
        SDL_RenderCopy(renderer_, tex, &from, &to);
    }
    // True even when the plan is empty: a wholly clear frame is finished without drawing.
    return true;
}

void ViewRenderer::drawContent(const View& v, const SDL_Rect& dst, float alpha, const SDL_Rect& visible) {
    // Fills and pictures cover dst exactly; a view wholly outside what can change draws nothing.
    const bool inside = SDL_HasIntersection(&dst, &visible);
    if (v.fill != 0 && inside) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        // Colours are packed as red, green, blue, alpha from the top byte down. The fill's own
        // alpha is scaled by the view's: 0x80 at 0.5 gives 64.
        SDL_SetRenderDrawColor(renderer_, Uint8(v.fill >> 24), Uint8(v.fill >> 16), Uint8(v.fill >> 8),
                               Uint8(float(v.fill & 0xff) * alpha));
        SDL_RenderFillRect(renderer_, &dst);
    }

    if (!v.picture.empty() && v.kind != ViewKind::Text && inside) {
        if (const PictureInfo* info = catalog_.get(v.picture)) {
            const int frame = frameShown(v, *info);
            Sheets& made = sheets(v.picture, *info);
            const SheetLayout built = layoutSheets(*info);
            std::optional<SheetRect> at = frameRect(heldLayout(built, made.shrink), frame);
            // The source rectangle uses the held size, but sheetTexture gets the layout as built,
            // because adopt shrinks it itself.
            if (SDL_Texture* tex = at ? sheetTexture(made, *info, built, at->sheet) : nullptr) {
                SDL_Rect src{at->x, at->y, at->w, at->h};
                // Truncated, so any alpha below 1 gives at most 254 and takes the blending path.
                const Uint8 a = Uint8(alpha * 255);
                // Blending an opaque pixel gives the pixel itself, and a plain copy is many times
                // cheaper in software.
                const FrameCells* cells =
                    size_t(frame - 1) < made.frames.size() ? &made.frames[size_t(frame - 1)] : nullptr;
                const bool copy = a == 255 && cells && cells->opaque;
                if (copy || a != 255 || !drawInPieces(made, tex, frame, src, dst)) {
                    SDL_SetTextureBlendMode(tex, copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                    SDL_SetTextureAlphaMod(tex, a);
                    SDL_RenderCopy(renderer_, tex, &src, &dst);
                }
            }
        }
    }

    // A text starts at dst's top-left corner and never left of it or above it.
    const bool textMayShow = dst.x < visible.x + visible.w && dst.y < visible.y + visible.h;
    if ((!v.text.empty() || (v.kind == ViewKind::Input && !v.placeholder.empty())) && textMayShow) {
        View const* tv = &v;
        View shown; // an empty input field shows its placeholder
        if (v.kind == ViewKind::Input && v.text.empty()) {
            shown.text = v.placeholder;
            shown.style = v.style;
            // Keeps the style's colour and sets its alpha to 0x80, about half, so the placeholder
            // looks fainter than typed text.
            shown.style.color = (v.style.color & 0xffffff00) | 0x80;
            shown.w = v.w;
            shown.h = v.h;
            tv = &shown;
        }
        const int bands = text_.bandCount(*tv, scale_);
        if (bands == 1) {
            int tw = 0, th = 0;
            // The cache owns the texture and may destroy it when newer texts come in, so it is
            // drawn before another is asked for.
            if (SDL_Texture* tex = text_.texture(renderer_, *tv, scale_)) {
                SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
                SDL_Rect tdst{dst.x, dst.y, tw, th};
                // Buttons and inputs centre their label vertically.
                if ((v.kind == ViewKind::Button || v.kind == ViewKind::Input ||
                     v.kind == ViewKind::Picture) &&
                    dst.h > th)
                    tdst.y = dst.y + (dst.h - th) / 2;
                if (v.kind == ViewKind::Button && v.look == ButtonLook::Down) tdst.y += int(2 * scale_);
                // The same 10 units are added to the caret's position below; the two have to
                // change together.
                if (v.kind == ViewKind::Input) tdst.x += int(10 * scale_);
                if (SDL_HasIntersection(&tdst, &visible)) {
                    SDL_SetTextureAlphaMod(tex, Uint8(alpha * 255));
                    SDL_RenderCopy(renderer_, tex, nullptr, &tdst);
                }
            }
        } else if (bands > 1) {
            // A text taller than one texture: the bands that can show, one below the other.
            const int x = dst.x + (v.kind == ViewKind::Input ? int(10 * scale_) : 0);
            // Skips the bands above the visible area: with dst.y at 0 and visible.y at 5000,
            // drawing starts at band 1. A text that starts below visible.y gives zero or less,
            // held at band 0.
            const int first = std::max(0, (visible.y - dst.y) / TextRenderer::kBandPixels);
            for (int band = first; band < bands; ++band) {
                const int top = dst.y + band * TextRenderer::kBandPixels;
                if (top >= visible.y + visible.h) break;
                int tw = 0, th = 0;
                SDL_Texture* tex = text_.texture(renderer_, *tv, scale_, band);
                if (!tex) continue;
                SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
                SDL_Rect tdst{x, top, tw, th};
                if (SDL_HasIntersection(&tdst, &visible)) {
                    SDL_SetTextureAlphaMod(tex, Uint8(alpha * 255));
                    SDL_RenderCopy(renderer_, tex, nullptr, &tdst);
                }
            }
        }
    }

    if (&v == focused_ && v.kind == ViewKind::Input) {
        // The caret stands after the typed text (or at the start of an empty field).
        float textW = 0;
        if (!v.text.empty()) {
            TextLayout laid = text_.layout(v, scale_);
            // Widths are in stage units and are multiplied by the scale below. The last line is
            // used, since the caret follows the end of the text.
            if (!laid.lines.empty()) textW = laid.lines.back().width;
        }
        // Follows the player's text size as the text does: size 20 at text scale 1 and scale 2
        // gives a caret about 48 pixels high, centred in the field.
        int caretH = int(v.style.size * text_.textScale() * 1.2f * scale_);
        SDL_Rect caret{dst.x + int((10 + textW) * scale_), dst.y + (dst.h - caretH) / 2,
                       std::max(1, int(2 * scale_)), caretH};
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, Uint8(v.style.color >> 24), Uint8(v.style.color >> 16),
                               Uint8(v.style.color >> 8), Uint8(alpha * 255));
        SDL_RenderFillRect(renderer_, &caret);
    }
}

} // namespace tf
