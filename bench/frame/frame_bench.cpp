// tenfall-bench-frame [--frames N] [--short] [--digest] [--stretched-rows]: the CPU time of one
// frame of the headless app, its logical frame with that frame's input and then a full draw of the
// stage through ViewRenderer on SDL's software renderer at 480 x 800, for three screens: the still
// title, a running game and a list of 100 rows being flicked. It starts on a fresh data folder
// and goes on as a player does on a first start: the day's friend list answered as a server
// answers it, the welcome closed. Prints, one figure a line, p50 and p99 per screen and the peak
// RSS, and exits 1 when a screen it promises could not be measured. --short measures 60 frames a
// screen (the test command's check); --digest also prints a hash of every drawn frame per screen,
// to show that a renderer change drew the same; --stretched-rows draws the list's row
// backgrounds at a size the sheets do not divide into. Run it pinned to one core:
// taskset -c 3 build/bin/tenfall-bench-frame
#include "../bench_time.h"
#include "app/app_root.h"
#include "game/game_scene.h"
#include "platform/pictures.h"
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"
#include "screens/friend_list_scene.h"
#include "shell/headless_app.h"
#include "tenfall_version.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kWidth = 480, kHeight = 800;
constexpr int kWarmUp = 120; // two seconds of frames before measuring: caches fill, scenes settle

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// The app, the canvas it is drawn on and the renderer that draws it, kept for the whole run so
// that what a real window keeps between frames (textures, cached texts) is kept here too.
struct Bench {
    explicit Bench(tf::HeadlessApp& a) : app(a) {}
    tf::HeadlessApp& app;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<tf::ViewRenderer> drawer;
    bool digest = false;
    uint64_t hash = 1469598103934665603ull;

    void draw() {
        SDL_SetRenderDrawColor(renderer, 12, 14, 28, 255);
        SDL_RenderClear(renderer);
        drawer->draw(app.host.stage.root(), 1, 0, 0, app.host.stage.focused());
        SDL_RenderPresent(renderer);
    }

    void fold() {
        for (int y = 0; y < surface->h; ++y) {
            const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
            for (int i = 0; i < surface->w * 4; ++i)
                hash = (hash ^ row[i]) * 1099511628211ull;
        }
    }

    // `frames` measured frames after the warm-up; `input` runs before the logical frame `n`.
    std::vector<double> run(int frames, const std::function<void(int)>& input) {
        std::vector<double> times;
        times.reserve(size_t(frames));
        hash = 1469598103934665603ull;
        for (int n = 0; n < kWarmUp + frames; ++n) {
            double t = threadCpuMs();
            input(n);
            app.clock.runFrames(1);
            draw();
            double spent = threadCpuMs() - t;
            if (n < kWarmUp) continue;
            times.push_back(spent);
            if (digest) fold();
        }
        return times;
    }
};

void report(const Bench& b, const char* screen, const std::vector<double>& times) {
    std::printf("%s_frame_p50_ms: %.3f\n", screen, percentile(times, 0.50));
    std::printf("%s_frame_p99_ms: %.3f\n", screen, percentile(times, 0.99));
    if (b.digest) std::printf("%s_frames_digest: %016llx\n", screen, (unsigned long long)b.hash);
    std::fflush(stdout);
}

// A list of 100 rows in the friend list scene, built as a list scene builds its rows.
// The row backgrounds at the picture's own size, or stretched to 436 units: a size that is no
// whole fraction of the sheet's pixels, which the software renderer can only blend whole.
bool buildList(tf::AppRoot& root, const tf::PictureCatalog& pictures, bool stretchedRows) {
    root.enterScene("friendList");
    auto* friends = root.scene<tf::FriendListScene>();
    if (!friends || !root.sceneRoot()) return false;
    tf::ScrollList& list = friends->scrollList;
    tf::View& scene = *root.sceneRoot();
    // The window holds the container and clips it, so the container's y is in the window's units
    // and its rest position is the window's top.
    tf::View& mask = scene.addChild(tf::makeView("listMaskMC", tf::ViewKind::Container, 0, 145, 480, 400));
    mask.clip = true;
    mask.addChild(tf::makeView("listBaseMC", tf::ViewKind::Container));
    list.defaultY = 0;
    if (!list.fl_setList()) return false;
    std::vector<std::unique_ptr<tf::View>> rows;
    static const char* names[] = {"Aki", "Benedikt", "Chloé", "Dara", "Emeka", "Fumiko", "Gustavo", "Hana"};
    for (int i = 0; i < 100; ++i) {
        auto row = tf::makeView("friendNameMC", tf::ViewKind::Container, 0, 0, 440, 76);
        tf::View& bg = row->addChild(tf::makeView("bg", tf::ViewKind::Picture));
        if (stretchedRows) {
            bg.w = 436;
            bg.h = 76;
        }
        bg.picture = "row_bg";
        bg.frame = 1 + i % 2;
        tf::fillPictureSizes(*row, pictures); // as a layout gives them, so the rows take presses
        tf::View& name = row->addChild(tf::makeView("nameTxt", tf::ViewKind::Text, 20, 20, 280, 36));
        name.text = std::string(names[i % 8]) + " " + std::to_string(i + 1);
        name.style.size = 22;
        name.style.wrap = false;
        tf::View& number = row->addChild(tf::makeView("scoreTxt", tf::ViewKind::Text, 300, 22, 116, 32));
        number.text = std::to_string((i * 7919) % 100000);
        number.style.size = 20;
        number.style.bold = true;
        number.style.align = tf::TextAlign::Right;
        rows.push_back(std::move(row));
    }
    list.fl_setRows(std::move(rows));
    return true;
}

void pointer(tf::HeadlessApp& app, tf::InputEvent::Type type, float y) {
    tf::InputEvent e;
    e.type = type;
    e.x = 240;
    e.y = y;
    app.host.handle(e);
}

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-frame")) return 0;
    int frames = 3000;
    bool digest = false, stretchedRows = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--short"))
            frames = 60;
        else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: %s [--frames N] [--short] [--digest] [--stretched-rows]\n"
                        "  the CPU time of a frame on the still title, in a game and on a flicked list;\n"
                        "  --short: 60 frames a screen\n",
                        argv[0]);
            return 0;
        } else if (!std::strcmp(argv[i], "--digest"))
            digest = true;
        else if (!std::strcmp(argv[i], "--stretched-rows"))
            stretchedRows = true;
        else {
            std::fprintf(stderr, "usage: %s [--frames N] [--short] [--digest] [--stretched-rows]\n", argv[0]);
            return 2;
        }
    }

    tf::LaunchOptions o;
    o.headless = true;
    o.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
    o.dataDir = tf::bench::makeTempDir("data");
    o.homeDir = tf::bench::makeTempDir("home");
    o.lang = "en";
    o.locales = {"en-US"};
    o.seed = 7;
    o.now = "2026-12-23 10:00:00";
    if (o.dataDir.empty() || o.homeDir.empty()) {
        std::fprintf(stderr, "no temporary folders\n");
        return 1;
    }
    int status = 0;
    {
        tf::HeadlessApp app(o);
        for (const std::string& p : app.start())
            std::fprintf(stderr, "asset problem: %s\n", p.c_str());
        app.waitMs(3000); // the logo, on to the title
        // A first start: the day's friend list as a server answers it without an account, then
        // the welcome that covers the title, closed as a player closes it.
        app.platform.headlessHttp().answerAll("friend/list/", "<response><result>false</result></response>");
        std::string why;
        if (app.sceneName() != "title" || !app.tap("title/menuBegin/btnClose", &why) ||
            !app.find("title/btnStart") || !app.find("title/btnStart")->visibleOnStage()) {
            std::fprintf(stderr, "no open title to measure (at \"%s\"): %s\n", app.sceneName().c_str(),
                         why.c_str());
            return 1;
        }

        Bench b(app);
        b.digest = digest;
        b.surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
        b.renderer = b.surface ? SDL_CreateSoftwareRenderer(b.surface) : nullptr;
        if (!b.renderer) {
            std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
            return 1;
        }
        tf::TextRenderer& text = *app.platform.textRenderer();
        b.drawer = std::make_unique<tf::ViewRenderer>(b.renderer, app.host.pictures,
                                                      app.platform.assetsDir() + "/pictures", text);

        // 1. The title, still.
        report(b, "title", b.run(frames, [](int) {}));

        // 2. A game at level 0 with a key now and then; a game that ends is started again.
        std::mt19937 rng(11);
        auto startGame = [&] {
            if (app.sceneName() != "select" && !app.tap("title/btnStart")) app.root().enterScene("select");
            return app.tap("select/btn0");
        };
        why.clear();
        if (!app.tap("title/btnStart", &why) || !app.tap("select/btn0", &why) || app.sceneName() != "game") {
            std::fprintf(stderr, "no game scene (at \"%s\"): %s\n", app.sceneName().c_str(), why.c_str());
            status = 1;
        } else {
            int games = 1, inGame = 0;
            auto play = [&](int n) {
                if (n >= kWarmUp) inGame += app.sceneName() == "game";
                if (app.sceneName() == "result") {
                    app.root().enterScene("select");
                    if (startGame()) ++games;
                    return;
                }
                if (app.sceneName() != "game") return;
                if (app.root().scene<tf::GameScene>()->gamePlayFlag != 0) {
                    app.tapAt(240, 400); // past the game-over display, on to the result
                    return;
                }
                if (rng() % 8 != 0) return;
                static const tf::DeviceKey keys[] = {tf::DeviceKey::Left, tf::DeviceKey::Right,
                                                     tf::DeviceKey::Drop};
                app.key(keys[rng() % 3]);
            };
            const std::vector<double> times = b.run(frames, play);
            std::fprintf(stderr, "games started: %d\n", games);
            // Frames spent between games, on the result and the level select, are no game's.
            if (inGame < frames / 2) {
                std::fprintf(stderr, "the game was on show for %d of %d frames\n", inGame, frames);
                status = 1;
            } else {
                report(b, "game", times);
            }
        }

        // 3. The list, flicked up and down: press, drag over five frames, release, and the move
        // of the frame after the release throws it; then it eases until the next flick.
        if (!buildList(app.root(), app.host.pictures, stretchedRows)) {
            std::fprintf(stderr, "no list in friendList\n");
            status = 1;
        } else {
            constexpr int kCycle = 50, kFlicksEachWay = 8;
            float lowest = 0;
            auto flick = [&](int n) {
                lowest = std::min(lowest, app.root().scene<tf::FriendListScene>()->scrollList.listBaseMC->y);
                const int step = n % kCycle;
                const bool up = (n / kCycle / kFlicksEachWay) % 2 == 0;
                const float dir = up ? -1 : 1, from = up ? 500 : 200;
                if (step == 0)
                    pointer(app, tf::InputEvent::Type::PointerDown, from);
                else if (step <= 5)
                    pointer(app, tf::InputEvent::Type::PointerMove, from + dir * 30 * float(step));
                else if (step == 6)
                    pointer(app, tf::InputEvent::Type::PointerUp, from + dir * 150);
                if (step == 6) pointer(app, tf::InputEvent::Type::PointerMove, from + dir * 200);
            };
            const std::vector<double> times = b.run(frames, flick);
            std::fprintf(stderr, "list between y 0 and %.1f of -%d\n", double(lowest),
                         app.root().scene<tf::FriendListScene>()->scrollList.listMaxHeight);
            if (lowest >= 0) {
                std::fprintf(stderr, "the list never moved\n");
                status = 1;
            } else {
                report(b, "list", times);
            }
        }

        b.drawer.reset();
        text.forgetRenderer(b.renderer); // its cached textures die with the renderer
        SDL_DestroyRenderer(b.renderer);
        SDL_FreeSurface(b.surface);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_mb: %.1f\n", double(usage.ru_maxrss) / 1024.0);
    std::error_code ec;
    std::filesystem::remove_all(o.dataDir, ec);
    std::filesystem::remove_all(o.homeDir, ec);
    return status;
}
