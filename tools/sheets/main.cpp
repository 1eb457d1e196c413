// tenfall-sheets CATALOG FILE STRIP OUTDIR: cuts the strip that rsvg-convert rendered for one
// picture into the sheets the game loads (see layoutSheets), pixel for pixel, as OUTDIR/STEM.png,
// OUTDIR/STEM.2.png and on, a large sheet in bands of rows (STEM.b2.png and on, see sheetBands). rsvg-convert
// stays the one SVG renderer; this only moves pixels, so a frame on its sheet is exactly the frame of the
// strip.
#include "platform/pictures.h"
#include "tenfall_version.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "tenfall-sheets: %s\n", why.c_str());
    return 1;
}

// Written beside the final name and renamed, so a failed run never leaves half a sheet.
bool saveSheet(SDL_Surface* sheet, const std::filesystem::path& target, std::string& why) {
    std::filesystem::path partial = target;
    partial += ".part";
    std::error_code ec;
    if (IMG_SavePNG(sheet, partial.c_str()) != 0) {
        why = "cannot write " + partial.string() + ": " + IMG_GetError();
        std::filesystem::remove(partial, ec);
        return false;
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        why = "cannot rename " + partial.string() + ": " + ec.message();
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

int pack(const tf::PictureInfo& info, SDL_Surface* strip, const std::filesystem::path& outDir) {
    const tf::SheetLayout layout = tf::layoutSheets(info);
    if (layout.sheets == 0) return fail(info.file + ": a frame does not fit on a sheet");
    if (strip->w != layout.frameW * info.frames || strip->h != layout.frameH)
        return fail(info.file + ": the strip is " + std::to_string(strip->w) + "x" +
                    std::to_string(strip->h) + ", the catalogue says " +
                    std::to_string(layout.frameW * info.frames) + "x" + std::to_string(layout.frameH));
    SDL_SetSurfaceBlendMode(strip, SDL_BLENDMODE_NONE); // copy alpha as it is
    const std::string stem = tf::pictureStem(info);
    for (int s = 0; s < layout.sheets; ++s) {
        const tf::SheetRect size = tf::sheetSize(layout, s);
        SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 32, SDL_PIXELFORMAT_RGBA32);
        if (!sheet) return fail(SDL_GetError());
        SDL_FillRect(sheet, nullptr, SDL_MapRGBA(sheet->format, 0, 0, 0, 0));
        for (int f = 1; f <= info.frames; ++f) {
            auto at = tf::frameRect(layout, f);
            if (!at || at->sheet != s) continue;
            SDL_Rect from{(f - 1) * layout.frameW, 0, layout.frameW, layout.frameH};
            SDL_Rect to{at->x, at->y, at->w, at->h};
            SDL_BlitSurface(strip, &from, sheet, &to);
        }
        // A large sheet goes out in bands of whole rows, which the game decodes side by side.
        const tf::SheetBands bands = tf::sheetBands(size);
        for (int b = 0; b < bands.count; ++b) {
            SDL_Rect rows{0, b * bands.rows, size.w, std::min(bands.rows, size.h - b * bands.rows)};
            SDL_Surface* band = SDL_CreateRGBSurfaceWithFormat(0, rows.w, rows.h, 32, SDL_PIXELFORMAT_RGBA32);
            if (!band) {
                SDL_FreeSurface(sheet);
                return fail(SDL_GetError());
            }
            SDL_SetSurfaceBlendMode(sheet, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(sheet, &rows, band, nullptr);
            std::string why;
            bool saved = saveSheet(band, outDir / tf::bandFileName(stem, s, b), why);
            SDL_FreeSurface(band);
            if (!saved) {
                SDL_FreeSurface(sheet);
                return fail(why);
            }
        }
        SDL_FreeSurface(sheet);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-sheets",
                                "Usage: tenfall-sheets CATALOG FILE STRIP OUTDIR\n"
                                "Packs the frames of one picture strip into sheets in OUTDIR.\n"))
        return 0;
    if (argc != 5) {
        std::fprintf(stderr, "usage: tenfall-sheets CATALOG FILE STRIP OUTDIR\n");
        return 2;
    }
    tf::PictureCatalog catalog;
    if (!catalog.load(argv[1])) return fail(std::string("cannot read ") + argv[1]);
    // The catalogue entry whose source is this SVG file: every picture must be catalogued, or the
    // game could not find its frames.
    const tf::PictureInfo* info = nullptr;
    for (auto& [name, p] : catalog.all())
        if (p.file == argv[2]) info = &p;
    if (!info) return fail(std::string(argv[2]) + " is not in the catalogue");
    std::error_code ec;
    std::filesystem::create_directories(argv[4], ec);
    SDL_Surface* loaded = IMG_Load(argv[3]);
    if (!loaded) return fail(std::string("cannot read ") + argv[3] + ": " + IMG_GetError());
    SDL_Surface* strip = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!strip) return fail(SDL_GetError());
    int status = pack(*info, strip, argv[4]);
    SDL_FreeSurface(strip);
    return status;
}
