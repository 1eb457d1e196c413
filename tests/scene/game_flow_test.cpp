// One game from set-up to the result: the Very Hard row, the preview, the clock with its pauses,
// the pause menu, game over and its wait, and the scripted run of a seeded game.
#include "game/game_scene.h"
#include "scene/game_fixture.h"
#include "shell/script_runner.h"
#include "text/lang.h"

#include <map>
#include <set>
#include <sqlite3.h>
#include <sstream>

namespace tf::testing {
namespace {

// The helpers work on the game the test has already started, so startGame has to come first. They
// look up the scene again at each use, which keeps them valid in tests that reset the app between
// rounds.
struct GameFlow : GameTest {
    // Plays on for a while without losing: each new block is steered over the lowest column.
    void playFor(int64_t ms) {
        // The block steered last, so the arrow keys go out once per block and not again at each 50
        // ms step.
        Block* steered = nullptr;
        for (int64_t t = 0; t < ms; t += 50) {
            // The last slice is cut to what remains, so the waits add up to exactly ms. The clock
            // test relies on this when it expects 30000 + 20000 = 50000 to the millisecond.
            app->waitMs(std::min<int64_t>(50, ms - t));
            Block* b = fallingBlock();
            // While a settled block's search runs there is no falling block, and this pointer is
            // null.
            if (!b || b == steered || !b->falling()) continue;
            steered = b;
            // 99 is above the greatest height of 6, so column 0 is taken first. The strict
            // comparison below then keeps the leftmost of equal columns: heights 2, 1, 1, 3, 2
            // give column 1.
            int best = 0, bestHeight = 99;
            for (int c = 0; c < 5; ++c) {
                int h = 0;
                // The bound is tested before the cell is read, so a full column stops at 6 without
                // indexing past the top row.
                while (h < 6 && root().scene<GameScene>()->game->grid[size_t(h)][size_t(c)] != 0)
                    ++h;
                if (h < bestHeight) bestHeight = h, best = c;
            }
            // The number of presses is fixed from posX at the start, because posX itself moves
            // with each accepted key: from 2 to 4 is two presses. At most one of the two loops
            // presses anything.
            for (int i = b->posX; i < best; ++i)
                app->key(DeviceKey::Right);
            for (int i = b->posX; i > best; --i)
                app->key(DeviceKey::Left);
        }
    }
    // Adds the last stretch, startTime to endTime, to the time kept in pastTime. The tests read it
    // after gameOver() has set the end; for a running clock the dialog test puts the current time
    // in place of endTime.
    int64_t playTime() {
        return root().scene<GameScene>()->pastTime + root().scene<GameScene>()->endTime -
               root().scene<GameScene>()->startTime;
    }
    // Gives -1 when the database or its table cannot be read, so an expected 0 also shows that the
    // query really ran.
    int playLogRows(int64_t play) {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open((app->platform.dataDir() + "/playData.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM tableName WHERE play = ?", -1, &st, nullptr) ==
                SQLITE_OK) {
                sqlite3_bind_int64(st, 1, play);
                if (sqlite3_step(st) == SQLITE_ROW) rows = sqlite3_column_int(st, 0);
            }
            // Finalizing a null statement after a failed prepare does nothing. It has to come
            // before the close, which refuses while a statement is still open.
            sqlite3_finalize(st);
        }
        // Runs after a failed open as well, since sqlite3_open normally hands back a handle that
        // must be released even on error.
        sqlite3_close(db);
        return rows;
    }
    // Ends the game the way a player does: stacks a full column and drops once more.
    void overflow() {
        // The rows run from the bottom up, so column 4 holds 1, 2, 1, 2, 1, 2 and has no empty row
        // left for the drop.
        placeRows({"....1", "....2", "....1", "....2", "....1", "....2"});
        enterBlock(4, 3);
        app->key(DeviceKey::Drop);
        // A failed ASSERT in a helper leaves the helper alone; the calling test goes on to its
        // next line.
        ASSERT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
    }
};

TEST_F(GameFlow, VeryHardStartsWithAFilledBottomRowThatNeverClearsItself) {
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        AppOptions o;
        o.seed = seed;
        startGame(levelVeryHard, o);
        EXPECT_EQ(root().scene<GameScene>()->levelMC->frame, 4);
        EXPECT_EQ(root().scene<GameScene>()->game->dropSpd, 10);
        EXPECT_FALSE(root().scene<GameScene>()->nextBlockMC->visible);
        for (int c = 0; c < 5; ++c) {
            View* v = settled(c, 0);
            ASSERT_NE(v, nullptr);
            const int n = root().scene<GameScene>()->game->grid[0][size_t(c)];
            EXPECT_GE(n, 6);
            EXPECT_LE(n, 9);
            EXPECT_EQ(v->as<Block>()->myNum, n);
            // Columns lie 80 apart from 40, so the five views stand at 40, 120, 200, 280 and 360.
            EXPECT_EQ(v->x, 40 + 80 * c);
            EXPECT_EQ(bottomOf(v), 640);
        }
        EXPECT_EQ(fieldViews(), 6); // and the falling block
        fallUntilSettled();
        app->waitMs(3000);
        // The silence covers the first block's settling and the 3 seconds after it; the cells
        // checked next show that the row is still whole.
        EXPECT_EQ(plays("SeDecide"), 0u);
        for (int c = 0; c < 5; ++c)
            EXPECT_NE(root().scene<GameScene>()->game->grid[0][size_t(c)], 0);
        app.reset();
    }
}

TEST_F(GameFlow, ThePreviewFollowsTheLevelAndTheScoreAndAlwaysHoldsTheNextNumber) {
    struct Row {
        int level;
        int score;
        bool shown;
    };
    // 99 and 100 sit on either side of the score at which Normal and Hard lose the preview. Easy
    // still shows it at 500, and Very Hard hides it from 0.
    const Row rows[] = {
        {levelEasy, 0, true},  {levelEasy, 500, true},  {levelNormal, 99, true},   {levelNormal, 100, false},
        {levelHard, 99, true}, {levelHard, 100, false}, {levelVeryHard, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "level " << r.level << " score " << r.score);
        startGame(r.level);
        // The score is written straight into the game, then a block is born, so that the preview
        // is read as a birth at that score leaves it.
        root().scene<GameScene>()->game->score = r.score;
        root().scene<GameScene>()->bornRandomBlock(0);
        EXPECT_EQ(root().scene<GameScene>()->nextBlockMC->visible, r.shown);
        // Checked for the hidden rows of the table too: an invisible preview must still carry the
        // next number.
        EXPECT_EQ(root().scene<GameScene>()->nextBlockMC->as<Block>()->myNum,
                  root().scene<GameScene>()->game->nxBlock);
        app.reset();
    }

    startGame(levelEasy);
    for (int i = 0; i < 4; ++i) {
        // Read before the drop, because it is compared with the block that is born after it.
        const int next = root().scene<GameScene>()->game->nxBlock;
        EXPECT_EQ(root().scene<GameScene>()->nextBlockMC->as<Block>()->faceMC->frame, next + 1);
        app->key(DeviceKey::Drop);
        ASSERT_EQ(falling(), nullptr);
        // Waits at most 200 x 50 ms = 10 seconds. The ASSERT after the loop catches a block that
        // still has not come.
        for (int wait = 0; !falling() && wait < 200; ++wait)
            app->waitMs(50); // any clearing included
        ASSERT_NE(fallingBlock(), nullptr);
        EXPECT_EQ(fallingBlock()->myNum, next);
    }
}

TEST_F(GameFlow, TheClockCountsOnlyTheRunningTimeThroughPausesAndDeactivation) {
    startGame(levelEasy);
    playFor(30000);
    tap("game/btnStopGame");
    EXPECT_FALSE(musicPlaying());
    // The pause lasts 5000 + 3000 + 2000 = 10000 ms in all, and none of it may show up in the
    // 50000 expected at the end.
    app->waitMs(5000);
    app->deactivate(); // away from the app while the menu is up
    app->waitMs(3000);
    app->activate();
    EXPECT_TRUE(app->find("game/menuMC")->visible);
    app->waitMs(2000);
    size_t musicStarts = plays("BgmMain");
    tap("game/menuMC/btnContinue");
    EXPECT_EQ(plays("BgmMain"), musicStarts + 1); // from the start of the piece
    playFor(20000);
    // An earlier game over would have stopped the clock before the 50000 ms were played, and the
    // sum below would then fail for the wrong reason.
    ASSERT_EQ(root().scene<GameScene>()->gamePlayFlag, 0) << "the steered game should still run";
    // The end comes at a chosen moment: the overflow that calls it is covered elsewhere.
    EXPECT_GE(plays("SeFit"), 10u); // blocks kept falling and settling all along
    root().scene<GameScene>()->gameOver();
    EXPECT_EQ(playTime(), 50000);
    // Later pauses and restarts cannot change a stopped clock.
    root().scene<GameScene>()->timerPause();
    app->waitMs(1000);
    root().scene<GameScene>()->timerReStart();
    root().scene<GameScene>()->timerStop();
    EXPECT_EQ(playTime(), 50000);
}

TEST_F(GameFlow, DeactivationPausesAndTheGameStaysPausedOnReturn) {
    startGame(levelEasy);
    // Counted beforehand to show that a pause by deactivation makes no tap sound, unlike one by
    // the pause button.
    size_t taps = plays("SeTap");
    app->deactivate();
    EXPECT_EQ(root().scene<GameScene>()->gameFlag, 1);
    EXPECT_TRUE(app->find("game/coverScreenMC")->visible);
    EXPECT_TRUE(app->find("game/menuMC")->visible);
    app->activate();
    app->waitMs(2000);
    EXPECT_EQ(root().scene<GameScene>()->gameFlag, 1);
    EXPECT_EQ(plays("SeTap"), taps);
}

TEST_F(GameFlow, WhilePausedNothingAsksForFramesAndTheBlockFallsOnAfterContinue) {
    startGame(levelEasy);
    app->frames(10);
    View* v = falling();
    ASSERT_NE(v, nullptr);
    // Without a handler here, finding none after the pause would prove nothing.
    ASSERT_TRUE(app->clock.hasFrameHandlers());
    app->key(DeviceKey::Back);
    EXPECT_FALSE(app->clock.hasFrameHandlers());
    // A second pause (the window minimised over the menu) and a second call change nothing.
    app->deactivate();
    root().scene<GameScene>()->pauseFall();
    EXPECT_FALSE(app->clock.hasFrameHandlers());
    const float y = v->y;
    app->frames(120);
    app->waitMs(3000);
    EXPECT_EQ(v->y, y);
    // The block is held, not settled: it still counts as falling while no frame moves it.
    EXPECT_TRUE(fallingBlock()->falling());

    app->activate();
    tap("game/menuMC/btnContinue");
    root().scene<GameScene>()->resumeFall(); // twice is once: still one frame handler
    app->frames(1);
    // A second handler left by the doubled resume would move the block two steps in this one
    // frame.
    EXPECT_FLOAT_EQ(v->y, y + float(fallingBlock()->speed));
    app->frames(1);
    EXPECT_FLOAT_EQ(v->y, y + 2 * float(fallingBlock()->speed));
    EXPECT_GT(fallUntilSettled(), 0);
    EXPECT_NE(root().scene<GameScene>()->game->grid[0][2], 0);
}

TEST_F(GameFlow, AnErrorDialogOverTheGameHoldsItUntilItCloses) {
    startGame(levelEasy);
    app->frames(10);
    View* v = falling();
    ASSERT_NE(v, nullptr);
    root().menuErrorSystemInit("Save error");
    const float y = v->y;
    app->frames(120); // two seconds under the dialog
    EXPECT_EQ(v->y, y);
    EXPECT_FALSE(app->clock.hasFrameHandlers());
    // The back key opens the pause menu too: closing the dialog leaves the game paused, and the
    // menu's continue lets it go.
    app->key(DeviceKey::Back);
    tap("game/menuErrorSystem/btnY");
    app->frames(30);
    EXPECT_EQ(v->y, y);
    tap("game/menuMC/btnContinue");
    app->frames(1);
    EXPECT_FLOAT_EQ(v->y, y + float(fallingBlock()->speed));
    // The clock left the held time out: 10 frames before, 1 after, about 183 ms in all.
    EXPECT_LT(int64_t(app->clock.nowMs()) - root().scene<GameScene>()->startTime +
                  root().scene<GameScene>()->pastTime,
              400);
    // Alone, the dialog's OK lets the game go at once.
    root().menuErrorSystemInit("Save error");
    const float held = v->y;
    app->frames(60);
    EXPECT_EQ(v->y, held);
    tap("game/menuErrorSystem/btnY");
    app->frames(1);
    EXPECT_FLOAT_EQ(v->y, held + float(fallingBlock()->speed));
}

TEST_F(GameFlow, ThePauseMenuOpensByButtonOrBackKeyAndEachButtonActsOnce) {
    startGame(levelEasy);
    EXPECT_TRUE(musicPlaying());
    size_t taps = plays("SeTap");
    app->key(DeviceKey::Back);
    EXPECT_EQ(plays("SeTap"), taps); // the back key pauses without a sound
    EXPECT_EQ(root().scene<GameScene>()->gameFlag, 1);
    EXPECT_FALSE(musicPlaying());
    EXPECT_EQ(app->sceneName(), "game");
    // Both buttons are fetched while the menu is up, so their handlers can be looked at after it
    // closes.
    View* cont = app->find("game/menuMC/btnContinue");
    View* end = app->find("game/menuMC/btnGameEnd");
    tap("game/menuMC/btnContinue");
    EXPECT_EQ(plays("SeTap"), taps + 1);
    // One tap empties both handlers, so neither button can act again until the menu is next
    // opened.
    EXPECT_FALSE(cont->onTap);
    EXPECT_FALSE(end->onTap);
    EXPECT_FALSE(app->find("game/menuMC")->visible);
    EXPECT_FALSE(app->find("game/coverScreenMC")->visible);
    EXPECT_TRUE(musicPlaying());
    EXPECT_EQ(root().scene<GameScene>()->gameFlag, 0);

    tap("game/btnStopGame");
    EXPECT_EQ(plays("SeTap"), taps + 2);
    EXPECT_TRUE(app->find("game/menuMC")->visible);
    // Ending from the pause menu adds one row with play 0. The row is counted as a difference,
    // whatever the log held before.
    const int before = playLogRows(0);
    tap("game/menuMC/btnGameEnd");
    EXPECT_EQ(app->sceneName(), "select");
    EXPECT_EQ(playLogRows(0), before + 1);
    EXPECT_EQ(root().sceneNo, 0);
    EXPECT_FALSE(musicPlaying());
}

// Where a view lies on the stage, and its place in the drawing order (later draws on top).
struct Placed {
    float x = 0, y = 0, w = 0, h = 0;
    // A view the walk did not reach would get this default from the map's operator[]: no size, and
    // an order below the 0 of the stage root.
    int order = -1;
};
// Adds up the parents' positions and numbers a view before its children. The counter is shared by
// reference, so the order runs through the whole tree: root 0, its first child 1, that child's own
// children from 2, then the next sibling.
void placeAll(const View& v, float x, float y, std::map<const View*, Placed>& out, int& order) {
    out[&v] = Placed{x + v.x, y + v.y, v.w, v.h, order++};
    for (const auto& c : v.children)
        placeAll(*c, x + v.x, y + v.y, out, order);
}
// Touching edges do not count: a block from 40 to 120 does not overlap one that starts at 120.
bool overlap(const Placed& a, const Placed& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST_F(GameFlow, AtGameOverTheScoreAndThePreviewStayOnTopOfTheBlockLeftAbove) {
    // Counts the pairs that were really compared, so the test cannot pass because nothing
    // overlapped.
    int covered = 0;
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        startGame(levelEasy);
        for (int row = 0; row < 6; ++row)
            place(column, row, row % 2 + 1);
        enterBlock(column, 3);
        // At game over the block keeps the name "btmp", so the helper stops when falling() turns
        // false, or at its limit of 400 frames.
        fallUntilSettled();
        ASSERT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
        app->waitMs(2000);
        View* left = falling();
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(bottomOf(left), 160); // the rule: it stays above the full column

        std::map<const View*, Placed> placed;
        int order = 0;
        placeAll(app->host.stage.root(), 0, 0, placed, order);
        // The cover lies exactly over the field.
        const Placed& cover = placed[root().scene<GameScene>()->gameOverCoverMC];
        EXPECT_EQ(cover.x, fieldFrameX);
        EXPECT_EQ(cover.y, fieldFrameTopY);
        EXPECT_EQ(cover.w, fieldX * blockSizeW);
        EXPECT_EQ(cover.h, fieldY * blockSizeH);
        for (const char* name : {"scoreLabel", "scoreMC", "nextLabel", "nextBlockMC", "btnStopGame"}) {
            View* v = app->find(std::string("game/") + name);
            ASSERT_NE(v, nullptr) << name;
            // The block spans y 80 to 160, and its column decides which header views it meets.
            // Hidden views and those it does not touch have no order to prove.
            if (!v->visible || !overlap(placed[v], placed[left])) continue;
            ++covered;
            EXPECT_GT(placed[v].order, placed[left].order) << name << " lies under the block";
        }
        app->tapAt(240, 400);
        ASSERT_EQ(app->sceneName(), "result");
        app.reset();
    }
    EXPECT_GT(covered, 0); // the block does reach into the header
}

TEST_F(GameFlow, GameOverWaitsTwoSecondsThenATapLeadsToTheResult) {
    startGame(levelEasy);
    app->waitMs(500);
    overflow();
    EXPECT_FALSE(musicPlaying());
    EXPECT_EQ(root().scene<GameScene>()->charaMC->frame, 4);
    EXPECT_TRUE(app->find("game/gameOverMC")->visible);
    EXPECT_TRUE(app->find("game/gameOverCoverMC")->visible);
    EXPECT_FALSE(app->find("game/tapHintMC")->visible);
    EXPECT_EQ(root().sceneNo, 2);
    EXPECT_FALSE(app->find("game/btnR")->onTap);

    // A settled block should leave the field before the result is entered.
    std::string sceneAtRemoval;
    // Runs when the view is removed and notes the scene's name at that moment. "game" shows that
    // the field was emptied before the result took over.
    settled(4, 0)->onRemoved = [&](View&) { sceneAtRemoval = root().sceneName(); };

    app->waitMs(1000);
    app->tapAt(240, 400);
    // With the 1000 ms before, this is 1999 of the 2000 ms, so the tap and key that follow still
    // come too early. The single millisecond below completes the wait.
    app->waitMs(999);
    app->tapAt(240, 400);
    app->key(DeviceKey::Right);
    EXPECT_EQ(app->sceneName(), "game");
    app->waitMs(1);
    EXPECT_TRUE(app->find("game/tapHintMC")->visible);
    app->tapAt(20, 780);
    EXPECT_EQ(app->sceneName(), "result");
    EXPECT_EQ(sceneAtRemoval, "game");
    EXPECT_EQ(root().sceneNo, 0);
    EXPECT_FALSE(musicPlaying());
    app->tapAt(240, 400); // the screen tap went with the game
    EXPECT_EQ(app->sceneName(), "result");
}

// The game-over sign is worded in the player's language, each language on a frame of its own.
TEST_F(GameFlow, TheGameOverSignIsInThePlayersLanguage) {
    const std::vector<AppOptions> languages = everyLanguage();
    std::set<int> frames;
    for (const AppOptions& language : languages) {
        SCOPED_TRACE(language.lang + " " + language.locales[0]);
        restart();
        startGame(levelEasy, language);
        overflow();
        const View* sign = app->find("game/gameOverMC");
        ASSERT_TRUE(sign->visibleOnStage());
        auto own = root().pictures.frameOf("game_over", langFrameLabel(root().getLangType()));
        // Stops here when a language has no frame, before the empty optional is dereferenced
        // below.
        ASSERT_TRUE(own.has_value()) << "no frame for " << root().getLangType();
        EXPECT_EQ(sign->frame, *own);
        frames.insert(sign->frame);
        const std::string code = root().getLangType();
        if (code == "en" || code == "th" || code == "zh-CN" || code == "ko") capture("game_over_" + code);
    }
    // The set keeps distinct frames, so two languages on one frame would leave it smaller than the
    // list.
    EXPECT_EQ(frames.size(), languages.size()) << "a wording shared by two languages";
}

TEST_F(GameFlow, GameOverDisplayHasNoPauseMenu) {
    startGame(levelEasy);
    overflow();
    EXPECT_FALSE(app->find("game/btnStopGame")->visibleOnStage());
    // The first round falls within the two-second wait, the second after it, when the tap hint is
    // already up.
    for (int step = 0; step < 2; ++step) {
        app->key(DeviceKey::Back);
        app->deactivate();
        app->activate();
        EXPECT_FALSE(app->find("game/menuMC")->visible);
        EXPECT_FALSE(app->find("game/coverScreenMC")->visible);
        EXPECT_FALSE(musicPlaying());
        EXPECT_EQ(app->sceneName(), "game");
        app->waitMs(2000);
    }
    EXPECT_TRUE(app->find("game/tapHintMC")->visible);
    EXPECT_EQ(playLogRows(0), 0);
    tap("game/bg");
    EXPECT_EQ(app->sceneName(), "result");
}

TEST_F(GameFlow, LeavingDuringTheGameOverWaitDropsTheWaitAndItsTap) {
    startGame(levelEasy);
    overflow();
    // Leaves halfway through the wait; the 3000 ms afterwards run well past the moment it would
    // have ended.
    app->waitMs(1000);
    root().enterScene("select");
    app->waitMs(3000);
    app->tapAt(240, 790);
    EXPECT_EQ(app->sceneName(), "select");
    EXPECT_EQ(root().scene<GameScene>(), nullptr) << "the tap's listener went with the scene";
}

TEST_F(GameFlow, StartingAGameRefillsTheDaysPlaysAndSavesThem) {
    launchToTitle();
    // The two counts differ, so the 7 found after the start must come from the refill and not from
    // the 2 left over.
    root().maxPlayCount = 7;
    root().playCount = 2;
    tap("title/btnStart");
    tap("select/btn1");
    EXPECT_EQ(root().playCount, 7);
    EXPECT_EQ(root().sceneNo, 2);
    auto stored = app->platform.localStore().read("UserInfo");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["saveArray"][4], 7);
    EXPECT_EQ(root().scene<GameScene>()->levelMC->frame, 2);
    EXPECT_EQ(root().scene<GameScene>()->game->dropSpd, 7);
    EXPECT_EQ(root().scene<GameScene>()->score, 0);
    EXPECT_EQ(app->find("game/scoreMC")->text, "0");
    EXPECT_EQ(root().scene<GameScene>()->charaMC->frame, 2); // the first draw
}

TEST_F(GameFlow, AScriptedRunStartsASeededGameAndDumpsTheFieldByName) {
    // Each run launches its own app and resets it before returning, so the two runs share nothing
    // but the seed.
    auto run = [&](uint64_t seed) {
        AppOptions o;
        o.seed = seed;
        launch(o);
        std::istringstream script(
            "wait 3000\nanswer friend/list/ <response><result>false</result></response>\n"
            "tap title/menuBegin/btnClose\ntap title/btnStart\ntap select/btn0\nframes 120\nkey drop\n"
            "wait 1000\nkey left\nkey drop\nwait 1000\nframes 30\ndump\n");
        std::ostringstream out;
        EXPECT_EQ(runScript(*app, script, out), 0) << out.str();
        app.reset();
        return out.str();
    };
    const std::string first = run(11);
    EXPECT_NE(first.find("  blockBase container"), std::string::npos);
    EXPECT_NE(first.find("    btmp container"), std::string::npos);
    // Views are named by row x 5 + column, so b2 is row 0, column 2: x is 40 + 2 x 80 = 200, and
    // the top is 640 - 80 = 560. The second block went one column left, to b1 at 120. The search
    // text ends at "num=" because the number depends on the seed.
    EXPECT_NE(first.find("    b2 container @200,560 80x80 num="), std::string::npos);
    EXPECT_NE(first.find("    b1 container @120,560 80x80 num="), std::string::npos);
    EXPECT_EQ(run(11), first); // a seed repeats a run exactly
}

} // namespace
} // namespace tf::testing
