// Larger text grows its boxes and what holds them: a dialog, a card, a stack.
#include "platform/layout.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

View& add(View& parent, const char* name, ViewKind kind, float y, float h) {
    return parent.addChild(makeView(name, kind, 0, y, 400, h));
}

TEST(TextRoom, ADialogGrowsAroundItsMessageAndKeepsItsMiddle) {
    auto root = makeView("scene", ViewKind::Container, 0, 0, 480, 800);
    View& dialog = add(*root, "dialog", ViewKind::Container, 100, 300);
    dialog.visible = false;
    View& panel = add(dialog, "panel", ViewKind::Picture, 0, 300);
    View& message = add(dialog, "message", ViewKind::Text, 20, 100);
    message.text = "Something went wrong";
    View& ok = add(dialog, "ok", ViewKind::Button, 200, 56);
    ok.text = "OK";
    View& title = add(*root, "title", ViewKind::Text, 10, 40); // shown: stays where it is
    // A text of the screen grows only down to the next view below it.
    View& body = add(*root, "body", ViewKind::Text, 500, 100);
    add(*root, "footer", ViewKind::Button, 620, 40);
    growForText(*root, 1.5f, [](const View&) { return 0.f; });
    EXPECT_FLOAT_EQ(body.h, 120);
    EXPECT_FLOAT_EQ(message.h, 150);
    EXPECT_FLOAT_EQ(ok.y, 250); // below the message, moved by its growth
    EXPECT_FLOAT_EQ(ok.h, 56);  // a button's own label shrinks instead
    EXPECT_FLOAT_EQ(panel.h, 350);
    EXPECT_FLOAT_EQ(dialog.h, 350);
    EXPECT_FLOAT_EQ(dialog.y, 75); // its middle where it was
    EXPECT_FLOAT_EQ(title.y, 10);
    EXPECT_FLOAT_EQ(title.h, 60);
}

TEST(TextRoom, TextThatNeedsMoreThanTheScaleGetsItAndAFittingOneStopsAtItsCap) {
    auto root = makeView("scene", ViewKind::Container);
    View& list = add(*root, "list", ViewKind::Container, 0, 0);
    View& wrapping = add(list, "wrapping", ViewKind::Text, 0, 40);
    wrapping.text = "long";
    View& fitting = add(list, "fitting", ViewKind::Text, 40, 40);
    fitting.text = "long";
    fitting.style.fit = true;
    View& after = add(list, "after", ViewKind::Picture, 80, 10);
    growForText(*root, 1.25f, [](const View&) { return 200.f; });
    EXPECT_FLOAT_EQ(wrapping.h, 200);
    EXPECT_FLOAT_EQ(fitting.h, 40 * 1.25f * kMaxTextRoom);
    EXPECT_FLOAT_EQ(fitting.y, 200);
    EXPECT_FLOAT_EQ(after.y, 80 + 160 + 35);
}

TEST(TextRoom, ACardGrowsKeepsItsPartsInItsMiddleAndTheRowsBelowMove) {
    auto root = makeView("scene", ViewKind::Container);
    View& base = add(*root, "base", ViewKind::Container, 0, 0);
    View& row = add(base, "row", ViewKind::Button, 0, 76);
    View& icon = add(row, "icon", ViewKind::Picture, 14, 48);
    icon.w = 48; // beside the label, not behind it
    View& label = add(row, "label", ViewKind::Text, 18, 40);
    label.x = 100;
    label.w = 250;
    View& marked = add(base, "marked", ViewKind::Button, 0, 76); // the same row's other look
    add(marked, "label", ViewKind::Text, 18, 40);
    View& next = add(base, "next", ViewKind::Button, 84, 76);
    add(next, "label", ViewKind::Text, 18, 40);
    View& empty = add(base, "empty", ViewKind::Container, 84, 0); // no room of its own: no loop
    add(base, "empty2", ViewKind::Container, 84, 0);
    // The label reaches 16 below the icon's foot: the card grows by that.
    EXPECT_FLOAT_EQ(growRowForText(row, 1.5f, nullptr), 16);
    EXPECT_FLOAT_EQ(label.h, 60);
    EXPECT_FLOAT_EQ(row.h, 92);
    EXPECT_FLOAT_EQ(icon.y, 22);
    label.h = 40; // once more, as part of the scene
    row.h = 76;
    icon.y = 14;
    growForText(*root, 1.5f, nullptr);
    EXPECT_FLOAT_EQ(row.h, 92);
    EXPECT_FLOAT_EQ(marked.h, 96); // no icon: its label is its foot
    EXPECT_FLOAT_EQ(next.y, 104);  // by the taller look, not by both
    EXPECT_FLOAT_EQ(empty.y, 104);
    // At the normal size nothing changes.
    EXPECT_FLOAT_EQ(growRowForText(next, 1.f, nullptr), 0);
}

} // namespace
} // namespace tf
