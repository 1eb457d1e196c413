// Clipping containers: what they cut off cannot be hit, and layouts can ask for them.
#include "platform/layout.h"
#include "platform/stage.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tf {
namespace {

TEST(PlatformClip, APointOutsideAClippingAncestorHitsNothingInsideIt) {
    Stage stage(480, 800);
    View& scene = stage.sceneLayer().addChild(makeView("s", ViewKind::Container));
    // A list 200 x 100 at (100, 100) whose rows run past its bottom, and an inner clip that
    // reaches past the list's right edge.
    View& list = scene.addChild(makeView("list", ViewKind::Container, 100, 100, 200, 100));
    list.clip = true;
    View& row = list.addChild(makeView("row", ViewKind::Button, 0, 60, 200, 80));
    row.buttonMode = true;
    View& inner = list.addChild(makeView("inner", ViewKind::Container, 150, 0, 100, 50));
    inner.clip = true;
    View& chip = inner.addChild(makeView("chip", ViewKind::Button, -20, 0, 100, 100));
    chip.buttonMode = true;
    View& below = scene.addChild(makeView("below", ViewKind::Button, 0, 300, 480, 100));
    below.buttonMode = true;
    scene.addChildAt(makeView("under", ViewKind::Button, 0, 0, 480, 800), 0).buttonMode = true;
    View* under = scene.child("under");

    struct Case {
        float x, y;
        View* hit;
        const char* why;
    } cases[] = {
        {150, 180, &row, "the row inside the list"},
        {150, 220, under, "the row's part below the list is cut off"},
        {150, 199.5f, &row, "just inside the list's bottom edge"},
        {150, 200, under, "the bottom edge itself is outside"},
        {260, 120, &chip, "the chip within both clips"},
        {260, 170, &row, "the chip below the inner clip: the row under it"},
        {290, 149, &chip, "inside the inner clip and the list"},
        {310, 120, under, "inside the inner clip but past the list"},
        {240, 120, under, "the chip's part left of the inner clip"},
        {150, 350, &below, "a sibling outside the list is untouched"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stage.hitTest(c.x, c.y), c.hit) << c.why << " at " << c.x << "," << c.y;

    // Without the clip the overflowing parts take the pointer again.
    list.clip = false;
    EXPECT_EQ(stage.hitTest(150, 220), &row);
    EXPECT_EQ(stage.hitTest(310, 120), &chip);
}

// The scene a layout file of these views builds, loaded from a folder of its own as the app's are.
std::unique_ptr<View> sceneOf(const std::string& views) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tenfall-layout-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "common.json") << R"({"templates": {}})";
    std::ofstream(dir / "scene.json") << R"({"scene": "scene", "views": )" << views << "}";
    LayoutLibrary lib;
    lib.loadDir(dir.string());
    std::unique_ptr<View> scene = lib.build("scene", nullptr);
    fs::remove_all(dir);
    return scene;
}

TEST(PlatformClip, LayoutsTurnClippingOnByKey) {
    std::unique_ptr<View> scene = sceneOf(R"([
        {"name": "box", "w": 100, "h": 50, "clip": true, "children": [{"name": "row"}]},
        {"name": "plain", "w": 100, "h": 50},
        {"name": "odd", "w": 100, "h": 50, "clip": "yes"}])");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->find("box/row"), nullptr);
    EXPECT_TRUE(scene->child("box")->clip);
    EXPECT_FALSE(scene->child("box")->child("row")->clip);
    EXPECT_FALSE(scene->child("plain")->clip);
    EXPECT_FALSE(scene->child("odd")->clip); // not a boolean: left off
}

// Numbers no layout of ours holds (past a float, or an int for frames and counts) fall back to
// the defaults instead of turning into infinities or undefined conversions.
TEST(PlatformClip, LayoutNumbersOutOfRangeTakeTheirDefaults) {
    std::unique_ptr<View> scene = sceneOf(R"([
        {"name": "huge", "x": 1e300, "w": 1e39, "frame": 1e300, "maxChars": -1e12},
        {"name": "fine", "x": 12.5, "w": 40, "frame": 3, "maxChars": 16}])");
    ASSERT_NE(scene, nullptr);
    const View* huge = scene->child("huge");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->x, 0);
    EXPECT_EQ(huge->w, 0);
    EXPECT_EQ(huge->frame, 1);
    EXPECT_EQ(huge->maxChars, 0);
    const View* fine = scene->child("fine");
    EXPECT_EQ(fine->x, 12.5f);
    EXPECT_EQ(fine->w, 40);
    EXPECT_EQ(fine->frame, 3);
    EXPECT_EQ(fine->maxChars, 16);
}

} // namespace
} // namespace tf
