// Labels as the real layouts and texts lay them out, in every language: button labels stay clear
// of the rounded ends, and labels that share a look shrink alike.
#include "platform/pictures.h"
#include "platform/sdl/text_render.h"
#include "scene/headless_fixture.h"

#include <cmath>

namespace tf::testing {
namespace {

// How far the rounded ends of the button art reach in from each side, where a label looks
// squeezed against the edge.
constexpr float kRoundedEnds = 16;

const char* const kLanguages[] = {"en", "es", "fr", "id", "ko", "pt", "th", "vi", "zh-CN", "zh-TW"};

struct LabelFit : HeadlessTest {
    // The scene's views as its layout builds them in the app's language, sized by their pictures.
    std::unique_ptr<View> build(const std::string& scene) {
        auto texts = [this](const std::string& key) { return root().text(key); };
        std::unique_ptr<View> v = root().layouts.build(scene, texts);
        fillPictureSizes(*v, root().pictures);
        return v;
    }
    TextLayout laid(const View& v) { return app->platform.textRenderer()->layout(v); }
    // The size the text is drawn at once it has shrunk to fit.
    float drawnSize(const View& v) { return v.style.size * laid(v).scale; }
};

void buttonsWithText(View& v, std::vector<View*>& out) {
    if (v.kind == ViewKind::Button && !v.text.empty()) out.push_back(&v);
    for (auto& c : v.children)
        buttonsWithText(*c, out);
}

TEST_F(LabelFit, EveryButtonLabelStaysClearOfTheButtonsRoundedEnds) {
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        launch({.lang = lang});
        for (const std::string& scene : root().layouts.sceneNames()) {
            std::unique_ptr<View> views = build(scene);
            std::vector<View*> buttons;
            buttonsWithText(*views, buttons);
            for (View* b : buttons) {
                TextLayout l = laid(*b);
                ASSERT_FALSE(l.lines.empty()) << b->path();
                for (const TextLine& line : l.lines) {
                    ASSERT_FALSE(line.runs.empty());
                    const float from = line.runs.front().x, to = from + line.width;
                    EXPECT_GE(from, kRoundedEnds - 0.5f) << b->path() << " \"" << b->text << "\"";
                    EXPECT_LE(to, b->w - kRoundedEnds + 0.5f) << b->path() << " \"" << b->text << "\"";
                }
                EXPECT_LE(l.height, b->h) << b->path() << " \"" << b->text << "\"";
            }
        }
        restart();
    }
}

TEST_F(LabelFit, ASelectedTabIsWrittenAsLargeAsTheTabsBesideIt) {
    const std::pair<const char*, const char*> tabs[] = {
        {"btn_3", "sel_3"},    {"btn_4", "sel_4"},      {"btn_5", "sel_5"},   {"btn_6", "sel_6"},
        {"btnDay", "sel_day"}, {"btnWeek", "sel_week"}, {"btnAll", "sel_all"}};
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        launchToTitle({.lang = lang});
        root().userID = "9";
        root().secretID = "secret-9";
        for (const char* scene : {"rankingWorld", "rankingSelf"}) {
            root().enterScene(scene);
            for (auto [button, selected] : tabs) {
                View* b = app->find(std::string(scene) + "/" + button);
                View* label = app->find(std::string(scene) + "/" + selected + "/label");
                if (!b && !label) continue; // the own records have no periods
                ASSERT_TRUE(b && label) << scene << " " << button;
                ASSERT_EQ(label->text, b->text);
                EXPECT_NEAR(drawnSize(*label), drawnSize(*b), 0.01f)
                    << scene << "/" << selected << " \"" << label->text << "\"";
                // And at full size in the same place: on the middle of the tab, as the button's.
                if (laid(*label).scale == 1) {
                    const float labelMiddle = label->stageY() + laid(*label).height / 2;
                    EXPECT_NEAR(labelMiddle, b->stageY() + b->h / 2, 1) << scene << "/" << selected;
                }
            }
        }
        restart();
    }
}

TEST_F(LabelFit, ThePendingMarkIsWrittenLargeEnoughToRead) {
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        launch({.lang = lang});
        std::unique_ptr<View> row = build("friendNameMC");
        View* label = row->find("requestMC/label");
        ASSERT_NE(label, nullptr);
        // Its box once held less than a line, and every language shrank to about 11.
        EXPECT_GE(drawnSize(*label), 13) << "\"" << label->text << "\"";
        const TextLayout l = laid(*label);
        ASSERT_EQ(l.lines.size(), 1u);
        // On the tag, right of its clock, and inside the tag's rounded end.
        View* mark = row->find("requestMC");
        EXPECT_GE(label->x + l.lines[0].runs.front().x, 34);
        EXPECT_LE(label->x + l.lines[0].runs.front().x + l.lines[0].width, mark->w - 8);
        EXPECT_NEAR(label->y + l.height / 2, mark->h / 2, 2.5f);
        restart();
    }
}

} // namespace
} // namespace tf::testing
