// The news list, a how-to page and the settings (their foot too) drawn in three scripts, saved under
// build/captures/ for review.
#include "scene/headless_fixture.h"
#include "screens/howto_scene.h"
#include "screens/news_scene.h"
#include "screens/setting_scene.h"

namespace tf::testing {
namespace {

using PagesCaptures = HeadlessTest;

// The markup inside the comments is escaped, so the XML parser hands it on as text for the row to
// format. The second item is long and mixes bold, breaks and a link; the others are short.
constexpr const char* kThreeItems =
    "<response><info><comment>Welcome to &lt;b&gt;Tenfall&lt;/b&gt;!</comment><date>2026-12-20</date></info>"
    "<info><comment>The winter event starts on Friday.\nPlay every day this week to reach &lt;b&gt;10 "
    "plays&lt;/b&gt; a day and open Very Hard.&lt;br&gt;Scores of the event count twice in the world "
    "ranking, so ask your friends to join you.&lt;br&gt;Details: &lt;a "
    "href=\"https://tenfall.example/winter\"&gt;the event "
    "page&lt;/a&gt;</comment><date>2026-12-18</date></info>"
    "<info><comment>Version 1.1 brings the Clear block colours.</comment><date>2026-12-01</date></info>"
    "</response>";

// Each language gets its own launch, so the references to the root and the lists are taken again
// on every turn.
TEST_F(PagesCaptures, TheNewsHowToAndSettingsAreDrawnInThreeScripts) {
    for (const char* lang : {"en", "th", "ko"}) {
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        AppRoot& root = app->root();
        auto shoot = [&](const std::string& name) { capture(name + "_" + lang); };
        root.enterScene("news");
        ASSERT_EQ(app->platform.headlessHttp().answerAll("information/kovarin/android", kThreeItems), 1);
        ASSERT_EQ(root.scene<NewsScene>()->newsList.size(), 3u);
        shoot("news");
        root.enterScene("howto");
        // The page is set directly, without the buttons, so dispPage() has to be called to draw
        // it.
        root.scene<HowtoScene>()->howToPage = 3;
        root.scene<HowtoScene>()->dispPage();
        shoot("howto3");
        root.scene<HowtoScene>()->howToPage = 7;
        root.scene<HowtoScene>()->dispPage();
        shoot("howto7");
        root.enterScene("setting");
        // Likewise set past its button; dispMark() brings the marks in line with the value.
        root.blockColorType = 2;
        root.scene<SettingScene>()->dispMark();
        shoot("setting");
        // The game's keys, Drop waiting for its new key.
        ScrollList& keysList = root.scene<SettingScene>()->scrollList;
        const std::string panelPath = "setting/listMaskMC/listShiftMC/listBaseMC/";
        // Puts the keys heading at the panel's starting height: with defaultY 141 and a heading at
        // 600, the base goes to -459, and -459 + 600 is 141 again.
        keysList.listBaseMC->y = float(keysList.defaultY) - app->find(panelPath + "keysHead")->y;
        tap(panelPath + "btnK2");
        shoot("setting_keys");
        app->keyCode(keys::Escape);
        // The server rows at the panel's foot, with another server chosen.
        ScrollList& panelList = root.scene<SettingScene>()->scrollList;
        // The base moves up as the list scrolls, so its far end is negative; the server rows must
        // be inside the window before they can be tapped.
        panelList.listBaseMC->y = float(-panelList.listMaxHeight);
        const std::string panel = "setting/listMaskMC/listShiftMC/listBaseMC/";
        ASSERT_TRUE(app->type(panel + "serverMC", "http://192.168.1.20:8787"));
        tap(panel + "btnV1");
        shoot("setting_server");
        root.enterScene("other");
        shoot("other");
        restart();
    }
}

} // namespace
} // namespace tf::testing
