// tenfall-bench-window [--seconds N] [--rounds N] [--short]: the game in its real window beside an
// empty SDL window of our own (tenfall-bench-empty-window, the same size, flags and renderer),
// each started as a process of its own on the same video driver, against a real tenfall-server on
// a loopback port. Prints, one figure a line:
//   first_frame_ms_empty / _game   start (spawn) to the first frame shown, medians over the rounds
//   rss_mb_empty / _game           resident memory: the empty window idle, the game after N
//                                  seconds (120) of play as a player plays on a first start: the
//                                  welcome closed, every screen of the title visited, games played
//   ..._empty_drawn                the same of the empty window drawing one small picture a frame
//                                  (--texture): what drawing any picture costs on the driver
//   enter_longest_frame_ms_SCREEN  the longest frame from entering a screen to half a second on:
//                                  what the loop spent on it from its wake-up to the present
//   sigterm_exit_ms_max            SIGTERM to exit, the most over every start (during start-up,
//                                  on the logo, and after the play)
//   ratio NAME GAME_OVER_EMPTY     for the first frame and the memory; NAME_drawn over the empty
//                                  window that draws
// It exits 1 when a promised screen was not entered, no game was played or a process did not
// start or stop. --short plays 30 seconds and starts each once (the test command's check). Run it
// in a real window: xvfb-run -a env SDL_VIDEODRIVER=x11 build/bin/tenfall-bench-window
#include "../bench_time.h"
#include "app/app_host.h"
#include "game/game_scene.h"
#include "shell/headless_app.h"
#include "shell/window_app.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tf::bench::Clock;
using tf::bench::median;
using tf::bench::msSince;

// The screens the play promises to enter, each from the title (the game from the level select).
const std::vector<std::string> kTour{"howto", "ranking", "setting", "other", "news", "friend"};
const char* const kTitleButton[] = {"btnHowto", "btnRanking", "btnSetting",
                                    "btnOther", "btnNews",    "btnFriend"};

// ---- The game's side: the real window loop with a player at its input -------------------------

// Plays as a player does, through SDL's event queue, and reports each screen's entering frames.
class Player : public tf::WindowProbe {
  public:
    Player(double seconds, int reportFd) : seconds_(seconds), fd_(reportFd) {}

    void turned(tf::AppHost& host, SDL_Window* window, double workMs) override {
        if (!started_) {
            started_ = true;
            begun_ = Clock::now();
            say("first_frame");
        }
        // The scene on show is the one view of the stage's scene layer.
        const tf::View& layer = host.stage.sceneLayer();
        const std::string scene = layer.children.empty() ? "" : layer.children.back()->name;
        if (scene != scene_) {
            std::fprintf(stderr, "at %.0f ms: %s\n", started_ ? msSince(begun_) : 0.0, scene.c_str());
            scene_ = scene;
            entered_ = Clock::now();
            entering_ = true;
        }
        if (entering_) {
            longest_[scene] = std::max(longest_[scene], workMs); // -1 on a turn that drew nothing
            if (msSince(entered_) > 500) entering_ = false;
        }
        // A player's pace: a key a tenth of a second in a game, elsewhere a tap a quarter second.
        if (done_ || msSince(lastInput_) < (scene == "game" ? 100 : 250)) return;
        if (msSince(begun_) > seconds_ * 1000 && ended_ > 0 && visited_ >= kTour.size()) {
            done_ = true;
            for (auto& [name, ms] : longest_)
                say("enter " + name + " " + std::to_string(ms));
            say("games " + std::to_string(ended_));
            say("played");
            return;
        }
        act(host, window, scene);
    }

  private:
    void say(const std::string& line) {
        std::string l = line + "\n";
        if (write(fd_, l.data(), l.size()) < 0) std::_Exit(3);
    }

    // The stage point in the window's coordinates, as the mouse would give it.
    static void toWindow(SDL_Window* w, float x, float y, int& wx, int& wy) {
        int pw = 0, ph = 0, ww = 0, wh = 0;
        SDL_GetRendererOutputSize(SDL_GetRenderer(w), &pw, &ph);
        SDL_GetWindowSize(w, &ww, &wh);
        const float scale =
            std::min(float(pw) / tf::AppHost::kStageWidth, float(ph) / tf::AppHost::kStageHeight);
        const float offX = (float(pw) - tf::AppHost::kStageWidth * scale) / 2;
        const float offY = (float(ph) - tf::AppHost::kStageHeight * scale) / 2;
        wx = int((offX + x * scale) * float(ww) / float(std::max(1, pw)));
        wy = int((offY + y * scale) * float(wh) / float(std::max(1, ph)));
    }

    bool tap(tf::AppHost& host, SDL_Window* w, const std::string& path) {
        std::optional<tf::StagePoint> at = tf::tapPoint(host, path);
        if (!at) return false;
        click(w, at->x, at->y);
        return true;
    }

    void click(SDL_Window* w, float x, float y) {
        int wx = 0, wy = 0;
        toWindow(w, x, y, wx, wy);
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.windowID = SDL_GetWindowID(w);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = wx;
            e.button.y = wy;
            SDL_PushEvent(&e);
        }
        lastInput_ = Clock::now();
    }

    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
        lastInput_ = Clock::now();
    }

    void act(tf::AppHost& host, SDL_Window* w, const std::string& scene) {
        if (scene == "title") {
            if (tap(host, w, "title/menuBegin/btnClose") || tap(host, w, "title/reviewMenu/btnLater")) return;
            if (visited_ < kTour.size()) {
                tap(host, w, std::string("title/") + kTitleButton[visited_]);
                return;
            }
            tap(host, w, "title/btnStart");
        } else if (scene == "select") {
            tap(host, w, "select/btn0");
        } else if (scene == "game") {
            const auto* game = host.root->scene<tf::GameScene>();
            if (game && game->gamePlayFlag != 0) {
                click(w, 240, 400); // past the game-over display, on to the result
                return;
            }
            countedGame_ = true;
            static const SDL_Keycode keys[] = {SDLK_LEFT, SDLK_RIGHT, SDLK_SPACE, SDLK_SPACE, SDLK_SPACE};
            key(keys[rng_() % 5]);
        } else if (scene == "result") {
            if (countedGame_) ++ended_;
            countedGame_ = false;
            if (!tap(host, w, "result/btnRetry")) tap(host, w, "result/btnSelect");
        } else if (scene == kTour[std::min(visited_, kTour.size() - 1)]) {
            // Looked at for a moment, then back to the title.
            if (msSince(entered_) < 600) return;
            ++visited_;
            key(SDLK_ESCAPE);
        } else if (!scene.empty() && scene != "startup") {
            key(SDLK_ESCAPE); // somewhere a tap led past the tour: back
        }
    }

    double seconds_;
    int fd_;
    bool started_ = false, done_ = false, entering_ = false, countedGame_ = false;
    Clock::time_point begun_, entered_, lastInput_;
    std::string scene_;
    std::map<std::string, double> longest_;
    size_t visited_ = 0;
    int ended_ = 0; // games played to the result
    std::mt19937 rng_{7};
};

int runGame(const std::string& dir, const std::string& baseUrl, double seconds) {
    tf::LaunchOptions o;
    o.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
    o.dataDir = dir + "/data";
    o.homeDir = dir + "/home";
    o.baseUrl = baseUrl;
    o.lang = "en";
    o.locales = {"en-US"};
    o.seed = 7;
    fs::create_directories(o.dataDir);
    fs::create_directories(o.homeDir);
    Player player(seconds, 1);
    return tf::runWindow(o, &player);
}

// ---- The measuring side ------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
    Clock::time_point started;
    std::string buffered;

    // The next line it writes, or nothing by the deadline or at its end.
    std::optional<std::string> line(double timeoutMs) {
        const auto until = Clock::now() + std::chrono::duration<double, std::milli>(timeoutMs);
        for (;;) {
            if (auto nl = buffered.find('\n'); nl != std::string::npos) {
                std::string l = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return l;
            }
            const double left = std::chrono::duration<double, std::milli>(until - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, int(left) + 1) <= 0) continue;
            char buf[512];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffered.append(buf, size_t(n));
        }
    }

    double rssMb() const {
        FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        if (!f) return 0;
        char l[256];
        double kb = 0;
        while (std::fgets(l, sizeof l, f))
            if (!std::strncmp(l, "VmRSS:", 6)) kb = std::atof(l + 6);
        std::fclose(f);
        return kb / 1024;
    }

    // SIGTERM, and how long it took to exit; -1 when it did not within 10 s (it is killed then).
    double stop(int* status = nullptr) {
        const auto t = Clock::now();
        kill(pid, SIGTERM);
        int ws = 0;
        while (waitpid(pid, &ws, WNOHANG) == 0) {
            if (msSince(t) > 10000) {
                kill(pid, SIGKILL);
                waitpid(pid, &ws, 0);
                close(out);
                return -1;
            }
            usleep(500);
        }
        if (status) *status = ws;
        close(out);
        return msSince(t);
    }
};

Child spawn(const std::vector<std::string>& args, const std::string& errFile) {
    int p[2];
    Child c;
    if (pipe(p) != 0) return c;
    c.started = Clock::now();
    c.pid = fork();
    if (c.pid == 0) {
        dup2(p[1], 1);
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) dup2(fd, 2);
        close(p[0]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(p[1]);
    c.out = p[0];
    return c;
}

// A real server on a free loopback port, on a database in `dir`; its base address, or "".
std::string startServer(const std::string& dir, Child& server) {
    server = spawn({TENFALL_SERVER_BIN, "--listen", "127.0.0.1:0", "--db", dir + "/server.db"},
                   dir + "/server.log");
    std::optional<std::string> l = server.line(10000);
    const std::string http = "http://127.0.0.1:";
    if (!l || l->find(http) == std::string::npos) return "";
    return l->substr(l->find(http)) + "/";
}

std::string selfPath() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

int usage(const char* self, FILE* to, int status) {
    std::fprintf(to,
                 "usage: %s [--seconds N] [--rounds N] [--short]\n"
                 "  the game's window against an empty SDL window: start to first frame, memory after\n"
                 "  N seconds of play (120), the longest frame entering each screen, SIGTERM to exit;\n"
                 "  --short: 30 seconds of play, one start each\n",
                 self);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 120;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(argv[0], stdout, 0);
        if (a == "--play" && i + 3 < argc) // the game's own process, started below
            return runGame(argv[i + 1], argv[i + 2], std::atof(argv[i + 3]));
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--short")
            seconds = 30, rounds = 1;
        else
            return usage(argv[0], stderr, 2);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "tenfall-bench-window-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    int status = 0;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s (logs in %s)\n", why.c_str(), dir.c_str());
        status = 1;
    };

    Child server;
    const std::string base = startServer(dir, server);
    if (base.empty()) {
        fail("the server did not start");
        if (server.pid > 0) server.stop();
        return 1;
    }
    const std::string self = selfPath();
    std::vector<double> firstEmpty, firstGame, rssEmpty, exits, firstDrawn, rssDrawn;

    // Starts: the empty window, idle; the game stopped on its first frame, then again at once.
    for (int round = 0; round < rounds && !status; ++round) {
        // The empty window as it is, then drawing one picture a frame.
        for (bool drawn : {false, true}) {
            Child empty = drawn ? spawn({TENFALL_EMPTY_WINDOW, "--texture"}, dir + "/empty.log")
                                : spawn({TENFALL_EMPTY_WINDOW}, dir + "/empty.log");
            if (empty.line(20000) != "first_frame") {
                fail("the empty window showed nothing");
                empty.stop();
                break;
            }
            (drawn ? firstDrawn : firstEmpty).push_back(msSince(empty.started));
            usleep(1000 * 1000);
            (drawn ? rssDrawn : rssEmpty).push_back(empty.rssMb());
            empty.stop();
        }
        if (status) break;

        const std::string run = dir + "/start" + std::to_string(round);
        Child game = spawn({self, "--play", run, base, "1000000"}, dir + "/game.log");
        if (game.line(20000) != "first_frame") {
            fail("the game showed no frame");
            game.stop();
            break;
        }
        firstGame.push_back(msSince(game.started));
        exits.push_back(game.stop()); // on the logo, as a player closing it at once
        // Told to stop while it is still starting up, before its window shows.
        Child early = spawn({self, "--play", run + "b", base, "1000000"}, dir + "/game.log");
        usleep(useconds_t(20000 + 30000 * round));
        exits.push_back(early.stop());
    }

    // The play.
    double rssGame = 0;
    std::map<std::string, double> entering;
    int games = 0;
    if (!status) {
        Child game = spawn({self, "--play", dir + "/play", base, std::to_string(seconds)}, dir + "/game.log");
        // The play ends at the first result past its time, and no game lasts two minutes.
        for (std::optional<std::string> l; (l = game.line(seconds * 1000 + 120000));) {
            if (*l == "played") {
                rssGame = game.rssMb();
                break;
            }
            char name[64];
            double ms = 0;
            if (std::sscanf(l->c_str(), "enter %63s %lf", name, &ms) == 2) entering[name] = ms;
            std::sscanf(l->c_str(), "games %d", &games);
        }
        exits.push_back(game.stop());
        if (rssGame == 0) fail("the play did not end");
    }
    server.stop();

    for (double e : exits)
        if (e < 0) fail("a game did not stop on SIGTERM within 10 s");
    std::set<std::string> promised{"startup", "title", "select", "game", "result"};
    promised.insert(kTour.begin(), kTour.end());
    for (const std::string& s : promised)
        if (!status && !entering.count(s)) fail("the play never entered " + s);
    if (!status && games == 0) fail("no game was played to its end");

    if (!firstEmpty.empty() && !firstGame.empty()) {
        std::printf("first_frame_ms_empty: %.1f\n", median(firstEmpty));
        if (!firstDrawn.empty()) std::printf("first_frame_ms_empty_drawn: %.1f\n", median(firstDrawn));
        std::printf("first_frame_ms_game: %.1f\n", median(firstGame));
    }
    if (!rssEmpty.empty()) std::printf("rss_mb_empty: %.1f\n", median(rssEmpty));
    if (!rssDrawn.empty()) std::printf("rss_mb_empty_drawn: %.1f\n", median(rssDrawn));
    if (rssGame > 0) std::printf("rss_mb_game: %.1f\n", rssGame);
    double longest = 0;
    for (auto& [name, ms] : entering) {
        std::printf("enter_longest_frame_ms_%s: %.1f\n", name.c_str(), ms);
        if (name != "startup") longest = std::max(longest, ms); // the first frame of all is the start's
    }
    if (!entering.empty()) std::printf("enter_longest_frame_ms: %.1f\n", longest);
    if (!exits.empty())
        std::printf("sigterm_exit_ms_max: %.1f\n", *std::max_element(exits.begin(), exits.end()));
    if (!firstEmpty.empty() && !firstGame.empty())
        std::printf("ratio first_frame %.2f\n", median(firstGame) / median(firstEmpty));
    if (!rssEmpty.empty() && rssGame > 0)
        std::printf("ratio window_memory %.2f\n", rssGame / median(rssEmpty));
    if (!firstDrawn.empty() && !firstGame.empty())
        std::printf("ratio first_frame_drawn %.2f\n", median(firstGame) / median(firstDrawn));
    if (!rssDrawn.empty() && rssGame > 0)
        std::printf("ratio window_memory_drawn %.2f\n", rssGame / median(rssDrawn));
    std::fprintf(stderr, "games played to the end: %d\n", games);
    if (!status) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return status;
}
