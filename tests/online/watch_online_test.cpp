// Watching ranked games from the app against a real server: a game ranked on an issued seed plays
// again from the world, friends' and own lists for whoever may see its row, and back to the same
// list; the score answer's page is the share message's link and serves the game; others asking for
// an own record, and a server that keeps no replays, say why.
#include "game/game_scene.h"
#include "online/online_fixture.h"
#include "screens/ranking_lists_scene.h"
#include "screens/ranking_scene.h"
#include "screens/result_scene.h"
#include "support/game_bot.h"

#include <httplib.h>

namespace tf::testing {
namespace {

class WatchOnline : public OnlineTest {
  protected:
    tfs::test::ServerOptions serverOptions() const override {
        tfs::test::ServerOptions o;
        if (verifying()) o.extraArgs = {"--verify-scores"};
        return o;
    }
    virtual bool verifying() const { return true; }
    void TearDown() override {
        apps_.clear();
        OnlineTest::TearDown();
    }

    // Answers from the real server land a logical millisecond after they are sent.
    static void settle(HeadlessApp& a) { a.waitMs(5); }
    static void tap(HeadlessApp& a, const std::string& path) {
        std::string why;
        ASSERT_TRUE(a.tap(path, &why)) << why;
        settle(a);
    }

    // A player's app, registered from the ranking menu's name entry, with its seeds stocked.
    HeadlessApp& player(const std::string& name) {
        apps_.push_back(std::make_unique<HeadlessApp>(appOptions()));
        HeadlessApp& a = *apps_.back();
        a.start();
        a.waitMs(3005);
        a.root().enterScene("ranking");
        a.root().scene<RankingScene>()->rn_noName();
        EXPECT_TRUE(a.type("ranking/menuEntry/nameMC", name));
        tap(a, "ranking/menuEntry/btnDecide");
        EXPECT_FALSE(a.root().userID.empty()) << name << " has no account";
        a.root().enterScene("title");
        settle(a);
        EXPECT_FALSE(a.root().seedStock.seeds.empty());
        return a;
    }

    // A game on an issued seed, its moves the tests' bot's tapped at their frames, to its end and
    // the result, which sends it. Answers the game's score; a score to avoid makes the bot play
    // the issued seed another way until it scores otherwise (seeds come at random).
    static int playRanked(HeadlessApp& a, uint64_t botSeed, int avoid = -1) {
        a.root().gameLevel = 0;
        a.root().enterScene("game");
        GameScene& g = *a.root().scene<GameScene>();
        BotGame bot = GameBot(botSeed).play(0, g.gameSeed, 60 * 60);
        for (int tries = 0; bot.end.score == avoid && tries < 50; ++tries)
            bot = GameBot(++botSeed).play(0, g.gameSeed, 60 * 60);
        EXPECT_GT(bot.end.score, 0) << "a game worth watching";
        for (const ReplayInput& in : bot.replay.inputs) {
            // The game catches up to its due frame on a tap: tap on the bot's frame.
            while (g.gameDueFrame() < in.frame && !g.game->over)
                a.frames(1);
            EXPECT_EQ(g.gameDueFrame(), in.frame);
            const char* button = in.op == GameInput::Left    ? "game/btnL"
                                 : in.op == GameInput::Right ? "game/btnR"
                                                             : "game/btnDrop";
            EXPECT_TRUE(a.tap(button)) << button;
        }
        runToEnd(a);
        const int score = a.root().scene<GameScene>()->game->score;
        EXPECT_EQ(score, bot.end.score) << "the app played the bot's game";
        a.tapAt(240, 400);
        EXPECT_EQ(a.sceneName(), "result");
        settle(a);
        EXPECT_FALSE(a.find("result/menuErrorID")->visibleOnStage())
            << a.find("result/menuErrorID/errorMSG")->text;
        return score;
    }
    static void runToEnd(HeadlessApp& a) {
        for (int i = 0; i < 600 && a.root().scene<GameScene>()->gamePlayFlag == 0; ++i)
            a.frames(60);
        ASSERT_EQ(a.root().scene<GameScene>()->gamePlayFlag, 1);
        a.waitMs(2000);
    }

    static RankingListScene& list(HeadlessApp& a) { return *a.root().scene<RankingListScene>(); }
    static std::vector<RankingRow> openList(HeadlessApp& a, const std::string& scene) {
        a.root().gameLevel = 0;
        a.root().enterScene(scene);
        settle(a);
        EXPECT_EQ(a.sceneName(), scene);
        return list(a).rankingList;
    }
    static std::string rowWatch(const std::string& scene, size_t row) {
        return scene + "/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(row) + "/btnWatch";
    }
    static std::vector<std::string> shown(const std::vector<RankingRow>& rows) {
        std::vector<std::string> out;
        for (const RankingRow& r : rows)
            out.push_back(r.name + ":" + std::to_string(r.score) + ":" + r.replayId);
        return out;
    }

    // Watches row `row` of the list on show: Leave partway returns to the list as it was, and a
    // second watch plays to the row's score and a tap after its end returns there too.
    static void watchRow(HeadlessApp& a, size_t row) {
        const std::string scene = a.sceneName();
        const std::vector<std::string> rows = shown(list(a).rankingList);
        ASSERT_LT(row, rows.size());
        const int score = list(a).rankingList[row].score;
        const size_t asked = listsAsked(a);
        for (bool toEnd : {false, true}) {
            tap(a, rowWatch(scene, row));
            ASSERT_EQ(a.sceneName(), "game") << a.find(scene + "/menuErrorSystem/errorMSG")->text;
            GameScene& g = *a.root().scene<GameScene>();
            ASSERT_TRUE(g.watch);
            EXPECT_TRUE(a.find("game/watchMC")->visibleOnStage());
            if (toEnd) {
                runToEnd(a);
                EXPECT_EQ(a.root().scene<GameScene>()->game->score, score) << scene;
                a.tapAt(240, 400);
            } else {
                a.frames(30);
                tap(a, "game/watchMC/btnWatchLeave");
            }
            ASSERT_EQ(a.sceneName(), scene);
            EXPECT_EQ(shown(list(a).rankingList), rows) << scene << " is back as it was";
            EXPECT_EQ(listsAsked(a), asked) << scene << " is not loaded again";
            EXPECT_FALSE(a.find(scene + "/menuErrorSystem")->visibleOnStage());
        }
    }
    // The list requests the app has sent so far.
    static size_t listsAsked(HeadlessApp& a) {
        size_t n = 0;
        for (const HeadlessHttp::Request& r : a.platform.headlessHttp().requests)
            n += r.url.find("/list/") != std::string::npos;
        return n;
    }
    static std::string errorShown(HeadlessApp& a) {
        View* box = a.find(a.sceneName() + "/menuErrorSystem");
        return box && box->visibleOnStage() ? a.find(a.sceneName() + "/menuErrorSystem/errorMSG")->text : "";
    }

    // Befriends two players the way the friend screens do.
    static void befriend(HeadlessApp& from, HeadlessApp& to) {
        from.root().enterScene("friendSearch");
        ASSERT_TRUE(from.type("friendSearch/friendIDMC", to.root().userID));
        tap(from, "friendSearch/btnSearch");
        tap(from, "friendSearch/foundMC/btnAdd");
        tap(from, "friendSearch/menuRequest/btnReturn");
        to.root().enterScene("friendList");
        settle(to);
        tap(to, "friendList/listMaskMC/listShiftMC/listBaseMC/0/btnBecome");
        tap(to, "friendList/menuBecomeF/btnY");
        tap(to, "friendList/menuOK/btnClose");
    }

    std::vector<std::unique_ptr<HeadlessApp>> apps_;
};

TEST_F(WatchOnline, RankedGamesPlayFromEachListForWhoMaySeeThemAndTheSharedLinkServesThePage) {
    HeadlessApp& ann = player("Ann<&>");
    HeadlessApp& bea = player("Bea");
    HeadlessApp& cid = player("Cid");
    const int first = playRanked(ann, 1);

    // The score answer's page is the link of the world list's share message, and serves the game.
    std::vector<RankingRow> world = openList(ann, "rankingWorld");
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(world[0].name, "Ann<&>");
    ASSERT_FALSE(world[0].replayId.empty()) << "a ranked game's row carries its replay";
    ASSERT_FALSE(ann.root().lastWatchPath.empty());
    const std::string link = ann.root().sBaseURL + ann.root().lastWatchPath;
    const std::string shared = list(ann).sharedMessage();
    ASSERT_GE(shared.size(), link.size());
    EXPECT_EQ(shared.substr(shared.size() - link.size()), link);
    httplib::Client web("127.0.0.1", server_->port());
    httplib::Result page = web.Get("/" + ann.root().lastWatchPath);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_NE(page->body.find("Ann&lt;&amp;&gt;"), std::string::npos);
    EXPECT_EQ(page->body.find("Ann<&>"), std::string::npos) << "the name is escaped";

    // A second game, another score: one of the two is only in Ann's own records.
    ASSERT_NE(playRanked(ann, 2, first), first);
    befriend(ann, bea);
    world = openList(ann, "rankingWorld");
    ASSERT_EQ(world.size(), 1u);
    const std::vector<RankingRow> own = openList(ann, "rankingSelf");
    ASSERT_EQ(own.size(), 2u);
    const RankingRow ownOnly = own[0].replayId == world[0].replayId ? own[1] : own[0];
    ASSERT_FALSE(ownOnly.replayId.empty());
    ASSERT_NE(ownOnly.replayId, world[0].replayId);

    // Each list's row plays for whoever may see it.
    struct Case {
        HeadlessApp* who;
        const char* scene;
        std::string replayId;
    };
    for (const Case& c : {Case{&cid, "rankingWorld", world[0].replayId}, Case{&bea, "rankingFriend", ""},
                          Case{&ann, "rankingSelf", ownOnly.replayId}}) {
        SCOPED_TRACE(c.scene);
        const std::vector<RankingRow> rows = openList(*c.who, c.scene);
        size_t row = rows.size();
        for (size_t i = 0; i < rows.size(); ++i)
            if (c.replayId.empty() ? rows[i].name == "Ann<&>" : rows[i].replayId == c.replayId) row = i;
        ASSERT_LT(row, rows.size());
        ASSERT_FALSE(rows[row].replayId.empty());
        watchRow(*c.who, row);
    }

    // Own records are the player's alone: a stranger, and a friend too, who got hold of the ID
    // are refused, and the list stays as it was.
    for (HeadlessApp* other : {&cid, &bea}) {
        openList(*other, "rankingFriend");
        list(*other).rankingList = {ownOnly};
        list(*other).drawRankingList(true);
        tap(*other, rowWatch("rankingFriend", 0));
        EXPECT_EQ(other->sceneName(), "rankingFriend");
        EXPECT_EQ(errorShown(*other), other->root().text("server.replayNotFound"));
        EXPECT_EQ(shown(list(*other).rankingList), shown({ownOnly}));
    }
}

class PlainServerWatch : public WatchOnline {
  protected:
    bool verifying() const override { return false; }
};

TEST_F(PlainServerWatch, ListsCarryNoReplayIdsAndTheReplayRequestIsTurnedDown) {
    HeadlessApp& ann = player("Ann");
    playRanked(ann, 1);
    const std::vector<RankingRow> world = openList(ann, "rankingWorld");
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(world[0].replayId, "");
    EXPECT_EQ(ann.find(rowWatch("rankingWorld", 0)), nullptr) << "no watch button without a replay";
    EXPECT_EQ(openList(ann, "rankingSelf").at(0).replayId, "");

    // An ID from elsewhere: the server says why.
    RankingRow asked = world[0];
    asked.replayId = "0123456789abcdef";
    list(ann).rankingList = {asked};
    list(ann).drawRankingList(false);
    tap(ann, rowWatch("rankingSelf", 0));
    EXPECT_EQ(ann.sceneName(), "rankingSelf");
    EXPECT_EQ(errorShown(ann), ann.root().text("server.noReplays"));
}

} // namespace
} // namespace tf::testing
