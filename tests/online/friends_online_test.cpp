// The friend screens from three apps against the real server: a request and its accept, both
// lists, a refusal, a deletion, the second friend that opens Very Hard on the next entry of the
// list, and a rename taken and one refused.
#include "online/online_fixture.h"
#include "screens/friend_list_scene.h"
#include "screens/ranking_scene.h"

#include <algorithm>
#include <filesystem>

namespace tf::testing {
namespace {

class FriendsOnline : public OnlineTest {
  protected:
    void TearDown() override {
        apps_.clear();
        OnlineTest::TearDown();
    }

    // One player's app with its own data and home folders.
    struct Player {
        std::unique_ptr<HeadlessApp> app;
        AppRoot& root() const { return app->root(); }
        bool shown(const std::string& path) const {
            View* v = app->find(path);
            return v && v->visibleOnStage();
        }
        std::string text(const std::string& path) const {
            View* v = app->find(path);
            return v ? v->text : "<missing " + path + ">";
        }
        // Answers from the real server land a logical millisecond after they are sent.
        void settle() { app->waitMs(5); }
        void tap(const std::string& path) {
            std::string why;
            ASSERT_TRUE(app->tap(path, &why)) << why;
            settle();
        }
        View* listBase() const {
            auto* friends = root().scene<FriendListScene>();
            return friends ? friends->scrollList.listBaseMC.get() : nullptr;
        }
        std::string row(int i) const {
            return "friendList/listMaskMC/listShiftMC/listBaseMC/" + std::to_string(i);
        }
        // The row that shows this name.
        std::string rowOf(const std::string& name) const {
            View* base = listBase();
            for (size_t i = 0; base && i < base->children.size(); ++i)
                if (text(row(int(i)) + "/fnameMC") == name) return row(int(i));
            return "<no row " + name + ">";
        }
        // The list as its rows show it: name and what the row offers, sorted (the server picks
        // the order).
        std::vector<std::string> list() const {
            std::vector<std::string> out;
            View* base = listBase();
            for (size_t i = 0; base && i < base->children.size(); ++i) {
                const std::string r = row(int(i));
                const char* mark = shown(r + "/requestMC")   ? "pending"
                                   : shown(r + "/btnBecome") ? "asks"
                                   : shown(r + "/btnDelete") ? "friend"
                                                             : "?";
                out.push_back(text(r + "/fnameMC") + ":" + mark);
            }
            std::sort(out.begin(), out.end());
            return out;
        }
        std::vector<std::string> openList() {
            root().enterScene("friendList");
            settle();
            return list();
        }
    };

    Player& player(const std::string& name) {
        auto p = std::make_unique<Player>();
        LaunchOptions lo = appOptions();
        p->app = std::make_unique<HeadlessApp>(lo);
        p->app->start();
        p->app->waitMs(3000);
        // Registered from the ranking menu's name entry, as a player would.
        p->root().enterScene("ranking");
        p->root().scene<RankingScene>()->rn_noName();
        EXPECT_TRUE(p->app->type("ranking/menuEntry/nameMC", name));
        p->tap("ranking/menuEntry/btnDecide");
        EXPECT_FALSE(p->root().userID.empty()) << name << " has no account";
        apps_.push_back(std::move(p));
        return *apps_.back();
    }

    // `from` finds `to` by ID and sends the request.
    void ask(Player& from, Player& to) {
        from.root().enterScene("friendSearch");
        ASSERT_TRUE(from.app->type("friendSearch/friendIDMC", to.root().userID));
        from.tap("friendSearch/btnSearch");
        ASSERT_TRUE(from.shown("friendSearch/foundMC"));
        EXPECT_EQ(from.text("friendSearch/foundMC/fNameMC"), to.root().userName);
        from.tap("friendSearch/foundMC/btnAdd");
        ASSERT_TRUE(from.shown("friendSearch/menuRequest"));
        from.tap("friendSearch/menuRequest/btnReturn");
    }

    std::vector<std::unique_ptr<Player>> apps_;
};

using List = std::vector<std::string>;

TEST_F(FriendsOnline, RequestAcceptRefuseDeleteAndTheSecondFriendOpensVeryHardOnTheNextEntry) {
    Player& ann = player("Ann");
    Player& bea = player("Bea");
    Player& cid = player("Cid");
    ASSERT_EQ(ann.root().lockLevel, 0);
    EXPECT_EQ(ann.openList(), List{});
    EXPECT_TRUE(ann.shown("friendList/emptyMC"));

    // Ann asks Bea; Bea accepts.
    ask(ann, bea);
    EXPECT_EQ(ann.openList(), List{"Bea:pending"});
    EXPECT_EQ(bea.openList(), List{"Ann:asks"});
    bea.tap(bea.rowOf("Ann") + "/btnBecome");
    bea.tap("friendList/menuBecomeF/btnY");
    ASSERT_TRUE(bea.shown("friendList/menuOK"));
    EXPECT_EQ(bea.list(), List{"Ann:friend"}) << "reloaded behind the notice";
    bea.tap("friendList/menuOK/btnClose");
    EXPECT_EQ(ann.openList(), List{"Bea:friend"});
    EXPECT_FALSE(ann.shown("friendList/menuLock"));

    // Cid asks Ann, who refuses; Cid's request is gone on both sides.
    ask(cid, ann);
    EXPECT_EQ(ann.openList(), List({"Bea:friend", "Cid:asks"}));
    ann.tap(ann.rowOf("Cid") + "/btnBecome");
    ann.tap("friendList/menuBecomeF/btnN");
    ASSERT_TRUE(ann.shown("friendList/menuNG"));
    EXPECT_EQ(ann.list(), List{"Bea:friend"});
    ann.tap("friendList/menuNG/btnClose");
    EXPECT_EQ(cid.openList(), List{});

    // Cid asks again and Ann accepts: her second friend. The notice waits for the next entry.
    ask(cid, ann);
    ann.openList();
    ann.tap(ann.rowOf("Cid") + "/btnBecome");
    ann.tap("friendList/menuBecomeF/btnY");
    ASSERT_TRUE(ann.shown("friendList/menuOK"));
    EXPECT_EQ(ann.list(), List({"Bea:friend", "Cid:friend"}));
    EXPECT_FALSE(ann.shown("friendList/menuLock"));
    EXPECT_EQ(ann.root().lockLevel, 0);
    ann.tap("friendList/menuOK/btnClose");
    ann.openList();
    ASSERT_TRUE(ann.shown("friendList/menuLock"));
    EXPECT_EQ(ann.root().lockLevel, 1);
    ann.tap("friendList/menuLock/btnClose");

    // Bea ends the friendship; it is gone for both.
    EXPECT_EQ(bea.openList(), List{"Ann:friend"});
    bea.tap(bea.rowOf("Ann") + "/btnDelete");
    EXPECT_EQ(bea.text("friendList/menuMC/nameMC"), "Ann");
    bea.tap("friendList/menuMC/btnY");
    ASSERT_TRUE(bea.shown("friendList/menuNG"));
    EXPECT_EQ(bea.list(), List{});
    EXPECT_EQ(ann.openList(), List{"Cid:friend"});
    EXPECT_FALSE(ann.shown("friendList/menuLock")) << "opened for good, once";

    // The day-start load reads the same list.
    int continued = 0;
    ann.root().enterScene("title");
    ann.root().loadDayStartFriendList([&] { ++continued; });
    ann.settle();
    EXPECT_EQ(continued, 1);
    ASSERT_EQ(ann.root().friendList.size(), 1u);
    EXPECT_EQ(ann.root().friendList[0].status, 1);

    // Asking oneself is refused by the server: not found.
    ann.root().enterScene("friendSearch");
    EXPECT_EQ(ann.text("friendSearch/playerIDMC"), ann.root().userID);
    ASSERT_TRUE(ann.app->type("friendSearch/friendIDMC", ann.root().userID));
    ann.tap("friendSearch/btnSearch");
    EXPECT_TRUE(ann.shown("friendSearch/notFoundMC"));
}

TEST_F(FriendsOnline, ARenameTakenIsShownToFriendsAndARefusedOneKeepsTheName) {
    Player& ann = player("Ann");
    Player& bea = player("Bea");
    ann.root().enterScene("nameChange");
    EXPECT_EQ(ann.text("nameChange/oldNameMC"), "Ann");
    ASSERT_TRUE(ann.app->type("nameChange/nameMC", "Annie ✿"));
    ann.tap("nameChange/btnDecide");
    ASSERT_TRUE(ann.shown("nameChange/menuMC"));
    ann.app->waitMs(2000);
    EXPECT_FALSE(ann.shown("nameChange/menuMC"));
    EXPECT_EQ(ann.text("nameChange/oldNameMC"), "Annie ✿");
    EXPECT_EQ(ann.root().userName, "Annie ✿");

    // Longer than the server takes (the field stops typing at 16; a paste could bring more).
    ann.app->find("nameChange/nameMC")->text = std::string(17, 'x');
    ann.tap("nameChange/btnDecide");
    ASSERT_TRUE(ann.shown("nameChange/menuNG"));
    ann.app->waitMs(2000);
    EXPECT_FALSE(ann.shown("nameChange/menuNG"));
    EXPECT_EQ(ann.text("nameChange/oldNameMC"), "Annie ✿");
    EXPECT_EQ(ann.root().userName, "Annie ✿");

    // Others find the new name.
    ask(bea, ann);
    EXPECT_EQ(bea.openList(), List{"Annie ✿:pending"});
}

} // namespace
} // namespace tf::testing
