// The friend list (all three kinds of row), the friend search and the name change with their
// dialogs, drawn in four scripts and saved under build/captures/ for review.
#include "scene/headless_fixture.h"
#include "screens/friend_list_scene.h"
#include "screens/friend_search_scene.h"

namespace tf::testing {
namespace {

// The rows carry status 0, 1 and 2 in that order, so a row's index equals its status. The names
// mix Latin, Thai and Hangul, so every language pass also draws scripts other than its own.
constexpr const char* kThreeRows =
    "<response><result>true</result><data>"
    "<friend><name>Mina</name><user_id>100000001</user_id><status>0</status></friend>"
    "<friend><name>ฟ้าใส</name><user_id>100000002</user_id><status>1</status></friend>"
    "<friend><name>김하늘하늘하늘하늘</name><user_id>100000003</user_id><status>2</status></friend>"
    "</data></response>";

using FriendScreenCaptures = HeadlessTest;

TEST_F(FriendScreenCaptures, TheThreeScreensAndTheirDialogsAreDrawnInFourScripts) {
    for (const char* lang : {"en", "th", "ko", "zh-CN"}) {
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        AppRoot& root = app->root();
        HeadlessHttp& http = app->platform.headlessHttp();
        root.userName = "Zoë";
        root.userID = "123456789";
        root.secretID = "abcdefghijklmnopqrstuvwxyz012345";
        root.lockLevel = 1; // no unlock notice over the list
        // The language goes last in the name, as in friendscreens_list_delete_zh-CN, so the four
        // passes do not overwrite each other's pictures.
        auto shot = [&](const std::string& name) {
            capture("friendscreens_" + std::string(name) + "_" + lang);
        };

        root.enterScene("friendList");
        // The scene is looked up again at each use, so no reference to it is held across a scene
        // change.
        auto list = [&]() -> FriendListScene& { return *root.scene<FriendListScene>(); };
        // The answer has to come before the calls below, which need the rows: index 1 is the
        // friend that can be deleted, index 2 the request that can be accepted.
        ASSERT_EQ(http.answerAll("friend/list/", kThreeRows), 1);
        shot("list");
        list().deleteFriend(1);
        shot("list_delete");
        root.fl_closeMenu();
        list().fl_becomeFriend(2);
        shot("list_accept");
        root.fl_closeMenu();
        // The notice is opened directly, so no accept has to be sent and answered for its picture.
        // The removed, not-found and sent notices are opened the same way.
        list().menuOKInit();
        shot("list_ok");
        root.fl_closeMenu();
        list().menuNGInit();
        shot("list_removed");
        root.fl_closeMenu();

        root.enterScene("friendSearch");
        auto search = [&]() -> FriendSearchScene& { return *root.scene<FriendSearchScene>(); };
        ASSERT_TRUE(app->type("friendSearch/friendIDMC", "100000009"));
        shot("search");
        tap("friendSearch/btnSearch");
        ASSERT_EQ(http.answerAll("friend/getname/",
                                 "<response><result>true</result><data><name>Sora</name></data></response>"),
                  1);
        shot("search_found");
        search().fs_closeMenu();
        search().fs_searchNotFound();
        shot("search_notfound");
        search().fs_closeMenu();
        search().menuRequestInit();
        shot("search_sent");
        search().fs_closeMenu();

        root.enterScene("nameChange");
        ASSERT_TRUE(app->type("nameChange/nameMC", "Zoé 2"));
        shot("name");
        tap("nameChange/btnDecide");
        ASSERT_EQ(http.answerAll("changename/", "<response><result>true</result></response>"), 1);
        shot("name_changed");
        // The wait lets the success notice run out, so the refusal is not drawn on top of it.
        app->waitMs(2000);
        root.showDialog(root.dialog("menuNG"));
        shot("name_refused");
        restart();
    }
}

} // namespace
} // namespace tf::testing
