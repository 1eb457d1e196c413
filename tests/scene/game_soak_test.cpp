// Whole games on the headless app with random inputs from fixed seeds: after every step the field
// keeps its rules, the score never falls, and every game over leads on to the result.
#include "game/game_scene.h"
#include "scene/game_fixture.h"

#include <random>

namespace tf::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kGamesPerSeed = 8;
#else
constexpr int kGamesPerSeed = 25;
#endif
constexpr int kStepLimit = 20000; // far more than any game needs

struct GameSoak : GameTest {
    std::mt19937 rng;
    int pick(int n) { return int(rng() % uint32_t(n)); }

    // The field's rules that hold whatever the player does; a message for the first one broken.
    std::string broken() {
        AppRoot& r = root();
        int fallingViews = 0;
        for (auto& c : field()->children)
            fallingViews += c->name == "btmp";
        if (fallingViews > 1) return "two falling blocks";
        Block* b = fallingBlock();
        if (!b || !b->falling()) return "";
        // While a block falls no cycle is under way: columns packed, every settled block shown.
        if (!columnsPacked(r.scene<GameScene>()->game->grid))
            return "a column with a gap while a block falls";
        int cells = 0;
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 5; ++column) {
                const int n = r.scene<GameScene>()->game->grid[size_t(row)][size_t(column)];
                if (n < 0 || n > 9) return "a cell outside 0..9";
                if (n == 0) continue;
                ++cells;
                View* v = settled(column, row);
                if (!v || v->as<Block>()->myNum != n) return "a grid cell without its view";
                if (v->x != 40 + 80 * column || bottomOf(v) != 640 - 80 * row) return "a view off its cell";
            }
        if (fieldViews() != cells + 1) return "views that are not in the grid";
        if (b->posX < 0 || b->posX > 4) return "a falling block outside the columns";
        return "";
    }

    // One random input or a stretch of time.
    void step() {
        const int a = pick(100);
        if (a < 35)
            app->frames(1 + pick(20));
        else if (a < 50)
            app->key(DeviceKey::Left);
        else if (a < 65)
            app->key(DeviceKey::Right);
        else if (a < 75)
            app->key(DeviceKey::Drop);
        else if (a < 80)
            app->tap("game/btnDrop");
        else if (a < 83) {
            app->tap("game/btnStopGame");
            app->frames(pick(30));
            app->tap("game/menuMC/btnContinue");
        } else if (a < 85) {
            app->deactivate();
            app->frames(pick(30));
            app->activate();
            app->tap("game/menuMC/btnContinue");
        } else if (a < 86 && pick(40) == 0) {
            app->tap("game/btnStopGame");
            app->tap("game/menuMC/btnGameEnd");
        } else {
            app->waitMs(100 + pick(1400));
        }
    }
};

TEST_F(GameSoak, ManyWholeGamesWithRandomInputsKeepTheRules) {
    int finished = 0, ended = 0;
    size_t settles = 0, passes = 0;
    for (uint32_t seed : {11u, 23u, 37u}) {
        rng.seed(seed);
        AppOptions o;
        o.seed = seed;
        launchToTitle(o);
        root().lockLevel = 1; // all four levels
        tap("title/btnStart");
        for (int game = 0; game < kGamesPerSeed; ++game) {
            const int level = pick(4);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " game " << game << " level " << level);
            ASSERT_EQ(app->sceneName(), "select");
            tap("select/btn" + std::to_string(level));
            ASSERT_EQ(app->sceneName(), "game");
            int lastScore = 0, steps = 0;
            while (app->sceneName() == "game" && root().scene<GameScene>()->gamePlayFlag == 0 &&
                   steps++ < kStepLimit) {
                step();
                if (app->sceneName() != "game") break;
                ASSERT_GE(root().scene<GameScene>()->score, lastScore);
                lastScore = root().scene<GameScene>()->score;
                std::string why = broken();
                ASSERT_EQ(why, "") << "after step " << steps;
            }
            ASSERT_LT(steps, kStepLimit);
            if (app->sceneName() == "select") {
                ++ended; // ended from the pause menu
                continue;
            }
            ASSERT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
            // The game-over display waits (taps do nothing meanwhile), then a tap goes on to the result.
            View* hint = app->find("game/tapHintMC");
            int waited = 0;
            for (; !hint->visible && waited <= 2000; waited += 50) {
                app->tapAt(240, 400);
                ASSERT_EQ(app->sceneName(), "game");
                app->waitMs(50);
            }
            ASSERT_TRUE(hint->visible);
            app->tapAt(240, 400);
            ASSERT_EQ(app->sceneName(), "result");
            ++finished;
            root().enterScene("select");
        }
        settles += plays("SeFit");
        passes += plays("SeDecide");
        app.reset();
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(passes, 0u); // the runs cleared blocks, not only stacked them
    RecordProperty("settles", int(settles));
    RecordProperty("passes", int(passes));
    RecordProperty("finished", finished);
    RecordProperty("ended", ended);
}

} // namespace
} // namespace tf::testing
