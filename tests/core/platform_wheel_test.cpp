// The wheel reaches the view under the pointer and its ancestors, and presses nothing.
#include "platform/stage.h"

#include <gtest/gtest.h>
#include <limits>

namespace tf {
namespace {

struct WheelFixture : ::testing::Test {
    Stage stage{480, 800};
    View& scene = stage.sceneLayer().addChild(makeView("s", ViewKind::Container));
    View& window = scene.addChild(makeView("window", ViewKind::Container, 0, 100, 480, 400));
    View& list = window.addChild(makeView("list", ViewKind::Container, 0, 20));
    View& row = list.addChild(makeView("row", ViewKind::Picture, 10, 0, 200, 80));

    void wheel(float x, float y, float units) {
        InputEvent e;
        e.type = InputEvent::Type::Wheel;
        e.x = x;
        e.y = y;
        e.wheelY = units;
        stage.dispatch(e);
    }
};

TEST_F(WheelFixture, BubblesFromTheViewUnderThePointerWithItsUnits) {
    std::vector<std::string> heard;
    float units = 0, localY = 0;
    View* target = nullptr;
    for (View* v : {&row, &list, &window})
        v->onWheel = [&heard, v, &units, &localY, &target](const PointerEvent& e) {
            heard.push_back(v->name);
            units = e.wheelY;
            localY = e.localY;
            target = e.target;
        };
    int presses = 0;
    row.onPress = [&](const PointerEvent&) { ++presses; };
    stage.listen(StageEvent::Press, [&](const PointerEvent&) { ++presses; });
    wheel(50, 150, -kWheelNotchUnits);
    EXPECT_EQ(heard, (std::vector<std::string>{"row", "list", "window"}));
    EXPECT_EQ(units, -40);
    EXPECT_EQ(localY, 50); // relative to the window, the last to hear it
    EXPECT_EQ(target, &row);
    EXPECT_EQ(presses, 0);
    // A gap of the window: a container that only listens to the wheel still takes it.
    heard.clear();
    wheel(400, 450, 40);
    EXPECT_EQ(heard, (std::vector<std::string>{"window"}));
    // Outside everything, and with no movement at all, nobody hears a thing.
    heard.clear();
    wheel(50, 700, 40);
    wheel(50, 150, 0);
    wheel(50, 150, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(heard.empty());
}

TEST_F(WheelFixture, AHandlerThatRemovesItsAncestorsEndsTheBubble) {
    int windowHeard = 0;
    window.onWheel = [&](const PointerEvent&) { ++windowHeard; };
    row.onWheel = [&](const PointerEvent&) { scene.removeAllChildren(); };
    wheel(50, 150, 40);
    EXPECT_EQ(windowHeard, 0);
    EXPECT_TRUE(scene.children.empty());
}

} // namespace
} // namespace tf
