// The friend menu on a scripted transport: its entry states, every dialog chain tapped as a player
// would, the answers of its account requests, the copy buttons and input the server never expects.
#include "net/typed_codes.h"
#include "platform/sdl/text_render.h"
#include "scene/headless_fixture.h"
#include "storage/link_codec.h"

#include <algorithm>
#include <fstream>
#include <tuple>

namespace tf::testing {
namespace {

// The dialogs openDialogs() looks for. One that is not listed here would stay unseen by the checks
// that exactly one, or none, is open, so a new dialog of the friend menu belongs in this table.
const char* const kDialogs[] = {
    "menuEntry",       "menuEntry2",        "menuError",       "menuEntryID",     "menuEntryID2",
    "menuErrorID",     "menuLink",          "menuDispID",      "menuLinkSelect",  "menuLinkOther",
    "menuDispID2",     "menuLinkSameError", "menuEntryIDE",    "menuEntryIDE_OK", "menuEntryIDE_ER",
    "menuEntryBefore", "menuChangeBefore",  "menuAccountGone",
};

// The secret that enter() gives an account, which the tests then look for in the requests sent.
constexpr const char* kSecret = "abcdefghijklmnopqrstuvwxyz012345";

// Drives the friend menu by its buttons. enter() sets the account and opens the scene, taps walk a
// chain, and openDialogs() with the cover tells where the chain ended. Here shown() takes paths
// relative to the friend scene and hides the inherited one, while tap(), type() and find() still
// need the full path.
struct FriendMenu : HeadlessTest {
    // A path that finds no view counts as not shown, just like a view that is hidden.
    bool shown(const std::string& path) {
        View* v = app->find("friend/" + path);
        return v && v->visibleOnStage();
    }
    // Counts over the whole sound log, so a caller compares two readings and never the number
    // itself.
    size_t taps() {
        const auto& events = app->platform.headlessSound().events;
        return size_t(std::count_if(events.begin(), events.end(), [](const SoundEvent& e) {
            return e.kind == SoundEvent::Kind::Play && e.sound == "SeTap";
        }));
    }
    // The dialogs of the scene on show now, by name.
    std::vector<std::string> openDialogs() {
        // Filled in the order of kDialogs, not the order of opening. Comparing the whole list with
        // one name proves both that this dialog is up and that no other listed one is.
        std::vector<std::string> open;
        for (const char* d : kDialogs)
            if (shown(d)) open.push_back(d);
        return open;
    }
    // Sets the record directly, without any request, and then enters the scene, which reads it on
    // entry. The name is ignored when there is no account. An empty name with an account makes the
    // scene ask the server for it with getname/.
    void enter(bool account, const std::string& name = "Ann") {
        root().userID = account ? "123456789" : "";
        root().secretID = account ? kSecret : "";
        root().userName = account ? name : "";
        root().enterScene("friend");
    }
    // The newest request to the path, as one launch may send many. If there is none, the test is
    // marked failed and 0 comes back.
    size_t lastTo(const std::string& path) {
        auto sent = http().sentTo(path);
        EXPECT_FALSE(sent.empty()) << "nothing sent to " << path;
        return sent.empty() ? 0 : sent.back();
    }
    // The change button and the entry button exclude each other, so both are checked along with
    // the ID on show.
    void expectAccountPresent(const std::string& id) {
        EXPECT_TRUE(shown("btnChange"));
        EXPECT_FALSE(shown("btnEntry"));
        EXPECT_EQ(app->find("friend/playerIDMC")->text, id);
    }
    // A chain has ended only when the cover is gone too; with no dialog left but the cover up, the
    // scene could not be used.
    void expectAllClosed() {
        EXPECT_EQ(openDialogs(), std::vector<std::string>{});
        EXPECT_FALSE(shown("coverScreenMC"));
    }
};

// Three entries in one launch: no account, an account with its name, and one without. The order
// matters, because the request log adds up and the two checks for no getname/ hold only before the
// third entry.
TEST_F(FriendMenu, EntryShowsTheAccountStateAndAsksForAMissingName) {
    launchToTitle();
    enter(false);
    EXPECT_TRUE(shown("btnEntry"));
    EXPECT_FALSE(shown("btnChange"));
    EXPECT_EQ(app->find("friend/playerIDMC")->text, "");
    EXPECT_TRUE(http().sentTo("getname/").empty());
    expectAllClosed();

    enter(true, "Ann");
    expectAccountPresent("123456789");
    EXPECT_TRUE(http().sentTo("getname/").empty()) << "the name is known";

    enter(true, "");
    expectAccountPresent("123456789");
    auto sent = http().sentTo("getname/");
    ASSERT_EQ(sent.size(), 1u);
    // The name is asked for with the secret ID, under the field secret_id.
    EXPECT_EQ(http().requests[sent[0]].field("secret_id"), kSecret);
    // A failing sync changes nothing visible.
    ASSERT_TRUE(http().fail(sent[0]));
    expectAllClosed();
    EXPECT_EQ(root().userName, "");
}

// Checks the wiring of the buttons row by row: which dialog or scene a chain of taps ends in,
// whether the cover stays, and whether the last tap sends a request.
TEST_F(FriendMenu, EveryChainOpensItsNextStepWithOneTapSoundPerTap) {
    // One chain and its expected end. The two last members have defaults, so rows that stay on the
    // friend menu and send nothing can leave them out.
    struct Row {
        bool account;
        std::vector<std::string> taps; // in order, from the scene as entered
        std::string opens;             // the one dialog on show afterwards; "" none
        bool cover;                    // the cover still up (a request outstanding or a dialog)
        std::string scene = "friend";
        std::string request = ""; // sent by the last tap
    };
    // Rows come in pairs where the account decides the outcome. For example btnList opens
    // menuEntryBefore without an account but goes to friendList with one.
    const Row rows[] = {
        {false, {"btnEntry"}, "menuEntryBefore", true},
        {false, {"btnList"}, "menuEntryBefore", true},
        {false, {"btnSearch"}, "menuEntryBefore", true},
        {false, {"btnEntry", "menuEntryBefore/btnEntry"}, "menuEntry", true},
        {false, {"btnEntry", "menuEntryBefore/btnClose"}, "", false},
        {true, {"btnList"}, "", false, "friendList"},
        {true, {"btnSearch"}, "", false, "friendSearch"},
        {true, {"btnHome"}, "", false, "title"},
        {true, {"btnRanking"}, "", false, "ranking"},
        {true, {"btnChange"}, "menuChangeBefore", true},
        {true, {"btnChange", "menuChangeBefore/btnChange"}, "", false, "nameChange"},
        {true, {"btnChange", "menuChangeBefore/btnClose"}, "", false},
        {false, {"btnLink"}, "menuLinkSelect", true},
        {false, {"btnLink", "menuLinkSelect/btnClose"}, "", false},
        {false, {"btnLink", "menuLinkSelect/btnOLD"}, "menuLink", true},
        {false, {"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnAL"}, "menuEntryID", true},
        {false, {"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnClose"}, "", false},
        {true, {"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnNEW"}, "", true, "friend", "onetimepass/"},
        {false, {"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnAL", "menuEntryID/btnClose"}, "", false},
        {false, {"btnLink", "menuLinkSelect/btnNEW"}, "menuLinkOther", true},
        {false, {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnINPORT"}, "menuEntryIDE", true},
        {true, {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnINPORT"}, "menuEntryIDE", true},
        {false, {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnClose"}, "", false},
        {false, {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnEXPORT"}, "menuLinkSameError", true},
        {false,
         {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnEXPORT", "menuLinkSameError/btnName"},
         "menuEntry",
         true},
        {false,
         {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnEXPORT", "menuLinkSameError/btnClose"},
         "",
         false},
        {true,
         {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnEXPORT"},
         "",
         true,
         "friend",
         "onetimepass2/"},
        {false,
         {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnINPORT", "menuEntryIDE/btnClose"},
         "",
         false},
    };
    launchToTitle();
    for (const Row& row : rows) {
        std::string at = (row.account ? "account: " : "none: ");
        for (auto& t : row.taps)
            at += t + " ";
        // Each row starts from a scene entered anew, so whatever the row before left open or
        // outstanding has no part in it.
        enter(row.account);
        // Read after enter(), so that only requests caused by the taps are counted.
        const size_t sentBefore = http().requests.size();
        const size_t tapsBefore = taps();
        for (const std::string& t : row.taps) {
            std::string why;
            ASSERT_TRUE(app->tap("friend/" + t, &why)) << at << why;
        }
        // A chain of three taps must add exactly three sounds, neither a silent button nor one
        // that sounds twice.
        EXPECT_EQ(taps() - tapsBefore, row.taps.size()) << at;
        ASSERT_EQ(app->sceneName(), row.scene) << at;
        // The checks below look up views under the friend scene, which is no longer on show once a
        // row has led elsewhere.
        if (row.scene != "friend") continue;
        // An empty opens has to become an empty list, not a list holding one empty name.
        EXPECT_EQ(openDialogs(), row.opens.empty() ? std::vector<std::string>{} : std::vector{row.opens})
            << at;
        EXPECT_EQ(shown("coverScreenMC"), row.cover) << at;
        // Exactly one new request for the whole chain, so the taps before the last sent nothing.
        // These pass requests carry the secret ID in the field named id, unlike getname/.
        if (!row.request.empty()) {
            ASSERT_EQ(http().requests.size(), sentBefore + 1) << at;
            EXPECT_EQ(http().requests.back().field("id"), kSecret) << at;
            EXPECT_NE(http().requests.back().url.find(row.request), std::string::npos) << at;
        } else {
            EXPECT_EQ(http().requests.size(), sentBefore) << at;
        }
        // Input dialogs open empty and carry the friend menu's scene number.
        for (const char* input : {"menuEntry", "menuEntryID", "menuEntryIDE"}) {
            if (row.opens != input) continue;
            View* dialog = app->find(std::string("friend/") + input);
            EXPECT_EQ(AppRoot::dialogScNo(dialog), 1) << at;
            // Goes through the input fields the dialog really has, so a field added later is
            // checked as well.
            for (auto& field : dialog->children)
                if (field->kind == ViewKind::Input) {
                    EXPECT_EQ(field->text, "") << at << field->name;
                }
        }
    }
}

// Making a pass needs an account, while taking one over does not. So btnNEW gives way to a note
// without an account and btnAL is there in both cases.
TEST_F(FriendMenu, TheIdAndPassSchemeOffersAPassOnlyWhereTheAccountIs) {
    launchToTitle();
    for (bool account : {false, true}) {
        enter(account);
        tap("friend/btnLink");
        tap("friend/menuLinkSelect/btnOLD");
        EXPECT_EQ(shown("menuLink/btnNEW"), account);
        EXPECT_EQ(shown("menuLink/noAccountMC"), !account);
        EXPECT_TRUE(shown("menuLink/btnAL"));
    }
}

// Runs whole chains from the first tap to the closed dialog, with the requests answered by
// success, by refusal or not at all. It also checks that the scene follows the account it holds
// after the answer.
TEST_F(FriendMenu, EachAnswerOpensItsDialogAndCloseEndsTheChain) {
    constexpr const char* kFalse = "<response><result>false</result><error_msg>Nope</error_msg></response>";
    // One chain with its answer. Where typed is empty the last tap sends the request itself;
    // otherwise the fields are filled and the dialog's decide button is tapped.
    struct Row {
        bool account;
        std::vector<std::string> taps;
        std::vector<std::pair<std::string, std::string>> typed; // field path, text
        std::string path;
        // Empty stands for a failed connection, so this table cannot describe an empty answer; the
        // test of garbled answers covers that one.
        std::string answer; // "" : no connection
        std::string opens;
        std::string close;          // its close button
        // Empty means the device keeps what it had. A filled one applies with an account present
        // as well, since a take-over replaces the account.
        std::string takesOver = ""; // the player ID the device holds afterwards
    };
    const std::string onePass =
        "<response><result>true</result><data><pass>04718263</pass></data></response>";
    const std::string twoPass =
        "<response><result>true</result><data><pass>k3v9q0x2m7wa</pass></data></response>";
    const std::string secret = "<response><result>true</result><data><secret_id>k2</secret_id>"
                               "<name>Old Me</name></data></response>";
    const std::string secret2 = "<response><result>true</result><data><user_id>555000111</user_id>"
                                "<secret_id>k3</secret_id><name>Old Me</name></data></response>";
    const std::string regist = "<response><result>true</result><data><user_id>222333444</user_id>"
                               "<secret_id>k4</secret_id></data></response>";
    const std::vector<std::string> oldScheme = {"btnLink", "menuLinkSelect/btnOLD"};
    const std::vector<std::string> newScheme = {"btnLink", "menuLinkSelect/btnNEW"};
    // Takes the list by value and returns the copy, so the shared start of a chain is not changed
    // by the rows that extend it.
    auto with = [](std::vector<std::string> v, const std::string& more) {
        v.push_back(more);
        return v;
    };
    // The part before the slash names the dialog, and the test finds the decide button from it.
    const std::vector<std::pair<std::string, std::string>> idPass = {{"menuEntryID/idMC", "987654321"},
                                                                     {"menuEntryID/passMC", "12345678"}};
    const std::vector<std::pair<std::string, std::string>> pass2 = {{"menuEntryIDE/passMC", "k3v9q0x2m7wa"}};
    // The same refusal ends in different dialogs: for secret/ in menuErrorID with the server's
    // words, for secret2/ in menuEntryIDE_ER. Without a connection both end in menuErrorID.
    const Row rows[] = {
        {true, with(oldScheme, "menuLink/btnNEW"), {}, "onetimepass/", onePass, "menuDispID", "btnClose"},
        {true, with(oldScheme, "menuLink/btnNEW"), {}, "onetimepass/", kFalse, "menuErrorID", "btnY"},
        {true, with(oldScheme, "menuLink/btnNEW"), {}, "onetimepass/", "", "menuErrorID", "btnY"},
        {true,
         with(newScheme, "menuLinkOther/btnEXPORT"),
         {},
         "onetimepass2/",
         twoPass,
         "menuDispID2",
         "btnOK"},
        {true,
         with(newScheme, "menuLinkOther/btnEXPORT"),
         {},
         "onetimepass2/",
         twoPass,
         "menuDispID2",
         "btnClose"},
        {true,
         with(newScheme, "menuLinkOther/btnEXPORT"),
         {},
         "onetimepass2/",
         kFalse,
         "menuErrorID",
         "btnY"},
        {true, with(newScheme, "menuLinkOther/btnEXPORT"), {}, "onetimepass2/", "", "menuErrorID", "btnY"},
        {false, with(oldScheme, "menuLink/btnAL"), idPass, "secret/", secret, "menuEntryID2", "btnClose",
         "987654321"},
        {true, with(oldScheme, "menuLink/btnAL"), idPass, "secret/", secret, "menuEntryID2", "btnClose",
         "987654321"},
        {false, with(oldScheme, "menuLink/btnAL"), idPass, "secret/", kFalse, "menuErrorID", "btnY"},
        {false, with(oldScheme, "menuLink/btnAL"), idPass, "secret/", "", "menuErrorID", "btnY"},
        {false, with(newScheme, "menuLinkOther/btnINPORT"), pass2, "secret2/", secret2, "menuEntryIDE_OK",
         "btnClose", "555000111"},
        {true, with(newScheme, "menuLinkOther/btnINPORT"), pass2, "secret2/", secret2, "menuEntryIDE_OK",
         "btnClose", "555000111"},
        {false, with(newScheme, "menuLinkOther/btnINPORT"), pass2, "secret2/", kFalse, "menuEntryIDE_ER",
         "btnClose"},
        {false, with(newScheme, "menuLinkOther/btnINPORT"), pass2, "secret2/", "", "menuErrorID", "btnY"},
        {false,
         {"btnEntry", "menuEntryBefore/btnEntry"},
         {{"menuEntry/nameMC", "Bo"}},
         "regist/",
         regist,
         "menuEntry2",
         "btnClose",
         "222333444"},
        {false,
         {"btnEntry", "menuEntryBefore/btnEntry"},
         {{"menuEntry/nameMC", "Bo"}},
         "regist/",
         "",
         "menuErrorID",
         "btnY"},
    };
    launchToTitle();
    for (const Row& row : rows) {
        const std::string at = row.path + " " + (row.answer.empty() ? "no connection" : row.answer) +
                               (row.account ? " (account)" : "");
        enter(row.account);
        for (const std::string& t : row.taps)
            tap("friend/" + t);
        for (auto& [field, text] : row.typed)
            ASSERT_TRUE(app->type("friend/" + field, text)) << at;
        if (!row.typed.empty()) {
            // Cuts "menuEntryID/idMC" at the slash and taps friend/menuEntryID/btnDecide. The
            // fields of a row all belong to one dialog, so the first is enough.
            const std::string& field = row.typed.front().first;
            tap("friend/" + field.substr(0, field.find('/')) + "/btnDecide");
        }
        // While the request is out the cover stands alone: the input dialog has closed and the
        // answer's dialog is not open yet.
        EXPECT_EQ(openDialogs(), std::vector<std::string>{})
            << at << ": nothing shows while the request is out";
        EXPECT_TRUE(shown("coverScreenMC")) << at;
        const size_t sent = lastTo(row.path);
        // Both calls also report whether the request could be answered, so a wrong index stops the
        // test here.
        ASSERT_TRUE(row.answer.empty() ? http().fail(sent) : http().answer(sent, row.answer)) << at;
        ASSERT_EQ(openDialogs(), std::vector{row.opens}) << at;
        if (row.opens == "menuDispID") {
            EXPECT_EQ(app->find("friend/menuDispID/idMC")->text, "123456789");
            // Eight digits are shown in two groups of four: 04718263 reads 0471 8263.
            EXPECT_EQ(app->find("friend/menuDispID/passMC")->text, "0471 8263");
        }
        if (row.opens == "menuDispID2") {
            // Twelve characters make three groups of four.
            EXPECT_EQ(app->find("friend/menuDispID2/passMC")->text, "k3v9 q0x2 m7wa");
        }
        if (row.opens == "menuErrorID") {
            // A refusal shows the server's own words, and a failed connection the device's
            // message.
            EXPECT_EQ(app->find("friend/menuErrorID/errorMSG")->text,
                      row.answer.empty() ? "Connect error" : "Nope")
                << at;
        }
        if (row.opens == "menuEntryID2" || row.opens == "menuEntryIDE_OK") {
            EXPECT_EQ(app->find("friend/" + row.opens + "/nameMC")->text, "Old Me") << at;
        }
        // The scene switches to the account it now holds at once, without being entered again.
        if (!row.takesOver.empty())
            expectAccountPresent(row.takesOver);
        else
            EXPECT_EQ(shown("btnEntry"), !row.account) << at;
        // Closed by the button named in the row, because the dialogs differ: menuDispID2, for one,
        // has both btnOK and btnClose and each must end the chain.
        tap("friend/" + row.opens + "/" + row.close);
        expectAllClosed();
        if (!row.takesOver.empty()) {
            // And its transfer dialog now offers a pass.
            tap("friend/btnLink");
            tap("friend/menuLinkSelect/btnOLD");
            EXPECT_TRUE(shown("menuLink/btnNEW")) << at;
        }
    }
}

// The five account requests of the friend menu, each sent by tapping its chain.
struct AccountChain {
    // Whether the chain starts with an account. Registering and taking over start without one
    // here, making a pass needs one.
    bool account;
    std::vector<std::string> taps;
    std::vector<std::pair<std::string, std::string>> typed;
    std::string path;
};

// The order counts: the test of refusals picks its chains by index, 1 for onetimepass/, 2 for
// secret/ and 4 for secret2/. A chain put in between would shift them.
const AccountChain kChains[] = {
    {false, {"btnEntry", "menuEntryBefore/btnEntry"}, {{"menuEntry/nameMC", "Bo"}}, "regist/"},
    {true, {"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnNEW"}, {}, "onetimepass/"},
    {false,
     {"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnAL"},
     {{"menuEntryID/idMC", "987654321"}, {"menuEntryID/passMC", "12345678"}},
     "secret/"},
    {true, {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnEXPORT"}, {}, "onetimepass2/"},
    {false,
     {"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnINPORT"},
     {{"menuEntryIDE/passMC", "k3v9q0x2m7wa"}},
     "secret2/"},
};

// Adds sending a chain up to the point where its request is out, so that the tests below differ
// only in the answer.
struct FriendMenuChains : FriendMenu {
    // Enters the scene anew, taps, types and decides, then returns the index of the request, still
    // unanswered. Problems are recorded without stopping, because a function with a return value
    // cannot use ASSERT.
    size_t send(const AccountChain& c) {
        enter(c.account);
        for (const std::string& t : c.taps)
            tap("friend/" + t);
        for (auto& [field, text] : c.typed)
            EXPECT_TRUE(app->type("friend/" + field, text));
        if (!c.typed.empty()) {
            const std::string& field = c.typed.front().first;
            tap("friend/" + field.substr(0, field.find('/')) + "/btnDecide");
        }
        return lastTo(c.path);
    }
};

TEST_F(FriendMenuChains, AGarbledAnswerIsMetAsAFailedConnection) {
    // Neither true nor false, or a success without what it must carry: the connection message
    // with its way out, and the account as it was.
    const char* const bodies[] = {
        "",
        "garbage",
        "<response><result>maybe</result></response>",
        "<response><result>true</result></response>",
        "<response><result>true</result><data><user_id>222333444</user_id><pass></pass></data></response>",
    };
    launchToTitle();
    for (const AccountChain& c : kChains)
        for (const char* body : bodies) {
            const std::string at = c.path + " answered " + body;
            const size_t sent = send(c);
            // Read after send(), because send() enters the scene and sets the account itself. What
            // is compared is then only what the answer did.
            const std::string idBefore = root().userID, secretBefore = root().secretID;
            ASSERT_TRUE(http().answer(sent, body)) << at;
            ASSERT_EQ(openDialogs(), std::vector<std::string>{"menuErrorID"}) << at;
            EXPECT_EQ(app->find("friend/menuErrorID/errorMSG")->text, "Connect error") << at;
            EXPECT_EQ(root().userID, idBefore) << at;
            EXPECT_EQ(root().secretID, secretBefore) << at;
            // Chains that began without an account must still offer the entry button, and those
            // with one must not.
            EXPECT_EQ(shown("btnEntry"), !c.account) << at << ": no account was made";
            tap("friend/menuErrorID/btnY");
            expectAllClosed();
        }
}

// The server's refusals come in English. Known ones are shown in the player's language, unknown
// ones as they came, and a refusal of the pass itself still gets its own dialog.
TEST_F(FriendMenuChains, ServerRefusalsReadInThePlayersLanguage) {
    launchToTitle({.lang = "ko", .locales = {"ko-KR"}});
    auto refusal = [](const std::string& text) {
        return "<response><result>false</result><error_msg>" + text + "</error_msg></response>";
    };
    const std::string tooMany = "Too many wrong tries. Please try again later.";
    // chain, the server's words, what the account error dialog says
    const std::tuple<const AccountChain*, std::string, std::string> rows[] = {
        {&kChains[1], "The server could not complete the request.", root().text("server.serverError")},
        {&kChains[2], tooMany, root().text("server.tooManyTries")},
        {&kChains[2], "Something new", "Something new"},
        // The pass alone is locked, not wrong: trying again now cannot help.
        {&kChains[4], tooMany, root().text("server.tooManyTries")},
        {&kChains[4], "Too many requests. Please try again in a minute.", root().text("server.tooFast")},
    };
    // Pins the Korean text itself. Without it the rows would also pass if the lookup gave the same
    // wrong text on both sides.
    EXPECT_EQ(root().text("server.tooManyTries"), "잘못된 시도가 너무 많습니다. 나중에 다시 시도해 주세요.");
    for (auto& [chain, said, shows] : rows) {
        ASSERT_TRUE(http().answer(send(*chain), refusal(said)));
        ASSERT_EQ(openDialogs(), std::vector<std::string>{"menuErrorID"}) << chain->path << " " << said;
        EXPECT_EQ(app->find("friend/menuErrorID/errorMSG")->text, shows) << chain->path << " " << said;
        tap("friend/menuErrorID/btnY");
        expectAllClosed();
    }
    // A wrong pass is still the wrong-pass dialog with its try again.
    ASSERT_TRUE(http().answer(send(kChains[4]), refusal("The ID or the pass is wrong or has expired.")));
    EXPECT_EQ(openDialogs(), std::vector<std::string>{"menuEntryIDE_ER"});
}

// Follows a lost account through the whole menu: how the scene marks it, where its buttons lead,
// and how a new registration replaces it in memory and on disk.
TEST_F(FriendMenu, AnAccountTheServerLostOffersRegistrationAndATakeOver) {
    launchToTitle();
    const std::string gone = "<response><result>false</result><error_msg>Unknown account. Please register "
                             "again.</error_msg></response>";
    // The account moved away: the name sync on entry hears so.
    enter(true, "");
    ASSERT_TRUE(http().answer(lastTo("getname/"), gone));
    EXPECT_TRUE(shown("btnEntry")) << "a way to register again";
    // The record still holds the old IDs, yet the scene offers the entry button, not the change
    // button. goneMC takes the place of the note that there is no ID.
    EXPECT_FALSE(shown("btnChange"));
    EXPECT_TRUE(shown("goneMC"));
    EXPECT_FALSE(shown("btnEntry/noIDMC"));
    // The friend list and the search lead to the way out; so does a refused pass.
    for (const char* button : {"btnList", "btnSearch"}) {
        tap(std::string("friend/") + button);
        EXPECT_EQ(openDialogs(), std::vector<std::string>{"menuAccountGone"}) << button;
        tap("friend/menuAccountGone/btnClose");
        expectAllClosed();
    }
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnOLD");
    EXPECT_FALSE(shown("menuLink/btnNEW")) << "no pass from an account the server lost";
    tap("friend/menuLink/btnClose");
    // Take over: the transfer choice opens.
    tap("friend/btnEntry");
    // With a lost account btnEntry leads to menuAccountGone, where a player without any account
    // would get menuEntryBefore.
    ASSERT_EQ(openDialogs(), std::vector<std::string>{"menuAccountGone"});
    tap("friend/menuAccountGone/btnLink");
    EXPECT_EQ(openDialogs(), std::vector<std::string>{"menuLinkSelect"});
    tap("friend/menuLinkSelect/btnClose");
    // Register anew: a new account replaces the lost one, in the record and in the link file.
    const std::string linkFile = homeDir + "/.korvuTolumiraID";
    tap("friend/btnEntry");
    tap("friend/menuAccountGone/btnEntry");
    ASSERT_EQ(openDialogs(), std::vector<std::string>{"menuEntry"});
    ASSERT_TRUE(app->type("friend/menuEntry/nameMC", "Bo"));
    tap("friend/menuEntry/btnDecide");
    ASSERT_TRUE(http().answer(lastTo("regist/"), "<response><result>true</result><data><user_id>222333444"
                                                 "</user_id><secret_id>k4</secret_id></data></response>"));
    EXPECT_EQ(root().secretID, "k4");
    EXPECT_EQ(openDialogs(), std::vector<std::string>{"menuEntry2"});
    expectAccountPresent("222333444");
    EXPECT_FALSE(shown("goneMC"));
    std::ifstream in(linkFile);
    // Reads the whole file; the empty braces make the iterator that marks its end.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Parsed with the app's own reader, so the check does not depend on how the text is laid out.
    auto ids = parseDataLinkText(text);
    ASSERT_TRUE(ids.has_value()) << text;
    EXPECT_EQ(ids->userID, "222333444");
    EXPECT_EQ(ids->secretID, "k4");
}

// The loss can also come to light through a request the player made. The way out then opens at
// once in place of the error dialog, and the scene behind it changes with it.
TEST_F(FriendMenu, ARefusalOfTheAccountOnThisSceneOpensTheWayOut) {
    launchToTitle();
    enter(true);
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnNEW");
    tap("friend/menuLinkOther/btnEXPORT");
    ASSERT_TRUE(http().answer(lastTo("onetimepass2/"),
                              "<response><result>false</result><error_msg>Unknown "
                              "account. Please register again.</error_msg></response>"));
    EXPECT_EQ(openDialogs(), std::vector<std::string>{"menuAccountGone"});
    EXPECT_TRUE(shown("btnEntry"));
    // A late refusal about an account replaced since says nothing of the new one.
    const size_t sync = (enter(true, ""), lastTo("getname/"));
    // Swaps the account while the sync is still out. The refusal then speaks of a secret the
    // device no longer holds, and must not mark the new account as gone.
    root().secretID = "another";
    ASSERT_TRUE(http().answer(sync, "<response><result>false</result><error_msg>Unknown account. Please "
                                    "register again.</error_msg></response>"));
    EXPECT_FALSE(root().accountGone());
}

// Follows a pass from the answer to the screen, to the clipboard and back through the input field.
// The blanks are only for reading and must not reach the clipboard or the server.
TEST_F(FriendMenu, APassIsShownInGroupsInAFaceThatTellsLookAlikesApart) {
    launchToTitle();
    enter(true);
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnNEW");
    tap("friend/menuLinkOther/btnEXPORT");
    ASSERT_TRUE(
        http().answer(lastTo("onetimepass2/"),
                      "<response><result>true</result><data><pass>l4994njzxt26</pass></data></response>"));
    View* pass = app->find("friend/menuDispID2/passMC");
    ASSERT_TRUE(pass);
    // The groups are four characters long: l4994njzxt26 becomes l499 4njz xt26.
    EXPECT_EQ(pass->text, "l499 4njz xt26");
    // Every code on show and every field one is typed into is drawn in the monospaced face, where
    // a narrow l or 1 cannot pass for another letter.
    TextRenderer& text = *app->platform.textRenderer();
    // The monospaced Latin face has to be found first, or the width checks below would measure
    // some other font.
    EXPECT_NE(text.fontPath(FontRole::Latin, true), "");
    for (const char* path :
         {"friend/menuDispID2/passMC", "friend/menuDispID/passMC", "friend/menuDispID/idMC",
          "friend/menuEntryID/idMC", "friend/menuEntryID/passMC", "friend/menuEntryIDE/passMC"}) {
        View* v = app->find(path);
        ASSERT_TRUE(v) << path;
        EXPECT_TRUE(v->style.mono) << path;
        // Measures a text in the field's own style. Fitting and wrapping are turned off, as
        // shrinking or breaking the line would change the width and hide the difference between
        // faces.
        auto width = [&](const char* t) {
            View probe("probe", ViewKind::Text);
            probe.style = v->style;
            probe.style.fit = false;
            probe.style.wrap = false;
            probe.text = t;
            return text.layout(probe).width;
        };
        // In a proportional face "l1l1" is about half as wide; here only rounding parts them.
        EXPECT_NEAR(width("l1l1"), width("mwMW"), 0.03f * width("mwMW")) << path << ": not a monospaced face";
    }
    // The copy is the code itself.
    tap("friend/menuDispID2/btnCopyPass");
    EXPECT_EQ(app->platform.clipboard.back(), "l4994njzxt26");
    tap("friend/menuDispID2/btnOK");

    // Typed back with blanks and capitals, it is the code that goes.
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnNEW");
    tap("friend/menuLinkOther/btnINPORT");
    // Normalizing drops the blanks and lowers the capitals, so L499 4NJZ XT26 goes out as
    // l4994njzxt26.
    ASSERT_TRUE(app->type("friend/menuEntryIDE/passMC", "L499 4NJZ XT26"));
    tap("friend/menuEntryIDE/btnDecide");
    EXPECT_EQ(http().requests[lastTo("secret2/")].field("pass"), "l4994njzxt26");
    // Blanks alone are no pass.
    enter(false);
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnOLD");
    tap("friend/menuLink/btnAL");
    ASSERT_TRUE(app->type("friend/menuEntryID/idMC", "1234 5678 9"));
    // Three blanks normalize to nothing, so the pass counts as missing although the field is not
    // empty. With the ID filled in, only the pass can be what holds the request back.
    ASSERT_TRUE(app->type("friend/menuEntryID/passMC", "   "));
    tap("friend/menuEntryID/btnDecide");
    EXPECT_TRUE(http().sentTo("secret/").empty());
    // The same dialog is used again without being reopened, which shows that the decide with
    // blanks left it working.
    ASSERT_TRUE(app->type("friend/menuEntryID/passMC", "0471 8263"));
    tap("friend/menuEntryID/btnDecide");
    // The typed ID loses its blanks as well: 1234 5678 9 is sent as 123456789.
    EXPECT_EQ(http().requests[lastTo("secret/")].field("id"), "123456789");
    EXPECT_EQ(http().requests[lastTo("secret/")].field("pass"), "04718263");
}

// The second try has to carry the new pass alone. If the field kept the old text, the typed one
// could end up mixed with it.
TEST_F(FriendMenu, AWrongPassTriesAgainWithAnEmptyField) {
    launchToTitle();
    enter(false);
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnNEW");
    tap("friend/menuLinkOther/btnINPORT");
    ASSERT_TRUE(app->type("friend/menuEntryIDE/passMC", "wrongpass123"));
    tap("friend/menuEntryIDE/btnDecide");
    // A false result without any message is enough to count as a wrong pass on this chain.
    ASSERT_TRUE(http().answer(lastTo("secret2/"), "<response><result>false</result></response>"));
    const size_t before = taps();
    tap("friend/menuEntryIDE_ER/btnY");
    EXPECT_EQ(taps() - before, 1u);
    EXPECT_EQ(openDialogs(), std::vector<std::string>{"menuEntryIDE"});
    EXPECT_EQ(app->find("friend/menuEntryIDE/passMC")->text, "");
    ASSERT_TRUE(app->type("friend/menuEntryIDE/passMC", "rightpass123"));
    tap("friend/menuEntryIDE/btnDecide");
    EXPECT_EQ(http().requests[lastTo("secret2/")].field("pass"), "rightpass123");
}

// A decide with something missing must do nothing at all: no request, no sound, and the dialog
// open with its buttons working.
TEST_F(FriendMenu, DecideWithARequiredFieldEmptyStaysArmed) {
    struct Row {
        std::vector<std::string> taps;
        std::vector<std::pair<std::string, std::string>> typed;
        std::string dialog;
        std::string path;
    };
    // The ID and pass dialog comes three times, with nothing, only the ID and only the pass,
    // because each of the two fields alone has to hold the request back.
    const Row rows[] = {
        {{"btnEntry", "menuEntryBefore/btnEntry"}, {}, "menuEntry", "regist/"},
        {{"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnAL"}, {}, "menuEntryID", "secret/"},
        {{"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnAL"},
         {{"idMC", "987654321"}},
         "menuEntryID",
         "secret/"},
        {{"btnLink", "menuLinkSelect/btnOLD", "menuLink/btnAL"},
         {{"passMC", "12345678"}},
         "menuEntryID",
         "secret/"},
        {{"btnLink", "menuLinkSelect/btnNEW", "menuLinkOther/btnINPORT"}, {}, "menuEntryIDE", "secret2/"},
    };
    launchToTitle();
    for (const Row& row : rows) {
        const std::string at = row.dialog + " with " + std::to_string(row.typed.size()) + " field(s)";
        enter(false);
        for (const std::string& t : row.taps)
            tap("friend/" + t);
        for (auto& [field, text] : row.typed)
            ASSERT_TRUE(app->type("friend/" + row.dialog + "/" + field, text));
        const size_t before = taps();
        tap("friend/" + row.dialog + "/btnDecide");
        EXPECT_TRUE(shown(row.dialog)) << at;
        // The log is never cleared between rows, but this still holds in each, as no row sends
        // anything.
        EXPECT_TRUE(http().sentTo(row.path).empty()) << at;
        EXPECT_EQ(taps(), before) << at << ": a decide that does nothing makes no sound";
        // Still armed: its close button works.
        tap("friend/" + row.dialog + "/btnClose");
        expectAllClosed();
    }
}

// Copying is not a way out of the dialog. Both codes can be copied one after the other and the
// dialog still closes by its own button.
TEST_F(FriendMenu, CopyPutsTheCodeOnTheClipboardAndLeavesTheDialogArmed) {
    launchToTitle();
    enter(true);
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnOLD");
    tap("friend/menuLink/btnNEW");
    ASSERT_TRUE(
        http().answer(lastTo("onetimepass/"),
                      "<response><result>true</result><data><pass>04718263</pass></data></response>"));
    const size_t before = taps();
    tap("friend/menuDispID/btnCopyID");
    tap("friend/menuDispID/btnCopyPass");
    // Compares everything copied so far, in order. The pass arrives as 04718263, without the blank
    // it is shown with.
    EXPECT_EQ(app->platform.clipboard, (std::vector<std::string>{"123456789", "04718263"}));
    EXPECT_EQ(taps() - before, 2u);
    EXPECT_TRUE(shown("menuDispID/copiedMC"));
    EXPECT_EQ(app->find("friend/menuDispID/copiedMC")->text, "Copied");
    // No time passes between the two copies, so the notice ends 1500 ms after them: still up at
    // 1499, gone one later.
    app->waitMs(1499); // counted from the second copy
    EXPECT_TRUE(shown("menuDispID/copiedMC"));
    app->waitMs(1);
    EXPECT_FALSE(shown("menuDispID/copiedMC"));
    tap("friend/menuDispID/btnClose");
    expectAllClosed();

    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnNEW");
    tap("friend/menuLinkOther/btnEXPORT");
    ASSERT_TRUE(
        http().answer(lastTo("onetimepass2/"),
                      "<response><result>true</result><data><pass>k3v9q0x2m7wa</pass></data></response>"));
    // The notice and the clipboard work per dialog, so the copy button of the pass-only scheme is
    // tried separately.
    tap("friend/menuDispID2/btnCopyPass");
    EXPECT_EQ(app->platform.clipboard.back(), "k3v9q0x2m7wa");
    tap("friend/menuDispID2/btnOK");
    expectAllClosed();
}

// Sends each odd text through the two take-over dialogs and the name entry. Quotes, markup, emoji,
// right-to-left script and great length must change neither what is sent nor what is shown, apart
// from the normalizing of codes.
TEST_F(FriendMenu, OddInputIsSentAsTypedAndShownWithoutHarm) {
    const std::string odd[] = {
        "He said \"hi\" & 'bye'",
        "<b>bold</b><script>x</script>&amp;",
        "\xF0\x9F\x8E\xAE\xF0\x9F\x91\xBE\xE2\x9D\xA4\xEF\xB8\x8F",                      // emoji
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123", // right to left
        std::string(150, 'x') + std::string(50, '9'),                                    // 200 characters
    };
    launchToTitle();
    for (const std::string& text : odd) {
        // The take-over at the end of the first part leaves an account behind, so each part sets
        // the record back to none before it starts.
        enter(false);
        tap("friend/btnLink");
        tap("friend/menuLinkSelect/btnOLD");
        tap("friend/menuLink/btnAL");
        ASSERT_TRUE(app->type("friend/menuEntryID/idMC", text));
        ASSERT_TRUE(app->type("friend/menuEntryID/passMC", text));
        tap("friend/menuEntryID/btnDecide");
        // A reference into the request log, used up before the next request is sent and the log
        // grows.
        const auto& idPass = http().requests[lastTo("secret/")];
        EXPECT_EQ(idPass.field("id"), normalizedCode(text));
        EXPECT_EQ(idPass.field("pass"), normalizedCode(text));
        // The server's own name, however odd, is shown as it came.
        ASSERT_TRUE(
            http().answer(lastTo("secret/"), "<response><result>true</result><data><secret_id>k</secret_id>"
                                             "<name><![CDATA[" +
                                                 text + "]]></name></data></response>"));
        // The answer wraps the name in CDATA, so markup characters reach the app as plain text.
        // This works for the texts above because none contains the sequence that ends such a
        // section.
        EXPECT_EQ(app->find("friend/menuEntryID2/nameMC")->text, text);
        // The ID on show is the normalized one that was sent, not the text as typed, while the
        // name above keeps its exact form.
        EXPECT_EQ(app->find("friend/playerIDMC")->text, normalizedCode(text));
        std::string why;
        // Drawing the scene is part of the test: the text has to get through layout and rendering,
        // not only through the fields.
        EXPECT_TRUE(app->shot(dirs.front() + "/odd.png", &why)) << why;

        enter(false);
        tap("friend/btnLink");
        tap("friend/menuLinkSelect/btnNEW");
        tap("friend/menuLinkOther/btnINPORT");
        ASSERT_TRUE(app->type("friend/menuEntryIDE/passMC", text));
        tap("friend/menuEntryIDE/btnDecide");
        EXPECT_EQ(http().requests[lastTo("secret2/")].field("pass"), normalizedCode(text));

        // The name field keeps to its template's length; what it holds is what is sent.
        enter(false);
        tap("friend/btnEntry");
        tap("friend/menuEntryBefore/btnEntry");
        ASSERT_TRUE(app->type("friend/menuEntry/nameMC", text));
        const std::string held = app->find("friend/menuEntry/nameMC")->text;
        // What the field holds must be the beginning of the typed text. A long one may be cut at
        // its end, but nothing may be changed or dropped in between.
        EXPECT_EQ(text.compare(0, held.size(), held), 0);
        tap("friend/menuEntry/btnDecide");
        EXPECT_EQ(http().requests[lastTo("regist/")].field("name"), held);
    }
}

// The same rule as for registration holds for a take-over: leaving the scene drops the dialogs but
// not the result.
TEST_F(FriendMenu, TheBackKeyLeavesMidChainAndALateAnswerOpensNothing) {
    launchToTitle();
    enter(true);
    tap("friend/btnLink");
    tap("friend/menuLinkSelect/btnNEW");
    tap("friend/menuLinkOther/btnINPORT");
    ASSERT_TRUE(app->type("friend/menuEntryIDE/passMC", "k3v9q0x2m7wa"));
    tap("friend/menuEntryIDE/btnDecide");
    // The index is kept before the Back key, so the answer goes to the request of the scene that
    // was left.
    const size_t sent = lastTo("secret2/");
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "title");
    // The take-over still lands in the record: the account the server moved is never lost.
    ASSERT_TRUE(http().answer(sent, "<response><result>true</result><data><user_id>555000111</user_id>"
                                    "<secret_id>k3</secret_id><name>Old Me</name></data></response>"));
    // The new ID is in the record although the friend menu that asked for it is no longer on show.
    EXPECT_EQ(root().userID, "555000111");
    // The title must not be covered by an answer meant for another scene, or the player could not
    // go on from there.
    EXPECT_FALSE(app->find("title/coverScreenMC")->visibleOnStage());
}

} // namespace
} // namespace tf::testing
