// tenfall-bench-first-frame [--rounds N] [--short]: what the first frame of each scene costs as a
// player meets them, one renderer for the whole walk as the window keeps one: a scene's pictures
// are decoded on its first frame and the last scene's are let go. Text is left out (its cache is a
// matter of its own), so the figures are the pictures' share. Prints, one figure a line, the
// median over the rounds of each scene's first frame, the longest of them, the pixels held
// after each scene and at most. Run it in a real window: xvfb-run -a env SDL_VIDEODRIVER=x11 ...
#include "../bench_time.h"
#include "platform/layout.h"
#include "platform/pictures.h"
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"
#include "tenfall_version.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tf::bench::Clock;
using tf::bench::median;
using tf::bench::msSince;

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

int usage(const char* self, FILE* to, int status) {
    std::fprintf(to,
                 "usage: %s [--rounds N] [--short]\n"
                 "  the first frame of every scene in a player's order, pictures decoded on demand;\n"
                 "  --short: one round (the test command's check that every scene is measured)\n",
                 self);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-first-frame")) return 0;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return usage(argv[0], stdout, 0);
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--short"))
            rounds = 1;
        else
            return usage(argv[0], stderr, 2);
    }
    const std::string assets = std::string(TENFALL_BINARY_DIR) + "/assets";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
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
    for (const char* promised : {"startup", "title", "select", "game"})
        if (!scenes.count(promised)) {
            std::fprintf(stderr, "no %s scene to measure\n", promised);
            return 1;
        }
    tf::TextRenderer text("en");

    std::map<std::string, std::vector<double>> first;
    std::map<std::string, size_t> held;
    size_t most = 0;
    for (int round = 0; round < rounds; ++round) {
        tf::ViewRenderer drawer(r, catalog, assets + "/pictures", text);
        for (const std::string& s : order) {
            if (!scenes.count(s)) continue;
            first[s].push_back(frame(r, drawer, *scenes[s], scale));
            held[s] = drawer.loadedBytes();
            most = std::max(most, held[s]);
            if (drawer.loadedSheets() == 0 && s != "placeholder") {
                std::fprintf(stderr, "%s drew no picture\n", s.c_str());
                return 1;
            }
        }
    }

    std::fprintf(stderr, "renderer %s, %dx%d pixels, %d rounds, medians\n", info.name, pw, ph, rounds);
    double longest = 0;
    std::string longestScene;
    for (const std::string& s : order) {
        if (!scenes.count(s)) continue;
        const double m = median(first[s]);
        std::printf("first_frame_%s_ms: %.2f\n", s.c_str(), m);
        if (m > longest) longest = m, longestScene = s;
    }
    for (const std::string& s : order)
        if (scenes.count(s)) std::printf("pictures_held_%s_mb: %.1f\n", s.c_str(), double(held[s]) / 1e6);
    std::printf("first_frame_longest_ms: %.2f\n", longest);
    std::printf("pictures_held_most_mb: %.1f\n", double(most) / 1e6);
    std::fprintf(stderr, "longest first frame: %s\n", longestScene.c_str());

    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
