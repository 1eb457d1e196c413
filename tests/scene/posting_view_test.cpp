// The posting view's states with the headless web view playing the page's addresses and errors,
// and captures of the rankings for review.
#include "scene/headless_fixture.h"
#include "screens/ranking_lists_scene.h"
#include "screens/result_scene.h"
#include "share/share_text.h"
#include "support/percent_decode.h"

namespace tf::testing {
namespace {

// The fixture plays both sides of a post: taps stand for the player, while the headless web view's
// arrive and fail stand for the page. The web view also records loads, stops and its rectangle,
// which the tests compare. The accessors look everything up afresh through root(), so they keep
// working after a restart, once the app has been launched again.
class PostingView : public HeadlessTest {
  protected:
    // The lookup is dereferenced at once, so call this only while the world ranking scene is
    // there.
    std::string coverText() { return app->find("rankingWorld/coverScreenMC/msgMC")->text; }
    // Null when there is no button. The tests use that as the sign that the view was taken down.
    View* closeButton() { return root().stage.overlayLayer().child("tw_closeBtn"); }
    // The world list of Easy, all time, with the player third; then the post button.
    void share(const std::string& name = "Me") {
        launchToTitle();
        // This id matches the third row of the answer below, so the post says "3 rank" and
        // "120pts".
        root().userID = "9";
        root().secretID = "s";
        root().enterScene("rankingWorld");
        // The scene sends its request while it is being entered, so no wait is needed before
        // looking for it.
        auto sent = http().sentTo("ranking/kovarin/list/world/past/");
        ASSERT_EQ(sent.size(), 1u);
        // The name goes into the XML as it is, so a caller passing markup characters must escape
        // them first.
        ASSERT_TRUE(http().answer(
            sent[0], "<response><result>true</result><data>"
                     "<rank><name>A</name><score>300</score><user_id>1</user_id><num>1</num></rank>"
                     "<rank><name>B</name><score>200</score><user_id>2</user_id><num>2</num></rank>"
                     "<rank><name>" +
                         name +
                         "</name><score>120</score><user_id>9</user_id><num>3</num></rank>"
                         "</data></response>"));
        tap("rankingWorld/btnTwitter");
    }
    // Closed means all of these together: the view, its button, the cover, the scene's pointer and
    // the callback. A failed load meets only some of them, so that state is checked separately.
    void expectClosed() {
        EXPECT_FALSE(web().isOpen());
        EXPECT_EQ(closeButton(), nullptr);
        EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
        EXPECT_EQ(list().twWebView, nullptr);
        EXPECT_FALSE(bool(web().onLocationChange)) << "unwired";
    }
    std::string home() { return root().twRoot; }
    RankingListScene& list() { return *root().scene<RankingListScene>(); }
};

// The text the posting page's address carries, decoded.
std::string postedText(const std::string& url) {
    const std::string key = "intent/tweet?text=";
    const size_t at = url.find(key);
    // An address without the key decodes to an empty text, so the caller's comparison fails
    // instead of substr throwing on npos. Everything after the key counts as text, later
    // parameters included.
    return percentDecode(at == std::string::npos ? "" : url.substr(at + key.size()));
}

TEST_F(PostingView, OpensOverTheStageWithTheCoverAndTheCloseButton) {
    share();
    ASSERT_TRUE(web().isOpen());
    EXPECT_EQ(web().openRect, (std::array<float, 4>{0, 0, 480, 700})) << "the bottom 100 stay free";
    ASSERT_EQ(web().loads.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(web().loads[0].rfind(root().twRoot + "intent/tweet?text=", 0), 0u) << web().loads[0];
    EXPECT_EQ(postedText(web().loads[0]),
              "[" + root().appName + "] World ranking in Easy All Ranking Now 3 rank \r score：120pts  \r" +
                  root().ftURL);
    EXPECT_TRUE(shown("rankingWorld/coverScreenMC"));
    EXPECT_EQ(coverText(), "Now Access to Twitter");
    View* close = closeButton();
    ASSERT_NE(close, nullptr);
    // The button sits flush in the bottom right corner of the 480 by 800 stage and starts no
    // higher than 700, where the web view ends, so the page can't cover it.
    EXPECT_EQ(close->x + close->w, 480);
    EXPECT_EQ(close->y + close->h, 800);
    EXPECT_GE(close->y, 700);
    std::string why;
    tap("tw_closeBtn"); // on top of everything, the cover included
    EXPECT_FALSE(web().isOpen());
}

TEST_F(PostingView, EveryKindOfCharacterArrivesWhole) {
    // The app's display name stands in for any piece of the post that carries such characters.
    launchToTitle();
    // Left raw in an address, & would end the parameter, # would start a fragment, + may read as a
    // space and % would open an escape. The accented and Japanese letters take several bytes each.
    root().appName = "Zoë & #1 100% a+b=c? 今日";
    root().userID = "9";
    root().secretID = "s";
    root().enterScene("rankingWorld");
    // A good answer with no rows: the post then says "Rank outside" where the place and score
    // would be.
    ASSERT_TRUE(http().answer(http().sentTo("ranking/kovarin/list/world/past/")[0],
                              "<response><result>true</result><data></data></response>"));
    tap("rankingWorld/btnTwitter");
    ASSERT_EQ(web().loads.size(), 1u);
    const std::string& url = web().loads[0];
    EXPECT_EQ(postedText(url),
              "[Zoë & #1 100% a+b=c? 今日] World ranking in Easy All Ranking Now Rank outside \r" +
                  root().ftURL);
    // The search starts 6 characters on, just past "?text=", so it looks at the value alone. A raw
    // % is not searched for, since the escapes themselves contain it.
    EXPECT_EQ(url.find_first_of(" #+&", url.find("?text=") + 6), std::string::npos) << url;
    // LINE gets the same characters whole, its line break as a line break.
    tap("tw_closeBtn");
    tap("rankingWorld/btnLine");
    ASSERT_EQ(app->platform.browserOpened.size(), 1u);
    const std::string line = app->platform.browserOpened[0];
    const std::string prefix = root().lineRoot + "R/msg/text/?";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // LINE's text follows the "?" directly, so the key is put in front to let postedText decode it
    // too.
    EXPECT_EQ(postedText("intent/tweet?text=" + line.substr(prefix.size())),
              "[Zoë & #1 100% a+b=c? 今日] World ranking in Easy All Ranking Now Rank outside \n" +
                  root().ftURL);
}

TEST_F(PostingView, AddressesDriveTheStates) {
    // Each step is an address and whether the view must still be open after it. In "main home
    // twice" the first home reloads the posting page and stays open, and the second closes the
    // view. The mobile home uses up the same single reload.
    const std::pair<const char*, std::vector<std::pair<std::string, bool>>> cases[] = {
        {"complete closes",
         {{"https://other.example/login", true}, {"https://x/intent/tweet/complete", false}}},
        {"main home twice", {{"@home", true}, {"@home", false}}},
        {"mobile home then main home", {{"@mobile", true}, {"@home", false}}},
        {"home, then complete", {{"@home", true}, {"https://x/complete?x=1", false}}},
        {"near misses change nothing",
         {{"@home"
           "x",
           true},
          {"@homeintent", true},
          {"https://x/", true}}},
    };
    for (auto& [what, steps] : cases) {
        SCOPED_TRACE(what);
        share();
        // Taken after share, which has already loaded the posting page once: loads is 1 here and
        // must be 2 after the first home address.
        size_t loads = web().loads.size();
        int stops = web().stops;
        bool reloaded = false;
        for (auto& [url0, open] : steps) {
            std::string url = url0;
            // Only the marker is replaced and the rest is kept, so "@homeintent" becomes the root
            // followed by "intent", which begins like home but is not equal to it.
            if (url.rfind("@home", 0) == 0) url = root().twRoot + url.substr(5);
            if (url.rfind("@mobile", 0) == 0) url = root().twMobileRoot + url.substr(7);
            const bool isHome = url == root().twRoot || url == root().twMobileRoot;
            web().arrive(url);
            EXPECT_EQ(web().isOpen(), open) << url;
            if (isHome && !reloaded) {
                // The first home page loads the posting page once more.
                reloaded = true;
                ASSERT_EQ(web().loads.size(), loads + 1);
                EXPECT_EQ(web().loads.back(), web().loads.front());
                EXPECT_EQ(web().stops, stops + 1);
                // The reload uses up the message. With nothing left to send, the next home address
                // closes the view.
                EXPECT_TRUE(list().tw_sendMSG.empty());
            } else if (open) {
                // An address that is neither home nor complete must not cause a load of its own.
                EXPECT_EQ(web().loads.size(), loads + (reloaded ? 1 : 0)) << url;
            }
        }
        if (!steps.back().second) {
            expectClosed();
        } else {
            EXPECT_NE(closeButton(), nullptr);
            EXPECT_EQ(coverText(), "Now Access to Twitter");
        }
        // share expects exactly one world list request, so each case starts from a fresh app.
        restart();
    }
}

TEST_F(PostingView, CompleteShowsSuccessAndTheCloseButtonWorksAtAnyTime) {
    share();
    // This address begins with the home root, so matching home by prefix instead of by the whole
    // address would set off the reload here.
    web().arrive(web().loads[0]); // the posting page itself, whatever its text holds
    EXPECT_TRUE(web().isOpen());
    web().arrive("https://x/intent/tweet/complete");
    // The success text is set on the cover although the cover is already hidden, as the next check
    // shows.
    EXPECT_EQ(coverText(), "Twitter Send Success");
    expectClosed();

    // A load error takes the blank view away, so the error on the cover is what the player sees;
    // the close button stays on top and takes the cover away.
    restart();
    share();
    web().fail("no network");
    EXPECT_FALSE(web().isOpen()) << "the view would hide the error";
    EXPECT_EQ(list().twWebView, nullptr);
    EXPECT_TRUE(shown("rankingWorld/coverScreenMC/msgMC"));
    EXPECT_EQ(coverText(), "Twitter Access Error");
    ASSERT_NE(closeButton(), nullptr);
    capture("posting_error");
    tap("tw_closeBtn");
    // Closing after an error must end in the same state as a normal close, even though the web
    // view went earlier.
    expectClosed();
    EXPECT_EQ(app->sceneName(), "rankingWorld");
    // Shared again after closing: a fresh view and button.
    tap("rankingWorld/btnTwitter");
    EXPECT_TRUE(web().isOpen());
    EXPECT_EQ(coverText(), "Now Access to Twitter");
    // Leaving the scene takes the view with it.
    app->key(DeviceKey::Back);
    EXPECT_EQ(app->sceneName(), "title");
    EXPECT_FALSE(web().isOpen());
    // The button lives on the stage's overlay layer, not inside the scene, so leaving the scene
    // has to remove it as well.
    EXPECT_EQ(closeButton(), nullptr);
}

// Without a browser, a LINE share says so in the system error dialog, in the player's language,
// and its OK leaves the ranking as it was.
TEST_F(PostingView, LineWithoutABrowserSaysSo) {
    for (const AppOptions& language : {AppOptions{"en", {"en-US"}}, AppOptions{"xu", {"th-TH"}}}) {
        SCOPED_TRACE(language.locales[0]);
        restart();
        launchToTitle(language);
        root().userID = "9";
        root().secretID = "s";
        root().enterScene("rankingWorld");
        ASSERT_TRUE(http().answer(http().sentTo("ranking/kovarin/list/world/past/")[0],
                                  "<response><result>true</result><data></data></response>"));
        app->platform.browserMissing = true;
        tap("rankingWorld/btnLine");
        // The platform records the address even when no browser takes it, so one entry shows that
        // the share was tried.
        EXPECT_EQ(app->platform.browserOpened.size(), 1u);
        // The dialog is looked for only after the app has run a moment, not straight after the
        // tap.
        app->waitMs(1);
        ASSERT_TRUE(shown("rankingWorld/menuErrorSystem"));
        EXPECT_TRUE(shown("rankingWorld/coverScreenMC"));
        EXPECT_EQ(app->find("rankingWorld/menuErrorSystem/errorMSG")->text, root().text("common.noBrowser"));
        // Without this, the check above would also pass if the lookup merely gave the key back.
        EXPECT_NE(root().text("common.noBrowser"), "common.noBrowser");
        capture("line_no_browser_" + root().getLangType());
        tap("rankingWorld/menuErrorSystem/btnY");
        EXPECT_FALSE(shown("rankingWorld/menuErrorSystem"));
        EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
        EXPECT_EQ(app->sceneName(), "rankingWorld");
    }
}

TEST_F(PostingView, AShareAfterAFailedListPostsThePeriodOnly) {
    launchToTitle();
    root().userID = "9";
    root().secretID = "s";
    root().enterScene("rankingFriend");
    ASSERT_TRUE(http().fail(http().sentTo("ranking/kovarin/list/friend/past/")[0]));
    // The failed list leaves the system error dialog up, so it is answered before the post button
    // is tapped.
    tap("rankingFriend/menuErrorSystem/btnY");
    tap("rankingFriend/btnTwitter");
    ASSERT_EQ(web().loads.size(), 1u);
    // The two spaces before the break are where the place and score would stand. A failed list
    // leaves them out, while an empty one says "Rank outside".
    EXPECT_EQ(postedText(web().loads[0]),
              "[" + root().appName + "] Friends' rankings in Easy All Ranking  \r" + root().ftURL);
}

TEST_F(PostingView, CapturesForReview) {
    launchToTitle();
    root().gameLevel = 2;
    const FinishedGame played{root().gameLevel, 123, 83456, ""};
    // The same game is shown twice, first without and then with the account ids, so the two
    // captures differ only by the account.
    ResultScene::start(root(), played);
    capture("result_no_account");
    root().userID = "9";
    root().secretID = "s";
    ResultScene::start(root(), played);
    capture("result_account");
    root().enterScene("ranking");
    capture("ranking_menu");
    root().gameLevel = 1;
    root().enterScene("rankingWorld");
    std::string data;
    // Names in several scripts, so the capture shows whether each one is drawn. They repeat every
    // ten rows with the index added from row ten on: i = 13 gives "Dara13".
    const char* names[] = {"Ann",      "Bo",     "Chayton", "Dara",   "Zoë",
                           "Ngọc Anh", "김민준", "สมชาย",   "王小明", "Ayşe"};
    // Scores fall by 17 a row from 2400 to 717, so the order agrees with the places. The player is
    // i = 52, in place 53 with 1516 points; the other ids run from 100 to 199 and can't be 9.
    for (int i = 0; i < 100; ++i)
        data += "<rank><name>" + std::string(names[i % 10]) + (i >= 10 ? std::to_string(i) : "") +
                "</name><score>" + std::to_string(2400 - i * 17) + "</score><user_id>" +
                std::to_string(i == 52 ? 9 : 100 + i) + "</user_id><num>" + std::to_string(i + 1) +
                "</num></rank>";
    ASSERT_TRUE(http().answer(http().sentTo("ranking/kovarin/list/world/past/")[0],
                              "<response><result>true</result><data>" + data + "</data></response>"));
    PointerEvent wheel;
    // Half the list's height plus its starting offset, negated, to bring the middle of the hundred
    // rows into the capture. The cast comes before the division, so an odd sum keeps its half.
    wheel.wheelY = -float(list().scrollList.listMaxHeight + list().scrollList.defaultY) / 2;
    // The event goes straight to the list's own handler, so no pointer position is needed.
    list().scrollList.fl_wheel(wheel);
    app->waitMs(3000);
    capture("ranking_world_100_half");
    tap("rankingWorld/btnTwitter");
    capture("posting_view_cover");
    root().enterScene("rankingSelf");
    ASSERT_TRUE(
        http().answer(http().sentTo("ranking/kovarin/list/self/")[0],
                      "<response><result>true</result><data><record><created>2026-12-23 10:00</created>"
                      "<score>140</score><response>1</response></record><record><created>2026-12-20 "
                      "08:12</created><score>96</score><response>1</response></record></data></response>"));
    capture("ranking_self");
}

} // namespace
} // namespace tf::testing
