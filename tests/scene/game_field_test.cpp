// The falling block through the game scene's real views: entry, fall, settling, the moves and the
// drop at the edges of the field, and the pause.
#include "game/game_scene.h"
#include "platform/sdl/text_render.h"
#include "scene/game_fixture.h"

namespace tf::testing {
namespace {

using GameField = GameTest;

TEST_F(GameField, ANewBlockEntersAboveTheMiddleColumnAndSettlesOnTheFloor) {
    startGame(levelEasy);
    View* v = falling();
    ASSERT_NE(v, nullptr);
    Block* b = v->as<Block>();
    EXPECT_EQ(v->x, 200);
    EXPECT_EQ(bottomOf(v), 0); // wholly above the field
    EXPECT_EQ(v->w, 80);
    EXPECT_EQ(v->h, 80);
    EXPECT_EQ(b->speed, 6);
    EXPECT_EQ(b->posY, -1);
    EXPECT_EQ(b->faceMC->frame, b->myNum + 1);
    EXPECT_EQ(b->baseMC->frame, b->myNum);
    EXPECT_FALSE(b->delMC->visible);
    EXPECT_EQ(root().scene<GameScene>()->game->comboCounter, 0);

    // One step of 6 units a logical frame: 106 frames leave it at 636, the 107th carries it to 642.
    app->frames(1);
    EXPECT_EQ(bottomOf(v), 6);
    app->frames(105);
    EXPECT_EQ(bottomOf(v), 636);
    EXPECT_EQ(v->name, "btmp");
    const int number = b->myNum;
    size_t before = sound().events.size();
    app->frames(1);
    EXPECT_EQ(v->name, "b2");
    EXPECT_EQ(bottomOf(v), 640); // snapped back onto the floor
    EXPECT_EQ(root().scene<GameScene>()->game->grid[0][2], number);
    EXPECT_FALSE(b->falling());
    EXPECT_EQ(playedSince(before), std::vector<std::string>{"SeFit"});
    app->frames(30);
    EXPECT_EQ(bottomOf(v), 640);
}

TEST_F(GameField, ABlockSettlesOnTheStackItMeetsAtAnySpeed) {
    startGame(levelEasy);
    placeRows({"..9..", "..9..", "..9.."}); // height 3: the top is at 400
    for (double speed : {6.0, 20.0}) {
        enterBlock(2, 9);
        root().scene<GameScene>()->game->falling.speed = speed;
        float deepest = 0;
        View* v = falling();
        while (v->name == "btmp") {
            app->frames(1);
            if (v->name == "btmp") deepest = std::max(deepest, bottomOf(v));
        }
        EXPECT_EQ(v->name, "b17") << speed;
        EXPECT_EQ(bottomOf(v), 400) << speed;
        // The frame that sees the occupied cell is the one that settles; before it the edge is above.
        EXPECT_LE(deepest, 400) << speed;
        // Take it off again for the next speed, grid and view.
        root().scene<GameScene>()->game->grid[3][2] = 0;
        field()->removeChild(*v);
        app->waitMs(1000); // the settle's search ends with a new block, replaced next round
    }
}

TEST_F(GameField, AtTopSpeedTheEdgeGoesAtMostTwentyIntoTheCellBelowBeforeTheSnap) {
    startGame(levelEasy);
    placeRows({"..9.."}); // top at 560
    enterBlock(2, 9);
    root().scene<GameScene>()->game->falling.speed = 20;
    View* v = falling();
    float lastBottom = 0;
    while (v->name == "btmp") {
        lastBottom = bottomOf(v);
        app->frames(1);
    }
    // 560 is a multiple of 20: the settling step reaches 580, 20 into row 0, then snaps to 560.
    EXPECT_EQ(lastBottom, 560);
    EXPECT_EQ(bottomOf(v), 560);
    EXPECT_EQ(v->name, "b7");
}

TEST_F(GameField, FallingIntoAFullColumnEndsTheGameOnItsTopWithFitBeforeTheEnd) {
    startGame(levelEasy);
    placeRows({"..9..", "..9..", "..9..", "..9..", "..9..", "..9.."});
    enterBlock(2, 9);
    View* v = falling();
    size_t before = sound().events.size();
    // From 0 at 6 a frame: 156 after 26 frames is still above the top, 162 after 27 is past it.
    app->frames(26);
    EXPECT_EQ(root().scene<GameScene>()->gamePlayFlag, 0);
    app->frames(1);
    EXPECT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
    EXPECT_EQ(v->name, "btmp");
    EXPECT_EQ(bottomOf(v), 160); // resting on the column
    EXPECT_EQ(v->x, 200);
    auto played = playedSince(before);
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ(played[0], "SeFit");
    EXPECT_EQ(played[1], "SeIncorrect");
    for (auto& row : root().scene<GameScene>()->game->grid)
        EXPECT_EQ(row[2], 9); // never written above the top
    app->frames(60);
    EXPECT_EQ(bottomOf(v), 160);
}

TEST_F(GameField, DroppingIntoAFullColumnEndsTheGameAtOnceWithoutFit) {
    startGame(levelEasy);
    placeRows({"....1", "....2", "....1", "....2", "....1", "....2"});
    enterBlock(2, 5);
    tap("game/btnR");
    tap("game/btnR");
    View* v = falling();
    EXPECT_EQ(v->x, 360);
    size_t before = sound().events.size();
    tap("game/btnDrop");
    EXPECT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
    EXPECT_EQ(v->name, "btmp");
    EXPECT_EQ(bottomOf(v), 160);
    EXPECT_EQ(v->x, 360);
    EXPECT_FALSE(v->as<Block>()->falling());
    EXPECT_EQ(playedSince(before), std::vector<std::string>{"SeIncorrect"});
    app->waitMs(3000);
    EXPECT_EQ(bottomOf(v), 160);
    EXPECT_EQ(root().scene<GameScene>()->game->grid[5][4], 2);
}

TEST_F(GameField, MovesStopAtTheEdgesAndBesideAStackBelowItsTop) {
    startGame(levelEasy);
    Block& b = enterBlock(2, 5);
    View* v = falling();
    app->key(DeviceKey::Right);
    tap("game/btnR");
    EXPECT_EQ(b.posX, 4);
    tap("game/btnR"); // the right edge: nothing changes
    EXPECT_EQ(b.posX, 4);
    EXPECT_EQ(v->x, 360);
    for (int i = 0; i < 5; ++i)
        app->key(DeviceKey::Left);
    EXPECT_EQ(b.posX, 0);
    EXPECT_EQ(v->x, 40);
    tap("game/btnL");
    EXPECT_EQ(v->x, 40);

    // A stack of two in column 1: its top is at 480.
    placeRows({".9...", ".9..."});
    app->frames(80); // 80 x 6 = 480: exactly on the top, the move succeeds
    EXPECT_EQ(bottomOf(v), 480);
    tap("game/btnR");
    EXPECT_EQ(b.posX, 1);
    tap("game/btnL");
    EXPECT_EQ(b.posX, 0);
    app->frames(1); // 486: below the stack's top, refused
    tap("game/btnR");
    EXPECT_EQ(b.posX, 0);
    EXPECT_EQ(v->x, 40);
    EXPECT_EQ(bottomOf(v), 486); // a refused move leaves y alone too
}

TEST_F(GameField, AboveTheFieldEveryMoveIsAllowedEvenOverAFullColumn) {
    startGame(levelEasy);
    placeRows({"...9.", "...9.", "...9.", "...9.", "...9.", "...9."});
    Block& b = enterBlock(2, 5);
    app->frames(20); // bottom at 120, above the field's top
    tap("game/btnR");
    EXPECT_EQ(b.posX, 3);
    app->frames(6); // 156, still above
    tap("game/btnL");
    tap("game/btnR");
    EXPECT_EQ(b.posX, 3);
    EXPECT_EQ(root().scene<GameScene>()->gamePlayFlag, 0);
    app->frames(1); // 162: past the top of the full column
    EXPECT_EQ(root().scene<GameScene>()->gamePlayFlag, 1);
}

TEST_F(GameField, TheDropSettlesInTheLowestEmptyRowAndSearches) {
    startGame(levelEasy);
    placeRows({"9....", "8...."});
    Block& b = enterBlock(2, 3);
    app->key(DeviceKey::Left);
    app->key(DeviceKey::Left);
    View* v = falling();
    size_t before = sound().events.size();
    app->key(DeviceKey::Drop);
    EXPECT_EQ(v->name, "b10");
    EXPECT_EQ(bottomOf(v), 480);
    EXPECT_EQ(v->x, 40);
    EXPECT_EQ(root().scene<GameScene>()->game->grid[2][0], 3);
    EXPECT_EQ(b.posY, 2);
    EXPECT_EQ(playedSince(before), std::vector<std::string>{"SeFit"});
    // No block falls during the search; the buttons and keys then do nothing.
    tap("game/btnDrop");
    app->key(DeviceKey::Right);
    EXPECT_EQ(falling(), nullptr);
    app->waitMs(1000);
    ASSERT_NE(falling(), nullptr);
    EXPECT_EQ(falling()->x, 200);
}

TEST_F(GameField, TheDropButtonTakesTapsOnItsPartsAsItself) {
    startGame(levelEasy);
    View* drop = app->find("game/btnDrop");
    ASSERT_NE(drop, nullptr);
    EXPECT_FALSE(drop->mouseChildren);
    View* v = falling();
    app->tapAt(drop->stageX() + 20, drop->stageY() + 100);
    EXPECT_NE(v->name, "btmp");
}

TEST_F(GameField, APausedBlockStaysAndGoesOnFromTheSamePlace) {
    startGame(levelEasy);
    View* v = falling();
    app->frames(30);
    const float y = v->y;
    tap("game/btnStopGame");
    app->frames(120);
    EXPECT_EQ(v->y, y);
    app->key(DeviceKey::Left); // over the pause menu the arrows move its focus, not the block
    app->key(DeviceKey::Down);
    EXPECT_EQ(v->x, 200);
    EXPECT_EQ(v->name, "btmp");
    tap("game/menuMC/btnContinue");
    app->frames(1);
    EXPECT_EQ(v->y, y + 6);
}

TEST_F(GameField, ABlockKeepsItsSpeedWhenTheDropSpeedChanges) {
    startGame(levelEasy);
    Block* b = fallingBlock();
    View* v = falling();
    root().scene<GameScene>()->game->score = 140;
    root().scene<GameScene>()->game->setDropSpeed();
    EXPECT_EQ(root().scene<GameScene>()->game->dropSpd, 20);
    const float y = v->y;
    app->frames(1);
    EXPECT_EQ(v->y, y + 6);
    EXPECT_EQ(b->speed, 6);
}

TEST_F(GameField, BlocksShowTheirNumberInTheChosenColourScheme) {
    launchToTitle();
    root().blockColorType = 4;
    tap("title/btnStart");
    tap("select/btn0");
    Block* b = fallingBlock();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->baseMC->frame, b->myNum + 40);
    EXPECT_EQ(b->faceMC->frame, b->myNum + 1);
}

// A new block comes down through the band above the field where the score sits: its way must
// stay clear of the score's card and number, or every block that enters cuts into them.
TEST_F(GameField, TheEnteringBlockComesDownClearOfTheScore) {
    startGame(levelEasy);
    enterBlock(2, 5);
    auto overlaps = [](const View& a, const View& b) {
        return a.stageX() < b.stageX() + b.w && b.stageX() < a.stageX() + a.w &&
               a.stageY() < b.stageY() + b.h && b.stageY() < a.stageY() + a.h;
    };
    View* card = app->find("game/scorePanel");
    View* number = app->find("game/scoreMC");
    ASSERT_TRUE(card && number);
    int frames = 0;
    for (View* v = falling(); v && bottomOf(v) <= float(fieldFrameTopY) && frames < 600; v = falling()) {
        SCOPED_TRACE(bottomOf(v));
        EXPECT_FALSE(overlaps(*v, *card));
        EXPECT_FALSE(overlaps(*v, *number));
        app->frames(1);
        ++frames;
    }
    EXPECT_GT(frames, 10);
    // The narrower card still holds a long score, whole.
    number->text = "999999";
    const TextLayout l = app->platform.textRenderer()->layout(*number);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_LE(number->stageX() + l.lines[0].runs.front().x + l.lines[0].width, card->stageX() + card->w);
    EXPECT_LE(number->stageY() + l.height, card->stageY() + card->h);
}

} // namespace
} // namespace tf::testing
