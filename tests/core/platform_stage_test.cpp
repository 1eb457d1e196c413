// Hit testing and the delivery of pointer and text events.
#include "platform/stage.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

// The stage must be declared before scene, which refers to a view inside the stage's layer;
// members are built in the order they are declared. Each test gets a fresh stage.
struct StageFixture : ::testing::Test {
    Stage stage{480, 800};
    View& scene = stage.sceneLayer().addChild(makeView("s", ViewKind::Container));

    View& button(const char* name, float x, float y) {
        View& b = scene.addChild(makeView(name, ViewKind::Button, x, y, 100, 50));
        b.buttonMode = true;
        return b;
    }
    void down(float x, float y) { send(InputEvent::Type::PointerDown, x, y); }
    void up(float x, float y) { send(InputEvent::Type::PointerUp, x, y); }
    // Events go through dispatch like real input, so hit testing, button looks and focus all take
    // part. A tap is a down followed by an up.
    void send(InputEvent::Type t, float x, float y) {
        InputEvent e;
        e.type = t;
        e.x = x;
        e.y = y;
        stage.dispatch(e);
    }
};

TEST_F(StageFixture, TapReachesTheTopmostViewAndItsParents) {
    View& a = button("a", 0, 0);
    int taps = 0, parentTaps = 0, stageTaps = 0;
    a.onTap = [&](const PointerEvent& e) {
        ++taps;
        // The button sits at the origin, so its local x equals the stage's x.
        EXPECT_FLOAT_EQ(e.localX, 10);
    };
    scene.onTap = [&](const PointerEvent&) { ++parentTaps; };
    // A listener on the stage hears a tap whether or not a view was hit, which is why its count
    // reaches 2 while the button's stays at 1.
    stage.listen(StageEvent::Tap, [&](const PointerEvent&) { ++stageTaps; });
    down(10, 10);
    EXPECT_EQ(a.look, ButtonLook::Down);
    up(10, 10);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(parentTaps, 1);
    EXPECT_EQ(stageTaps, 1);
    // Nothing there: only the stage hears it.
    down(300, 300);
    up(300, 300);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(stageTaps, 2);
}

TEST_F(StageFixture, ACoverAboveTakesThePointerAndReleaseElsewhereIsOutside) {
    View& a = button("a", 0, 0);
    int taps = 0, outside = 0;
    a.onTap = [&](const PointerEvent&) { ++taps; };
    a.onReleaseOutside = [&](const PointerEvent&) { ++outside; };
    down(10, 10);
    // The release goes back to the button that was pressed, not to what lies under the pointer. It
    // counts as outside, gives no tap and puts the look back to Up.
    up(300, 300);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(a.look, ButtonLook::Up);
    // Added last, so it lies above the button. It has no buttonMode and takes the press all the
    // same; once hidden, it lets the pointer through again.
    View& cover = scene.addChild(makeView("cover", ViewKind::Container, 0, 0, 480, 800));
    cover.fill = 0x00000080;
    down(10, 10);
    up(10, 10);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(stage.hitTest(10, 10), &cover);
    cover.visible = false;
    EXPECT_EQ(stage.hitTest(10, 10), &a);
}

TEST_F(StageFixture, AViewThatTakesTapsWholeAnswersForItsParts) {
    View& news = button("news", 0, 0);
    // The badge covers x 80 to 110 and y -10 to 20, so it sticks out of the button's 100 x 50 box
    // at the top and right.
    View& badge = news.addChild(makeView("badge", ViewKind::Picture, 80, -10, 30, 30));
    EXPECT_EQ(stage.hitTest(90, 0), &badge);
    // From here a hit on a child is reported as the button itself, and the child's area still
    // counts even where it leaves the button's box.
    news.mouseChildren = false;
    EXPECT_EQ(stage.hitTest(90, 0), &news);
    EXPECT_EQ(stage.hitTest(105, -5), &news); // on the badge, outside the button's own box
    // Labels never block what lies below them.
    scene.addChild(makeView("label", ViewKind::Text, 0, 0, 100, 50)).text = "hi";
    EXPECT_EQ(stage.hitTest(10, 10), &news);
}

TEST_F(StageFixture, AHandlerThatRemovesItsOwnSceneIsSafe) {
    View& a = button("a", 0, 0);
    int parentTaps = 0;
    scene.onTap = [&](const PointerEvent&) { ++parentTaps; };
    // The button's handler takes away the tree it is part of while the tap is still on its way up.
    // Delivery has to notice this and not go on to the removed parent, so parentTaps stays 0.
    a.onTap = [&](const PointerEvent&) { stage.sceneLayer().removeChild(scene); };
    down(10, 10);
    up(10, 10);
    EXPECT_EQ(parentTaps, 0);
    EXPECT_TRUE(stage.sceneLayer().children.empty());
    down(10, 10); // nothing left to hit
    up(10, 10);
}

TEST_F(StageFixture, TypedTextGoesToTheFocusedFieldWithinItsLimit) {
    View& field = scene.addChild(makeView("name", ViewKind::Input, 0, 100, 200, 40));
    field.maxChars = 4;
    down(10, 110);
    up(10, 110);
    ASSERT_EQ(stage.focused(), &field);
    InputEvent t;
    t.type = InputEvent::Type::Text;
    t.text = "ab\x01"
             "ü漢字x";
    stage.dispatch(t);
    // The control character is dropped and does not count. The limit is in characters, not bytes:
    // these four take seven bytes in UTF-8, and the rest of the text is cut off.
    EXPECT_EQ(field.text, "abü漢");
    InputEvent k;
    k.type = InputEvent::Type::Key;
    k.key = DeviceKey::Backspace;
    stage.dispatch(k);
    // Backspace removes the whole last character, three bytes here, never a part of one.
    EXPECT_EQ(field.text, "abü");
    scene.removeChild(field);
    // Removing the focused field clears the focus, so no pointer to a removed view is left.
    EXPECT_EQ(stage.focused(), nullptr);
}

TEST_F(StageFixture, EnterSubmitsOnceAndAHiddenFieldTakesNoMoreTyping) {
    View& dialog = scene.addChild(makeView("dialog", ViewKind::Container, 0, 0, 480, 400));
    View& field = dialog.addChild(makeView("name", ViewKind::Input, 0, 100, 200, 40));
    int submits = 0;
    field.onSubmit = [&] {
        ++submits;
        EXPECT_EQ(stage.focused(), nullptr); // the keyboard is gone before the field acts
    };
    down(10, 110);
    up(10, 110);
    InputEvent t;
    t.type = InputEvent::Type::Text;
    t.text = "Ann";
    stage.dispatch(t);
    InputEvent enter;
    enter.type = InputEvent::Type::Key;
    enter.key = DeviceKey::Enter;
    stage.dispatch(enter);
    // The first Enter has already cleared the focus, so the second finds no field to submit.
    stage.dispatch(enter);
    EXPECT_EQ(submits, 1);
    // Focused again, then its dialog closes: typing reaches it no more.
    down(10, 110);
    up(10, 110);
    ASSERT_EQ(stage.focused(), &field);
    // Only the dialog is hidden; the field's own visible flag is unchanged, so its parents have to
    // be looked at too. The focus is dropped when the next text arrives.
    dialog.visible = false;
    stage.dispatch(t);
    EXPECT_EQ(field.text, "Ann");
    EXPECT_EQ(stage.focused(), nullptr);
}

TEST(PlatformView, RemovalFiresDeepestFirstAndPathsAndLookupsWork) {
    Stage stage(480, 800);
    View& scene = stage.sceneLayer().addChild(makeView("title", ViewKind::Container));
    View& dlg = scene.addChild(makeView("menu", ViewKind::Container));
    View& ok = dlg.addChild(makeView("btnY", ViewKind::Button));
    EXPECT_EQ(ok.path(), "title/menu/btnY");
    EXPECT_EQ(stage.find("title/menu/btnY"), &ok);
    EXPECT_EQ(stage.find("title/nope"), nullptr);
    // find follows a path of names from the top, while findDeep looks for a single name at any
    // depth.
    EXPECT_EQ(scene.findDeep("btnY"), &ok);
    std::string order;
    ok.onRemoved = [&](View& v) { order += v.name + ","; };
    // The name is noted before the reset, because clearing the function may destroy this lambda
    // together with its captures.
    dlg.onRemoved = [&](View& v) {
        order += v.name + ",";
        v.onRemoved = nullptr; // unwiring itself while it runs
    };
    stage.sceneLayer().removeChild(scene);
    EXPECT_EQ(order, "btnY,menu,");
}

} // namespace
} // namespace tf
