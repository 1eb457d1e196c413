// tenfall-bench-first-frame [ROUNDS]: how long the first frame of each scene takes when picture
// textures are made on first draw, and when every picture was preloaded while the logo showed.
// Text is left out (its cache is a matter of its own), so the figures are the pictures' share.
// Each round starts from a fresh renderer; medians over the rounds are printed.
#include "platform/layout.h"
#include "platform/pictures.h"
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"
#include "tenfall_version.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One frame as the window draws it; reading a pixel back waits for the GPU to finish.
double frame(SDL_Renderer* r, tf::ViewRenderer& drawer, const tf::View& scene, float scale) {
    auto t = Clock::now();
    SDL_SetRenderDrawColor(r, 12, 14, 28, 255);
    SDL_RenderClear(r);
    drawer.draw(scene, scale, 0, 0);
    Uint32 pixel;
    SDL_Rect one{0, 0, 1, 1};
    SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_RGBA32, &pixel, 4);
    SDL_RenderPresent(r);
    return msSince(t);
}

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-first-frame",
                                "Usage: tenfall-bench-first-frame [ROUNDS]\n"
                                "Times each scene's first frame, pictures made on first draw against\n"
                                "preloaded ones (7 rounds unless given).\n"))
        return 0;
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string assets = std::string(TENFALL_BINARY_DIR) + "/assets";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // The window the game opens on a 1080-pixel-high screen.
    const int w = 480 * 2, h = 800 * 2;
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, w / 2, h / 2, SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!r && window) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        std::fprintf(stderr, "no renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(r, &pw, &ph);
    float scale = std::min(float(pw) / 480, float(ph) / 800);

    tf::PictureCatalog catalog;
    tf::LayoutLibrary layouts;
    if (!catalog.load(assets + "/pictures/catalog.json")) {
        std::fprintf(stderr, "no catalogue under %s\n", assets.c_str());
        return 1;
    }
    layouts.loadDir(assets + "/layouts");
    // The order a player meets them: logo, title, level select, game, then the rest.
    std::vector<std::string> order{"startup", "title", "select", "game"};
    for (const std::string& s : layouts.sceneNames())
        if (std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
    std::map<std::string, std::unique_ptr<tf::View>> scenes;
    for (const std::string& s : order) {
        if (!layouts.hasScene(s)) continue;
        scenes[s] = layouts.build(s, nullptr);
        tf::fillPictureSizes(*scenes[s], catalog);
    }
    tf::TextRenderer text("en");

    std::map<std::string, std::vector<double>> cold, warm;
    std::vector<double> preload;
    for (int round = 0; round < rounds; ++round) {
        {
            tf::ViewRenderer drawer(r, catalog, assets + "/pictures", text);
            for (const std::string& s : order)
                if (scenes.count(s)) cold[s].push_back(frame(r, drawer, *scenes[s], scale));
        }
        {
            tf::ViewRenderer drawer(r, catalog, assets + "/pictures", text);
            auto t = Clock::now();
            drawer.preloadPictures();
            preload.push_back(msSince(t));
            for (const std::string& s : order)
                if (scenes.count(s)) warm[s].push_back(frame(r, drawer, *scenes[s], scale));
        }
    }

    std::printf("renderer %s, %dx%d pixels, %d rounds, medians in ms\n", info.name, pw, ph, rounds);
    std::printf("%-14s %12s %12s\n", "first frame", "on demand", "preloaded");
    for (const std::string& s : order)
        if (scenes.count(s))
            std::printf("%-14s %12.2f %12.2f\n", s.c_str(), median(cold[s]), median(warm[s]));
    std::printf("%-14s %12s %12.2f  (once, while the logo shows)\n", "preloading", "", median(preload));

    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    IMG_Quit();
    SDL_Quit();
    return 0;
}
