// The result screen after a real game: the rating, the play log, the score sent once with the
// game's real time, and joining the ranking on the spot.
#include "game/game_scene.h"
#include "gamecore/replay.h"
#include "platform/files.h"
#include "scene/game_fixture.h"
#include "screens/result_scene.h"

#include <sqlite3.h>

namespace tf::testing {
namespace {

constexpr const char* kRegistered =
    "<response><result>true</result><data><user_id>123456789</user_id>"
    "<secret_id>abcdefghijklmnopqrstuvwxyz012345</secret_id></data></response>";
constexpr const char* kTrue = "<response><result>true</result></response>";

class ResultScreen : public GameTest {
  protected:
    void giveAccount() {
        root().userID = "123456789";
        root().secretID = "secret-1";
    }
    // A game of `runMs` running time with a pause of `pausedMs` in the middle, ended by game over
    // and the tap that leads to the result.
    // The falling block is held so that a long game does not fill up; the clock runs on.
    void playToResult(int level, int points, int64_t runMs, int64_t pausedMs = 0) {
        root().scene<GameScene>()->pauseFall();
        app->waitMs(runMs / 2);
        if (pausedMs > 0) {
            root().scene<GameScene>()->dispGameStopMenu();
            app->waitMs(pausedMs);
            tap("game/menuMC/btnContinue");
            root().scene<GameScene>()->pauseFall();
        }
        app->waitMs(runMs - runMs / 2);
        root().scene<GameScene>()->score = points;
        root().scene<GameScene>()->gameOver();
        app->waitMs(2000);
        tap("game/bg");
        ASSERT_EQ(app->sceneName(), "result");
        EXPECT_EQ(root().gameLevel, level);
    }
    std::vector<int64_t> playLog() {
        std::vector<int64_t> plays;
        sqlite3* db = nullptr;
        if (sqlite3_open((app->platform.dataDir() + "/playData.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT play FROM tableName ORDER BY no", -1, &st, nullptr) ==
                SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    plays.push_back(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return plays;
    }
    std::vector<size_t> scores() { return http().sentTo("ranking/kovarin/regist/"); }
    int lastScore = -1; // the rules' score of the last game played to its result
};

TEST_F(ResultScreen, TheRatingMarkFollowsTheScore) {
    launchToTitle();
    const std::pair<int, int> cases[] = {{150, 3}, {100, 3}, {99, 2}, {70, 2}, {69, 1}, {0, 1}};
    for (auto [points, frame] : cases) {
        ResultScene::start(root(), FinishedGame{root().gameLevel, points, 0, ""});
        EXPECT_EQ(app->find("result/totalMark")->frame, frame) << points;
        EXPECT_EQ(app->find("result/scoreMC")->text, std::to_string(points));
    }
}

// Games of the level ended by the rules, one after the other: the "new best" ribbon shows when
// the game scored more than the best kept so far, never on a tie or less. A game's score is set
// before its last drop, so each game lands where the case wants it against the kept best.
TEST_F(ResultScreen, NewBestShowsOnlyWhenTheLevelsKeptBestIsBeaten) {
    launchToTitle();
    auto playDropsToResult = [&](std::optional<int> finalScore) {
        tap("select/btn0");
        ASSERT_EQ(app->sceneName(), "game");
        GameScene* g = root().scene<GameScene>();
        for (int steps = 0; g->gamePlayFlag == 0 && steps < 2000; ++steps) {
            // Column 2 full: the next drop ends the game, with the score the case wants.
            if (finalScore && g->game->grid[fieldY - 1][GameSim::firstColumn] != 0)
                g->game->score = *finalScore;
            if (fallingBlock() && fallingBlock()->falling())
                app->key(DeviceKey::Drop);
            else
                app->waitMs(100);
        }
        ASSERT_EQ(g->gamePlayFlag, 1);
        const int scored = g->game->score;
        app->waitMs(2000);
        tap("game/bg");
        ASSERT_EQ(app->sceneName(), "result");
        lastScore = scored;
    };
    auto keptBest = [&] {
        std::optional<std::string> text =
            readFile(app->platform.dataDir() + "/" + bestReplayFileName(levelEasy), maxReplayBytes);
        std::optional<Replay> r = text ? decodeReplay(*text) : std::nullopt;
        std::optional<ReplayOutcome> o = r ? runReplay(*r) : std::nullopt;
        return o ? o->score : -1;
    };

    tap("title/btnStart");
    playDropsToResult(std::nullopt); // the first game of the level beats nothing kept
    ASSERT_GT(lastScore, 0);
    EXPECT_TRUE(shown("result/newBestMC"));
    EXPECT_EQ(app->find("result/newBestMC/newBestText")->text, "New best!");
    capture("result_new_best");
    const int best = keptBest();
    ASSERT_EQ(best, lastScore);

    const struct {
        int score;
        bool newBest;
    } cases[] = {{best, false}, {best - 1, false}, {0, false}, {best + 1, true}};
    for (const auto& c : cases) {
        tap("result/btnSelect");
        playDropsToResult(c.score);
        EXPECT_EQ(lastScore, c.score);
        EXPECT_EQ(shown("result/newBestMC"), c.newBest) << c.score << " against " << best;
        if (!c.newBest) {
            EXPECT_EQ(keptBest(), best) << "the kept best stays";
        }
    }
}

TEST_F(ResultScreen, WithoutAnAccountNothingIsSentAndTheGameIsLoggedWithItsRunningTime) {
    startGame(levelHard);
    playToResult(levelHard, 42, 83456, 5000);
    EXPECT_EQ(root().scene<ResultScene>()->played.timeMs, 83456) << "the pause does not count";
    EXPECT_EQ(app->find("result/timeMC")->text, "01'23\"45");
    EXPECT_EQ(app->find("result/gameLevelMC")->frame, 3);
    EXPECT_EQ(app->find("result/levelNameMC")->text, "Hard");
    EXPECT_EQ(playLog(), std::vector<int64_t>{83456});
    EXPECT_TRUE(shown("result/btnJoinRank"));
    EXPECT_FALSE(shown("result/btnRetry"));
    EXPECT_TRUE(scores().empty());
}

TEST_F(ResultScreen, WithAnAccountTheScoreIsSentOnceWithTheRealTime) {
    startGame(levelNormal);
    giveAccount();
    playToResult(levelNormal, 77, 61234);
    auto sent = scores();
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = http().requests[sent[0]];
    EXPECT_EQ(r.field("secret_id"), "secret-1");
    EXPECT_EQ(r.field("score"), "77");
    EXPECT_EQ(r.field("level"), "1");
    EXPECT_EQ(r.field("response"), "61234") << "not the constant 1";
    EXPECT_EQ(r.field("os"), app->platform.deviceInfo().osText);
    EXPECT_TRUE(shown("result/btnRetry"));
    EXPECT_FALSE(shown("result/btnJoinRank"));
    ASSERT_TRUE(http().answer(sent[0], kTrue));
    EXPECT_FALSE(shown("result/coverScreenMC"));
    // Play again starts the same level straight away; the next result sends its own score.
    tap("result/btnRetry");
    EXPECT_EQ(app->sceneName(), "game");
    EXPECT_EQ(root().gameLevel, levelNormal);
    playToResult(levelNormal, 5, 4000000);
    sent = scores();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(http().requests[sent[1]].field("response"), "3599999") << "an hour or more is capped";
    EXPECT_EQ(playLog(), (std::vector<int64_t>{61234, 4000000}));
}

TEST_F(ResultScreen, AScoreErrorShowsTheAccountErrorAndIsNotRetried) {
    const std::pair<const char*, const char*> cases[] = {
        {"<response><result>false</result><error_msg>Bad score</error_msg></response>", "Bad score"},
        {nullptr, "Connect error"}};
    for (auto [body, message] : cases) {
        launchToTitle();
        giveAccount();
        root().enterScene("result");
        ASSERT_EQ(scores().size(), 1u);
        if (body)
            ASSERT_TRUE(http().answer(scores()[0], body));
        else
            ASSERT_TRUE(http().fail(scores()[0]));
        ASSERT_TRUE(shown("result/menuErrorID")) << message;
        EXPECT_EQ(app->find("result/menuErrorID/errorMSG")->text, message);
        tap("result/menuErrorID/btnY");
        EXPECT_FALSE(shown("result/coverScreenMC"));
        EXPECT_TRUE(shown("result/btnRetry"));
        EXPECT_EQ(scores().size(), 1u);
        restart();
    }
}

TEST_F(ResultScreen, AScoreAnswerAfterLeavingOpensNothing) {
    launchToTitle();
    giveAccount();
    root().enterScene("result");
    tap("result/btnHome");
    ASSERT_EQ(app->sceneName(), "title");
    ASSERT_EQ(scores().size(), 1u);
    EXPECT_FALSE(http().requests[scores()[0]].cancelled) << "a score is sent whatever the player does next";
    ASSERT_TRUE(http().fail(scores()[0]));
    EXPECT_FALSE(shown("title/coverScreenMC"));
}

TEST_F(ResultScreen, JoiningTheRankingSendsThisGamesScoreOnce) {
    startGame(levelEasy);
    playToResult(levelEasy, 120, 45000);
    tap("result/btnJoinRank");
    ASSERT_TRUE(shown("result/menuEntry"));
    tap("result/menuEntry/btnDecide"); // no name yet: nothing
    EXPECT_TRUE(shown("result/menuEntry"));
    ASSERT_TRUE(app->type("result/menuEntry/nameMC", "Ann"));
    tap("result/menuEntry/btnDecide");
    EXPECT_TRUE(scores().empty()) << "not before the account exists";
    // A rejected name first: its button reopens an empty entry.
    ASSERT_TRUE(http().answer(http().sentTo("regist/")[0],
                              "<response><result>false</result><error_msg>No</error_msg></response>"));
    tap("result/menuError/btnY");
    ASSERT_TRUE(shown("result/menuEntry"));
    EXPECT_EQ(app->find("result/menuEntry/nameMC")->text, "");
    ASSERT_TRUE(app->type("result/menuEntry/nameMC", "Ann"));
    tap("result/menuEntry/btnDecide");
    ASSERT_TRUE(http().answer(http().sentTo("regist/")[1], kRegistered));
    auto sent = scores();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(http().requests[sent[0]].field("secret_id"), "abcdefghijklmnopqrstuvwxyz012345");
    EXPECT_EQ(http().requests[sent[0]].field("response"), "45000");
    EXPECT_EQ(http().requests[sent[0]].field("score"), "120");
    EXPECT_TRUE(shown("result/btnRetry"));
    EXPECT_FALSE(shown("result/btnJoinRank"));
    tap("result/menuEntry2/btnClose");
    EXPECT_FALSE(shown("result/coverScreenMC"));
    EXPECT_EQ(scores().size(), 1u);
    EXPECT_EQ(playLog(), std::vector<int64_t>{45000});
}

TEST_F(ResultScreen, ARegistrationAnsweredAfterLeavingStillSendsTheGamesScore) {
    startGame(levelHard);
    playToResult(levelHard, 88, 52000);
    const std::string replay = "the first game's replay";
    root().scene<ResultScene>()->played.replay = replay; // the held block's game keeps none of its own
    tap("result/btnJoinRank");
    ASSERT_TRUE(app->type("result/menuEntry/nameMC", "Ann"));
    tap("result/menuEntry/btnDecide");
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "title");
    // Another game is played and lost before the answer comes.
    tap("title/btnStart");
    tap("select/btn" + std::to_string(levelEasy));
    playToResult(levelEasy, 3, 9000);
    tap("result/btnHome");
    ASSERT_TRUE(http().answer(http().sentTo("regist/")[0], kRegistered));
    auto sent = scores();
    ASSERT_EQ(sent.size(), 1u) << "the finished game joins the ranking with the new account";
    const auto& r = http().requests[sent[0]];
    EXPECT_EQ(r.field("secret_id"), "abcdefghijklmnopqrstuvwxyz012345");
    EXPECT_EQ(r.field("score"), "88");
    EXPECT_EQ(r.field("level"), "2");
    EXPECT_EQ(r.field("response"), "52000");
    EXPECT_EQ(r.field("replay"), replay);
    // Its refusal has no result screen to show on.
    ASSERT_TRUE(http().fail(sent[0]));
    EXPECT_FALSE(shown("title/coverScreenMC"));
}

} // namespace
} // namespace tf::testing
