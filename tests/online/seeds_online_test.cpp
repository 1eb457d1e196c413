// The app against a verifying server: it keeps the seeds the server issues, starts its games on
// them, and a game's score ranks on such a seed; a game on a seed of its own is played all the
// same and refused with the server's reason.
#include "game/game_scene.h"
#include "online/online_fixture.h"
#include "platform/files.h"

namespace tf::testing {
namespace {

class SeedsOnline : public OnlineTest {
  protected:
    tfs::test::ServerOptions serverOptions() const override {
        tfs::test::ServerOptions o;
        o.extraArgs = {"--verify-scores"};
        return o;
    }
    void TearDown() override {
        app_.reset();
        OnlineTest::TearDown();
    }
    HeadlessApp& start(const LaunchOptions& lo) {
        app_ = std::make_unique<HeadlessApp>(lo);
        app_->start();
        app_->waitMs(3005);
        return *app_;
    }
    // A game on the game scene without a move, to its end, then on to the result (which sends it).
    static void playOut(HeadlessApp& a) {
        for (int i = 0; i < 600 && a.root().scene<GameScene>()->gamePlayFlag == 0; ++i)
            a.frames(60);
        ASSERT_EQ(a.root().scene<GameScene>()->gamePlayFlag, 1);
        a.waitMs(2000);
        a.tapAt(240, 400);
        ASSERT_EQ(a.sceneName(), "result");
        a.waitMs(5);
    }
    std::optional<SeedStock> stockFile(HeadlessApp& a) {
        std::optional<std::string> text =
            readFile(a.platform.dataDir() + "/" + seedStockFileName, seedStockFileBytes);
        return text ? decodeSeedStock(*text) : std::nullopt;
    }
    std::unique_ptr<HeadlessApp> app_;
};

TEST_F(SeedsOnline, GamesStartOnIssuedSeedsAndOnlyTheirScoresRank) {
    LaunchOptions lo = appOptions();
    HeadlessApp* a = &start(lo);
    // Registered on the result of a game played before there was an account: that game's seed
    // was the app's own, so the server turns its score down and the player reads why.
    a->root().gameLevel = 0;
    a->root().enterScene("game");
    playOut(*a);
    ASSERT_TRUE(a->tap("result/btnJoinRank"));
    ASSERT_TRUE(a->type("result/menuEntry/nameMC", "Ann"));
    ASSERT_TRUE(a->tap("result/menuEntry/btnDecide"));
    a->waitMs(5);
    a->waitMs(5);
    ASSERT_TRUE(a->find("result/menuErrorID")->visibleOnStage());
    EXPECT_EQ(a->find("result/menuErrorID/errorMSG")->text, a->root().text("server.seedUnknown"));

    // The title stocks seeds for the games to come, and they outlast a restart.
    a->root().enterScene("title");
    a->waitMs(5);
    const SeedStock stocked = a->root().seedStock;
    ASSERT_EQ(stocked.seeds.size(), 5u);
    EXPECT_EQ(stocked.userID, a->root().userID);
    EXPECT_EQ(stockFile(*a), stocked);
    app_.reset();
    a = &start(lo);
    EXPECT_EQ(a->root().seedStock, stocked);

    // A game starts on the oldest, ranks, and the answer refills the stock without it.
    a->root().gameLevel = 0;
    a->root().enterScene("game");
    EXPECT_EQ(a->root().scene<GameScene>()->gameSeed, stocked.seeds[0]);
    EXPECT_EQ(stockFile(*a)->seeds.size(), 4u) << "taken out before the game is played";
    playOut(*a);
    EXPECT_FALSE(a->find("result/menuErrorID")->visibleOnStage())
        << a->find("result/menuErrorID/errorMSG")->text;
    const SeedStock refilled = a->root().seedStock;
    ASSERT_EQ(refilled.seeds.size(), 5u);
    EXPECT_EQ(std::vector<uint64_t>(refilled.seeds.begin(), refilled.seeds.begin() + 4),
              std::vector<uint64_t>(stocked.seeds.begin() + 1, stocked.seeds.end()));
}

} // namespace
} // namespace tf::testing
