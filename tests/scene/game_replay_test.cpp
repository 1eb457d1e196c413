// Replays of games played through the game scene: played again by the simulation alone they end
// with the scene's score, field and time, the server's check accepts them and refuses them
// tampered, the best game of each level is kept, and a kept replay plays back on the scene.
#include "game/game_scene.h"
#include "platform/files.h"
#include "scene/game_fixture.h"
#include "screens/result_scene.h"

#include <map>
#include <random>

namespace tf::testing {
namespace {

constexpr int kGames = 30;

struct GameReplay : GameTest {
    std::mt19937 rng;
    int pick(int n) { return int(rng() % uint32_t(n)); }

    // Random play, pauses and covering dialogs included, until the game is over.
    void playToGameOver() {
        for (int steps = 0; root().scene<GameScene>()->gamePlayFlag == 0 && steps < 20000; ++steps) {
            const int a = pick(100);
            if (a < 40)
                app->frames(1 + pick(25));
            else if (a < 55)
                app->key(DeviceKey::Left);
            else if (a < 70)
                app->key(DeviceKey::Right);
            else if (a < 80)
                app->key(DeviceKey::Drop);
            else if (a < 84) {
                app->tap("game/btnStopGame");
                app->waitMs(pick(700));
                app->tap("game/menuMC/btnContinue");
            } else if (a < 86) {
                root().menuErrorSystemInit("Save error");
                app->frames(pick(40));
                app->tap("game/menuErrorSystem/btnY");
            } else {
                app->waitMs(50 + pick(900));
            }
        }
        ASSERT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
    }
    int64_t playTime() {
        return root().scene<GameScene>()->pastTime + root().scene<GameScene>()->endTime -
               root().scene<GameScene>()->startTime;
    }
    std::string dataFile(const std::string& name) { return app->platform.dataDir() + "/" + name; }
};

TEST_F(GameReplay, GamesPlayedOnTheSceneReplayToTheSameEndAndTamperingIsRefused) {
    rng.seed(5);
    AppOptions o;
    o.seed = 19;
    launchToTitle(o);
    root().lockLevel = 1;
    tap("title/btnStart");
    std::map<int, int> best;
    int movedTries = 0, movedRefused = 0;
    for (int game = 0; game < kGames; ++game) {
        const int level = pick(4);
        SCOPED_TRACE(::testing::Message() << "game " << game << " level " << level);
        tap("select/btn" + std::to_string(level));
        ASSERT_EQ(app->sceneName(), "game");
        playToGameOver();
        const std::string text = root().scene<GameScene>()->lastReplay;
        std::string why;
        std::optional<Replay> replay = decodeReplay(text, &why);
        ASSERT_TRUE(replay) << why;
        EXPECT_EQ(replay->level, level);
        std::optional<ReplayOutcome> out = runReplay(*replay, &why);
        ASSERT_TRUE(out) << why;
        EXPECT_EQ(out->score, root().scene<GameScene>()->score);
        EXPECT_EQ(out->end.grid, root().scene<GameScene>()->game->grid);
        EXPECT_EQ(out->frames, root().scene<GameScene>()->game->frame);
        EXPECT_LE(std::abs(out->playMs() - playTime()), replayTimeToleranceMs(playTime()))
            << "the frames follow the game clock";
        EXPECT_EQ(verifyReplay(text, level, root().scene<GameScene>()->score, playTime()), "");

        // What a cheat would send: a higher score, an input after the end, one moved earlier
        // than the one before it.
        EXPECT_NE(
            verifyReplay(text, level, root().scene<GameScene>()->score + 1, playTime()).find("points, not"),
            std::string::npos);
        Replay extra = *replay;
        extra.inputs.push_back(ReplayInput{out->frames + 1, GameInput::Drop});
        EXPECT_NE(verifyReplay(encodeReplay(extra), level, root().scene<GameScene>()->score, playTime())
                      .find("beyond"),
                  std::string::npos);
        if (replay->inputs.size() >= 2) {
            // One input moved to the start: mostly another game, which no longer reaches the
            // score or the time (sometimes it does, and is then a fair one).
            Replay moved = *replay;
            const size_t i = size_t(pick(int(moved.inputs.size()) - 1)) + 1;
            moved.inputs[i].frame = 0;
            std::rotate(moved.inputs.begin(), moved.inputs.begin() + long(i),
                        moved.inputs.begin() + long(i) + 1);
            ++movedTries;
            movedRefused +=
                verifyReplay(encodeReplay(moved), level, root().scene<GameScene>()->score, playTime()) != "";
        }

        EXPECT_EQ(readFile(dataFile(lastReplayFileName), maxReplayBytes), text);
        best[level] = std::max(best.count(level) ? best[level] : -1, root().scene<GameScene>()->score);
        app->waitMs(2000);
        app->tapAt(240, 400);
        ASSERT_EQ(app->sceneName(), "result");
        root().enterScene("select");
    }
    EXPECT_GT(movedRefused * 2, movedTries) << movedRefused << " of " << movedTries;
    // The kept replay of each level is that of its best game.
    for (auto [level, score] : best) {
        std::optional<std::string> kept = readFile(dataFile(bestReplayFileName(level)), maxReplayBytes);
        ASSERT_TRUE(kept) << level;
        std::optional<ReplayOutcome> out = runReplay(*decodeReplay(*kept));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->score, score) << level;
    }
}

TEST_F(GameReplay, TheScoreSentFromTheResultCarriesItsReplayWhichAVerifyingServerAccepts) {
    rng.seed(4);
    startGame(levelHard);
    root().userID = "123456789";
    root().secretID = "secret-1";
    playToGameOver();
    app->waitMs(2000);
    app->tapAt(240, 400);
    ASSERT_EQ(app->sceneName(), "result");
    auto& http = app->platform.headlessHttp();
    auto sent = http.sentTo("ranking/kovarin/regist/");
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = http.requests[sent[0]];
    EXPECT_EQ(r.field("replay"), root().scene<ResultScene>()->played.replay);
    EXPECT_EQ(verifyReplay(r.field("replay"), std::stoi(r.field("level")), std::stoi(r.field("score")),
                           std::stoll(r.field("response"))),
              "");
}

TEST_F(GameReplay, AKeptReplayPlaysBackOnTheSceneWhateverThePlayerPresses) {
    rng.seed(9);
    startGame(levelNormal);
    playToGameOver();
    const std::string text = root().scene<GameScene>()->lastReplay;
    const int score = root().scene<GameScene>()->score;
    const Grid grid = root().scene<GameScene>()->game->grid;

    ASSERT_TRUE(root().watchReplayText(text));
    ASSERT_EQ(app->sceneName(), "game");
    EXPECT_EQ(root().gameLevel, levelNormal);
    for (int i = 0; i < 100000 && root().scene<GameScene>()->gamePlayFlag == 0; ++i) {
        if (i % 7 == 0) app->key(DeviceKey::Drop); // the player's keys do not steer a replay
        app->frames(5);
    }
    ASSERT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
    EXPECT_EQ(root().scene<GameScene>()->score, score);
    EXPECT_EQ(root().scene<GameScene>()->game->grid, grid);
    for (int row = 0; row < fieldY; ++row)
        for (int column = 0; column < fieldX; ++column) {
            View* v = settled(column, row);
            EXPECT_EQ(v ? v->as<Block>()->myNum : 0, grid[size_t(row)][size_t(column)]);
        }
    // Watching is no game of the player's: nothing new is kept, and it ends on the title.
    EXPECT_EQ(root().scene<GameScene>()->lastReplay, "");
    EXPECT_EQ(readFile(dataFile(lastReplayFileName), maxReplayBytes), text);
    app->waitMs(2000);
    app->tapAt(240, 400);
    EXPECT_EQ(app->sceneName(), "title");

    std::string why;
    EXPECT_FALSE(root().watchReplayText("T1.9.1..0", &why));
    EXPECT_EQ(app->sceneName(), "title");
}

} // namespace
} // namespace tf::testing
