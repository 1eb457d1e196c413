// tenfall-bench-empty-window: the yardstick of the window benchmark. An SDL window as the game
// opens it (same size, flags and renderer) that draws nothing, says "first_frame" on standard
// output once its first frame is shown and then idles until it is told to quit (SIGTERM).
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: %s\n  an empty window as the game opens it; prints first_frame once shown, "
                    "quits on SIGTERM\n",
                    argv[0]);
        return 0;
    }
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
    bool first = true;
    for (bool quit = false; !quit;) {
        SDL_SetRenderDrawColor(r, 12, 14, 28, 255);
        SDL_RenderClear(r);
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
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
