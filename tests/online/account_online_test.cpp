// The account endpoints from the app against the real server: register, rename, read back after a
// restart, and both ways of moving an account to another device through the friend menu's dialogs.
#include "online/online_fixture.h"
#include "screens/ranking_scene.h"
#include "storage/link_codec.h"

#include <filesystem>
#include <fstream>
#include <regex>

namespace tf::testing {
namespace {

class Online : public OnlineTest {
  protected:
    void TearDown() override {
        apps_.clear();
        OnlineTest::TearDown();
    }

    struct Device {
        std::string dataDir, homeDir;
        std::unique_ptr<HeadlessApp> app;
        AppRoot& root() { return app->root(); }
        bool shown(const std::string& path) const {
            View* v = app->find(path);
            return v && v->visibleOnStage();
        }
        // Answers from the real server land a logical millisecond after they are sent.
        void settle() { app->waitMs(5); }
    };

    // A device with its own folders; the same folders again are the same device restarted.
    Device& device(Device* again = nullptr) {
        auto d = std::make_unique<Device>();
        LaunchOptions lo = again ? appOptions(again->dataDir, again->homeDir) : appOptions();
        d->dataDir = lo.dataDir;
        d->homeDir = lo.homeDir;
        if (again) again->app.reset();
        d->app = std::make_unique<HeadlessApp>(lo);
        d->app->start();
        d->app->waitMs(3000);
        d->settle();
        apps_.push_back(std::move(d));
        return *apps_.back();
    }

    void registerOn(Device& d, const std::string& name) {
        d.root().enterScene("ranking");
        d.root().scene<RankingScene>()->rn_noName();
        ASSERT_TRUE(d.app->type("ranking/menuEntry/nameMC", name));
        ASSERT_TRUE(d.app->tap("ranking/menuEntry/btnDecide"));
        d.settle();
        ASSERT_TRUE(d.shown("ranking/menuEntry2"));
        ASSERT_TRUE(d.app->tap("ranking/menuEntry2/btnClose"));
    }

    // From the friend menu's transfer button to one of the two schemes.
    void openLink(Device& d, const std::string& scheme) {
        d.root().enterScene("friend");
        ASSERT_TRUE(d.app->tap("friend/btnLink"));
        ASSERT_TRUE(d.app->tap("friend/menuLinkSelect/" + scheme));
    }

    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<std::unique_ptr<Device>> apps_;
};

TEST_F(Online, RegisterRenameAndTheAccountSurvivesARestart) {
    Device& a = device();
    registerOn(a, "Ann");
    EXPECT_TRUE(std::regex_match(a.root().userID, std::regex("[0-9]{9}")));
    EXPECT_TRUE(std::regex_match(a.root().secretID, std::regex("[0-9a-z]{32}")));
    const std::string id = a.root().userID;

    a.root().enterScene("nameChange");
    a.root().changeUserName("Annie");
    a.settle();
    EXPECT_EQ(a.root().userName, "Annie");

    // Restarted with the name wiped from the record: the name comes back from the server.
    a.root().userName = "";
    a.root().saveData();
    Device& again = device(&a);
    EXPECT_EQ(again.root().userID, id);
    EXPECT_EQ(again.root().userName, "Annie");
}

TEST_F(Online, TheIdAndPassTransferMovesTheAccountAndAWrongOrVoidPassDoesNot) {
    Device& a = device();
    registerOn(a, "Ann");
    auto issuePass = [&] {
        openLink(a, "btnOLD");
        EXPECT_TRUE(a.app->tap("friend/menuLink/btnNEW"));
        a.settle();
        EXPECT_TRUE(a.shown("friend/menuDispID"));
        EXPECT_EQ(a.app->find("friend/menuDispID/idMC")->text, a.root().userID);
        std::string pass = a.app->find("friend/menuDispID/passMC")->text;
        EXPECT_TRUE(a.app->tap("friend/menuDispID/btnClose"));
        return pass;
    };
    auto takeOver = [&](Device& d, const std::string& id, const std::string& pass) {
        openLink(d, "btnOLD");
        ASSERT_TRUE(d.app->tap("friend/menuLink/btnAL"));
        ASSERT_TRUE(d.app->type("friend/menuEntryID/idMC", id));
        ASSERT_TRUE(d.app->type("friend/menuEntryID/passMC", pass));
        ASSERT_TRUE(d.app->tap("friend/menuEntryID/btnDecide"));
        d.settle();
    };

    const std::string pass = issuePass();
    EXPECT_TRUE(std::regex_match(pass, std::regex("[0-9]{4} [0-9]{4}"))) << "shown in groups: " << pass;

    Device& wrong = device();
    takeOver(wrong, a.root().userID, pass == "0000 0000" ? "11111111" : "00000000");
    EXPECT_TRUE(wrong.root().userID.empty());
    ASSERT_TRUE(wrong.shown("friend/menuErrorID"));
    EXPECT_FALSE(wrong.app->find("friend/menuErrorID/errorMSG")->text.empty()); // the server's own words
    ASSERT_TRUE(wrong.app->tap("friend/menuErrorID/btnY"));
    EXPECT_FALSE(wrong.shown("friend/coverScreenMC"));

    // A device with an account of its own takes Ann's over; its link file then names Ann's, so
    // that losing the app's data brings back the account the device holds, not the void one.
    Device& b = device();
    registerOn(b, "Old");
    const std::string linkFile = b.homeDir + "/" + b.root().dataLinkFileName;
    const std::string linkBefore = fileText(linkFile);
    ASSERT_FALSE(linkBefore.empty());
    takeOver(b, a.root().userID, pass);
    EXPECT_EQ(b.root().userID, a.root().userID);
    EXPECT_EQ(b.root().userName, "Ann");
    EXPECT_FALSE(b.root().secretID.empty());
    ASSERT_TRUE(b.shown("friend/menuEntryID2"));
    EXPECT_EQ(b.app->find("friend/menuEntryID2/nameMC")->text, "Ann");
    EXPECT_EQ(b.app->find("friend/playerIDMC")->text, a.root().userID);
    EXPECT_NE(fileText(linkFile), linkBefore);
    EXPECT_EQ(parseDataLinkText(fileText(linkFile)), (DataLinkIds{b.root().userID, b.root().secretID}));
    // The old device's key is void now: its name sync is refused and changes nothing.
    a.root().userName = "kept";
    a.root().syncUserName(a.root().secretID);
    a.settle();
    EXPECT_EQ(a.root().userName, "kept");

    // Five wrong tries shut the account out for a while, the right pass included.
    a.root().secretID = b.root().secretID;
    const std::string pass2 = issuePass();
    Device& c = device();
    for (int i = 0; i < 5; ++i)
        takeOver(c, b.root().userID, pass2 == "0000 0000" ? "11111111" : "00000000");
    takeOver(c, b.root().userID, pass2);
    EXPECT_TRUE(c.root().userID.empty());
}

TEST_F(Online, ThePassOnlyTransferMovesTheAccountAndRewritesTheLinkFile) {
    Device& a = device();
    registerOn(a, "Bea");
    openLink(a, "btnNEW");
    ASSERT_TRUE(a.app->tap("friend/menuLinkOther/btnEXPORT"));
    a.settle();
    ASSERT_TRUE(a.shown("friend/menuDispID2"));
    const std::string pass = a.app->find("friend/menuDispID2/passMC")->text;
    EXPECT_TRUE(std::regex_match(pass, std::regex("[0-9a-z]{4} [0-9a-z]{4} [0-9a-z]{4}"))) << pass;

    // The device that takes it over had an account and a link file of its own.
    Device& b = device();
    registerOn(b, "Old");
    const std::string oldID = b.root().userID;
    auto takeOver = [&](const std::string& typed) {
        openLink(b, "btnNEW");
        ASSERT_TRUE(b.app->tap("friend/menuLinkOther/btnINPORT"));
        ASSERT_TRUE(b.app->type("friend/menuEntryIDE/passMC", typed));
        ASSERT_TRUE(b.app->tap("friend/menuEntryIDE/btnDecide"));
        b.settle();
    };
    takeOver(pass == "0000 0000 0000" ? "111111111111" : "000000000000");
    ASSERT_TRUE(b.shown("friend/menuEntryIDE_ER"));
    EXPECT_EQ(b.root().userID, oldID);
    ASSERT_TRUE(b.app->tap("friend/menuEntryIDE_ER/btnClose"));

    takeOver(pass);
    EXPECT_EQ(b.root().userID, a.root().userID);
    EXPECT_EQ(b.root().userName, "Bea");
    ASSERT_TRUE(b.shown("friend/menuEntryIDE_OK"));
    EXPECT_EQ(b.app->find("friend/menuEntryIDE_OK/nameMC")->text, "Bea");
    EXPECT_EQ(b.app->find("friend/playerIDMC")->text, a.root().userID);
    EXPECT_TRUE(b.shown("friend/btnChange"));
    auto link = readDataLinkFile(b.homeDir, b.root().dataLinkFileName);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->userID, a.root().userID);
    EXPECT_EQ(link->secretID, b.root().secretID);
}

} // namespace
} // namespace tf::testing
