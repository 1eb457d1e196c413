// tenfall-bench-empty-window [--texture]: the yardstick of the window benchmark. An SDL window as
// the game opens it (same size, flags and renderer) that draws nothing, says "first_frame" on
// standard output once its first frame is shown and then idles until it is told to quit (SIGTERM).
// With --texture every frame also draws one small blended picture, scaled as the game scales its
// own: a GL driver in software (llvmpipe) compiles its drawing code and keeps it, megabytes and
// milliseconds that any window showing a picture pays, the empty one not.
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool texture = argc > 1 && !std::strcmp(argv[1], "--texture");
    if (argc > 1 && !texture) {
        const bool help = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h");
        std::fprintf(help ? stdout : stderr,
                     "usage: %s [--texture]\n  an empty window as the game opens it; prints first_frame once "
                     "shown, quits on SIGTERM;\n  --texture: each frame draws one 64x64 picture too\n",
                     argv[0]);
        return help ? 0 : 2;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1"); // as the game draws
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("empty", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 480, 800,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* r =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)
               : nullptr;
    if (!r && window) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        std::fprintf(stderr, "no renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Texture* picture = nullptr;
    if (texture) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
        if (s) {
            SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 240, 180, 40, 160));
            picture = SDL_CreateTextureFromSurface(r, s);
            SDL_FreeSurface(s);
        }
        if (!picture) {
            std::fprintf(stderr, "no texture: %s\n", SDL_GetError());
            return 1;
        }
        SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);
    }
    bool first = true;
    for (bool quit = false; !quit;) {
        SDL_SetRenderDrawColor(r, 12, 14, 28, 255);
        SDL_RenderClear(r);
        const SDL_Rect at{40, 40, 96, 96};
        if (picture) SDL_RenderCopy(r, picture, nullptr, &at);
        SDL_RenderPresent(r);
        if (first) {
            std::printf("first_frame\n");
            std::fflush(stdout);
            first = false;
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 1000)) do
                quit |= e.type == SDL_QUIT;
            while (SDL_PollEvent(&e));
    }
    if (picture) SDL_DestroyTexture(picture);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
