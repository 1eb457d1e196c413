// The account endpoints and their dialogs on a scripted transport: every answer the server may
// give (and some it should not), per scene number.
#include "app/scene.h"
#include "scene/headless_fixture.h"

namespace tf::testing {
namespace {

// A complete success: the answer carries both the user ID and the secret ID. It has no name in it,
// so the "Ann" a test finds afterwards is the name that was typed, not one the server sent.
constexpr const char* kRegistered =
    "<response><result>true</result><data><user_id>123456789</user_id>"
    "<secret_id>abcdefghijklmnopqrstuvwxyz012345</secret_id></data></response>";
// A refusal with a reason. The registration tests meet it as a rejected name and the pass-only
// transfer as a wrong pass.
constexpr const char* kFalse = "<response><result>false</result><error_msg>Nope</error_msg></response>";

// Shared steps for the account tests. A test launches to the title, brings a dialog up in a scene,
// types and taps, then picks its request out of the transport's log with lastTo and answers or
// fails it by that index. Nothing is answered unless the test does so, which lets it look at the
// scene while a request is still out.
struct Account : HeadlessTest {
    // Gives the index of the newest request to the path, so a test that sends several in one
    // launch answers the right one. With none sent it records a failure and returns 0, since a
    // fatal ASSERT cannot be used in a function that returns a value.
    size_t lastTo(const std::string& path) {
        auto sent = http().sentTo(path);
        EXPECT_FALSE(sent.empty()) << "nothing sent to " << path;
        return sent.empty() ? 0 : sent.back();
    }
    // Opens the name entry of a scene and sends a name through it, as a player would.
    void registerFrom(const std::string& scene, int scNo, const std::string& name) {
        // The scene has to be entered first, because the field and button below are found by paths
        // under its name. No dialog is handed to showDialog, as menuEntryInit puts up the name
        // entry itself and ties it to scNo.
        root().enterScene(scene);
        root().showDialog(nullptr);
        root().menuEntryInit(scNo);
        // A failed ASSERT leaves only this helper: the decide tap is skipped and the calling test
        // goes on.
        ASSERT_TRUE(app->type(scene + "/menuEntry/nameMC", name));
        tap(scene + "/menuEntry/btnDecide");
    }
    View* addDialog(const std::string& name, const std::vector<std::string>& children) {
        return addTestDialog(root(), name, children);
    }
};

TEST_F(Account, ARegistrationByScene) {
    // scNo, scene: the complete dialog, and the friend menu switches to the account at once.
    const std::pair<int, const char*> scenes[] = {{1, "friend"}, {2, "result"}, {3, "ranking"}};
    for (auto [scNo, scene] : scenes) {
        // Each scene gets its own launch, with restart() closing the round. The count of exactly
        // one request below depends on that, since a log carried over from the scene before would
        // hold two.
        launchToTitle();
        registerFrom(scene, scNo, "Ann");
        EXPECT_FALSE(shown(std::string(scene) + "/menuEntry"));
        EXPECT_TRUE(shown(std::string(scene) + "/coverScreenMC"))
            << "the cover blocks the scene until the answer";
        auto sent = http().sentTo("regist/");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(http().requests[sent[0]].field("name"), "Ann");
        ASSERT_TRUE(http().answer(sent[0], kRegistered));
        EXPECT_EQ(root().userName, "Ann");
        EXPECT_EQ(root().userID, "123456789");
        EXPECT_EQ(root().secretID, "abcdefghijklmnopqrstuvwxyz012345");
        ASSERT_TRUE(shown(std::string(scene) + "/menuEntry2")) << scene;
        tap(std::string(scene) + "/menuEntry2/btnClose");
        EXPECT_FALSE(shown(std::string(scene) + "/menuEntry2"));
        EXPECT_FALSE(shown(std::string(scene) + "/coverScreenMC"));
        restart();
    }
}

// The scene number has to survive the whole chain of entry, refusal, error dialog and new entry.
// Without it the second try would no longer belong to the ranking scene it began in.
TEST_F(Account, ARejectedNameReopensAnEmptyEntryForTheSameScene) {
    launchToTitle();
    registerFrom("ranking", 3, "Bad");
    ASSERT_TRUE(http().answer(lastTo("regist/"), kFalse));
    ASSERT_TRUE(shown("ranking/menuError"));
    EXPECT_TRUE(root().userID.empty());
    tap("ranking/menuError/btnY");
    EXPECT_FALSE(shown("ranking/menuError"));
    ASSERT_TRUE(shown("ranking/menuEntry"));
    EXPECT_EQ(app->find("ranking/menuEntry/nameMC")->text, "");
    EXPECT_EQ(AppRoot::dialogScNo(root().dialog("menuEntry")), 3);
}

TEST_F(Account, EveryTapOfTheNameDialogsSoundsOnce) {
    // scene, the button that opens the name entry, the rejected name's OK
    const std::pair<const char*, const char*> scenes[] = {
        {"ranking", "ranking/btnWorld"}, {"ranking", "ranking/btnSelf"}, {"result", "result/btnJoinRank"}};
    launchToTitle();
    // Counts tap sounds over the whole event log. The log only grows during the test, so a check
    // takes the count before a tap and compares the difference.
    auto taps = [this] {
        size_t n = 0;
        for (auto& e : app->platform.headlessSound().events)
            n += e.kind == SoundEvent::Kind::Play && e.sound == "SeTap";
        return n;
    };
    for (auto [scene, opener] : scenes) {
        root().enterScene(scene);
        // Taken after entering the scene, so that only sounds made by the opener's tap fall into
        // the difference.
        size_t before = taps();
        tap(opener);
        EXPECT_EQ(taps() - before, 1u) << opener;
        ASSERT_TRUE(shown(std::string(scene) + "/menuEntry")) << opener;
        ASSERT_TRUE(app->type(std::string(scene) + "/menuEntry/nameMC", "Bad"));
        tap(std::string(scene) + "/menuEntry/btnDecide");
        // The three rounds share one launch and the log keeps earlier requests, so the newest one
        // is the request of this round.
        ASSERT_TRUE(http().answer(lastTo("regist/"), kFalse));
        // Counted afresh, because the tap on the decide button lies between this point and the
        // last count.
        before = taps();
        tap(std::string(scene) + "/menuError/btnY");
        EXPECT_EQ(taps() - before, 1u) << scene << ": the name-rejected OK";
        EXPECT_TRUE(shown(std::string(scene) + "/menuEntry"));
    }
}

// A decide without a name must neither send nor close, and must not use the dialog up. The second
// half proves this by sending from that same dialog without opening it again.
TEST_F(Account, AnEmptyNameDoesNothingAndTheDialogStaysArmed) {
    launchToTitle();
    root().enterScene("friend");
    root().menuEntryInit(1);
    tap("friend/menuEntry/btnDecide");
    EXPECT_TRUE(shown("friend/menuEntry"));
    EXPECT_TRUE(http().sentTo("regist/").empty());
    // Enter in the field decides like the button, once there is a name.
    ASSERT_TRUE(app->type("friend/menuEntry/nameMC", "Zoë"));
    // One request after two decides, the empty tap and this key, shows that only the decide with a
    // name was sent.
    app->key(DeviceKey::Enter);
    EXPECT_EQ(http().sentTo("regist/").size(), 1u);
    EXPECT_FALSE(shown("friend/menuEntry"));
    EXPECT_FALSE(app->platform.keyboardShown);
}

// A request that fails in transport takes another way than a refusal: it ends in menuErrorID with
// the connection text, not in menuError, and its OK does not lead back to the name entry.
TEST_F(Account, NoConnectionShowsTheConnectionMessageAndCloseEndsTheChain) {
    launchToTitle();
    registerFrom("result", 2, "Ann");
    ASSERT_TRUE(http().fail(lastTo("regist/")));
    ASSERT_TRUE(shown("result/menuErrorID"));
    EXPECT_EQ(app->find("result/menuErrorID/errorMSG")->text, "Connect error");
    tap("result/menuErrorID/btnY");
    // Goes through each dialog the chain could have left open, and the cover as well, since a
    // cover left up would go on blocking the scene.
    for (const char* d : {"menuEntry", "menuEntry2", "menuError", "menuErrorID", "coverScreenMC"})
        EXPECT_FALSE(shown(std::string("result/") + d)) << d;
    EXPECT_TRUE(root().userID.empty());
}

TEST_F(Account, AGarbledRegistrationAnswerShowsTheConnectionErrorOnEveryScene) {
    // Neither true nor false, or a "true" without the IDs: nothing saved, no "Welcome!", and a
    // message whose OK leaves the scene as it was.
    launchToTitle();
    // Three scenes by seven bodies make 21 rounds in one launch. No round may save an account, or
    // the checks for empty IDs in the rounds after it would fail too.
    for (const char* scene : {"friend", "result", "ranking"})
        for (const char* body :
             {"", "garbage", "<response><result>maybe</result></response>",
              "<response><data><user_id>1</user_id></data></response>", "<response><result>true</result>",
              "<response><result>true</result></response>",
              "<response><result>true</result><data><user_id>123</user_id></data></response>"}) {
            const std::string at = std::string(scene) + ": " + body;
            // The same numbering as in the other tests: 1 for friend, 2 for result, 3 for ranking.
            const int scNo = std::string(scene) == "friend" ? 1 : std::string(scene) == "result" ? 2 : 3;
            registerFrom(scene, scNo, "Ann");
            ASSERT_TRUE(http().answer(lastTo("regist/"), body)) << at;
            EXPECT_TRUE(root().userID.empty()) << at;
            EXPECT_TRUE(root().secretID.empty()) << at;
            EXPECT_FALSE(shown(std::string(scene) + "/menuEntry2")) << at;
            ASSERT_TRUE(shown(std::string(scene) + "/menuErrorID")) << at;
            EXPECT_EQ(app->find(std::string(scene) + "/menuErrorID/errorMSG")->text, "Connect error") << at;
            tap(std::string(scene) + "/menuErrorID/btnY");
            EXPECT_FALSE(shown(std::string(scene) + "/coverScreenMC")) << at;
        }
}

// Leaving the scene must not throw away an account the server has already made. The answer is
// still taken in and saved, but no welcome dialog or cover may turn up on the title.
TEST_F(Account, ARegistrationAnswerAfterTheBackKeyKeepsTheAccountAndOpensNothing) {
    launchToTitle();
    registerFrom("ranking", 3, "Ann");
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "title");
    ASSERT_TRUE(http().answer(lastTo("regist/"), kRegistered));
    EXPECT_EQ(root().userID, "123456789");
    EXPECT_FALSE(shown("title/coverScreenMC"));
    // Saved, so a restart keeps it.
    auto saved = app->platform.localStore().read("UserInfo");
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->dump().find("123456789"), std::string::npos);
}

TEST_F(Account, TheFriendMenuTakesAnAccountOverByIdAndPass) {
    launchToTitle();
    root().enterScene("friend");
    // Fetched before the chain starts, so the checks at the end show that this same dialog object
    // came on stage and was filled in.
    View* done = root().dialog("menuEntryID2");
    root().showDialog(nullptr);
    root().menuEntryIDInit(1);
    ASSERT_TRUE(app->type("friend/menuEntryID/idMC", "987654321"));
    tap("friend/menuEntryID/btnDecide"); // the pass is still empty: nothing
    EXPECT_TRUE(http().sentTo("secret/").empty());
    ASSERT_TRUE(app->type("friend/menuEntryID/passMC", "12345678"));
    tap("friend/menuEntryID/btnDecide");
    size_t sent = lastTo("secret/");
    EXPECT_EQ(http().requests[sent].field("id"), "987654321");
    EXPECT_EQ(http().requests[sent].field("pass"), "12345678");
    ASSERT_TRUE(http().answer(sent, "<response><result>true</result><data><secret_id>k2</secret_id>"
                                    "<name>Old Me</name></data></response>"));
    // The ID comes from what the player typed, as this answer carries only the secret ID and the
    // name.
    EXPECT_EQ(root().userID, "987654321");
    EXPECT_EQ(root().secretID, "k2");
    EXPECT_EQ(root().userName, "Old Me");
    ASSERT_TRUE(done->visibleOnStage());
    EXPECT_EQ(done->find("nameMC")->text, "Old Me");
    // The scene behind the dialog shows the new ID without being entered again.
    EXPECT_EQ(app->find("friend/playerIDMC")->text, "987654321");
}

// On the pass-only transfer a refusal opens a dialog of its own, whose OK leads back to an emptied
// pass field. The account stays empty until a pass is accepted.
TEST_F(Account, AWrongPassOnThePassOnlyTransferOffersATryAgain) {
    launchToTitle();
    root().enterScene("friend");
    root().showDialog(nullptr);
    root().menuEntryIDEInit(1);
    ASSERT_TRUE(app->type("friend/menuEntryIDE/passMC", "wrongpass123"));
    tap("friend/menuEntryIDE/btnDecide");
    ASSERT_TRUE(http().answer(lastTo("secret2/"), kFalse));
    EXPECT_TRUE(root().secretID.empty());
    ASSERT_TRUE(shown("friend/menuEntryIDE_ER"));
    tap("friend/menuEntryIDE_ER/btnY");
    EXPECT_FALSE(shown("friend/menuEntryIDE_ER"));
    ASSERT_TRUE(shown("friend/menuEntryIDE"));
    EXPECT_EQ(app->find("friend/menuEntryIDE/passMC")->text, "");
}

TEST_F(Account, ARenameAnsweredFalseShowsTheNoticeForTwoSecondsAndKeepsTheName) {
    launchToTitle();
    root().userName = "Ann";
    root().secretID = "s";
    root().enterScene("nameChange");
    // The test adds a bare notice dialog and has the scene adopt it, so that
    // root().dialog("menuNG") finds it there.
    root().scene()->adoptDialog(*addDialog("menuNG", {}));
    root().changeUserName("Bob");
    ASSERT_TRUE(http().answer(lastTo("changename/"), kFalse));
    EXPECT_EQ(root().userName, "Ann");
    EXPECT_TRUE(root().dialog("menuNG")->visibleOnStage());
    // Pins the limit from both sides: still up at 1999 ms, gone at 2000.
    app->waitMs(1999);
    EXPECT_TRUE(root().dialog("menuNG")->visibleOnStage());
    app->waitMs(1);
    EXPECT_FALSE(root().dialog("menuNG")->visibleOnStage());
    // No connection: nothing shows and the name stays.
    root().changeUserName("Bob");
    ASSERT_TRUE(http().fail(lastTo("changename/")));
    EXPECT_EQ(root().userName, "Ann");
    EXPECT_FALSE(root().dialog("menuNG")->visibleOnStage());
}

} // namespace
} // namespace tf::testing

namespace tf::testing {
namespace {

TEST_F(Account, TheDayStartConnectionErrorRetriesOnOkAndShowsAgainOnEachFailure) {
    launchToTitle();
    int retries = 0;
    // The function hands itself to the dialog again, as a retry that keeps failing would. It needs
    // the explicit std::function type, since a lambda held in an auto variable cannot name itself,
    // and the variable has to live until the last tap.
    std::function<void()> retry = [&] {
        ++retries;
        root().menuErrorConnectionInit(root().getDayStartServerConnectErrorMsg(), retry);
    };
    // This first showing does not go through retry, so the counter is still 0 and each OK adds
    // exactly one.
    root().menuErrorConnectionInit(root().getDayStartServerConnectErrorMsg(), retry);
    ASSERT_TRUE(shown("title/menuErrorConnection"));
    EXPECT_EQ(app->find("title/menuErrorConnection/errorMSG")->text, "Connect error\nPlease try again.");
    tap("title/menuErrorConnection/btnY");
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(shown("title/menuErrorConnection")); // the retry failed again
    tap("title/menuErrorConnection/btnY");
    EXPECT_EQ(retries, 2);
}

} // namespace
} // namespace tf::testing
