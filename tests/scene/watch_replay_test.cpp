// Watching games from the ranking rows, the own records and the result: the watch button where a
// row has a replay, the request and its failures, the overlay and its pace, and the way back to
// the list exactly as it was.
#include "game/game_scene.h"
#include "scene/headless_fixture.h"
#include "screens/ranking_lists_scene.h"
#include "screens/result_scene.h"
#include "support/game_bot.h"

#include <fstream>

namespace tf::testing {
namespace {

// Drives the watching of kept games through a headless app. A list answer gives rows, a row's
// watch button asks for the replay, the answer opens the game scene in its watching state, and
// leaving goes back to the scene the viewer came from. SetUp plays one bot game whose replay text
// and score the tests share, so the score that a row or an answer claims agrees with the replay
// sent with it. Requests stay open until a test answers them, so a test taps first, then answers
// the newest request for that path, then looks at the scene.
struct Row {
    std::string name;
    int score;
    std::string id, replayId;
};

// Numbers the rows from 1 in the order given and does not sort by score, so the order of the
// vector alone sets the ranking. An empty replayId leaves the replay_id element out rather than
// sending it empty. Texts go in unescaped, so names must not hold & or <. No rows give a
// successful answer with empty data.
std::string listAnswer(const std::vector<Row>& rows) {
    std::string data;
    int num = 0;
    for (const Row& r : rows)
        data += "<rank><name>" + r.name + "</name><score>" + std::to_string(r.score) +
                "</score><response>1000</response><user_id>" + r.id + "</user_id><num>" +
                std::to_string(++num) + "</num>" +
                (r.replayId.empty() ? "" : "<replay_id>" + r.replayId + "</replay_id>") + "</rank>";
    return "<response><result>true</result><data>" + data + "</data></response>";
}

// Replay text, score and watch path vary; the name, the level 2 and the date are the same for each
// answer, whatever game the text holds. An empty watch leaves its element out.
std::string replayAnswer(const std::string& replay, int score, const std::string& watch = "") {
    return "<response><result>true</result><data><replay>" + replay +
           "</replay><name>Ann</name><level>2</level><score>" + std::to_string(score) +
           "</score><response>1000</response><created>2026-12-20</created>" +
           (watch.empty() ? "" : "<watch>" + watch + "</watch>") + "</data></response>";
}

class WatchReplays : public HeadlessTest {
  protected:
    // Only the game is prepared here. The app is not launched, so a test has to call
    // launchWithAccount or launchToTitle before it touches root() or http().
    void SetUp() override {
        game = GameBot(3).play(levelHard, 0x5eed, 60 * 40);
        replayText = encodeReplay(game.replay);
        score = game.end.score;
    }
    // Sets the account straight on the root instead of registering one. The ID 9 is what makes a
    // row with user_id 9 the player's own in the share test, and the secret is the one the watch
    // request has to carry.
    void launchWithAccount() {
        launchToTitle();
        root().userID = "9";
        root().secretID = "secret-9";
        root().gameLevel = levelHard;
    }
    // Gives the index of the newest request to a path, in the form answer() takes. If nothing was
    // sent, the expectation marks the test as failed but does not stop it, so the 0 is there to
    // avoid calling back() on an empty list.
    size_t last(const std::string& path) {
        auto s = http().sentTo(path);
        EXPECT_FALSE(s.empty()) << path;
        return s.empty() ? 0 : s.back();
    }
    // Rows are named by their index from 0, so the row found at 0 is the one answered with num 1.
    View* rowAt(const std::string& scene, int i) {
        return app->find(scene + "/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(i));
    }
    // Null when another scene is up and also when the game scene runs an ordinary game, since the
    // watch member is what marks a replay. Tests assert on it once after opening a replay and then
    // use it unchecked.
    GameScene* watching() {
        GameScene* g = root().scene<GameScene>();
        return g && g->watch ? g : nullptr;
    }
    // Thirty rows of the world list, Hard, this week; row 20 (Ann) has a kept game.
    void openWeeklyWorldList() {
        launchWithAccount();
        root().enterScene("rankingWorld");
        // Entering the scene has already asked for the past list. It gets an empty answer first,
        // so that the rows checked later can only come from the weekly request.
        ASSERT_TRUE(http().answer(last("list/world/past/"), listAnswer({})));
        tap("rankingWorld/btnWeek");
        std::vector<Row> rows;
        for (int i = 0; i < 30; ++i)
            rows.push_back({i == 20 ? "Ann" : "P" + std::to_string(i), i == 20 ? score : 5000 - i, "1",
                            i == 20 ? "k3x9a0z" : ""});
        ASSERT_TRUE(http().answer(last("list/world/weekly/"), listAnswer(rows)));
        // Moves the list away from its top. Without this, a list rebuilt from scratch would look
        // the same as one put back where it was.
        list().scrollList.fl_scrollTo(-700);
    }
    // Valid only while a ranking list is the current scene, as the result is used without a check.
    // It is looked up anew at each call, so it follows the list that is current after a return
    // from the game.
    RankingListScene& list() { return *root().scene<RankingListScene>(); }

    // Besides the replay it holds the end state, whose score and grid a watched replay has to
    // arrive at.
    BotGame game;
    // The encoded form of game.replay, used as the server's answer, as the content of the kept
    // file and as part of a finished game.
    std::string replayText;
    int score = 0;
};

TEST_F(WatchReplays, OnlyARowWithAReplayHasAWatchButtonBesideItsNameAndScore) {
    launchWithAccount();
    root().enterScene("rankingWorld");
    // One row for each case: a usable replay ID, none, and one of a wrong form. The third shows
    // that a replay_id being present is not enough for a button.
    ASSERT_TRUE(http().answer(
        last("list/world/past/"),
        listAnswer({{"Ann", 300, "1", "k3x9a0z"}, {"Bo", 200, "2", ""}, {"Cy", 100, "3", "NOT-A-TOKEN"}})));
    View* with = rowAt("rankingWorld", 0);
    ASSERT_NE(with, nullptr);
    View* button = with->find("btnWatch");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->visibleOnStage());
    EXPECT_TRUE(button->onTap) << "an ordinary wired button";
    // Clear of the name and the score, inside the row's card.
    EXPECT_LE(with->find("nameMC")->x + with->find("nameMC")->w, with->find("scoreMC")->x);
    EXPECT_LE(with->find("scoreMC")->x + with->find("scoreMC")->w, button->x);
    EXPECT_LE(button->x + button->w, with->find("bg")->x + with->find("bg")->w);
    EXPECT_EQ(rowAt("rankingWorld", 1)->find("btnWatch"), nullptr);
    EXPECT_EQ(rowAt("rankingWorld", 2)->find("btnWatch"), nullptr) << "a bad token makes no button";
    EXPECT_EQ(rowAt("rankingWorld", 1)->find("scoreMC")->x, 326) << "rows without keep their layout";
    capture("watch_world_rows");
}

// Follows one replay from the tap to the return. What the list looked like is noted before the
// tap, because the game scene takes its place and the list that comes back must match in rows,
// level, tab and scroll position.
TEST_F(WatchReplays, AWatchedRowPlaysWithItsOverlayAtTheViewersPaceAndLeavesToTheListAsItWas) {
    openWeeklyWorldList();
    const float scrolled = list().scrollList.listBaseMC->y;
    // Scrolling lowers y below its default. This makes sure the list really moved, or the scroll
    // check at the end would prove nothing.
    ASSERT_LT(scrolled, list().scrollList.defaultY);
    const std::vector<RankingRow> rowsBefore = list().rankingList;
    // Counted before the tap. Watching adds one request for the replay, so with 3 requests here
    // there must be 4 after the return; a fifth would be a list loaded again.
    const size_t listLoads = http().requests.size();

    tap("rankingWorld/listMaskMC/listShiftMC/listBaseMC/20/btnWatch");
    EXPECT_NE(root().loaderMC, nullptr);
    const size_t asked = last("ranking/kovarin/replay/");
    EXPECT_EQ(http().requests[asked].field("replay_id"), "k3x9a0z");
    EXPECT_EQ(http().requests[asked].field("secret_id"), "secret-9");
    ASSERT_TRUE(http().answer(asked, replayAnswer(replayText, score)));

    ASSERT_NE(watching(), nullptr);
    EXPECT_EQ(root().loaderMC, nullptr);
    EXPECT_TRUE(shown("game/watchMC/banner"));
    EXPECT_EQ(app->find("game/watchMC/banner/label")->text, "REPLAY");
    EXPECT_EQ(app->find("game/watchMC/whoMC")->text, "Ann  ·  Hard  ·  " + std::to_string(score));
    // The replay supplies the moves, so the controls of an ordinary game must not be on show.
    for (const char* own : {"game/btnL", "game/btnR", "game/btnDrop", "game/btnStopGame"})
        EXPECT_FALSE(shown(own)) << own;
    app->frames(20);
    capture("watch_overlay");

    // Paused: no frame of the game goes by, whatever the time.
    tap("game/watchMC/btnWatchHold");
    EXPECT_EQ(app->find("game/watchMC/btnWatchHold")->frame, 4) << "shows play on";
    // Both values must stand still: the frame the clock calls for and the frame the simulation has
    // reached. If the due frame ran on during the pause, the game would have to catch up in a jump
    // afterwards.
    const int64_t held = watching()->gameDueFrame();
    const int64_t stepped = watching()->game->frame;
    app->waitMs(3000);
    EXPECT_EQ(watching()->gameDueFrame(), held);
    EXPECT_EQ(watching()->game->frame, stepped);
    tap("game/watchMC/btnWatchHold");
    EXPECT_EQ(app->find("game/watchMC/btnWatchHold")->frame, 1);
    app->frames(30);
    // Exactly 30 more for 30 app frames, so the three seconds spent in the pause are not made up
    // for.
    EXPECT_EQ(watching()->gameDueFrame(), held + 30) << "on at 1x from where it stood";

    // 2x, then 4x: four game frames a frame while a block falls.
    tap("game/watchMC/btnWatchSpeed");
    EXPECT_EQ(app->find("game/watchMC/btnWatchSpeed")->text, "2x");
    tap("game/watchMC/btnWatchSpeed");
    EXPECT_EQ(app->find("game/watchMC/btnWatchSpeed")->text, "4x");
    // The pace is measured only over app frames that begin and end with a block in the air and
    // nothing pending, since game frames need not pass evenly elsewhere. At 4x such a step goes
    // from frame 100 to 104.
    int measured = 0;
    // The limit of 600 tries ends the loop even if too few steps qualify; the check on measured
    // then fails instead of the test hanging.
    for (int tries = 0; tries < 600 && measured < 5; ++tries) {
        const GameSim& sim = *watching()->game;
        const bool falling = sim.falling.inAir && !sim.paused && sim.pending == GameSim::Pending::None;
        // Copied out before the step, because sim refers to the running game and its frame may
        // have moved on afterwards.
        const int64_t before = sim.frame;
        app->frames(1);
        const GameSim& after = *watching()->game;
        if (falling && after.falling.inAir && after.pending == GameSim::Pending::None && !after.over) {
            EXPECT_EQ(after.frame - before, 4);
            ++measured;
        }
    }
    EXPECT_EQ(measured, 5);
    // The third tap closes the circle of 1x, 2x and 4x.
    tap("game/watchMC/btnWatchSpeed");
    EXPECT_EQ(app->find("game/watchMC/btnWatchSpeed")->text, "1x");

    tap("game/watchMC/btnWatchLeave");
    ASSERT_EQ(app->sceneName(), "rankingWorld");
    EXPECT_EQ(http().requests.size(), listLoads + 1) << "the rows are drawn again, not loaded";
    EXPECT_EQ(list().rankLevel, levelHard);
    EXPECT_EQ(list().rankTerm, 2);
    EXPECT_FALSE(shown("rankingWorld/btnWeek")) << "the week tab stays the selected one";
    ASSERT_EQ(list().rankingList.size(), rowsBefore.size());
    EXPECT_EQ(rowAt("rankingWorld", 20)->find("nameMC")->text, "Ann");
    EXPECT_EQ(list().scrollList.listBaseMC->y, scrolled);
    EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
}

// Playback must rebuild the game and not merely show it, so the score and the whole grid at the
// end are compared with those the bot reached.
TEST_F(WatchReplays, AReplayPlayedToItsEndReturnsOnATap) {
    launchWithAccount();
    root().enterScene("rankingFriend");
    ASSERT_TRUE(http().answer(last("list/friend/past/"), listAnswer({{"Ann", score, "4", "f00d"}})));
    tap("rankingFriend/listMaskMC/listShiftMC/listBaseMC/0/btnWatch");
    ASSERT_TRUE(http().answer(last("ranking/kovarin/replay/"), replayAnswer(replayText, score)));
    ASSERT_NE(watching(), nullptr);
    // Two taps go from 1x to 4x, which shortens the run to the end.
    tap("game/watchMC/btnWatchSpeed");
    tap("game/watchMC/btnWatchSpeed");
    // Steps ten frames at a time until the game is over. The limit turns a replay that does not
    // end into a failed assertion below.
    for (int i = 0; i < 20000 && watching()->gamePlayFlag == 0; ++i)
        app->frames(10);
    ASSERT_EQ(watching()->gamePlayFlag, 1);
    EXPECT_EQ(watching()->score, score);
    EXPECT_EQ(watching()->game->grid, game.end.grid);
    EXPECT_FALSE(shown("game/watchMC/btnWatchHold")) << "nothing to pause once it is over";
    app->waitMs(2000);
    app->tapAt(240, 400);
    EXPECT_EQ(app->sceneName(), "rankingFriend");
    EXPECT_EQ(list().rankingList.size(), 1u);
}

TEST_F(WatchReplays, AReplayThatDoesNotLoadShowsWhyAndLeavesTheList) {
    // The answer function gets the request's index, so a case can either reply or break the
    // connection. The text in shown must match the prompt word for word.
    struct Case {
        const char* what;
        std::function<void(HeadlessHttp&, size_t)> answer;
        std::string shown;
    };
    // A copy cut to the first half of its inputs, 20 of 41 for example. It still encodes as a
    // replay but is sent with the score of the full game, so this case is about a replay and a
    // score that do not belong together, not about unreadable text.
    Replay other = game.replay;
    other.inputs.resize(other.inputs.size() / 2);
    const std::vector<Case> cases = {
        {"not found",
         [](HeadlessHttp& h, size_t i) {
             h.answer(i,
                      "<response><result>false</result><error_msg>Replay not found</error_msg></response>");
         },
         "This replay is not kept any more. It may have dropped out of the ranking."},
        {"no replays here",
         [](HeadlessHttp& h, size_t i) {
             h.answer(i, "<response><result>false</result><error_msg>This server keeps no "
                         "replays</error_msg></response>");
         },
         "This server keeps no replays of games."},
        {"no connection", [](HeadlessHttp& h, size_t i) { h.fail(i); }, "Connect error"},
        {"no replay", [this](HeadlessHttp& h, size_t i) { h.answer(i, replayAnswer("T1.2.zz", score)); },
         "This replay could not be played."},
        {"another game",
         [&](HeadlessHttp& h, size_t i) { h.answer(i, replayAnswer(encodeReplay(other), score)); },
         "This replay could not be played."},
        {"garbled", [](HeadlessHttp& h, size_t i) { h.answer(i, "<response><result>tru"); },
         "The server's answer could not be read. Please try again later."},
    };
    launchWithAccount();
    root().enterScene("rankingWorld");
    ASSERT_TRUE(http().answer(last("list/world/past/"), listAnswer({{"Ann", score, "1", "k3x9a0z"}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tap("rankingWorld/listMaskMC/listShiftMC/listBaseMC/0/btnWatch");
        c.answer(http(), last("ranking/kovarin/replay/"));
        ASSERT_EQ(app->sceneName(), "rankingWorld");
        ASSERT_TRUE(shown("rankingWorld/menuErrorSystem"));
        EXPECT_EQ(app->find("rankingWorld/menuErrorSystem/errorMSG")->text, c.shown);
        // The loader has to go on a failure too, not only when a replay opens.
        EXPECT_EQ(root().loaderMC, nullptr);
        // Closing the prompt must also lift the cover, as the next case taps the same row of the
        // same list again.
        tap("rankingWorld/menuErrorSystem/btnY");
        EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
        EXPECT_EQ(rowAt("rankingWorld", 0)->find("nameMC")->text, "Ann") << "the list stays as it was";
    }
}

// The own best comes from a file on the device, so no replay request is answered here. The test
// goes through the three states of that file in turn: missing, whole and damaged.
TEST_F(WatchReplays, TheOwnBestOfALevelIsWatchedFromTheOwnRecords) {
    launchWithAccount();
    root().enterScene("rankingSelf");
    ASSERT_TRUE(http().answer(
        last("list/self/"), "<response><result>true</result><data><record><created>2026-12-20 10:00</created>"
                            "<score>" +
                                std::to_string(score) + "</score></record></data></response>"));
    capture("watch_own_records");
    // None kept yet on this device.
    tap("rankingSelf/btnWatchBest");
    ASSERT_TRUE(shown("rankingSelf/menuErrorSystem"));
    EXPECT_EQ(app->find("rankingSelf/menuErrorSystem/errorMSG")->text,
              "No game of yours on this level is kept on this device yet.");
    tap("rankingSelf/menuErrorSystem/btnY");

    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // tap. The line feed after the replay must not keep it from being read.
    std::ofstream(app->platform.dataDir() + "/" + bestReplayFileName(levelHard)) << replayText << "\n";
    tap("rankingSelf/btnWatchBest");
    ASSERT_NE(watching(), nullptr);
    EXPECT_EQ(app->find("game/watchMC/whoMC")->text, "You  ·  Hard  ·  " + std::to_string(score));
    EXPECT_EQ(watching()->gameLevel, levelHard);
    // The back key leaves a replay as Leave does.
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "rankingSelf");
    EXPECT_EQ(list().rankLevel, levelHard);
    EXPECT_EQ(list().rankingList.size(), 1u);

    // A damaged file is said to be one, and nothing is played.
    std::ofstream(app->platform.dataDir() + "/" + bestReplayFileName(levelHard)) << "T1.2.";
    // The stream above opened the file afresh and so replaced the good replay. This tap has to
    // read the file again and not fall back on the game watched before.
    tap("rankingSelf/btnWatchBest");
    EXPECT_EQ(app->sceneName(), "rankingSelf");
    EXPECT_EQ(app->find("rankingSelf/menuErrorSystem/errorMSG")->text, "This replay could not be played.");
}

TEST_F(WatchReplays, TheGameJustPlayedIsWatchedFromTheResultWhichComesBackAsItWas) {
    launchWithAccount();
    // Started directly from a finished game, which carries its own replay text, so watching needs
    // no request. The first start sends the score; coming back from the replay must restore the
    // screen without repeating that step.
    ResultScene::start(root(), FinishedGame{levelHard, score, game.playMs, replayText});
    ASSERT_EQ(http().sentTo("regist/").size(), 1u);
    ASSERT_TRUE(shown("result/btnWatch"));
    capture("watch_result");
    tap("result/btnWatch");
    ASSERT_NE(watching(), nullptr);
    EXPECT_EQ(app->find("game/watchMC/whoMC")->text, "You  ·  Hard  ·  " + std::to_string(score));
    tap("game/watchMC/btnWatchLeave");
    ASSERT_EQ(app->sceneName(), "result");
    EXPECT_EQ(app->find("result/scoreMC")->text, std::to_string(score));
    EXPECT_EQ(http().sentTo("regist/").size(), 1u) << "the score is not sent again";
    EXPECT_EQ(root().gameLevel, levelHard);
    // A game without a replay has nothing to watch.
    ResultScene::start(root(), FinishedGame{levelHard, 3, 1000, ""});
    EXPECT_FALSE(shown("result/btnWatch"));
}

// Mainly takes pictures of three screens in each language. The language is part of the capture's
// name, so the rounds do not overwrite each other.
TEST_F(WatchReplays, CapturesOfTheOverlayTheOwnRecordsAndTheResultInFourScripts) {
    for (const char* lang : {"en", "th", "ko", "zh-CN"}) {
        SCOPED_TRACE(lang);
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        root().userID = "9";
        root().secretID = "secret-9";
        root().gameLevel = levelHard;
        // Written after the launch, since the data directory is asked of the running app's
        // platform, and before the tap that reads it.
        std::ofstream(app->platform.dataDir() + "/" + bestReplayFileName(levelHard)) << replayText;
        root().enterScene("rankingSelf");
        ASSERT_TRUE(http().answer(last("list/self/"),
                                  "<response><result>true</result><data><record><created>"
                                  "2026-12-20 10:00</created><score>18</score><replay_id>q1"
                                  "</replay_id></record></data></response>"));
        capture("watch_own_records_" + std::string(lang));
        tap("rankingSelf/btnWatchBest");
        ASSERT_NE(watching(), nullptr);
        // Lets the game get under way, then the hold button stops it for the picture.
        app->frames(200);
        tap("game/watchMC/btnWatchHold");
        capture("watch_overlay_" + std::string(lang));
        tap("game/watchMC/btnWatchLeave");
        ResultScene::start(root(), FinishedGame{levelHard, score, game.playMs, replayText});
        capture("watch_result_" + std::string(lang));
        restart();
    }
}

// A watch path can reach the app in two ways, with the answer to a sent score or with the answer
// to a replay request for an own row. The test follows both and checks that the link is left out
// where the list shows another game or the server has changed.
TEST_F(WatchReplays, TheShareMessageCarriesTheWatchLinkOfThePlayersOwnGame) {
    const Replay normal = GameBot(4).play(levelNormal, 77, 60 * 30).replay;
    // Runs the second game once to learn its score, because a replay sent with a score it does not
    // reach is refused as unplayable.
    const int normalScore = runReplay(normal)->score;
    launchWithAccount();
    ResultScene::start(root(), FinishedGame{levelHard, score, game.playMs, replayText});
    ASSERT_TRUE(http().answer(last("regist/"),
                              "<response><result>true</result><data><watch>watch/p4g3</watch>"
                              "</data></response>"));
    root().enterScene("rankingWorld");
    // Another player stands first, so the link has to go with the row of user 9 and not with the
    // top row. A score of 50 gives rows of 60 and 50.
    ASSERT_TRUE(http().answer(last("list/world/past/"),
                              listAnswer({{"Ann", score + 10, "1", "k3x9a0z"}, {"Me", score, "9", "m1"}})));
    tap("rankingWorld/btnLine");
    ASSERT_FALSE(app->platform.browserOpened.empty());
    const std::string shared = app->platform.browserOpened.back();
    const std::string link = root().sBaseURL + "watch/p4g3";
    EXPECT_EQ(list().sharedMessage(), list().rankMessage + " \n" + link);
    // Inside the opened address the message is percent-encoded, so the slash of the path appears
    // as %2F.
    EXPECT_NE(shared.find("watch%2Fp4g3"), std::string::npos) << shared;
    // Another level's list is another game: no link.
    tap("rankingWorld/btn_4");
    ASSERT_TRUE(http().answer(last("list/world/past/"), listAnswer({{"Me", normalScore, "9", "m2"}})));
    EXPECT_EQ(list().sharedMessage(), list().rankMessage);
    // A watched own row brings its own link from the replay answer.
    tap("rankingWorld/listMaskMC/listShiftMC/listBaseMC/0/btnWatch");
    ASSERT_TRUE(http().answer(last("ranking/kovarin/replay/"),
                              replayAnswer(encodeReplay(normal), normalScore, "watch/zz9")));
    ASSERT_NE(watching(), nullptr);
    tap("game/watchMC/btnWatchLeave");
    // Read after the return, so the link from the replay answer must outlast the game scene.
    EXPECT_EQ(list().sharedMessage(), list().rankMessage + " \n" + root().sBaseURL + "watch/zz9");
    // Pages are the server's: on another server the link is gone.
    root().useServer("http://127.0.0.1:18499/");
    EXPECT_EQ(list().sharedMessage(), list().rankMessage);
}

} // namespace
} // namespace tf::testing
