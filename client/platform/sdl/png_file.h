// PNG files to and from SDL surfaces through libpng, which the font library brings along anyway:
// an image library for every format there is would map half a dozen codecs' libraries into the
// game for the one format it reads and writes.
#pragma once

#include <SDL2/SDL.h>
#include <string>

namespace tf {

// The picture as 32-bit RGBA (SDL_PIXELFORMAT_RGBA32) whatever the file's own kind of pixels;
// nullptr, with the reason in `why`, when it cannot be read.
SDL_Surface* loadPng(const std::string& path, std::string* why = nullptr);

// Writes the surface's pixels, with their alpha, as a PNG file; false with the reason in `why`.
bool savePng(SDL_Surface* surface, const std::string& path, std::string* why = nullptr);

} // namespace tf
