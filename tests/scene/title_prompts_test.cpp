// The title's prompts: first start, the review request and its answers by date, the friend
// requests that wait; and the buttons that stay dead until the day's friend list has arrived.
#include "scene/headless_fixture.h"

namespace tf::testing {
namespace {

constexpr const char* kNoFriends = "<response><result>false</result></response>";

struct TitlePrompts : HeadlessTest {
    // A title visit on another day, the day's list answered with `list`.
    void visitOn(const std::string& now, const std::string& list = kNoFriends) {
        ASSERT_TRUE(app->platform.setNow(now));
        root().enterScene("title");
        http().answerAll("friend/list/", list);
    }
};

TEST_F(TitlePrompts, AFirstStartWaitsForTheFriendListThenWelcomesOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-15 09:00:00", "2024-05-01"},
        {"2024-03-01 09:00:00", "2024-04-01"},
    };
    for (auto [now, next] : cases) {
        launch({.now = now});
        app->waitMs(3000);
        ASSERT_EQ(app->sceneName(), "title");
        ASSERT_EQ(http().sentTo("friend/list/").size(), 1u);
        EXPECT_FALSE(app->find("title/btnStart")->onTap) << "dead until the list arrives";
        EXPECT_FALSE(shown("title/menuBegin"));
        ASSERT_EQ(http().answerAll("friend/list/", kNoFriends), 1);
        EXPECT_TRUE(app->find("title/btnStart")->onTap);
        ASSERT_TRUE(shown("title/menuBegin"));
        EXPECT_EQ(root().nextMsgDate, next) << now;
        tap("title/menuBegin/btnClose");
        EXPECT_FALSE(shown("title/menuBegin"));
        EXPECT_FALSE(shown("title/coverScreenMC"));
        // A second visit the same day asks for no list and shows no prompt.
        root().enterScene("title");
        EXPECT_EQ(http().sentTo("friend/list/").size(), 1u);
        EXPECT_FALSE(shown("title/coverScreenMC"));
        restart();
    }
}

TEST_F(TitlePrompts, TheReviewAnswersSetTheNextDate) {
    struct Case {
        const char* today;
        const char* button;
        const char* next;
        bool browser;
    };
    const Case cases[] = {
        {"2024-03-15 10:00:00", "btnLater", "2024-05-01", false},
        {"2024-03-15 10:00:00", "btnClose", "2024-05-01", false},
        {"2024-03-15 10:00:00", "btnReview", "2024-10-01", true},
        {"2024-12-15 10:00:00", "btnLater", "2025-02-01", false},
    };
    for (const Case& c : cases) {
        launchToTitle({.now = "2024-01-10 10:00:00"});
        root().nextMsgDate = "2024-03-01";
        visitOn(c.today);
        ASSERT_TRUE(shown("title/reviewMenu")) << c.today;
        // It comes back on every visit until answered.
        root().enterScene("title");
        ASSERT_TRUE(shown("title/reviewMenu"));
        tap(std::string("title/reviewMenu/") + c.button);
        EXPECT_EQ(root().nextMsgDate, c.next) << c.today << " " << c.button;
        EXPECT_FALSE(shown("title/reviewMenu"));
        EXPECT_FALSE(shown("title/coverScreenMC"));
        EXPECT_EQ(!app->platform.browserOpened.empty() &&
                      app->platform.browserOpened.back() == root().thisURL,
                  c.browser);
        root().enterScene("title");
        EXPECT_FALSE(shown("title/reviewMenu"));
        restart();
    }
}

TEST_F(TitlePrompts, WaitingFriendRequestsShowOnlyWhenNoReviewIsDue) {
    const std::string list = "<response><result>true</result><data>"
                             "<friend><name>Kai</name><user_id>100000001</user_id><status>2</status></friend>"
                             "</data></response>";
    launchToTitle({.now = "2024-01-10 10:00:00"});
    root().secretID = "s"; // an account, so the day's list is asked for its friends
    root().nextMsgDate = "2024-06-01";
    visitOn("2024-01-11 10:00:00", list);
    ASSERT_TRUE(shown("title/menuFriend"));
    tap("title/menuFriend/btnClose");
    EXPECT_FALSE(shown("title/coverScreenMC"));
    // With a review due, only the review prompt shows, and the request prompt not later that day.
    root().nextMsgDate = "2024-01-01";
    visitOn("2024-01-12 10:00:00", list);
    EXPECT_TRUE(shown("title/reviewMenu"));
    EXPECT_FALSE(shown("title/menuFriend"));
    tap("title/reviewMenu/btnLater");
    root().enterScene("title");
    EXPECT_FALSE(shown("title/menuFriend"));
}

TEST_F(TitlePrompts, TheDayStartFailureRetriesUntilTheServerAnswers) {
    launch();
    app->waitMs(3000);
    ASSERT_EQ(http().failAll("friend/list/"), 1);
    ASSERT_TRUE(shown("title/menuErrorConnection"));
    EXPECT_FALSE(app->find("title/btnStart")->onTap);
    tap("title/menuErrorConnection/btnY");
    ASSERT_EQ(http().failAll("friend/list/"), 1); // the retry failed too
    ASSERT_TRUE(shown("title/menuErrorConnection"));
    tap("title/menuErrorConnection/btnY");
    ASSERT_EQ(http().answerAll("friend/list/", kNoFriends), 1);
    EXPECT_TRUE(app->find("title/btnStart")->onTap);
    EXPECT_TRUE(shown("title/menuBegin"));
}

} // namespace
} // namespace tf::testing
