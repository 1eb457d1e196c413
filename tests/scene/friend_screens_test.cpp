// The friend list, the friend search, the name change and the day-start list on a scripted
// transport: rows by status, the questions and notices, late and stale answers, bad input.
#include "scene/headless_fixture.h"
#include "screens/friend_list_scene.h"
#include "screens/friend_search_scene.h"

#include "game/play_days.h"
#include "textlayout/utf8.h"

#include <sstream>

namespace tf::testing {
namespace {

// A bare success without data is enough for delete, change, add and rename. The refusal's "Nope"
// is a text the tests can find again in a dialog.
constexpr const char* kTrue = "<response><result>true</result></response>";
constexpr const char* kFalse = "<response><result>false</result><error_msg>Nope</error_msg></response>";
constexpr const char* kSecret = "abcdefghijklmnopqrstuvwxyz012345";

// All three fields are strings, so a test can send a status such as "abc" or an ID with a quote in
// it.
struct Row {
    std::string name, id, status;
};

// A list answer; a field given as "-" is left out.
std::string listAnswer(const std::vector<Row>& rows) {
    // Values go into the XML unescaped. A caller that wants markup characters in a name must pass
    // entities, as in "&lt;b&gt;", or the answer itself becomes malformed.
    std::ostringstream out;
    out << "<response><result>true</result><data>";
    for (const Row& r : rows) {
        out << "<friend>";
        if (r.name != "-") out << "<name>" << r.name << "</name>";
        if (r.id != "-") out << "<user_id>" << r.id << "</user_id>";
        if (r.status != "-") out << "<status>" << r.status << "</status>";
        out << "</friend>";
    }
    out << "</data></response>";
    return out.str();
}

// Fixture for the friend screens. A test launches to the title, signs in or calls enterList, then
// taps by view path and answers the recorded requests by their index in http().requests. Those
// indices grow in sending order, which is how the helpers tell later requests from earlier ones.
struct Friends : HeadlessTest {
    // On the title, the day's own friend list went out first; these tests count the later ones.
    HeadlessApp& launchToTitle(const AppOptions& o = {}) {
        // This hides the base method of the same name, so the base is called explicitly. The
        // request count taken afterwards is the baseline for listLoads: with 3 requests out at the
        // title, indices 0 to 2 are ignored and 3 is the first that counts. Tests that restart in
        // a loop call this again and so renew it.
        HeadlessTest::launchToTitle(o);
        requestsAtTitle = http().requests.size();
        return *app;
    }
    std::vector<size_t> listLoads() {
        std::vector<size_t> out;
        for (size_t i : http().sentTo("friend/list/"))
            if (i >= requestsAtTitle) out.push_back(i);
        return out;
    }
    size_t requestsAtTitle = 0;
    // A missing view gives a text naming its path, so a failed comparison says what was not found
    // and no null pointer is followed.
    std::string textOf(const std::string& path) {
        View* v = app->find(path);
        return v ? v->text : "<missing " + path + ">";
    }
    std::vector<size_t> open(const std::string& path) {
        std::vector<size_t> out;
        for (size_t i : http().sentTo(path))
            if (!http().requests[i].settled) out.push_back(i);
        return out;
    }
    // Gives the index of the newest request to this path. With none sent, the expectation is
    // recorded as failed, but the test runs on with index 0.
    size_t lastTo(const std::string& path) {
        auto sent = http().sentTo(path);
        EXPECT_FALSE(sent.empty()) << "nothing sent to " << path;
        return sent.empty() ? 0 : sent.back();
    }
    // Counts the tap sounds since the launch, so a test compares the number before and after a
    // tap, not the absolute value.
    size_t taps() {
        size_t n = 0;
        // The comparison adds 1 for a played tap sound and 0 for any other event.
        for (auto& e : app->platform.headlessSound().events)
            n += e.kind == SoundEvent::Kind::Play && e.sound == "SeTap";
        return n;
    }
    // Writes the account straight into the root, without a server. It has to run before a scene is
    // entered: the friend list sends no load on entry when there is no account.
    void signIn() {
        root().userName = "Ann";
        root().userID = "100000000";
        root().secretID = kSecret;
    }
    // The friend list entered by a signed-in player, its load answered with these rows.
    void enterList(const std::vector<Row>& rows, int lockLevel = 1) {
        signIn();
        // Set before the scene is entered, since the load's answer may open the unlock notice. The
        // default of 1 keeps that notice away; a test that wants it passes 0.
        root().lockLevel = lockLevel;
        root().enterScene("friendList");
        // A fatal assertion leaves only this helper, not the test that called it, so a load that
        // could not be answered shows up there as further failures.
        ASSERT_EQ(http().answer(lastTo("friend/list/"), listAnswer(rows)), true);
    }
    // Rows are children of listBaseMC named by their index from 0, in the order of the answer.
    View* row(int i) {
        return app->find("friendList/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(i));
    }
    std::string rowPath(int i) { return "friendList/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(i); }
    // Counts the rows actually drawn, which can differ from root().friendList while a reload is
    // under way. It is also 0 when the current scene is not the friend list.
    size_t rowCount() {
        auto* friends = root().scene<FriendListScene>();
        View* base = friends ? friends->scrollList.listBaseMC.get() : nullptr;
        return base ? base->children.size() : 0;
    }
};

TEST_F(Friends, RowsFollowTheServerOrderAndShowWhatTheirStatusAllows) {
    launchToTitle();
    // status: pending mark, delete, accept; an unknown value and a missing one as the table says.
    enterList({{"Mina", "100000001", "0"},
               {"Bo", "100000002", "1"},
               {"Cy", "100000003", "2"},
               {"Di", "100000004", "7"},
               {"Ed", "100000005", "-"}});
    // The load identifies the player by the secret ID.
    EXPECT_EQ(http().requests[lastTo("friend/list/")].field("secret_id"), kSecret);
    struct Expect {
        const char* name;
        bool request, del, become;
    };
    // Exactly one of the three marks shows per row. The unknown status 7 is drawn like a friend,
    // with the delete button, while a missing status is drawn like 0, a pending request.
    const Expect expected[] = {{"Mina", true, false, false},
                               {"Bo", false, true, false},
                               {"Cy", false, false, true},
                               {"Di", false, true, false},
                               {"Ed", true, false, false}};
    // Fatal, because the loop below reads a row for each expected entry.
    ASSERT_EQ(rowCount(), std::size(expected));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(row(i), nullptr);
        EXPECT_EQ(row(i)->x, 22);
        // Rows are 80 apart and start at 10, so the fourth one, index 3, sits at 250.
        EXPECT_EQ(row(i)->y, 10 + 80 * i);
        EXPECT_EQ(textOf(rowPath(i) + "/fnameMC"), expected[i].name);
        EXPECT_EQ(shown(rowPath(i) + "/requestMC"), expected[i].request);
        EXPECT_EQ(shown(rowPath(i) + "/btnDelete"), expected[i].del);
        EXPECT_EQ(shown(rowPath(i) + "/btnBecome"), expected[i].become);
    }
    EXPECT_EQ(root().scene<FriendListScene>()->scrollList.listBaseMC->y, 145);
    // The scroll range is the end of the rows less the mask height and the base's own offset of
    // 145. For five rows that is 410 - 145 = 265, less the mask height.
    EXPECT_EQ(root().scene<FriendListScene>()->scrollList.listMaxHeight,
              10 + 80 * 5 - int(root().scene<FriendListScene>()->scrollList.listMaskMC->h) - 145);
    EXPECT_FALSE(shown("friendList/emptyMC"));
    EXPECT_FALSE(shown("friendList/coverScreenMC"));
    // Back to the friend menu.
    tap("friendList/btnReturn");
    EXPECT_EQ(app->sceneName(), "friend");
}

TEST_F(Friends, WithoutAnAccountNothingIsAskedAndTheListIsEmptyAtOnce) {
    launchToTitle();
    // There was no signIn, so the scene has no account to ask with. It must show the empty text by
    // itself, as no answer will ever arrive to trigger it.
    root().enterScene("friendList");
    EXPECT_TRUE(listLoads().empty());
    EXPECT_EQ(rowCount(), 0u);
    EXPECT_TRUE(shown("friendList/emptyMC"));
    EXPECT_FALSE(shown("friendList/coverScreenMC"));
}

TEST_F(Friends, AFailedLoadShowsTheErrorAndThenTheEmptyList) {
    // body, what the error dialog says
    const std::pair<const char*, const char*> cases[] = {{kFalse, "Nope"}, {nullptr, "Connect error"}};
    // A refusal shows the server's own message. A null body stands for a lost connection, which
    // has no message, so the fixed text "Connect error" takes its place.
    for (auto [body, message] : cases) {
        launchToTitle();
        signIn();
        root().enterScene("friendList");
        EXPECT_FALSE(shown("friendList/emptyMC")) << "nothing said while the list is on its way";
        const size_t sent = lastTo("friend/list/");
        ASSERT_TRUE(body ? http().answer(sent, body) : http().fail(sent));
        ASSERT_TRUE(shown("friendList/menuErrorSystem")) << message;
        EXPECT_EQ(textOf("friendList/menuErrorSystem/errorMSG"), message);
        // The empty text is already there under the dialog, not only after it is closed.
        EXPECT_TRUE(shown("friendList/emptyMC"));
        tap("friendList/menuErrorSystem/btnY");
        EXPECT_FALSE(shown("friendList/coverScreenMC"));
        // Each case begins with a fresh launch, so neither dialog nor list carries over from the
        // one before.
        restart();
    }
}

TEST_F(Friends, DeletingAFriendAsksThenShowsTheRemovedNoticeOverTheReloadedList) {
    launchToTitle();
    enterList({{"Bo", "100000002", "1"}, {"Cy", "100000003", "1"}});
    // Taken just before the tap, so the difference of 1 belongs to this button alone.
    const size_t before = taps();
    tap(rowPath(1) + "/btnDelete");
    EXPECT_EQ(taps(), before + 1);
    ASSERT_TRUE(shown("friendList/menuMC"));
    EXPECT_TRUE(shown("friendList/coverScreenMC"));
    // The question names the row that was tapped, index 1, and not the first one.
    EXPECT_EQ(textOf("friendList/menuMC/nameMC"), "Cy");
    tap("friendList/menuMC/btnY");
    EXPECT_FALSE(shown("friendList/menuMC"));
    EXPECT_TRUE(shown("friendList/coverScreenMC")) << "covered until the answer";
    const size_t del = lastTo("friend/delete/");
    // The request carries the ID of the row in the question, so the right name cannot go with the
    // wrong player.
    EXPECT_EQ(http().requests[del].field("user_id"), "100000003");
    EXPECT_EQ(http().requests[del].field("secret_id"), kSecret);
    ASSERT_TRUE(http().answer(del, kTrue));
    ASSERT_TRUE(shown("friendList/menuNG"));
    // The reload was sent as soon as the deletion was confirmed, while the notice was still open.
    // It can therefore be answered before the notice is closed.
    ASSERT_TRUE(http().answer(lastTo("friend/list/"), listAnswer({{"Bo", "100000002", "1"}})));
    EXPECT_EQ(rowCount(), 1u);
    // The shared list on the root and the drawn rows must agree once the reload has been answered.
    EXPECT_EQ(root().friendList.size(), 1u);
    EXPECT_TRUE(shown("friendList/menuNG")) << "the notice stays over the redrawn list";
    tap("friendList/menuNG/btnClose");
    EXPECT_FALSE(shown("friendList/menuNG"));
    EXPECT_FALSE(shown("friendList/coverScreenMC"));

    // No: everything closes, nothing is sent.
    tap(rowPath(0) + "/btnDelete");
    tap("friendList/menuMC/btnN");
    EXPECT_FALSE(shown("friendList/menuMC"));
    EXPECT_FALSE(shown("friendList/coverScreenMC"));
    // Still the one deletion from the first half of the test.
    EXPECT_EQ(http().sentTo("friend/delete/").size(), 1u);
}

TEST_F(Friends, AFailedDeletionOnlyLiftsTheCover) {
    // The cast is needed: a braced list in a range-for must have a single element type, and a
    // plain nullptr has its own. The three cases are a refusal, an answer that is not XML, and no
    // connection.
    for (const char* body : {kFalse, "garbage", static_cast<const char*>(nullptr)}) {
        launchToTitle();
        enterList({{"Bo", "100000002", "1"}});
        tap(rowPath(0) + "/btnDelete");
        tap("friendList/menuMC/btnY");
        const size_t del = lastTo("friend/delete/");
        ASSERT_TRUE(body ? http().answer(del, body) : http().fail(del));
        // The cover went up when the question was answered with yes. If a failure left it there,
        // the player could not use the list again.
        EXPECT_FALSE(shown("friendList/coverScreenMC"));
        for (const char* d : {"menuMC", "menuNG", "menuErrorSystem"})
            EXPECT_FALSE(shown(std::string("friendList/") + d)) << d;
        // The one load counted is that of entering the scene. A failed deletion changed nothing,
        // so the rows are kept as they are.
        EXPECT_EQ(listLoads().size(), 1u) << "no reload";
        EXPECT_EQ(rowCount(), 1u);
        restart();
    }
}

TEST_F(Friends, ARequestIsAcceptedOrRefusedFromItsQuestion) {
    launchToTitle();
    enterList({{"Cy", "100000003", "2"}, {"Di", "100000004", "2"}});
    // Yes: the now-friends notice, and the list reloaded behind it.
    tap(rowPath(0) + "/btnBecome");
    ASSERT_TRUE(shown("friendList/menuBecomeF"));
    EXPECT_EQ(textOf("friendList/menuBecomeF/nameMC"), "Cy");
    tap("friendList/menuBecomeF/btnY");
    EXPECT_FALSE(shown("friendList/menuBecomeF"));
    // Accepting goes to friend/change/, whereas refusing, further down, uses the same
    // friend/delete/ as removing a friend.
    const size_t change = lastTo("friend/change/");
    EXPECT_EQ(http().requests[change].field("user_id"), "100000003");
    ASSERT_TRUE(http().answer(change, kTrue));
    ASSERT_TRUE(shown("friendList/menuOK"));
    // Cy comes back with status 1, so the row swaps its accept button for the delete button. That
    // proves the rows were redrawn from the new answer and not just left standing.
    ASSERT_TRUE(http().answer(lastTo("friend/list/"),
                              listAnswer({{"Cy", "100000003", "1"}, {"Di", "100000004", "2"}})));
    EXPECT_TRUE(shown(rowPath(0) + "/btnDelete"));
    tap("friendList/menuOK/btnClose");
    EXPECT_FALSE(shown("friendList/coverScreenMC"));

    // No: a refusal, answered as a deletion is.
    tap(rowPath(1) + "/btnBecome");
    tap("friendList/menuBecomeF/btnN");
    const size_t del = lastTo("friend/delete/");
    // Di is row 1 both before and after the reload, so the button acts on the ID in the redrawn
    // row.
    EXPECT_EQ(http().requests[del].field("user_id"), "100000004");
    ASSERT_TRUE(http().answer(del, kTrue));
    // A refused request ends in the same removed notice as a deleted friend.
    EXPECT_TRUE(shown("friendList/menuNG"));
    ASSERT_TRUE(http().answer(lastTo("friend/list/"), listAnswer({{"Cy", "100000003", "1"}})));
    EXPECT_EQ(rowCount(), 1u);
}

TEST_F(Friends, AFailedAcceptShowsTheSystemErrorAndDoesNotReload) {
    const std::pair<const char*, const char*> cases[] = {{kFalse, "Nope"}, {nullptr, "Connect error"}};
    for (auto [body, message] : cases) {
        launchToTitle();
        enterList({{"Cy", "100000003", "2"}});
        tap(rowPath(0) + "/btnBecome");
        tap("friendList/menuBecomeF/btnY");
        const size_t change = lastTo("friend/change/");
        ASSERT_TRUE(body ? http().answer(change, body) : http().fail(change));
        // Unlike a failed deletion, which closes silently, a failed accept tells the player why.
        ASSERT_TRUE(shown("friendList/menuErrorSystem"));
        EXPECT_EQ(textOf("friendList/menuErrorSystem/errorMSG"), message);
        EXPECT_FALSE(shown("friendList/menuOK"));
        // Only the load from entering the scene; without a change on the server there is nothing
        // to fetch.
        EXPECT_EQ(listLoads().size(), 1u);
        restart();
    }
}

TEST_F(Friends, AReloadThatFailsBehindTheNoticeWaitsForItToClose) {
    // The reload after an accept fails: its error comes once the notice is closed, alone on the
    // cover, and its OK leaves nothing behind. A notice closed first lets the error show at once.
    for (bool closeFirst : {false, true}) {
        launchToTitle();
        enterList({{"Cy", "100000003", "2"}});
        tap(rowPath(0) + "/btnBecome");
        tap("friendList/menuBecomeF/btnY");
        ASSERT_TRUE(http().answer(lastTo("friend/change/"), kTrue));
        ASSERT_TRUE(shown("friendList/menuOK"));
        if (closeFirst) tap("friendList/menuOK/btnClose");
        // The reload was already sent by the accept's answer, so it can fail whether or not the
        // notice is still open.
        ASSERT_TRUE(http().fail(lastTo("friend/list/")));
        if (!closeFirst) {
            // While the notice is up the error has to be held back, otherwise two dialogs would
            // share one cover.
            EXPECT_TRUE(shown("friendList/menuOK"));
            EXPECT_FALSE(shown("friendList/menuErrorSystem")) << "not over the notice";
            tap("friendList/menuOK/btnClose");
        }
        ASSERT_TRUE(shown("friendList/menuErrorSystem")) << closeFirst;
        EXPECT_FALSE(shown("friendList/menuOK"));
        EXPECT_EQ(textOf("friendList/menuErrorSystem/errorMSG"), "Connect error");
        // Closing the notice must not take the cover away for good, since the error dialog needs
        // it next.
        EXPECT_TRUE(shown("friendList/coverScreenMC"));
        tap("friendList/menuErrorSystem/btnY");
        EXPECT_FALSE(shown("friendList/coverScreenMC"));
        EXPECT_FALSE(shown("friendList/menuErrorSystem"));
        restart();
    }
}

TEST_F(Friends, TwoFriendsUnlockVeryHardOnEntryOnlyAndTheRecordKeepsIt) {
    launchToTitle();
    // One friend and a request: no notice.
    enterList({{"Bo", "100000002", "1"}, {"Cy", "100000003", "2"}}, 0);
    EXPECT_FALSE(shown("friendList/menuLock"));
    // The accept that makes the second friend: the reload draws, the notice waits.
    tap(rowPath(1) + "/btnBecome");
    tap("friendList/menuBecomeF/btnY");
    ASSERT_TRUE(http().answer(lastTo("friend/change/"), kTrue));
    ASSERT_TRUE(http().answer(lastTo("friend/list/"),
                              listAnswer({{"Bo", "100000002", "1"}, {"Cy", "100000003", "1"}})));
    // Two friends are now in the list, yet neither the notice nor the level moves, because this
    // load was a reload and not an entry.
    EXPECT_FALSE(shown("friendList/menuLock"));
    EXPECT_EQ(root().lockLevel, 0);
    tap("friendList/menuOK/btnClose");
    // The next entry opens it, once.
    root().enterScene("friendList");
    ASSERT_TRUE(http().answer(lastTo("friend/list/"),
                              listAnswer({{"Bo", "100000002", "1"}, {"Cy", "100000003", "1"}})));
    ASSERT_TRUE(shown("friendList/menuLock"));
    // The level is raised when the notice opens, before any of its buttons is tapped.
    EXPECT_EQ(root().lockLevel, 1);
    tap("friendList/menuLock/btnPlay");
    EXPECT_EQ(app->sceneName(), "select");
    // The same two friends as before, but the level is already 1, so the notice has to stay away.
    root().enterScene("friendList");
    ASSERT_TRUE(http().answer(lastTo("friend/list/"),
                              listAnswer({{"Bo", "100000002", "1"}, {"Cy", "100000003", "1"}})));
    EXPECT_FALSE(shown("friendList/menuLock"));
    // Saved when it opened: a restart keeps Very Hard open.
    relaunch();
    EXPECT_EQ(root().lockLevel, 1);
}

TEST_F(Friends, AnswersAfterTheSceneWasLeftDoNothing) {
    launchToTitle();
    enterList({{"Bo", "100000002", "1"}, {"Cy", "100000003", "2"}});
    tap(rowPath(0) + "/btnDelete");
    tap("friendList/menuMC/btnY");
    const size_t del = lastTo("friend/delete/");
    app->key(DeviceKey::Back); // sceneNo 0: to the title
    ASSERT_EQ(app->sceneName(), "title");
    // Leaving the scene cancels its open request. Answering it afterwards reports false, and no
    // callback may touch the scene that is gone.
    EXPECT_TRUE(http().requests[del].cancelled);
    EXPECT_FALSE(http().answer(del, kTrue));
    // The deletion had put up a cover in the old scene; the title must not inherit one.
    EXPECT_FALSE(shown("title/coverScreenMC"));
    // A late success would otherwise start a reload, and the count would be 2.
    EXPECT_EQ(listLoads().size(), 1u);

    // The same for a load under way, a look-up and a request.
    root().enterScene("friendList");
    // Here the scene is changed directly, not by the Back key, and the load is cancelled all the
    // same.
    const size_t load = lastTo("friend/list/");
    root().enterScene("friend");
    EXPECT_TRUE(http().requests[load].cancelled);
    root().enterScene("friendSearch");
    ASSERT_TRUE(app->type("friendSearch/friendIDMC", "100000009"));
    tap("friendSearch/btnSearch");
    const size_t look = lastTo("friend/getname/");
    tap("friendSearch/btnReturn");
    EXPECT_TRUE(http().requests[look].cancelled);
    EXPECT_EQ(app->sceneName(), "friend");
}

TEST_F(Friends, AStaleReloadNeitherAddsRowsNorRedrawsAndAQuestionActsOnTheRowItShowed) {
    launchToTitle();
    // Bo is a request and Cy a friend, so both an accept and a deletion can be started from one
    // list.
    enterList({{"Bo", "100000002", "2"}, {"Cy", "100000003", "1"}});
    // Accept Bo: the notice, and a reload that takes its time.
    tap(rowPath(0) + "/btnBecome");
    tap("friendList/menuBecomeF/btnY");
    ASSERT_TRUE(http().answer(lastTo("friend/change/"), kTrue));
    // Kept by index, because lastTo will point to the newer reload once the deletion has been
    // confirmed.
    const size_t slowReload = lastTo("friend/list/");
    tap("friendList/menuOK/btnClose");
    // The old rows still show; deleting Cy acts on Cy though the reload emptied the list.
    EXPECT_TRUE(root().friendList.empty());
    // Row 1 is still drawn, but friendList has no entry 1 at this moment. The question must
    // therefore take name and ID from what the row was drawn with.
    tap(rowPath(1) + "/btnDelete");
    EXPECT_EQ(textOf("friendList/menuMC/nameMC"), "Cy");
    tap("friendList/menuMC/btnY");
    EXPECT_EQ(http().requests[lastTo("friend/delete/")].field("user_id"), "100000003");
    ASSERT_TRUE(http().answer(lastTo("friend/delete/"), kTrue));
    const size_t newReload = lastTo("friend/list/");
    ASSERT_NE(newReload, slowReload);
    // The answers cross: the newer first, then the older one, which is dropped.
    ASSERT_TRUE(http().answer(newReload, listAnswer({{"Bo", "100000002", "1"}})));
    // The call returns true because the request was never cancelled and its answer is delivered.
    // The scene itself must recognise it as the older reload and ignore it: applied, it would
    // leave two rows, and appended, three.
    ASSERT_TRUE(http().answer(slowReload, listAnswer({{"Bo", "100000002", "1"}, {"Cy", "100000003", "1"}})));
    EXPECT_EQ(root().friendList.size(), 1u);
    EXPECT_EQ(rowCount(), 1u);
}

TEST_F(Friends, BadNamesAndALongListAreShownWithoutHarm) {
    launchToTitle();
    const std::string longName(200, 'W');
    // Escaped markup, a quote in an ID, emoji, right-to-left text, overlong values, a row with no
    // fields at all, and a line break with an unreadable status.
    std::vector<Row> rows = {
        {"&lt;b&gt;&quot;Bo&quot;&lt;/b&gt;", "1\"2", "1"},
        {"😀🎉", "100000002", "2"},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "100000003", "1"},
        {longName, std::string(200, '9'), "1"},
        {"-", "-", "-"},
        {"Line&#10;break", "100000005", "abc"},
    };
    // The six rows above plus 494 make 500. The status cycles through 0, 1 and 2, so the long list
    // holds each kind of row.
    for (int i = 0; i < 494; ++i)
        rows.push_back({"P" + std::to_string(i), std::to_string(200000000 + i), std::to_string(i % 3)});
    enterList(rows, 0);
    ASSERT_EQ(rowCount(), 500u);
    // The entities are decoded to real angle brackets and quotes, which is why the next check
    // matters: the text field must not read them as markup.
    EXPECT_EQ(textOf(rowPath(0) + "/fnameMC"), "<b>\"Bo\"</b>");
    EXPECT_FALSE(row(0)->find("fnameMC")->html) << "markup in a name stays text";
    EXPECT_EQ(textOf(rowPath(1) + "/fnameMC"), "😀🎉");
    // The 200 letters are cut to 16 characters for display. The length is counted in characters,
    // not bytes.
    EXPECT_EQ(utf8::length(textOf(rowPath(3) + "/fnameMC")), 16u);
    EXPECT_EQ(textOf(rowPath(4) + "/fnameMC"), "");
    EXPECT_TRUE(shown(rowPath(4) + "/requestMC")) << "a missing status reads as 0";
    // A line break inside a name becomes a space, so the name stays on the row's single line.
    EXPECT_EQ(textOf(rowPath(5) + "/fnameMC"), "Line break");
    EXPECT_TRUE(shown(rowPath(5) + "/requestMC")) << "an unreadable status reads as 0";
    // With 500 rows the end lies at 40010, and the range is 39865 less the mask height.
    EXPECT_EQ(root().scene<FriendListScene>()->scrollList.listMaxHeight,
              10 + 80 * 500 - int(root().scene<FriendListScene>()->scrollList.listMaskMC->h) - 145);
    // Only status 1 counts: 3 here plus every third of the 494.
    EXPECT_TRUE(shown("friendList/menuLock"));
    tap("friendList/menuLock/btnClose");
    // The long ID goes to the server as it came.
    tap(rowPath(3) + "/btnDelete");
    tap("friendList/menuMC/btnY");
    EXPECT_EQ(http().requests[lastTo("friend/delete/")].field("user_id"), std::string(200, '9'));
    ASSERT_TRUE(http().answer(lastTo("friend/delete/"), kTrue));
    // The same rows are sent again on purpose: appended instead of replaced, they would make 1000.
    ASSERT_TRUE(http().answer(lastTo("friend/list/"), listAnswer(rows)));
    EXPECT_EQ(rowCount(), 500u) << "a redraw replaces the rows, it never adds to them";
    // Whatever the rows contain, the player's own account must come through unchanged.
    EXPECT_EQ(root().userID, "100000000");
    EXPECT_EQ(root().secretID, kSecret);
}

TEST_F(Friends, TheSearchShowsTheOwnIdFindsAPlayerAndSendsTheRequest) {
    launchToTitle();
    signIn();
    root().enterScene("friendSearch");
    // The player's own ID is there to be passed on to others, and the field for the friend's ID
    // starts empty.
    EXPECT_EQ(textOf("friendSearch/playerIDMC"), "100000000");
    EXPECT_EQ(textOf("friendSearch/friendIDMC"), "");
    // An empty field: the tap sound and nothing else.
    const size_t before = taps();
    tap("friendSearch/btnSearch");
    EXPECT_EQ(taps(), before + 1);
    EXPECT_TRUE(http().sentTo("friend/getname/").empty());

    // The spaces around the ID are typed on purpose. They are dropped for the request, while the
    // field keeps the text as it was entered.
    ASSERT_TRUE(app->type("friendSearch/friendIDMC", " 100000009 "));
    tap("friendSearch/btnSearch");
    EXPECT_FALSE(shown("friendSearch/coverScreenMC")) << "not covered while it looks";
    // The trimmed ID is kept in the scene, because the later add request must name the same player
    // that was looked up.
    EXPECT_EQ(root().scene<FriendSearchScene>()->addFriendID, "100000009");
    const size_t look = lastTo("friend/getname/");
    EXPECT_EQ(http().requests[look].field("user_id"), "100000009");
    EXPECT_EQ(http().requests[look].field("secret_id"), kSecret);
    ASSERT_TRUE(
        http().answer(look, "<response><result>true</result><data><name>Sora</name></data></response>"));
    ASSERT_TRUE(shown("friendSearch/foundMC"));
    EXPECT_EQ(textOf("friendSearch/foundMC/fNameMC"), "Sora");
    EXPECT_EQ(textOf("friendSearch/foundMC/fIDMC"), "100000009");
    // Adding closes the found dialog but leaves the cover until the server has answered, as the
    // deletion in the friend list does.
    tap("friendSearch/foundMC/btnAdd");
    EXPECT_FALSE(shown("friendSearch/foundMC"));
    EXPECT_TRUE(shown("friendSearch/coverScreenMC"));
    const size_t add = lastTo("friend/add/");
    // The ID comes from the look-up, not from a new reading of the field.
    EXPECT_EQ(http().requests[add].field("user_id"), "100000009");
    ASSERT_TRUE(http().answer(add, kTrue));
    ASSERT_TRUE(shown("friendSearch/menuRequest"));
    tap("friendSearch/menuRequest/btnReturn");
    EXPECT_FALSE(shown("friendSearch/coverScreenMC"));
    EXPECT_EQ(textOf("friendSearch/friendIDMC"), " 100000009 ") << "the typed ID stays";

    // Cancel closes everything.
    tap("friendSearch/btnSearch");
    ASSERT_TRUE(http().answer(lastTo("friend/getname/"),
                              "<response><result>true</result><data><name>Sora</name></data></response>"));
    tap("friendSearch/foundMC/btnCancel");
    EXPECT_FALSE(shown("friendSearch/foundMC"));
    EXPECT_FALSE(shown("friendSearch/coverScreenMC"));
    // Only the add from the first half was sent; cancelling adds none.
    EXPECT_EQ(http().sentTo("friend/add/").size(), 1u);
}

TEST_F(Friends, EveryFailureOfTheSearchOrTheRequestShowsNotFound) {
    launchToTitle();
    signIn();
    root().enterScene("friendSearch");
    ASSERT_TRUE(app->type("friendSearch/friendIDMC", "100000007"));
    // look-up answer (nullptr: no connection), request answer (nullptr: none sent)
    const std::pair<const char*, const char*> cases[] = {
        {kFalse, nullptr},
        {nullptr, nullptr},
        {"<response><result>true</result><data><name>Sora</name></data></response>", kFalse},
        {"<response><result>true</result><data><name>Sora</name></data></response>", "garbage"},
    };
    // The cases run in one scene without a restart, so each also shows that the failure before it
    // left the screen usable.
    for (auto [look, add] : cases) {
        tap("friendSearch/btnSearch");
        const size_t sent = lastTo("friend/getname/");
        ASSERT_TRUE(look ? http().answer(sent, look) : http().fail(sent));
        // With an add answer given, the look-up has succeeded and the failure comes one step
        // later, at the request itself.
        if (add) {
            tap("friendSearch/foundMC/btnAdd");
            ASSERT_TRUE(http().answer(lastTo("friend/add/"), add));
        }
        // The same notice serves for a refused look-up, a lost connection, a refused request and
        // an unreadable answer.
        ASSERT_TRUE(shown("friendSearch/notFoundMC")) << (look ? look : "no connection");
        EXPECT_FALSE(shown("friendSearch/menuRequest"));
        tap("friendSearch/notFoundMC/btnReturn");
        EXPECT_FALSE(shown("friendSearch/coverScreenMC"));
    }
}

TEST_F(Friends, SearchingOnesOwnIdSaysSo) {
    launchToTitle();
    signIn();
    root().enterScene("friendSearch");
    // Typed as shown, or refused so by the server: the notice says whose ID it is, and then says
    // "not found" again for an ID that is not found.
    ASSERT_TRUE(app->type("friendSearch/friendIDMC", "1000 0000 0"));
    tap("friendSearch/btnSearch");
    EXPECT_TRUE(http().sentTo("friend/getname/").empty()) << "no question to the server about oneself";
    ASSERT_TRUE(shown("friendSearch/notFoundMC"));
    EXPECT_EQ(textOf("friendSearch/notFoundMC/nfTitle"), "That's your own ID");
    tap("friendSearch/notFoundMC/btnReturn");
    EXPECT_FALSE(shown("friendSearch/coverScreenMC"));

    root().userID = "100000001"; // the server knows better, as after a take-over elsewhere
    // The field still holds 100000000, which no longer matches the local ID, so this time the
    // question does go out. The server's refusal has to lead to the same title.
    tap("friendSearch/btnSearch");
    ASSERT_TRUE(http().answer(lastTo("friend/getname/"), "<response><result>false</result><error_msg>This is "
                                                         "your own ID.</error_msg></response>"));
    EXPECT_EQ(textOf("friendSearch/notFoundMC/nfTitle"), "That's your own ID");
    tap("friendSearch/notFoundMC/btnReturn");

    ASSERT_TRUE(app->type("friendSearch/friendIDMC", "100000009"));
    tap("friendSearch/btnSearch");
    ASSERT_TRUE(http().answer(lastTo("friend/getname/"), kFalse));
    // One dialog serves both cases, so its title and message have to be set anew each time, or the
    // text about the own ID would remain.
    EXPECT_EQ(textOf("friendSearch/notFoundMC/nfTitle"), "Player not found");
    EXPECT_EQ(textOf("friendSearch/notFoundMC/nfMsg"), root().text("friendSearch.notFoundMsg"));
}

TEST_F(Friends, CappedFieldsShowTheirLimitAsThePlayerTypes) {
    launchToTitle();
    signIn();
    struct Field {
        std::string scene, field, counter;
        bool openEntry; // the name entry of the result screen
    };
    // The three fields share one limit of 16 and one wording, so the same steps run on each. Only
    // the way to the field differs.
    const Field rows[] = {
        {"friendSearch", "friendSearch/friendIDMC", "friendSearch/countMC", false},
        {"nameChange", "nameChange/nameMC", "nameChange/countMC", false},
        {"result", "result/menuEntry/nameMC", "result/menuEntry/countMC", true},
    };
    for (const Field& f : rows) {
        // The name entry on the result screen is reached here by a player without an ID, so the
        // one from signIn is removed first.
        if (f.openEntry) root().userID.clear();
        root().enterScene(f.scene);
        if (f.openEntry) tap("result/btnJoinRank");
        ASSERT_TRUE(shown(f.counter)) << f.counter;
        EXPECT_EQ(textOf(f.counter), "0/16");
        // The colour at rest is remembered, to compare with the warning colour and with the return
        // from it.
        const uint32_t calm = app->find(f.counter)->style.color;
        ASSERT_TRUE(app->type(f.field, "Ann"));
        EXPECT_EQ(textOf(f.counter), "3/16");
        // Typing replaces the previous text: of the 20 letters 16 are kept, with no "Ann" in front
        // of them.
        ASSERT_TRUE(app->type(f.field, std::string(20, 'x')));
        EXPECT_EQ(textOf(f.field), std::string(16, 'x'));
        EXPECT_EQ(textOf(f.counter), "No more characters fit  16/16") << f.field;
        EXPECT_NE(app->find(f.counter)->style.color, calm);
        // One character less makes room again, so both the warning text and its colour must go at
        // once.
        app->key(DeviceKey::Backspace);
        EXPECT_EQ(textOf(f.counter), "15/16");
        EXPECT_EQ(app->find(f.counter)->style.color, calm);
        // Five characters are typed, of which the line break and the tab are dropped. The count of
        // 3 is taken from what stayed in the field.
        ASSERT_TRUE(app->type(f.field, "An\nn\t"));
        EXPECT_EQ(textOf(f.field), "Ann");
        EXPECT_EQ(textOf(f.counter), "Line breaks and tabs are left out  3/16") << f.field;
    }
}

TEST_F(Friends, AnOlderLookUpAnsweredLateIsDropped) {
    launchToTitle();
    signIn();
    root().enterScene("friendSearch");
    ASSERT_TRUE(app->type("friendSearch/friendIDMC", "100000001"));
    tap("friendSearch/btnSearch");
    const size_t first = lastTo("friend/getname/");
    // The field is changed while the first look-up is still out, so two questions for two
    // different IDs are open together.
    app->find("friendSearch/friendIDMC")->text = "100000002";
    tap("friendSearch/btnSearch");
    const size_t second = lastTo("friend/getname/");
    ASSERT_TRUE(
        http().answer(first, "<response><result>true</result><data><name>One</name></data></response>"));
    // This answer arrives first, yet it belongs to the older question. Shown now, it would put the
    // name One beside an add button that sends the ID 100000002.
    EXPECT_FALSE(shown("friendSearch/foundMC")) << "the name shown must be the ID's that would be asked";
    ASSERT_TRUE(
        http().answer(second, "<response><result>true</result><data><name>Two</name></data></response>"));
    ASSERT_TRUE(shown("friendSearch/foundMC"));
    EXPECT_EQ(textOf("friendSearch/foundMC/fNameMC"), "Two");
    tap("friendSearch/foundMC/btnAdd");
    // Name and requested ID both come from the second look-up.
    EXPECT_EQ(http().requests[lastTo("friend/add/")].field("user_id"), "100000002");
}

TEST_F(Friends, TheRenameShowsItsNoticeForTwoSecondsThenTheNameItLeft) {
    launchToTitle();
    signIn();
    root().enterScene("nameChange");
    EXPECT_EQ(textOf("nameChange/oldNameMC"), "Ann");
    // Empty, or the current name: nothing is sent.
    for (const char* typed : {"", "Ann"}) {
        // Neither text is a change of name, so the button must not cost a request.
        app->find("nameChange/nameMC")->text = typed;
        tap("nameChange/btnDecide");
        EXPECT_TRUE(http().sentTo("changename/").empty()) << typed;
    }
    // "true": the new name, saved; "false": the old one stays.
    const std::pair<const char*, const char*> cases[] = {{kTrue, "Bea"}, {kFalse, "Bea"}};
    const char* names[] = {"Bea", "Cid"};
    for (int i = 0; i < 2; ++i) {
        app->find("nameChange/nameMC")->text = names[i];
        tap("nameChange/btnDecide");
        tap("nameChange/btnDecide"); // a second tap while the first is out sends nothing more
        // Two taps per round but one request each, so the total is 1 after the first round and 2
        // after the second.
        EXPECT_EQ(http().sentTo("changename/").size(), size_t(i + 1));
        EXPECT_FALSE(shown("nameChange/coverScreenMC"));
        ASSERT_TRUE(http().answer(lastTo("changename/"), cases[i].first));
        EXPECT_TRUE(shown(i == 0 ? "nameChange/menuMC" : "nameChange/menuNG"));
        // In the first round the new name is accepted, but the old-name field still reads "Ann"
        // while the notice is open. It is refreshed only when the timer ends.
        EXPECT_EQ(textOf("nameChange/oldNameMC"), i == 0 ? "Ann" : "Bea") << "until the notice goes";
        // The notices have no button to tap here; the two seconds running out take them and the
        // cover away.
        app->waitMs(2000);
        EXPECT_FALSE(shown("nameChange/menuMC"));
        EXPECT_FALSE(shown("nameChange/menuNG"));
        EXPECT_FALSE(shown("nameChange/coverScreenMC"));
        EXPECT_EQ(textOf("nameChange/oldNameMC"), cases[i].second);
        EXPECT_EQ(root().userName, "Bea");
        // The typed name is left in the field after success and refusal alike, so a refused one
        // can be corrected instead of typed again.
        EXPECT_EQ(textOf("nameChange/nameMC"), names[i]) << "the typed name stays";
    }
}

TEST_F(Friends, TheBackKeyDuringTheRenameNoticeKeepsTheNewNameAndEndsTheTimer) {
    launchToTitle();
    signIn();
    root().enterScene("nameChange");
    app->find("nameChange/nameMC")->text = "Bea";
    tap("nameChange/btnDecide");
    ASSERT_TRUE(http().answer(lastTo("changename/"), kTrue));
    // A quarter of the notice's two seconds, so the timer is still running when the Back key is
    // pressed.
    app->waitMs(500);
    app->key(DeviceKey::Back);
    ASSERT_EQ(app->sceneName(), "title");
    // Long enough for the old timer to have ended. If it had outlived its scene, it would act on
    // the title now.
    app->waitMs(3000); // the timer went with the scene
    EXPECT_FALSE(shown("title/coverScreenMC"));
    // The name was taken over when the answer came, not when the notice closed, so leaving early
    // loses nothing.
    EXPECT_EQ(root().userName, "Bea");
    auto saved = app->platform.localStore().read("UserInfo");
    ASSERT_TRUE(saved.has_value());
    // Searching for the name with its quotes finds it as a whole value in the saved record, not as
    // part of a longer one.
    EXPECT_NE(saved->dump().find("\"Bea\""), std::string::npos);
    root().enterScene("nameChange");
    EXPECT_EQ(textOf("nameChange/oldNameMC"), "Bea");
}

TEST_F(Friends, TheDayStartLoadWaitsForAnAnswerAndRetriesFromItsDialog) {
    launchToTitle();
    // Counts how often the day was allowed to go on. It must rise once per answered load and stay
    // put on every failure.
    int continued = 0;
    // Without an account the request still goes, with an empty key; "false" lets the day go on.
    root().loadDayStartFriendList([&] { ++continued; });
    size_t sent = lastTo("friend/list/");
    EXPECT_EQ(http().requests[sent].field("secret_id"), "");
    // A refusal is still an answer, so the continuation runs, with an empty friend list.
    ASSERT_TRUE(http().answer(sent, kFalse));
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(shown("title/menuErrorSystem")) << "a day-start false shows nothing";
    EXPECT_TRUE(root().friendList.empty());

    // No connection: the dialog, no continuation; each OK asks again until an answer comes.
    signIn();
    root().loadDayStartFriendList([&] { ++continued; });
    // The first round fails the original request and the second fails the retry. Each tap on OK
    // sends another, so a third request is waiting after the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(http().fail(lastTo("friend/list/")));
        ASSERT_TRUE(shown("title/menuErrorConnection"));
        EXPECT_EQ(textOf("title/menuErrorConnection/errorMSG"), root().getDayStartServerConnectErrorMsg());
        // Still 1 from the refusal above: without any answer the day must wait.
        EXPECT_EQ(continued, 1);
        const size_t requests = listLoads().size();
        tap("title/menuErrorConnection/btnY");
        EXPECT_FALSE(shown("title/menuErrorConnection"));
        // Exactly one new request per tap, so retries do not pile up.
        EXPECT_EQ(listLoads().size(), requests + 1);
    }
    ASSERT_TRUE(http().answer(
        lastTo("friend/list/"),
        listAnswer({{"Bo", "100000002", "1"}, {"Cy", "100000003", "1"}, {"Di", "100000004", "2"}})));
    // The continuation handed over before the failures is kept through both retries and runs once
    // when the answer finally comes.
    EXPECT_EQ(continued, 2);
    ASSERT_EQ(root().friendList.size(), 3u);
    // Three entries are stored, but only the two with status 1 count as friends; Di's open request
    // stays in the list with status 2.
    EXPECT_EQ(countFriends(root().friendList), 2);
    EXPECT_EQ(root().friendList[2].status, 2);
    EXPECT_FALSE(shown("title/coverScreenMC"));
}

} // namespace
} // namespace tf::testing
