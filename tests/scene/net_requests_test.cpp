// Requests and their owners: a scene's requests end with it, the app's outlive it, and a
// continuation is run only by its own request's answer, once, on the scene that asked.
#include "scene/headless_fixture.h"

#include "net/server_reply.h"

namespace tf::testing {
namespace {

constexpr const char* kNameAnswer = "<response><result>true</result><data><name>Mia</name></data></response>";

using Requests = HeadlessTest;

// Sends one request for each kind of owner from the same scene, then leaves it. The scene's
// request must run neither of its handlers afterwards, while the app's is still answered.
TEST_F(Requests, LeavingASceneCancelsWhatItOwnedButNotWhatTheAppOwns) {
    launchToTitle();
    root().enterScene("other");
    int sceneAnswers = 0, sceneFailures = 0, appAnswers = 0;
    root().sendRequest(
        root().sceneOwner(), "information/kovarin/android", {}, [&](const ServerReply&) { ++sceneAnswers; },
        [&] { ++sceneFailures; });
    root().sendRequest(
        AppRoot::kAppOwner, "getname/", {{"secret_id", "s"}}, [&](const ServerReply&) { ++appAnswers; },
        nullptr);
    // Exactly two also shows that nothing sent during launch or on entering the scene is still
    // out.
    ASSERT_EQ(root().pendingRequests.size(), 2u);

    root().enterScene("howto");
    auto news = http().sentTo("information/kovarin/android");
    ASSERT_EQ(news.size(), 1u);
    EXPECT_TRUE(http().requests[news[0]].cancelled);
    // answer() and fail() return whether the request could still be settled; both are tried, as a
    // cancelled request must take neither.
    EXPECT_FALSE(http().answer(news[0], "<response><result>true</result></response>"));
    EXPECT_FALSE(http().fail(news[0]));
    EXPECT_TRUE(http().answer(http().sentTo("getname/").back(), kNameAnswer));
    EXPECT_EQ(sceneAnswers + sceneFailures, 0);
    EXPECT_EQ(appAnswers, 1);
    EXPECT_TRUE(root().pendingRequests.empty());
}

// Two syncs are out at once and are answered in reverse order, so a continuation kept in one
// shared place would run for the wrong answer. The counts go from 0 and 0 to 0 and 1, and stay
// there.
TEST_F(Requests, TheNameSyncKeepsItsContinuationToItself) {
    launchToTitle();
    root().enterScene("friend");
    int first = 0, second = 0;
    root().syncUserName("s1", [&] { ++first; });
    root().syncUserName("s2", [&] { ++second; });
    auto sent = http().sentTo("getname/");
    // At least two, not exactly two: the scene may have asked for the name itself, so the requests
    // are picked from the end.
    ASSERT_GE(sent.size(), 2u);
    // The second request's answer runs only the second continuation, and only once.
    ASSERT_TRUE(http().answer(sent[sent.size() - 1], kNameAnswer));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // An answer that is not "true" runs nothing.
    ASSERT_TRUE(http().answer(sent[sent.size() - 2], "<response><result>maybe</result></response>"));
    EXPECT_EQ(first, 0);
    // The last answer carried no name, and it must not wipe the one that the second request
    // brought.
    EXPECT_EQ(root().userName, "Mia");
}

TEST_F(Requests, ANameThatArrivesAfterItsSceneWasLeftIsSavedButActsOnNoLaterScene) {
    launchToTitle();
    root().enterScene("friend");
    int ran = 0;
    root().syncUserName("s1", [&] { ++ran; });
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "title");
    // That the answer is still taken shows that leaving the scene did not cancel the name request;
    // only its continuation is dropped.
    ASSERT_TRUE(http().answer(http().sentTo("getname/").back(), kNameAnswer));
    EXPECT_EQ(root().userName, "Mia");
    EXPECT_EQ(ran, 0);
    // The saved record has it too.
    auto saved = app->platform.localStore().read("UserInfo");
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->dump().find("Mia"), std::string::npos);
}

// The outcomes of one request as its handlers saw them.
struct Seen {
    int replies = 0, failures = 0;
    bool tooLarge = false;
    // The handlers hold a pointer to this object, so it must stay in place until its requests have
    // settled or been cancelled.
    std::function<void(const ServerReply&)> onReply() {
        return [this](const ServerReply& r) {
            ++replies;
            // Keeps the flag of the latest reply only; false can also mean that no reply came, so
            // replies has to be checked with it.
            tooLarge = r.tooLarge;
        };
    }
    std::function<void()> onFailure() {
        return [this] { ++failures; };
    }
};

// Steps the clock to either side of the deadline: at 29,999 ms nothing has happened, and one more
// millisecond makes 30,000 and the failure. The quick request is answered before time moves and
// must stay settled.
TEST_F(Requests, ARequestWithoutAnAnswerFailsAtItsDeadlineAndLetsItsTransferGo) {
    launchToTitle();
    Seen silent, answered;
    root().sendRequest(AppRoot::kAppOwner, "slow/", {}, silent.onReply(), silent.onFailure());
    root().sendRequest(AppRoot::kAppOwner, "quick/", {}, answered.onReply(), answered.onFailure());
    ASSERT_TRUE(http().answer(http().sentTo("quick/").back(), "<response><result>true</result></response>"));
    app->waitMs(29'999);
    EXPECT_EQ(silent.failures, 0);
    EXPECT_FALSE(http().requests[http().sentTo("slow/").back()].cancelled);
    app->waitMs(1);
    EXPECT_EQ(silent.failures, 1);
    EXPECT_EQ(silent.replies, 0);
    EXPECT_TRUE(http().requests[http().sentTo("slow/").back()].cancelled) << "its connection is let go";
    EXPECT_FALSE(http().answer(http().sentTo("slow/").back(), "<response><result>true</result></response>"));
    EXPECT_EQ(answered.replies, 1);
    EXPECT_EQ(answered.failures, 0) << "an answered request has no deadline left";
    // The sizes are compared with each other and not with zero, so requests sent by other code do
    // not disturb the check.
    EXPECT_TRUE(root().requestDeadlines.size() == root().pendingRequests.size())
        << "no deadline outlives its request";
}

TEST_F(Requests, ARequestOfAKindReplacesTheOneOfThatKindStillOut) {
    launchToTitle();
    Seen first, second, other;
    root().sendLatestRequest("list", AppRoot::kAppOwner, "a/", {}, first.onReply(), first.onFailure());
    root().sendLatestRequest("other", AppRoot::kAppOwner, "c/", {}, other.onReply(), other.onFailure());
    root().sendLatestRequest("list", AppRoot::kAppOwner, "b/", {}, second.onReply(), second.onFailure());
    EXPECT_TRUE(http().requests[http().sentTo("a/").back()].cancelled);
    EXPECT_FALSE(http().requests[http().sentTo("c/").back()].cancelled);
    const std::string answer = "<response><result>true</result></response>";
    // answerAll() returns how many requests took the answer: 0 for the replaced a/, 1 for b/ and 1
    // for c/, which makes 2.
    EXPECT_EQ(
        http().answerAll("a/", answer) + http().answerAll("b/", answer) + http().answerAll("c/", answer), 2);
    // Being replaced is not a failure, so neither handler of the first request runs.
    EXPECT_EQ(first.replies + first.failures, 0);
    EXPECT_EQ(second.replies, 1);
    EXPECT_EQ(other.replies, 1);
    // Once the latest has settled, the next of its kind leaves it alone.
    root().sendLatestRequest("list", AppRoot::kAppOwner, "d/", {}, nullptr, nullptr);
    EXPECT_FALSE(http().requests[http().sentTo("b/").back()].cancelled);
}

TEST_F(Requests, AnAnswerOverTheSizeCapIsAnUnreadableReplyNotAConnectionFailure) {
    launchToTitle();
    Seen huge;
    const RequestId id =
        root().sendRequest(AppRoot::kAppOwner, "huge/", {}, huge.onReply(), huge.onFailure());
    // One byte over the cap, the smallest answer that is too large.
    ASSERT_TRUE(
        http().answer(http().sentTo("huge/").back(), std::string(HttpClient::kMaxAnswerBytes + 1, ' ')));
    EXPECT_EQ(huge.failures, 0);
    ASSERT_EQ(huge.replies, 1);
    EXPECT_TRUE(huge.tooLarge);
    EXPECT_EQ(root().pendingRequests.count(id), 0u);
    // A deadline left behind would later report a failure for a request that has already had its
    // reply.
    EXPECT_EQ(root().requestDeadlines.count(id), 0u);
}

} // namespace
} // namespace tf::testing
