// The scrolling list on a minimal scene: "friendList" gets a window and a container of rows in
// the test, then press, move, release, wheel and frames go through the headless app's input.
#include "scene/headless_fixture.h"

#include "app/app_root.h"
#include "app/scene.h"
#include "screens/friend_list_scene.h"
#include "screens/news_scene.h"
#include "screens/ranking_lists_scene.h"
#include "screens/setting_scene.h"

#include <cmath>

namespace tf::testing {
namespace {

// The list of the list scene on show.
tf::ScrollList& listOf(AppRoot& root) {
    if (auto* friends = root.scene<FriendListScene>()) return friends->scrollList;
    if (auto* news = root.scene<NewsScene>()) return news->scrollList;
    if (auto* ranking = root.scene<RankingListScene>()) return ranking->scrollList;
    if (auto* setting = root.scene<SettingScene>()) return setting->scrollList;
    ADD_FAILURE() << "no list scene on show";
    static tf::ScrollList none{root};
    return none;
}

// Where the window sits against the container: beside it in the scene (the window's top at
// defaultY), or holding it as its parent (the window lower on the stage).
enum class Arrangement { Siblings, Nested };

struct ScrollList : HeadlessTest {

    // "friendList" with `rows` friend rows in a window 400 high: listMaxHeight 10 + 80 x rows - 545.
    void enterList(int rows, Arrangement how = Arrangement::Siblings) {
        launchToTitle();
        root().enterScene("friendList");
        ASSERT_EQ(app->sceneName(), "friendList");
        View& scene = *root().sceneRoot();
        // The scene's own list goes: the test's window and container take its place.
        if (View* own = scene.child("listMaskMC")) scene.removeChild(*own);
        if (how == Arrangement::Siblings) {
            scene.addChild(makeView("listMaskMC", ViewKind::Container, 0, 145, 480, 400));
            base = &scene.addChild(makeView("listBaseMC", ViewKind::Container));
        } else {
            View& mask = scene.addChild(makeView("listMaskMC", ViewKind::Container, 0, 100, 480, 400));
            base = &mask.addChild(makeView("listBaseMC", ViewKind::Container));
        }
        ASSERT_TRUE(listOf(root()).fl_setList());
        std::vector<std::unique_ptr<View>> built;
        for (int i = 0; i < rows; ++i) {
            built.push_back(makeView("friendNameMC", ViewKind::Container, 0, 0, 436, 76));
            built.back()->fill = 0xffffffff;
        }
        listOf(root()).fl_setRows(std::move(built));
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
            if (!listOf(root()).listEaseFrame) return n;
        }
        return -1;
    }
    // Nothing of the list runs or listens: no frame handler, no stage listener.
    void expectIdle() {
        EXPECT_EQ(listOf(root()).listEaseFrame, 0u);
        EXPECT_EQ(listOf(root()).listObserveFrame, 0u);
        EXPECT_EQ(listOf(root()).listMoveListener, 0u);
        EXPECT_EQ(listOf(root()).listReleaseListener, 0u);
        EXPECT_EQ(listOf(root()).listLeaveListener, 0u);
        EXPECT_TRUE(root().scene()->stageListeners().empty());
        EXPECT_FALSE(app->clock.hasFrameHandlers());
    }

    View* base = nullptr;
};

TEST_F(ScrollList, SetUpPlacesTheContainerAndItsRows) {
    enterList(10);
    EXPECT_EQ(base->y, 145);
    EXPECT_EQ(listOf(root()).listMaxHeight, 265);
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
    listOf(root()).listBaseY = 5;
    listOf(root()).fl_setStackedRows(std::move(docs));
    ASSERT_EQ(base->children.size(), 3u);
    EXPECT_EQ(base->child("1")->y, 185);
    EXPECT_EQ(base->child("2")->y, 245);
    EXPECT_EQ(listOf(root()).listMaxHeight, 5 + 540 - 400 - 145);
    base->removeAllChildren();
    base->addChild(makeView("page", ViewKind::Container, 0, 20, 480, 900));
    listOf(root()).fl_setPage();
    EXPECT_EQ(listOf(root()).listMaxHeight, 920 - 400 - 145);
    // A scene without the list's views sets nothing up.
    root().enterScene("other");
    tf::ScrollList loose{root()};
    EXPECT_FALSE(loose.fl_setList());
    EXPECT_EQ(loose.listBaseMC, nullptr);
}

TEST_F(ScrollList, ADragFollowsTheFingerAndStopsAtBothEnds) {
    for (Arrangement how : {Arrangement::Siblings, Arrangement::Nested}) {
        SCOPED_TRACE(how == Arrangement::Siblings ? "siblings" : "nested");
        enterList(10, how);
        const float top = base->stageY(); // the stage y of the container at rest
        const int redraws = app->platform.redrawRequests;
        press(top + 55); // 55 below the container's top
        move(top + 5);   // up by 50
        EXPECT_EQ(listOf(root()).position[1], 95);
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
        EXPECT_EQ(listOf(root()).position[1], 35);
        app->frames(1); // fl_observe
        EXPECT_EQ(listOf(root()).velocity[1], c.after);
        EXPECT_EQ(listOf(root()).releasePoint[1], 190 + c.after);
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
    EXPECT_EQ(listOf(root()).listMaxHeight, 10 + 80 - 400 - 145);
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
        EXPECT_NE(listOf(root()).listMoveListener, 0u);
        send(c.type, 240, c.y);
        EXPECT_EQ(listOf(root()).listMoveListener, 0u);
        EXPECT_NE(listOf(root()).listObserveFrame, 0u);
        EXPECT_EQ(listOf(root()).releasePoint[1], c.type == T::PointerLeave ? 150 : c.y);
        settle();
        const float rest = base->y;
        move(600);
        settle();
        EXPECT_EQ(base->y, rest);
        expectIdle();
        // The next press drags again.
        press(200);
        move(190);
        EXPECT_EQ(listOf(root()).position[1], rest - 10);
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
            ASSERT_NE(listOf(root()).listEaseFrame, 0u);
        }
        root().enterScene("title");
        // The list went with its scene; the title's own stage listeners may run, none of the list's.
        EXPECT_EQ(root().scene<FriendListScene>(), nullptr);
        EXPECT_EQ(app->find("title/listBaseMC"), nullptr);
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
    EXPECT_EQ(listOf(root()).listBaseMC, nullptr);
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
        EXPECT_EQ(listOf(root()).position[1], 105);
        wheel(over, -1); // a second notch before the first has arrived adds up
        EXPECT_EQ(listOf(root()).position[1], 65);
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
    listOf(root()).listMaxHeight = 255;
    wheel(480, -1);
    EXPECT_EQ(listOf(root()).position[1], 105);
}

// The real list scenes with their own layouts and rows, as the server fills them: a press
// anywhere in a list's window drags it, and a press that became a drag taps nothing.
struct RealLists : HeadlessTest {
    void send(InputEvent::Type t, float x, float y) {
        InputEvent e;
        e.type = t;
        e.x = x;
        e.y = y;
        app->host.handle(e);
    }
    void signIn() {
        root().userID = "100000000";
        root().secretID = "abcdefghijklmnopqrstuvwxyz012345";
    }
    // Twelve friends: our own request, theirs, then friends.
    void enterFriends() {
        signIn();
        root().lockLevel = 1; // Very Hard open already: no unlock notice over the list
        root().enterScene("friendList");
        std::string data;
        for (int i = 0; i < 12; ++i)
            data += "<friend><name>Friend" + std::to_string(i) + "</name><user_id>" +
                    std::to_string(200000000 + i) + "</user_id><status>" +
                    std::to_string(i == 0   ? 0
                                   : i == 1 ? 2
                                            : 1) +
                    "</status></friend>";
        ASSERT_EQ(http().answerAll("friend/list/",
                                   "<response><result>true</result><data>" + data + "</data></response>"),
                  1);
    }
    void enterRanking() {
        signIn();
        root().enterScene("rankingWorld");
        std::string data;
        for (int i = 0; i < 20; ++i)
            data += "<rank><name>Player" + std::to_string(i) + "</name><score>" + std::to_string(900 - i) +
                    "</score><response>1000</response><user_id>" + std::to_string(300 + i) +
                    "</user_id><num>" + std::to_string(i + 1) + "</num></rank>";
        ASSERT_EQ(http().answerAll("list/world/past/",
                                   "<response><result>true</result><data>" + data + "</data></response>"),
                  1);
    }
    void enterNews() {
        root().enterScene("news");
        std::string words;
        for (int w = 0; w < 40; ++w)
            words += " words";
        std::string body = "<response>";
        for (int i = 0; i < 6; ++i)
            body += "<info><comment>News" + words + "</comment><date>2027-01-0" + std::to_string(i + 1) +
                    "</date></info>";
        ASSERT_EQ(http().answerAll("information/kovarin/android", body + "</response>"), 1);
    }
    void enterSettings() { root().enterScene("setting"); }

    View* listed(const std::string& path) {
        View* v = listOf(root()).listBaseMC ? listOf(root()).listBaseMC->find(path) : nullptr;
        EXPECT_NE(v, nullptr) << path;
        return v;
    }
    // Pressed, moved up by 60 in two steps, eased, released: how far the container went.
    float dragUp(float x, float y) {
        const float from = listOf(root()).listBaseMC->y;
        send(InputEvent::Type::PointerDown, x, y);
        send(InputEvent::Type::PointerMove, x, y - 4);
        send(InputEvent::Type::PointerMove, x, y - 60);
        app->frames(120);
        const float moved = from - listOf(root()).listBaseMC->y;
        send(InputEvent::Type::PointerUp, x, y - 60);
        app->frames(120);
        listOf(root()).fl_toTop();
        return moved;
    }
};

TEST_F(RealLists, EveryListScrollsFromAnywhereInItsWindow) {
    struct Spot {
        const char* what;
        const char* view; // a path from the container
        float dx, dy;     // from the view's top-left
    };
    struct Case {
        const char* scene;
        void (RealLists::*enter)();
        std::vector<Spot> spots;
    };
    const Case cases[] = {
        {"friendList",
         &RealLists::enterFriends,
         {{"a row's card", "2", 12, 8},
          {"a row's name", "2/fnameMC", 20, 17},
          {"the pending mark", "0/requestMC", 10, 22},
          {"the gap between two rows", "2", 200, 78},
          {"the room above the first row", "0", 200, -6},
          {"a row's button", "3/btnDelete", 60, 24}}},
        {"rankingWorld",
         &RealLists::enterRanking,
         {{"a row's card", "4/bg", 30, 20},
          {"a row's name", "4/nameMC", 20, 15},
          {"a medal", "0/medal", 20, 20},
          {"the gap between two rows", "4", 200, 49},
          {"the margin beside the cards", "4", 6, 25}}},
        {"news",
         &RealLists::enterNews,
         {{"an item's text", "1/newsText", 40, 10},
          {"an item's date", "1/dateText", 20, 10},
          {"the margin beside the items", "1", 8, 30}}},
        {"setting",
         &RealLists::enterSettings,
         {{"a heading", "soundHead", 40, 18},
          {"the gap between two choices", "btnS1", 200, 82},
          {"a choice", "btnS0", 200, 40},
          {"the mark of the current choice", "btnZT0/check", 20, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        launchToTitle();
        (this->*c.enter)();
        ASSERT_EQ(app->sceneName(), c.scene);
        ASSERT_NE(listOf(root()).listBaseMC, nullptr);
        ASSERT_GE(listOf(root()).defaultY + listOf(root()).listMaxHeight, 60)
            << "the list must have room to move";
        const int colour = root().blockColorType;
        const bool sound = root().soundFlag;
        const TextSize textSize = root().playerSettings.textSize;
        for (const Spot& s : c.spots) {
            SCOPED_TRACE(s.what);
            View* v = listed(s.view);
            if (!v) continue;
            const float x = v->stageX() + s.dx;
            const float y = v->stageY() + s.dy;
            View* window = listOf(root()).listMaskMC;
            ASSERT_TRUE(y > window->stageY() && y < window->stageY() + window->h)
                << "pressed inside the window";
            EXPECT_FLOAT_EQ(dragUp(x, y), 60);
            EXPECT_FALSE(shown(std::string(c.scene) + "/coverScreenMC")) << "a drag opens nothing";
        }
        EXPECT_EQ(root().blockColorType, colour) << "a drag chooses nothing";
        EXPECT_EQ(root().soundFlag, sound);
        EXPECT_EQ(root().playerSettings.textSize, textSize);
        restart();
    }
}

TEST_F(RealLists, APressThatBecameADragNeverTapsTheButtonItStartedOn) {
    launchToTitle();
    enterFriends();
    const std::string accept = "friendList/listMaskMC/listShiftMC/listBaseMC/1/btnBecome";
    auto centre = [&](float& x, float& y) {
        View* b = app->find(accept);
        ASSERT_NE(b, nullptr);
        x = b->stageX() + b->w / 2;
        y = b->stageY() + b->h / 2;
    };
    float x = 0, y = 0;
    centre(x, y);
    // Up by 40 and eased: the list followed the finger, so the button is under it again on release.
    send(InputEvent::Type::PointerDown, x, y);
    send(InputEvent::Type::PointerMove, x, y - 40);
    app->frames(120);
    EXPECT_FLOAT_EQ(listOf(root()).listBaseMC->y, 145 - 40);
    ASSERT_EQ(root().stage.hitTest(x, y - 40), app->find(accept));
    send(InputEvent::Type::PointerUp, x, y - 40);
    app->frames(5);
    EXPECT_FALSE(shown("friendList/menuBecomeF")) << "the accept question opened after a drag";
    EXPECT_EQ(app->find(accept)->look, ButtonLook::Up);
    // Down and back to where it started: a drag all the same.
    centre(x, y);
    send(InputEvent::Type::PointerDown, x, y);
    send(InputEvent::Type::PointerMove, x, y + 30);
    send(InputEvent::Type::PointerMove, x, y);
    app->frames(120);
    send(InputEvent::Type::PointerUp, x, y);
    EXPECT_FALSE(shown("friendList/menuBecomeF"));
    // A finger that trembles within the slop still taps.
    centre(x, y);
    send(InputEvent::Type::PointerDown, x, y);
    send(InputEvent::Type::PointerMove, x, y + 6);
    send(InputEvent::Type::PointerUp, x, y + 6);
    EXPECT_TRUE(shown("friendList/menuBecomeF"));
    EXPECT_TRUE(http().sentTo("friend/delete/").empty()) << "nothing was refused";
}

TEST_F(RealLists, AtTheEndTheLastFriendShowsWholeAboveTheWindowsBottom) {
    launchToTitle();
    enterFriends();
    View* last = listed("11/bg");
    ASSERT_NE(last, nullptr);
    View* window = listOf(root()).listMaskMC;
    send(InputEvent::Type::PointerDown, 240, 300);
    send(InputEvent::Type::PointerMove, 240, -3000);
    app->frames(240);
    send(InputEvent::Type::PointerUp, 240, -3000);
    app->frames(60);
    EXPECT_EQ(listOf(root()).listBaseMC->y, -listOf(root()).listMaxHeight);
    const float bottom = last->stageY() + last->h, windowBottom = window->stageY() + window->h;
    EXPECT_LE(bottom, windowBottom) << "the last card is cut";
    // Below the last card the gap that lies between two cards.
    EXPECT_FLOAT_EQ(windowBottom - bottom, 80 - last->h);
}

} // namespace
} // namespace tf::testing
