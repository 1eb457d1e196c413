// The scrolling list on a minimal scene: "friendList" gets a window and a container of rows in
// the test, then press, move, release, wheel and frames go through the headless app's input.
#include "scene/headless_fixture.h"

#include "app/app_root.h"

#include <cmath>

namespace tf::testing {
namespace {

// Where the window sits against the container: beside it in the scene (the window's top at
// defaultY), or holding it as its parent (the window lower on the stage).
enum class Arrangement { Siblings, Nested };

struct ScrollList : HeadlessTest {

    // "friendList" with `rows` friend rows in a window 400 high: listMaxHeight 10 + 80 x rows - 545.
    void enterList(int rows, Arrangement how = Arrangement::Siblings) {
        launchToTitle();
        root().enterScene("friendList");
        ASSERT_EQ(app->sceneName(), "friendList");
        View& scene = *root().sceneMC;
        // The scene's own list goes: the test's window and container take its place.
        if (View* own = scene.child("listMaskMC")) scene.removeChild(*own);
        if (how == Arrangement::Siblings) {
            scene.addChild(makeView("listMaskMC", ViewKind::Container, 0, 145, 480, 400));
            base = &scene.addChild(makeView("listBaseMC", ViewKind::Container));
        } else {
            View& mask = scene.addChild(makeView("listMaskMC", ViewKind::Container, 0, 100, 480, 400));
            base = &mask.addChild(makeView("listBaseMC", ViewKind::Container));
        }
        ASSERT_TRUE(root().fl_setList());
        std::vector<std::unique_ptr<View>> built;
        for (int i = 0; i < rows; ++i) {
            built.push_back(makeView("friendNameMC", ViewKind::Container, 0, 0, 436, 76));
            built.back()->fill = 0xffffffff;
        }
        root().fl_setRows(std::move(built));
    }

    void send(InputEvent::Type t, float x, float y, float wheelY = 0) {
        InputEvent e;
        e.type = t;
        e.x = x;
        e.y = y;
        e.wheelY = wheelY;
        app->host.handle(e);
    }
    void press(float y) { send(InputEvent::Type::PointerDown, 240, y); }
    void move(float y) { send(InputEvent::Type::PointerMove, 240, y); }
    void release(float y) { send(InputEvent::Type::PointerUp, 240, y); }
    void wheel(float y, float notches) { send(InputEvent::Type::Wheel, 240, y, notches * kWheelNotchUnits); }

    // Frames until the easing stops; -1 when it never does.
    int settle() {
        for (int n = 1; n <= 600; ++n) {
            app->frames(1);
            if (!root().listEaseFrame) return n;
        }
        return -1;
    }
    // Nothing of the list runs or listens: no frame handler, no stage listener.
    void expectIdle() {
        EXPECT_EQ(root().listEaseFrame, 0u);
        EXPECT_EQ(root().listObserveFrame, 0u);
        EXPECT_EQ(root().listMoveListener, 0u);
        EXPECT_EQ(root().listReleaseListener, 0u);
        EXPECT_EQ(root().listLeaveListener, 0u);
        EXPECT_TRUE(root().sceneStageListeners.empty());
        EXPECT_FALSE(app->clock.hasFrameHandlers());
    }

    View* base = nullptr;
};

TEST_F(ScrollList, SetUpPlacesTheContainerAndItsRows) {
    enterList(10);
    EXPECT_EQ(base->y, 145);
    EXPECT_EQ(root().listMaxHeight, 265);
    ASSERT_EQ(base->children.size(), 10u);
    for (int i : {0, 3, 9}) {
        View* row = base->child(std::to_string(i));
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->x, 22);
        EXPECT_EQ(row->y, 10 + 80 * i);
    }
    // Stacked rows of their own heights, and a fixed page measured by its content.
    std::vector<std::unique_ptr<View>> docs;
    for (float h : {180.f, 60.f, 300.f})
        docs.push_back(makeView("newsDocMC", ViewKind::Container, 0, 0, 480, h));
    root().listBaseY = 5;
    root().fl_setStackedRows(std::move(docs));
    ASSERT_EQ(base->children.size(), 3u);
    EXPECT_EQ(base->child("1")->y, 185);
    EXPECT_EQ(base->child("2")->y, 245);
    EXPECT_EQ(root().listMaxHeight, 5 + 540 - 400 - 145);
    base->removeAllChildren();
    base->addChild(makeView("page", ViewKind::Container, 0, 20, 480, 900));
    root().fl_setPage();
    EXPECT_EQ(root().listMaxHeight, 920 - 400 - 145);
    // A scene without the list's views sets nothing up.
    root().enterScene("other");
    EXPECT_FALSE(root().fl_setList());
    EXPECT_EQ(root().listBaseMC, nullptr);
}

TEST_F(ScrollList, ADragFollowsTheFingerAndStopsAtBothEnds) {
    for (Arrangement how : {Arrangement::Siblings, Arrangement::Nested}) {
        SCOPED_TRACE(how == Arrangement::Siblings ? "siblings" : "nested");
        enterList(10, how);
        const float top = base->stageY(); // the stage y of the container at rest
        const int redraws = app->platform.redrawRequests;
        press(top + 55); // 55 below the container's top
        move(top + 5);   // up by 50
        EXPECT_EQ(root().position[1], 95);
        EXPECT_GT(app->platform.redrawRequests, redraws);
        EXPECT_GT(settle(), 0);
        EXPECT_EQ(base->stageY() + 55, top + 5); // the grabbed point is under the finger
        // Far up: the last row stops 10 above the window's bottom, y -265; far down: back at 145.
        move(-2000);
        EXPECT_GT(settle(), 0);
        EXPECT_EQ(base->y, -265);
        move(3000);
        EXPECT_GT(settle(), 0);
        EXPECT_EQ(base->y, 145);
        release(3000);
        app->frames(2);
        expectIdle();
        TearDown();
    }
}

TEST_F(ScrollList, TheEasingClosesAFifthAFrameThenLetsGoOfTheFrames) {
    enterList(10);
    press(200);
    move(100);               // target 45, 100 away
    EXPECT_EQ(base->y, 145); // the container moves with the frames, not with the event
    app->frames(1);
    EXPECT_FLOAT_EQ(base->y, 125);
    app->frames(1);
    EXPECT_FLOAT_EQ(base->y, 109);
    // 100 x 0.8^n under 0.5 takes 24 frames in all, the last one snapping onto the target.
    EXPECT_EQ(settle(), 22);
    EXPECT_EQ(base->y, 45);
    EXPECT_FALSE(app->clock.hasFrameHandlers());
    // While still pressed, a new move starts it again.
    move(110);
    EXPECT_TRUE(app->clock.hasFrameHandlers());
    EXPECT_GT(settle(), 0);
    EXPECT_EQ(base->y, 55);
}

TEST_F(ScrollList, AMovementOfMoreThanFiveInTheFrameAfterReleaseThrows) {
    struct Case {
        float after;    // pointer movement between the release and the next frame
        float expected; // where the container comes to rest
    };
    const Case cases[] = {
        {-6, 35 - 60}, // thrown 60 further up
        {6, 35 + 60},  //
        {-5, 35},      // exactly 5 is no flick
        {5, 35},       //
        {0, 35},       //
        {-40, -265},   // thrown past the last row: clamped
        {40, 145},     // past the first row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        enterList(10);
        press(300);
        move(190); // target 145 - 110 = 35
        EXPECT_GT(settle(), 0);
        release(190);
        move(190 + c.after); // the pointer goes on after the release, no longer dragging
        EXPECT_EQ(root().position[1], 35);
        app->frames(1); // fl_observe
        EXPECT_EQ(root().velocity[1], c.after);
        EXPECT_EQ(root().releasePoint[1], 190 + c.after);
        settle();
        EXPECT_EQ(base->y, c.expected);
        move(0); // long after the release, moves do nothing
        app->frames(1);
        EXPECT_EQ(base->y, c.expected);
        expectIdle();
        TearDown();
    }
}

TEST_F(ScrollList, AFriendListOfOneRowNeverMoves) {
    enterList(1);
    EXPECT_EQ(root().listMaxHeight, 10 + 80 - 400 - 145);
    for (float to : {-3000.f, 100.f, 3000.f}) {
        press(180);
        move(to);
        release(to);
        move(to - 50); // and a throw
        app->frames(1);
        settle();
        EXPECT_EQ(base->y, 145) << to;
    }
    expectIdle();
}

TEST_F(ScrollList, EveryEndOfADragUnwiresIt) {
    using T = InputEvent::Type;
    struct Case {
        const char* name;
        T type;
        float y;
    };
    const Case cases[] = {
        {"release on the list", T::PointerUp, 200},
        {"release outside the list", T::PointerUp, 700},
        {"pointer leaves the app", T::PointerLeave, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enterList(10);
        press(200);
        move(150);
        EXPECT_NE(root().listMoveListener, 0u);
        send(c.type, 240, c.y);
        EXPECT_EQ(root().listMoveListener, 0u);
        EXPECT_NE(root().listObserveFrame, 0u);
        EXPECT_EQ(root().releasePoint[1], c.type == T::PointerLeave ? 150 : c.y);
        settle();
        const float rest = base->y;
        move(600);
        settle();
        EXPECT_EQ(base->y, rest);
        expectIdle();
        // The next press drags again.
        press(200);
        move(190);
        EXPECT_EQ(root().position[1], rest - 10);
        release(190);
        TearDown();
    }
}

TEST_F(ScrollList, LeavingTheSceneAtAnyStepLeavesNothingBehind) {
    struct Case {
        const char* name;
        int step; // 0 pressed, 1 dragging and easing, 2 released before fl_observe, 3 easing after a throw
    };
    const Case cases[] = {{"pressed", 0}, {"mid-drag", 1}, {"before the observe frame", 2}, {"mid-throw", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enterList(10);
        press(200);
        if (c.step >= 1) move(100);
        if (c.step >= 2) release(100);
        if (c.step >= 3) {
            move(60);
            app->frames(1);
            ASSERT_NE(root().listEaseFrame, 0u);
        }
        root().enterScene("title");
        EXPECT_EQ(root().listBaseMC, nullptr);
        EXPECT_EQ(root().listMaskMC, nullptr);
        // The title's own stage listeners may run; none of the list's.
        EXPECT_EQ(root().listEaseFrame, 0u);
        EXPECT_EQ(root().listObserveFrame, 0u);
        EXPECT_EQ(root().listMoveListener, 0u);
        // Later events and frames find nothing of the list and nothing breaks.
        move(300);
        release(300);
        send(InputEvent::Type::PointerLeave, 0, 0);
        wheel(300, -1);
        app->frames(5);
        EXPECT_EQ(app->sceneName(), "title");
        TearDown();
    }
}

TEST_F(ScrollList, DroppingTheContainerMidDragUnwiresTheList) {
    enterList(10);
    press(200);
    move(100);
    base->parent->removeChild(*base);
    base = nullptr;
    EXPECT_EQ(root().listBaseMC, nullptr);
    move(50);
    release(50);
    app->frames(3);
    expectIdle();
}

TEST_F(ScrollList, AWheelNotchScrollsFortyAndStopsAtTheEnds) {
    for (Arrangement how : {Arrangement::Siblings, Arrangement::Nested}) {
        SCOPED_TRACE(how == Arrangement::Siblings ? "siblings" : "nested");
        enterList(10, how);
        const float over = base->stageY() + 20; // over the first row
        wheel(over, -1);                        // towards the user: the rows go up
        EXPECT_EQ(root().position[1], 105);
        wheel(over, -1); // a second notch before the first has arrived adds up
        EXPECT_EQ(root().position[1], 65);
        EXPECT_GT(settle(), 0);
        EXPECT_EQ(base->y, 65);
        wheel(over, 1);
        settle();
        EXPECT_EQ(base->y, 105);
        for (int i = 0; i < 20; ++i)
            wheel(over, -1);
        settle();
        EXPECT_EQ(base->y, -265);
        wheel(over, 50);
        settle();
        EXPECT_EQ(base->y, 145);
        expectIdle();
        TearDown();
    }
    // Nested: a gap of the window below the last row hears the wheel once.
    enterList(2, Arrangement::Nested);
    root().listMaxHeight = 255;
    wheel(480, -1);
    EXPECT_EQ(root().position[1], 105);
}

} // namespace
} // namespace tf::testing
