// What a clearing pass shows and sounds beyond the rules: the combo badge and the points rising
// where it cleared, the bursts as its blocks go, and the clear that climbs with the combo.
#include "game/effects.h"
#include "game/game_scene.h"
#include "scene/game_fixture.h"

namespace tf::testing {
namespace {

struct GameEffects : GameTest {
    View* effect(const std::string& name) { return app->find("game/effectsMC/" + name); }
    static float centreX(const View* v) { return v->x + v->w / 2; }
    static float centreY(const View* v) { return v->y + v->h / 2; }
    // Three passes, each two seconds after the one before: 3 + 7 in column 0, then the 4 dropped
    // on them with the 6 beside it, then the 8 that falls onto the row beside the 2.
    void threePassChain() {
        startGame(levelEasy);
        placeRows({"362..", "78..."});
        enterBlock(0, 4);
        app->key(DeviceKey::Drop);
        ASSERT_EQ(falling(), nullptr);
    }
};

TEST_F(GameEffects, EachPassShowsItsPointsWhereItClearedAndTheBadgeFromTheSecondOn) {
    threePassChain();
    app->waitMs(1000); // the first pass: 3 over 7 in column 0
    EXPECT_EQ(effect("combo"), nullptr) << "a single clear is no combo";
    View* points = effect("points");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(app->find("game/effectsMC/points/text")->text, "+2");
    EXPECT_FLOAT_EQ(centreX(points), 80);
    EXPECT_FLOAT_EQ(centreY(points), 560);

    app->waitMs(500); // the removal: a burst on each cleared cell
    for (int cell : {0, 5}) {
        View* burst = effect("burst" + std::to_string(cell));
        ASSERT_NE(burst, nullptr) << cell;
        EXPECT_FLOAT_EQ(centreX(burst), 80);
        EXPECT_FLOAT_EQ(centreY(burst), cell == 0 ? 600 : 520);
    }
    const float risen = centreY(effect("points"));
    EXPECT_LT(risen, 560) << "the points rise";
    app->waitMs(150);
    ASSERT_NE(effect("burst0"), nullptr);
    EXPECT_GT(effect("burst0")->frame, 1) << "the burst plays on";
    capture("game_pass_burst");

    app->waitMs(350); // the compaction ends the pass's time, and all it showed
    EXPECT_EQ(effect("points"), nullptr);
    EXPECT_EQ(effect("burst0"), nullptr);

    app->waitMs(1000); // the second pass: the 4 and the 6 on the bottom row, doubled
    View* badge = effect("combo");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->picture, "combo_badge");
    EXPECT_EQ(badge->frame, 2);
    EXPECT_FLOAT_EQ(centreX(badge), 120);
    EXPECT_FLOAT_EQ(centreY(badge), 600);
    EXPECT_LT(badge->w, float(effects::badgeSize)) << "it grows in";
    EXPECT_EQ(app->find("game/effectsMC/points/text")->text, "+4");
    EXPECT_FLOAT_EQ(centreX(effect("points")), 120);
    EXPECT_LT(centreY(effect("points")), badge->y) << "the points read above the badge";

    app->waitMs(250);
    EXPECT_FLOAT_EQ(badge->w, float(effects::badgeSize));
    EXPECT_FLOAT_EQ(centreX(badge), 120);
    EXPECT_FLOAT_EQ(badge->alpha, 1);
    capture("game_pass_combo2");
    app->waitMs(700); // 950 ms on: fading out
    ASSERT_NE(effect("combo"), nullptr);
    EXPECT_LT(effect("combo")->alpha, 0.5f);
    app->waitMs(50);
    EXPECT_EQ(effect("combo"), nullptr) << "gone within the pass's clearing time";

    app->waitMs(1000); // the third pass: the 8 and the 2
    ASSERT_NE(effect("combo"), nullptr);
    EXPECT_EQ(effect("combo")->frame, 3);
    EXPECT_FLOAT_EQ(centreX(effect("combo")), 200);
    EXPECT_EQ(app->find("game/effectsMC/points/text")->text, "+6");
    app->waitMs(200);
    capture("game_pass_combo3");
    EXPECT_EQ(root().scene<GameScene>()->score, 12);

    app->waitMs(3000); // nothing further found: the next block falls and nothing is left showing
    ASSERT_NE(falling(), nullptr);
    EXPECT_TRUE(app->find("game/effectsMC")->children.empty());
}

TEST_F(GameEffects, TheClearClimbsWithTheCombo) {
    threePassChain();
    const size_t from = sound().events.size();
    app->waitMs(5000);
    std::vector<std::string> clears;
    for (const std::string& name : playedSince(from))
        if (name != "SeNext") clears.push_back(name);
    EXPECT_EQ(clears, (std::vector<std::string>{"SeDecide", "SeCombo2", "SeCombo3"}));

    // Past the last sound made, a longer chain keeps the highest.
    const std::pair<int, std::string> cases[] = {{1, "Decide"}, {4, "Combo4"}, {5, "Combo5"}, {9, "Combo5"}};
    for (const auto& [combo, name] : cases)
        EXPECT_EQ(effects::passSound(combo), name) << combo;
}

TEST_F(GameEffects, LeavingTheGameMidPassLeavesNoFramesBehind) {
    threePassChain();
    app->waitMs(1200);
    ASSERT_NE(effect("points"), nullptr);
    tap("game/btnStopGame");
    tap("game/menuMC/btnGameEnd");
    ASSERT_EQ(app->sceneName(), "select");
    EXPECT_FALSE(app->clock.hasFrameHandlers());
}

} // namespace
} // namespace tf::testing
