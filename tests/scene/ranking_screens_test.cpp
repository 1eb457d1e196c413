// The ranking menu and its three lists on a scripted transport: tabs, rows, loading, errors,
// answers that come late, and sharing through the headless web view and browser.
#include "scene/headless_fixture.h"
#include "screens/ranking_lists_scene.h"
#include "share/share_text.h"

#include <algorithm>
#include <optional>

namespace tf::testing {
namespace {

// Drives the ranking menu and its lists by taps and scripted answers, and checks what they send,
// draw and say. A typical test launches with or without an account, enters a list, finds the
// newest request by its path and hands it an answer, since rows, selected tabs and the rank
// message are settled by the answer and not by the tap. Answers are XML text: this builder makes
// ranked rows from name, score, milliseconds, user id and rank, and literals cover the rest.
// Requests and sounds pile up in logs shared by the whole test, so checks use the latest index or
// compare counts before and after.
std::string rows(const std::vector<std::tuple<std::string, int, int, std::string, int>>& r) {
    std::string data;
    for (auto& [name, score, ms, id, num] : r)
        data += "<rank><name>" + name + "</name><score>" + std::to_string(score) + "</score><response>" +
                std::to_string(ms) + "</response><user_id>" + id + "</user_id><num>" + std::to_string(num) +
                "</num></rank>";
    return "<response><result>true</result><data>" + data + "</data></response>";
}
// The entry with id 9 matches the userID that launchWithAccount sets, which makes it the player's
// own row: rank 3 with 120 points. The expected messages and the highlighted row depend on that
// match.
const std::string kThird =
    rows({{"Ann", 300, 1000, "1", 1}, {"Bo", 200, 2000, "2", 2}, {"Me", 120, 3000, "9", 3}});
// A success with nothing in it. It holds neither rank nor record elements, so it serves the world,
// friend and own lists alike.
const std::string kEmpty = "<response><result>true</result><data></data></response>";

class RankingScreens : public HeadlessTest {
  protected:
    // Writes the account straight into the root, so no registration request gets into the log. The
    // level decides which level tab a list opens on: 0 is Easy and 2 is Hard in the shared texts.
    void launchWithAccount(int level = 0) {
        launchToTitle();
        root().userID = "9";
        root().secretID = "secret-9";
        root().gameLevel = level;
    }
    // Gives the newest request's index in http().requests, which callers keep to read fields or to
    // answer later. A missing request is recorded as a failure and gives 0, because a fatal
    // assertion cannot be used in a function that returns a value.
    size_t last(const std::string& path) {
        auto s = http().sentTo(path);
        EXPECT_FALSE(s.empty()) << path;
        return s.empty() ? 0 : s.back();
    }
    // The period carries its own trailing slash: "past/", "weekly/" or "daily/".
    std::string world(const char* period) { return std::string("ranking/kovarin/list/world/") + period; }
    // Counts over the whole sound log, so a test must take the number before a tap and expect one
    // more after it.
    size_t taps() {
        auto& ev = app->platform.headlessSound().events;
        return size_t(std::count_if(ev.begin(), ev.end(), [](const SoundEvent& e) {
            return e.kind == SoundEvent::Kind::Play && e.sound == "SeTap";
        }));
    }
    // The selected tab is the one that is hidden, so false marks the selection. With level 2
    // chosen the level tabs read true, true, false, true.
    std::vector<bool> tabs(const std::string& scene, const std::vector<std::string>& names) {
        std::vector<bool> out;
        for (auto& n : names)
            out.push_back(shown(scene + "/" + n));
        return out;
    }
    // Looked up afresh on each call, so it follows a change from one list scene to another within
    // a test.
    RankingListScene& list() {
        RankingListScene* on = root().scene<RankingListScene>();
        EXPECT_NE(on, nullptr) << "a ranking list is on show";
        return *on;
    }
    // Rows are named from 0 while ranks start at 1, so row 2 shows rank 3. Null means that no such
    // row is drawn, which tests use to prove that a longer list has been replaced.
    View* rowAt(const std::string& scene, int i) {
        return app->find(scene + "/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(i));
    }
};

// A tab's place here equals the level it requests: btn_3 sends level 0 and btn_6 sends level 3.
const std::vector<std::string> kLevelTabs = {"btn_3", "btn_4", "btn_5", "btn_6"};
// In the order of the paths daily, weekly and past; a false in the last place means all-time is on
// show.
const std::vector<std::string> kPeriodTabs = {"btnDay", "btnWeek", "btnAll"};

// Each round registers an account, so the restart at its end is needed for the next button to meet
// the name question again.
TEST_F(RankingScreens, WithoutAnAccountEachListAsksForANameFirst) {
    for (const char* button : {"btnWorld", "btnFriend", "btnSelf"}) {
        launchToTitle();
        tap("title/btnRanking");
        ASSERT_EQ(app->sceneName(), "ranking");
        tap(std::string("ranking/") + button);
        EXPECT_EQ(app->sceneName(), "ranking") << button;
        ASSERT_TRUE(shown("ranking/menuEntry"));
        EXPECT_EQ(AppRoot::dialogScNo(root().dialog("menuEntry")), 3);
        ASSERT_TRUE(app->type("ranking/menuEntry/nameMC", "Ann"));
        tap("ranking/menuEntry/btnDecide");
        // The ids in this answer are what let the second tap on the same button through to its
        // list.
        ASSERT_TRUE(http().answer(last("regist/"), "<response><result>true</result><data><user_id>9</user_id>"
                                                   "<secret_id>s9</secret_id></data></response>"));
        tap("ranking/menuEntry2/btnClose");
        EXPECT_FALSE(shown("ranking/coverScreenMC"));
        tap(std::string("ranking/") + button);
        EXPECT_NE(app->sceneName(), "ranking") << button;
        restart();
    }
}

TEST_F(RankingScreens, TheMenusOtherButtonsPlayTheTapSoundOnly) {
    launchWithAccount();
    root().enterScene("ranking");
    for (const char* b : {"ranking/btnGPG", "ranking/btnGPGA"}) {
        // Both counts are taken before the tap, as entering the scene may already have added to
        // either log.
        const size_t before = taps();
        const size_t sent = http().requests.size();
        tap(b);
        EXPECT_EQ(taps(), before + 1) << b;
        EXPECT_EQ(app->sceneName(), "ranking");
        EXPECT_EQ(http().requests.size(), sent) << b << " sends nothing";
        EXPECT_TRUE(app->platform.browserOpened.empty());
        EXPECT_LT(app->find(b)->alpha, 1.0f) << "drawn as not there yet";
    }
    tap("ranking/btnHome");
    EXPECT_EQ(app->sceneName(), "title");
}

TEST_F(RankingScreens, AfterHardTheWorldListShowsHardAllTimeAndSwitchingPeriodKeepsTheLevel) {
    launchWithAccount(2);
    root().enterScene("ranking");
    tap("ranking/btnWorld");
    ASSERT_EQ(app->sceneName(), "rankingWorld");
    // The index stays usable after the answer, so the same request can be inspected first and
    // answered later.
    size_t sent = last(world("past/"));
    EXPECT_EQ(http().requests[sent].field("level"), "2");
    EXPECT_EQ(http().requests[sent].field("secret_id"), "secret-9");
    EXPECT_TRUE(shown("rankingWorld/coverScreenMC")) << "the cover blocks the tabs while loading";
    EXPECT_NE(root().loaderMC, nullptr);
    ASSERT_TRUE(http().answer(sent, kThird));
    EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
    EXPECT_EQ(root().loaderMC, nullptr);
    EXPECT_EQ(tabs("rankingWorld", kLevelTabs), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(tabs("rankingWorld", kPeriodTabs), (std::vector<bool>{true, true, false}));
    // Built from the player's own entry in the answer: num gives the 3 and score gives the 120.
    EXPECT_EQ(list().rankMessage, "All Ranking Now 3 rank \n score：120pts ");
    // Rows by position from 1; the player's own stands out.
    ASSERT_NE(rowAt("rankingWorld", 2), nullptr);
    EXPECT_EQ(rowAt("rankingWorld", 2)->find("rankMC")->text, "3");
    EXPECT_EQ(rowAt("rankingWorld", 2)->find("nameMC")->text, "Me");
    EXPECT_EQ(rowAt("rankingWorld", 2)->find("scoreMC")->text, "120");
    // Rows are 50 high, so the row at index 2 starts at 2 * 50 = 100.
    EXPECT_EQ(rowAt("rankingWorld", 2)->y, 100);
    // Frame 2 is the highlighted background, picked for the row whose id is the player's; the
    // other rows use frame 1.
    EXPECT_EQ(rowAt("rankingWorld", 2)->find("bg")->frame, 2);
    EXPECT_EQ(rowAt("rankingWorld", 0)->find("bg")->frame, 1);

    tap("rankingWorld/btnWeek");
    sent = last(world("weekly/"));
    EXPECT_EQ(http().requests[sent].field("level"), "2");
    // Until the answer comes the message holds just the period's heading; the rank and score are
    // added with the answer.
    EXPECT_EQ(list().rankMessage, "This week's Ranking ");
    // The old list and tabs stay until the new answer draws.
    EXPECT_NE(rowAt("rankingWorld", 2), nullptr);
    ASSERT_TRUE(http().answer(sent, rows({{"Me", 50, 1, "9", 1}})));
    EXPECT_EQ(tabs("rankingWorld", kPeriodTabs), (std::vector<bool>{true, false, true}));
    tap("rankingWorld/btnDay");
    ASSERT_TRUE(http().answer(last(world("daily/")), rows({{"Me", 50, 1, "9", 1}})));
    EXPECT_EQ(tabs("rankingWorld", kPeriodTabs), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(tabs("rankingWorld", kLevelTabs), (std::vector<bool>{true, true, false, true}));
    // The three rows of the first list are gone, not merely drawn over by the single new one.
    EXPECT_EQ(rowAt("rankingWorld", 1), nullptr);
    // A level tab keeps the period.
    tap("rankingWorld/btn_3");
    // The path still says daily while the level field changes, which shows that the two choices
    // are kept apart.
    sent = last(world("daily/"));
    EXPECT_EQ(http().requests[sent].field("level"), "0");
    ASSERT_TRUE(http().answer(sent, kEmpty));
    EXPECT_EQ(tabs("rankingWorld", kLevelTabs), (std::vector<bool>{false, true, true, true}));
    // With no entry of the player's own in the answer, the rank is replaced by "Rank outside" and
    // no score follows.
    EXPECT_EQ(list().rankMessage, "Today's Ranking Now Rank outside");
}

TEST_F(RankingScreens, AnEmptyListDrawsNoRowsAndDoesNotScroll) {
    launchWithAccount();
    root().enterScene("rankingFriend");
    ASSERT_TRUE(http().answer(last("ranking/kovarin/list/friend/past/"), kThird));
    ASSERT_NE(rowAt("rankingFriend", 0), nullptr);
    tap("rankingFriend/btnDay");
    ASSERT_TRUE(http().answer(last("ranking/kovarin/list/friend/daily/"), kEmpty));
    EXPECT_TRUE(list().scrollList.listBaseMC->children.empty());
    // The scroll range is the rows' total height less the window and a margin, so no rows at all
    // leave it below zero. The list must then stay at its default position.
    EXPECT_LT(list().scrollList.listMaxHeight, 0);
    EXPECT_TRUE(shown("rankingFriend/emptyMC"));
    EXPECT_EQ(list().scrollList.listBaseMC->y, list().scrollList.defaultY);
    // The next list loads under the turning indicator: what the last one said is gone until the
    // answer says it again, for every list and every tab.
    const std::pair<const char*, const char*> loads[] = {{"rankingFriend", "btnWeek"},
                                                         {"rankingFriend", "btn_4"},
                                                         {"rankingWorld", "btnDay"},
                                                         {"rankingSelf", "btn_5"}};
    for (auto [scene, tab] : loads) {
        SCOPED_TRACE(std::string(scene) + "/" + tab);
        // The first two cases share the friend list, which is already on show with its notice up
        // from the daily answer. The other scenes are entered and given an empty list first, so
        // that there is a notice for the tap to clear.
        if (root().sceneName() != scene) {
            root().enterScene(scene);
            // The newest request of any path is the one just sent by entering the scene, so one
            // line serves all three lists.
            ASSERT_TRUE(http().answer(http().requests.size() - 1, kEmpty));
        }
        ASSERT_TRUE(shown(std::string(scene) + "/emptyMC"));
        tap(std::string(scene) + "/" + tab);
        EXPECT_NE(app->find("loaderMC"), nullptr);
        EXPECT_FALSE(shown(std::string(scene) + "/emptyMC")) << "the indicator turns over the notice";
        ASSERT_TRUE(http().answer(http().requests.size() - 1, kEmpty));
        EXPECT_TRUE(shown(std::string(scene) + "/emptyMC"));
    }
}

TEST_F(RankingScreens, OnlyTheLatestListRequestFillsTheList) {
    launchWithAccount();
    root().enterScene("rankingWorld");
    const size_t allTime = last(world("past/"));
    // No answer: at the deadline the request is let go and the player told.
    app->waitMs(30'000);
    EXPECT_TRUE(http().requests[allTime].cancelled);
    ASSERT_TRUE(shown("rankingWorld/menuErrorSystem"));
    EXPECT_EQ(app->find("rankingWorld/menuErrorSystem/errorMSG")->text, "Connect error");
    // Closing the error also lifts the cover; without this the tap on the day tab would not get
    // through.
    tap("rankingWorld/menuErrorSystem/btnY");
    tap("rankingWorld/btnDay");
    // A cancelled request refuses its answer, so the late "Old" row never reaches the scene.
    EXPECT_FALSE(http().answer(allTime, rows({{"Old", 999, 1, "9", 1}})));
    // A tab tapped while a list is still out (the indicator gave up first) replaces that list.
    const size_t today = last(world("daily/"));
    // Called directly because the cover blocks a real tap while the daily list is loading.
    root().scene<RankingWorldScene>()->rw_dispWeek();
    EXPECT_TRUE(http().requests[today].cancelled);
    EXPECT_FALSE(http().answer(today, rows({{"Day", 500, 1, "9", 1}})));
    ASSERT_TRUE(http().answer(last(world("weekly/")), rows({{"Week", 50, 1, "9", 1}})));
    // A single row proves that the weekly answer stands alone, with nothing merged in from the two
    // dropped requests.
    ASSERT_EQ(list().rankingList.size(), 1u);
    EXPECT_EQ(rowAt("rankingWorld", 0)->find("nameMC")->text, "Week");
    EXPECT_EQ(rowAt("rankingWorld", 1), nullptr);
    EXPECT_EQ(list().rankMessage, "This week's Ranking Now 1 rank \n score：50pts ");
}

TEST_F(RankingScreens, AHundredRowsScrollToTheirEnd) {
    launchWithAccount();
    root().enterScene("rankingWorld");
    std::vector<std::tuple<std::string, int, int, std::string, int>> many;
    for (int i = 0; i < 100; ++i)
        many.emplace_back("P" + std::to_string(i), 1000 - i, i, std::to_string(100 + i), i + 1);
    ASSERT_TRUE(http().answer(last(world("past/")), rows(many)));
    EXPECT_EQ(list().scrollList.listBaseMC->children.size(), 100u);
    // A hundred rows of 50 make 5000, less the window's height and 285. The window's height is
    // read from the view, so the check does not fix it.
    EXPECT_EQ(list().scrollList.listMaxHeight, 50 * 100 - int(list().scrollList.listMaskMC->h) - 285);
    // Thrown far down it comes to rest with the last row at the window's bottom edge.
    PointerEvent wheel;
    // Far more than the 5000 units of rows, so the resting place is decided by the limit and not
    // by the size of the throw.
    wheel.wheelY = -100000;
    list().scrollList.fl_wheel(wheel);
    app->waitMs(3000);
    View* lastRow = rowAt("rankingWorld", 99);
    // The row's top plus its height of 50 is its bottom edge, compared in stage coordinates
    // because row and window have different parents.
    EXPECT_FLOAT_EQ(lastRow->stageY() + 50,
                    list().scrollList.listMaskMC->stageY() + list().scrollList.listMaskMC->h);
}

TEST_F(RankingScreens, TheLockCoversVeryHardUntilTheLevelIsOpen) {
    launchWithAccount();
    // Neither condition is met here: lockLevel is 0 and 5 plays are too few. The loop below meets
    // them one at a time, with 10 plays at lock 0 and then lock 1 at 5 plays, so either alone must
    // open the level.
    root().lockLevel = 0;
    root().maxPlayCount = 5;
    root().enterScene("rankingWorld");
    ASSERT_TRUE(http().answer(last(world("past/")), kEmpty));
    EXPECT_TRUE(shown("rankingWorld/btn_S"));
    std::string why;
    EXPECT_FALSE(app->tap("rankingWorld/btn_6", &why)) << "the lock takes the tap";
    // A tap by position goes to whatever lies on top, here the lock, and the request count below
    // shows that it loads nothing.
    app->tapAt(app->find("rankingWorld/btn_S")->stageX() + 20,
               app->find("rankingWorld/btn_S")->stageY() + 20);
    EXPECT_EQ(http().sentTo(world("past/")).size(), 1u);
    for (auto [lock, plays] : {std::pair{0, 10}, std::pair{1, 5}}) {
        root().lockLevel = lock;
        root().maxPlayCount = plays;
        root().enterScene("rankingSelf");
        // The entry request has to be answered before the tab can be tapped, as the cover is up
        // while it loads.
        ASSERT_TRUE(http().answer(last("ranking/kovarin/list/self/"), kEmpty));
        EXPECT_FALSE(shown("rankingSelf/btn_S"));
        tap("rankingSelf/btn_6");
        // The newest own-records request is now the one sent by the tap, not the one answered
        // above.
        EXPECT_EQ(http().requests[last("ranking/kovarin/list/self/")].field("level"), "3");
    }
}

TEST_F(RankingScreens, OwnRecordsShowDatesAndKeepTheLastMessage) {
    launchWithAccount(1);
    root().enterScene("rankingSelf");
    // Planted by hand after entering, so the check after the answer shows that own records leave
    // the message alone.
    list().rankMessage = "All Ranking Now 3 rank \n score：120pts ";
    for (const char* absent : {"btnDay", "btnWeek", "btnAll", "btnTwitter", "btnLine", "btnFacebook"})
        EXPECT_EQ(app->find(std::string("rankingSelf/") + absent), nullptr) << absent;
    size_t sent = last("ranking/kovarin/list/self/");
    EXPECT_EQ(http().requests[sent].field("level"), "1");
    // Own records come as record elements with a creation date and no name or rank; the date takes
    // the place of the name in the row.
    ASSERT_TRUE(
        http().answer(sent, "<response><result>true</result><data><record><created>2026-12-23 10:00</created>"
                            "<score>88</score><response>1</response></record></data></response>"));
    EXPECT_EQ(rowAt("rankingSelf", 0)->find("nameMC")->text, "2026-12-23 10:00");
    EXPECT_EQ(rowAt("rankingSelf", 0)->find("scoreMC")->text, "88");
    EXPECT_EQ(list().rankMessage, "All Ranking Now 3 rank \n score：120pts ");
    EXPECT_EQ(tabs("rankingSelf", kLevelTabs), (std::vector<bool>{true, false, true, true}));
    tap("rankingSelf/btnReturn");
    EXPECT_EQ(app->sceneName(), "ranking");
}

TEST_F(RankingScreens, AFailedListShowsTheSystemErrorAndKeepsTheListOnShow) {
    launchWithAccount();
    root().enterScene("rankingWorld");
    ASSERT_TRUE(http().answer(last(world("past/")), kThird));
    // An answer over the size cap came, but cannot be read: not a connection error.
    const std::string huge = "<response><result>true</result><data>" +
                             std::string(HttpClient::kMaxAnswerBytes, ' ') + "</data></response>";
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"<response><result>false</result><error_msg>Server busy</error_msg></response>", "Server busy"},
        {std::nullopt, "Connect error"},
        {huge, "The server's answer could not be read. Please try again later."}};
    // The three cases are a refusal with the server's own text, a transport failure, marked by the
    // missing body, and an answer too large to read. Each has to leave the all-time list as it
    // was, since the next round starts from it.
    for (auto& [body, message] : cases) {
        tap("rankingWorld/btnWeek");
        size_t sent = last(world("weekly/"));
        if (body)
            ASSERT_TRUE(http().answer(sent, *body));
        else
            ASSERT_TRUE(http().fail(sent));
        EXPECT_EQ(root().loaderMC, nullptr);
        ASSERT_TRUE(shown("rankingWorld/menuErrorSystem")) << message;
        EXPECT_EQ(app->find("rankingWorld/menuErrorSystem/errorMSG")->text, message);
        EXPECT_TRUE(shown("rankingWorld/coverScreenMC"));
        EXPECT_NE(rowAt("rankingWorld", 2), nullptr) << "the old rows stay";
        EXPECT_EQ(tabs("rankingWorld", kPeriodTabs), (std::vector<bool>{true, true, false}));
        // The tap asked for the week, but the failure puts the period back to all-time, in step
        // with the rows and tabs still on show.
        EXPECT_EQ(list().rankTerm, 2);
        // The cover stays up under the error until this button closes it, which also frees the
        // week tab for the next round.
        tap("rankingWorld/menuErrorSystem/btnY");
        EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
    }
    // An answer that is neither leaves the indicator to its own time-out.
    tap("rankingWorld/btnDay");
    ASSERT_TRUE(http().answer(last(world("daily/")), "<response><result>maybe</result></response>"));
    EXPECT_NE(root().loaderMC, nullptr);
    // Longer than the indicator's own time-out, after which the cover must be gone as well so that
    // the player is not locked out.
    app->waitMs(60000);
    EXPECT_EQ(root().loaderMC, nullptr);
    EXPECT_FALSE(shown("rankingWorld/coverScreenMC"));
}

TEST_F(RankingScreens, AListAnswerAfterTheSceneWasLeftDrawsNothing) {
    launchWithAccount();
    root().enterScene("rankingWorld");
    size_t sent = last(world("past/"));
    // The device key works while the cover is up, so a player can leave a list that is still
    // loading.
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "title");
    EXPECT_TRUE(http().requests[sent].cancelled);
    // The list entered again has its own request; an answer meant for it draws it, not a stale one.
    root().enterScene("rankingFriend");
    // A world answer has no world scene left to draw on.
    EXPECT_EQ(root().scene<RankingWorldScene>(), nullptr);
    EXPECT_TRUE(list().scrollList.listBaseMC->children.empty());
    EXPECT_TRUE(shown("rankingFriend/coverScreenMC")) << "still loading its own list";
}

TEST_F(RankingScreens, TheLineTextOfTheWorldListAndOfTheFriendList) {
    launchWithAccount(0);
    root().enterScene("rankingWorld");
    ASSERT_TRUE(http().answer(last(world("past/")), kThird));
    const size_t before = taps();
    tap("rankingWorld/btnLine");
    EXPECT_EQ(taps(), before + 1);
    ASSERT_EQ(app->platform.browserOpened.size(), 1u);
    // The message ends in a space of its own and the text adds another before the line break,
    // hence the two spaces after "pts".
    const std::string text = "[" + root().appName +
                             "] World ranking in Easy All Ranking Now 3 rank \n score：120pts  \n" +
                             root().ftURL;
    // The second argument is the percent-encoded line feed, as the text runs over several lines.
    EXPECT_EQ(list().ln_sendMSG, root().lineRoot + "R/msg/text/?" + share::encodeQueryValue(text, "%0A"));
    EXPECT_EQ(app->platform.browserOpened[0], list().ln_sendMSG);
    EXPECT_FALSE(shown("rankingWorld/coverScreenMC")) << "the app stays where it is";

    // Set before entering, so the friend list opens on this level and its text says Hard.
    root().gameLevel = 2;
    root().enterScene("rankingFriend");
    ASSERT_TRUE(http().answer(last("ranking/kovarin/list/friend/past/"), kEmpty));
    tap("rankingFriend/btnLine");
    const std::string friends =
        "[" + root().appName + "] Friends' rankings in Hard All Ranking Now Rank outside \n" + root().ftURL;
    EXPECT_EQ(list().ln_sendMSG, root().lineRoot + "R/msg/text/?" + share::encodeQueryValue(friends, "%0A"));
    // Facebook: the tap sound only.
    const size_t t = taps();
    tap("rankingFriend/btnFacebook");
    EXPECT_EQ(taps(), t + 1);
    // The two pages are the Line shares from the world and friend lists; the Facebook tap adds
    // none.
    EXPECT_EQ(app->platform.browserOpened.size(), 2u);
    EXPECT_FALSE(web().isOpen());
}

} // namespace
} // namespace tf::testing
