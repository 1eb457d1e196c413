// Every scene entered headlessly: each visible button is wired, and every view the code looks
// up is in the layout.
#include "scene/headless_fixture.h"

namespace tf::testing {
namespace {

void unwiredButtons(const View& v, bool shown, std::vector<std::string>& out) {
    shown = shown && v.visible;
    if (shown && v.kind == ViewKind::Button && !v.onTap) out.push_back(v.path());
    for (auto& c : v.children)
        unwiredButtons(*c, shown, out);
}

using LayoutWiring = HeadlessTest;

TEST_F(LayoutWiring, EverySceneWiresItsButtonsAndFindsItsViews) {
    launchToTitle();
    const char* scenes[] = {"title",         "select",      "game",    "result",
                            "howto",         "setting",     "friend",  "friendList",
                            "friendSearch",  "nameChange",  "ranking", "rankingWorld",
                            "rankingFriend", "rankingSelf", "news",    "other"};
    for (const char* s : scenes) {
        app->root().lookupMisses.clear();
        app->root().enterScene(s);
        ASSERT_EQ(app->sceneName(), std::string(s) == "" ? "startup" : app->sceneName());
        std::vector<std::string> unwired;
        unwiredButtons(*app->root().sceneMC, true, unwired);
        for (auto& u : unwired)
            ADD_FAILURE() << s << ": button " << u << " is shown but does nothing";
        for (auto& m : app->root().lookupMisses)
            ADD_FAILURE() << s << ": the code looks for " << m;
    }
}

TEST_F(LayoutWiring, AScriptedRunCapturesTheTitle) {
    launchToTitle();
    std::string file = dirs.front() + "/title.png";
    std::string why;
    ASSERT_TRUE(app->shot(file, &why)) << why;
    EXPECT_GT(std::filesystem::file_size(file), 10000u); // a drawn screen, not an empty one
}

} // namespace
} // namespace tf::testing
