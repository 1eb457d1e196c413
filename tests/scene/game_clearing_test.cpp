// The clearing cycle on the logical clock through the field layer's views: the search after a
// settle, the marks, the removal, the compaction, the combo and when the next block enters.
#include "game/game_scene.h"
#include "scene/game_fixture.h"

#include <algorithm>

namespace tf::testing {
namespace {

struct GameClearing : GameTest {
    // Drops a block of this number into the column; the settle starts the search at once.
    void dropInto(int column, int number) {
        enterBlock(column, number);
        app->key(DeviceKey::Drop);
        ASSERT_EQ(falling(), nullptr);
    }
    bool marked(int column, int row) {
        View* v = settled(column, row);
        return v && v->as<Block>()->delMC->visible;
    }
};

TEST_F(GameClearing, TwoPassesOfOneChainScoreWithTheComboAndTheNextBlockEntersFiveSecondsOn) {
    startGame(levelEasy);
    placeRows({"36...", "7...."});
    size_t before = sound().events.size();
    dropInto(0, 4); // column 0 is now 3, 7, 4 from the bottom, with the 6 beside the 3
    EXPECT_EQ(root().scene<GameScene>()->charaMC->frame, 3); // the search from a start cell succeeded
    EXPECT_TRUE(root().scene<GameScene>()->game->delCheck);

    app->waitMs(999);
    EXPECT_EQ(plays("SeDecide"), 0u);
    EXPECT_FALSE(marked(0, 0));
    app->waitMs(1); // 1000: the first pass
    EXPECT_EQ(root().scene<GameScene>()->game->comboCounter, 1);
    EXPECT_EQ(root().scene<GameScene>()->score, 2);
    EXPECT_EQ(app->find("game/scoreMC")->text, "2");
    EXPECT_TRUE(marked(0, 0));
    EXPECT_TRUE(marked(0, 1));
    EXPECT_FALSE(marked(0, 2));
    EXPECT_FALSE(marked(1, 0));
    EXPECT_EQ(root().scene<GameScene>()->game->grid[0][0], 0);
    EXPECT_EQ(root().scene<GameScene>()->game->grid[1][0], 0);

    app->waitMs(499);
    EXPECT_NE(settled(0, 0), nullptr);
    app->waitMs(1); // 1500: removal
    EXPECT_EQ(settled(0, 0), nullptr);
    EXPECT_EQ(settled(0, 1), nullptr);
    ASSERT_NE(settled(0, 2), nullptr);
    EXPECT_EQ(bottomOf(settled(0, 2)), 480); // no falling movement before the compaction

    app->waitMs(499);
    EXPECT_NE(settled(0, 2), nullptr);
    app->waitMs(1); // 2000: compaction in one step, then the search again
    EXPECT_EQ(settled(0, 2), nullptr);
    ASSERT_NE(settled(0, 0), nullptr);
    EXPECT_EQ(settled(0, 0)->as<Block>()->myNum, 4);
    EXPECT_EQ(bottomOf(settled(0, 0)), 640);
    EXPECT_EQ(settled(0, 0)->x, 40);
    EXPECT_EQ(root().scene<GameScene>()->game->grid[0][0], 4);
    EXPECT_EQ(root().scene<GameScene>()->game->grid[2][0], 0);

    app->waitMs(1000); // 3000: the second pass counts double
    EXPECT_EQ(root().scene<GameScene>()->game->comboCounter, 2);
    EXPECT_EQ(root().scene<GameScene>()->score, 6);
    EXPECT_TRUE(marked(0, 0));
    EXPECT_TRUE(marked(1, 0));
    app->waitMs(500); // 3500
    EXPECT_EQ(fieldViews(), 0);
    app->waitMs(500); // 4000: nothing left to find
    EXPECT_FALSE(root().scene<GameScene>()->game->delCheck);
    app->waitMs(999);
    EXPECT_EQ(falling(), nullptr);
    app->waitMs(1); // 5000
    ASSERT_NE(falling(), nullptr);
    EXPECT_EQ(root().scene<GameScene>()->game->comboCounter, 0);
    EXPECT_EQ(root().scene<GameScene>()->charaMC->frame, 2);
    auto played = playedSince(before);
    EXPECT_EQ(std::count(played.begin(), played.end(), "SeDecide"), 1);
    EXPECT_EQ(std::count(played.begin(), played.end(), "SeCombo2"), 1) << "the second pass climbs";
    EXPECT_EQ(root().scene<GameScene>()->score, 6);
}

TEST_F(GameClearing, EachPassCountsTheDistinctCellsItClears) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int column, number;
        int score;     // after the first pass; 0: nothing found
        int remaining; // blocks left once the cycle is over
    };
    const Case cases[] = {
        {"4 6", {"4...."}, 1, 6, 2, 0},
        {"3 over 7", {"3...."}, 0, 7, 2, 0},
        {"2 3 5", {"23..."}, 2, 5, 3, 0},
        {"3 7 3: the 7 lies in two groups and counts once", {"37..."}, 2, 3, 3, 0},
        {"2 1 3 under . 4: not a path, still cleared", {"21...", ".4..."}, 2, 3, 4, 0},
        {"five 2s in a plus", {".929.", ".222."}, 2, 2, 0, 7},
        {"nine 1s", {"11111", "111.."}, 3, 1, 0, 9},
        {"6 5 is eleven", {"6...."}, 1, 5, 0, 2},
        {"a lone 7 beside 3 over 9", {"97...", "3...."}, 2, 9, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startGame(levelEasy);
        placeRows(c.rows);
        dropInto(c.column, c.number);
        app->waitMs(999);
        EXPECT_EQ(falling(), nullptr);
        app->waitMs(1);
        EXPECT_EQ(root().scene<GameScene>()->score, c.score);
        if (c.score == 0) {
            EXPECT_NE(falling(), nullptr)
                << "with nothing found the next block enters 1000 ms after the settle";
            EXPECT_EQ(plays("SeDecide"), 0u);
        } else {
            EXPECT_EQ(falling(), nullptr);
            app->waitMs(2000); // removal, compaction, a search that finds nothing, the next block
            EXPECT_NE(falling(), nullptr);
            EXPECT_EQ(plays("SeDecide"), 1u);
        }
        int left = 0;
        for (auto& row : root().scene<GameScene>()->game->grid)
            for (int n : row)
                left += n != 0;
        EXPECT_EQ(left, c.remaining);
        EXPECT_TRUE(columnsPacked(root().scene<GameScene>()->game->grid));
        app.reset();
    }
}

TEST_F(GameClearing, APassRaisesTheSpeedOfBlocksBornAfterIt) {
    startGame(levelEasy);
    root().scene<GameScene>()->game->score = 43;
    placeRows({"4...."});
    dropInto(1, 6);
    app->waitMs(1000);
    EXPECT_EQ(root().scene<GameScene>()->score, 45);
    EXPECT_EQ(root().scene<GameScene>()->game->dropSpd, 10);
    app->waitMs(2000);
    ASSERT_NE(fallingBlock(), nullptr);
    EXPECT_EQ(fallingBlock()->speed, 10);
}

TEST_F(GameClearing, ACycleUnderWayFinishesDuringThePauseAndItsBlockWaitsAtTheStart) {
    startGame(levelEasy);
    placeRows({"36...", "7...."});
    dropInto(0, 4);
    app->waitMs(500);
    tap("game/btnStopGame");
    app->waitMs(4500); // the whole cycle, 5000 ms after the settle
    EXPECT_EQ(root().scene<GameScene>()->score, 6);
    View* v = falling();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(app->clock.hasFrameHandlers()); // it entered under the pause
    app->waitMs(2000);
    EXPECT_EQ(bottomOf(v), 0);
    tap("game/menuMC/btnContinue");
    app->frames(1);
    EXPECT_EQ(bottomOf(v), 6);
}

TEST_F(GameClearing, LeavingTheSceneCancelsEveryPendingStep) {
    startGame(levelEasy);
    placeRows({"36...", "7...."});
    dropInto(0, 4);
    app->waitMs(1200); // between the first pass and its removal
    ASSERT_EQ(root().scene<GameScene>()->score, 2);
    tap("game/btnStopGame");
    tap("game/menuMC/btnGameEnd");
    ASSERT_EQ(app->sceneName(), "select");
    const size_t decided = plays("SeDecide");
    app->waitMs(10000);
    EXPECT_EQ(app->sceneName(), "select");
    EXPECT_EQ(plays("SeDecide"), decided);
    EXPECT_EQ(root().scene<GameScene>(), nullptr) << "the game, its score and its field went with the scene";

    // A fresh game starts clean: nothing of the old one acts on it.
    tap("select/btn0");
    EXPECT_EQ(root().scene<GameScene>()->score, 0);
    EXPECT_EQ(fieldViews(), 1);
    for (auto& row : root().scene<GameScene>()->game->grid)
        for (int n : row)
            EXPECT_EQ(n, 0);
    app->waitMs(800);
    EXPECT_EQ(plays("SeDecide"), decided);
    EXPECT_EQ(fieldViews(), 1);
}

} // namespace
} // namespace tf::testing
