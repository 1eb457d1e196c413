// tenfall-bench-watch [--rounds N] [--short] [--server-port N]: the time from tapping a ranking
// row's watch button to the first frame of its replay on the game scene, against a real
// tenfall-server (--verify-scores) on a loopback port, with the headless app talking to it over
// HTTP. The player registers, plays a game on an issued seed (its score ranks with its replay),
// opens the world list and watches their own row, leaving and watching again each round.
// Prints watch_first_frame_ms median and max, and fails when the list carries no replay id or a
// round does not reach the replay. Then the app's own part on the same game, its answer handed over at once
// by the scripted transport: watch_first_frame_app_ms. --short makes three rounds.
#include "../bench_time.h"
#include "game/game_scene.h"
#include "screens/ranking_lists_scene.h"
#include "screens/result_scene.h"
#include "server/server_fixture.hpp"
#include "shell/headless_app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tf;

// Lets the app's frames and answers run until `done` holds or the time is up.
template <class F> bool waitFor(HeadlessApp& app, F done, int limitMs = 10000) {
    const auto start = bench::Clock::now();
    while (!done()) {
        if (bench::msSince(start) > limitMs) return false;
        app.waitMs(1);
    }
    return true;
}

// Taps the first row's watch button `rounds` times: the milliseconds from each tap to the
// replay's first frame, back on the list each time; empty when a round did not get there.
std::vector<double> watchRounds(HeadlessApp& app, int rounds, const std::function<void()>& answer) {
    const std::string button = app.sceneName() + "/listMaskMC/listShiftMC/listBaseMC/0/btnWatch";
    const std::string list = app.sceneName();
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto tapped = bench::Clock::now();
        if (!app.tap(button)) return {};
        answer();
        auto watching = [&] {
            GameScene* g = app.root().scene<GameScene>();
            return g && g->watch && g->game;
        };
        if (!waitFor(app, watching)) return {};
        app.frames(1); // its first frame
        ms.push_back(bench::msSince(tapped));
        if (!app.tap("game/watchMC/btnWatchLeave") || app.sceneName() != list) return {};
    }
    return ms;
}

int fail(const char* why) {
    std::fprintf(stderr, "tenfall-bench-watch: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--short"))
            rounds = 3;
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--server-port") && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: %s [--rounds N] [--short] [--server-port N]\n"
                "  time from tapping watch on a ranking row to the replay's first frame\n"
                "  --short: 3 rounds; --server-port: the server's loopback port (default: a free one)\n",
                argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--short] [--server-port N]\n", argv[0]);
            return 2;
        }
    }

    const std::string serverDir = bench::makeTempDir("watch-server"),
                      dataDir = bench::makeTempDir("watch-data"), homeDir = bench::makeTempDir("watch-home");
    if (serverDir.empty() || dataDir.empty() || homeDir.empty()) return fail("no temporary folder");
    // Run in a lambda so that a failure too removes the temporary folders below.
    const int status = [&]() -> int {
        tfs::test::ServerOptions so;
        so.fakeNow = "";
        so.testHooks = false;
        so.extraArgs = {"--verify-scores"};
        if (port > 0)
            so.extraArgs.insert(so.extraArgs.end(), {"--listen", "127.0.0.1:" + std::to_string(port)});
        tfs::test::ServerProcess server(serverDir + "/db.sqlite", serverDir + "/server.log", so);

        LaunchOptions lo;
        lo.headless = true;
        lo.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
        lo.dataDir = dataDir;
        lo.homeDir = homeDir;
        lo.baseUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
        auto app = std::make_unique<HeadlessApp>(lo);
        app->platform.headlessHttp().useRealServer();
        app->start();
        app->waitMs(3005);
        AppRoot& root = app->root();

        // An account, its seeds, and one game on the oldest: it ranks with its replay.
        root.nameEntry("Bench");
        if (!waitFor(*app, [&] { return !root.secretID.empty(); })) return fail("no account");
        root.enterScene("title");
        if (!waitFor(*app, [&] { return !root.seedStock.seeds.empty(); })) return fail("no seeds issued");
        root.gameLevel = 0;
        root.enterScene("game");
        for (int i = 0; i < 600 && root.scene<GameScene>()->gamePlayFlag == 0; ++i)
            app->frames(60);
        app->waitMs(2000);
        app->tapAt(240, 400);
        if (app->sceneName() != "result") return fail("the game did not end");
        if (!waitFor(*app, [&] { return root.pendingRequests.empty(); }))
            return fail("the score was not answered");
        const std::string played = root.scene<ResultScene>()->played.replay;
        const int playedScore = root.scene<ResultScene>()->played.score;

        root.enterScene("rankingWorld");
        auto* list = root.scene<RankingListScene>();
        if (!waitFor(*app, [&] { return list && !list->rankingList.empty(); })) return fail("no world list");
        // A verifying server keeps the replay of the row it just ranked: without it there is
        // nothing to measure, and that is a fault, not a result.
        if (list->rankingList[0].replayId.empty()) return fail("the server's list carries no replay_id");
        std::vector<double> ms = watchRounds(*app, rounds, [] {});
        if (ms.empty()) return fail("a watch round did not complete");
        std::printf("watch_first_frame_ms median %.2f max %.2f (%d rounds)\n", bench::median(ms),
                    *std::max_element(ms.begin(), ms.end()), rounds);
        const std::string replay = played;
        app.reset();

        // The app's own share on the same game: the answer handed over the moment it is asked for.
        LaunchOptions local = lo;
        local.baseUrl = "";
        auto offline = std::make_unique<HeadlessApp>(local);
        offline->start();
        offline->waitMs(3005);
        offline->platform.headlessHttp().answerAll("friend/list/",
                                                   "<response><result>false</result></response>");
        offline->root().userID = "9";
        offline->root().secretID = "s9";
        offline->root().gameLevel = 0;
        offline->root().enterScene("rankingWorld");
        HeadlessHttp& http = offline->platform.headlessHttp();
        http.answer(
            http.requests.size() - 1,
            "<response><result>true</result><data><rank><name>Bench</name><score>" +
                std::to_string(playedScore) +
                "</score><user_id>9</user_id><num>1</num><replay_id>r1</replay_id></rank></data></response>");
        ms = watchRounds(*offline, rounds, [&] {
            http.answer(http.sentTo("ranking/kovarin/replay/").back(),
                        "<response><result>true</result><data><replay>" + replay + "</replay><score>" +
                            std::to_string(playedScore) + "</score></data></response>");
        });
        if (ms.empty()) return fail("a scripted watch round did not complete");
        std::printf("watch_first_frame_app_ms median %.2f max %.2f (%d rounds, answer at once)\n",
                    bench::median(ms), *std::max_element(ms.begin(), ms.end()), rounds);
        offline.reset();
        return 0;
    }();
    std::error_code ec;
    for (const std::string& d : {serverDir, dataDir, homeDir})
        std::filesystem::remove_all(d, ec);
    return status;
}
