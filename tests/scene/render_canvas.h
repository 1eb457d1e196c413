// A software canvas for the renderer tests: the renderer screen captures use, on a surface whose
// pixels the tests read back.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tf::testing {

inline const std::string kPictures = std::string(TENFALL_BINARY_DIR) + "/assets/pictures";

struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    // Starts opaque, so that blending shows in the pixels.
    Canvas(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
        clear();
    }
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void clear() {
        if (!renderer) return;
        SDL_SetRenderDrawColor(renderer, 40, 200, 90, 255);
        SDL_RenderClear(renderer);
    }
    // A pattern in every channel, some of it translucent, so that any blending slip shows.
    void paint() {
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                uint32_t p = uint32_t(x * 7 + y * 13) * 2654435761u;
                p = (p & 0x00ffffffu) | ((x + y) % 3 ? 0xff000000u : 0x60000000u);
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, &p, 4);
            }
    }
    uint32_t at(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
        return p;
    }
    uint32_t background() const { return SDL_MapRGBA(surface->format, 40, 200, 90, 255); }
    bool blank() const { return differences(background()) == 0; }
    bool same(const Canvas& o) const { return differences(o) == 0; }
    int differences(const Canvas& o) const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x)
                n += at(x, y) != o.at(x, y);
        return n;
    }

  private:
    int differences(uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x)
                n += at(x, y) != colour;
        return n;
    }
};

} // namespace tf::testing
