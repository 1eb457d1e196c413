/*
 * Reads and writes PNG files with libpng's simplified API, where one png_image carries the size,
 * the format and the error text from call to call. loadPng reads the header, checks the size and
 * decodes straight into a new surface that the caller must free; savePng converts a surface to
 * RGBA32 when needed and writes it. Both put a reason in `why`, if given, when they fail.
 */
#include "platform/sdl/png_file.h"

#include <cstring>
#include <png.h>

namespace tf {

namespace {

// Twice the widest picture the build makes and more than a screen holds: a file that says more is
// not ours, and is refused before 64 MiB of pixels are held for it.
constexpr png_uint_32 kMaxSide = 4096;

std::string reasonOf(const png_image& image) {
    return image.message[0] ? std::string(image.message) : std::string("not a PNG file");
}

} // namespace

SDL_Surface* loadPng(const std::string& path, std::string* why) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (why) *why = reasonOf(image);
        png_image_free(&image);
        return nullptr;
    }
    // The header has been read but no pixels yet, so a refusal here costs no picture memory. A
    // side of 4096 passes, 4097 does not.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        if (why) *why = "no picture of a size we draw";
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, int(image.width), int(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        if (why) *why = SDL_GetError();
        png_image_free(&image);
        return nullptr;
    }
    // The surface's own pitch is the row stride, so rows land right even if SDL pads them.
    if (!png_image_finish_read(&image, nullptr, s->pixels, s->pitch, nullptr)) {
        if (why) *why = reasonOf(image);
        png_image_free(&image);
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

bool savePng(SDL_Surface* surface, const std::string& path, std::string* why) {
    if (!surface) {
        if (why) *why = "no picture";
        return false;
    }
    SDL_Surface* rgba = surface->format->format == SDL_PIXELFORMAT_RGBA32
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) {
        if (why) *why = SDL_GetError();
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(rgba->w);
    image.height = png_uint_32(rgba->h);
    image.format = PNG_FORMAT_RGBA;
    SDL_LockSurface(rgba);
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba->pixels, rgba->pitch, nullptr) != 0;
    SDL_UnlockSurface(rgba);
    if (!ok && why) *why = reasonOf(image);
    png_image_free(&image);
    // Only a converted copy is ours to free; the caller keeps the surface it passed.
    if (rgba != surface) SDL_FreeSurface(rgba);
    return ok;
}

} // namespace tf
