// The account endpoints from the app against the real server: register, rename, read back after a
// restart, and both ways of moving an account to another device.
#include "scene/headless_fixture.h"
#include "server/server_fixture.hpp"

#include <filesystem>
#include <regex>

namespace tf::testing {
namespace {

class Online : public ::testing::Test {
  protected:
    void SetUp() override {
        serverDir_ = makeTempDir("online");
        server_ = std::make_unique<tfs::test::ServerProcess>(
            serverDir_ + "/db.sqlite", serverDir_ + "/server.log", tfs::test::ServerOptions{});
    }
    void TearDown() override {
        apps_.clear();
        server_.reset();
        std::error_code ec;
        for (auto& d : dirs_)
            std::filesystem::remove_all(d, ec);
        std::filesystem::remove_all(serverDir_, ec);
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
        d->dataDir = again ? again->dataDir : makeTempDir("data");
        d->homeDir = again ? again->homeDir : makeTempDir("home");
        if (!again) {
            dirs_.push_back(d->dataDir);
            dirs_.push_back(d->homeDir);
        }
        if (again) again->app.reset();
        LaunchOptions lo;
        lo.headless = true;
        lo.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
        lo.dataDir = d->dataDir;
        lo.homeDir = d->homeDir;
        lo.now = "2026-12-23 10:00:00";
        lo.baseUrl = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
        d->app = std::make_unique<HeadlessApp>(lo);
        d->app->start();
        d->app->waitMs(3000);
        d->settle();
        apps_.push_back(std::move(d));
        return *apps_.back();
    }

    void registerOn(Device& d, const std::string& name) {
        d.root().enterScene("ranking");
        d.root().rn_noName();
        ASSERT_TRUE(d.app->type("ranking/menuEntry/nameMC", name));
        ASSERT_TRUE(d.app->tap("ranking/menuEntry/btnDecide"));
        d.settle();
        ASSERT_TRUE(d.shown("ranking/menuEntry2"));
        ASSERT_TRUE(d.app->tap("ranking/menuEntry2/btnClose"));
    }

    std::string serverDir_;
    std::vector<std::string> dirs_;
    std::unique_ptr<tfs::test::ServerProcess> server_;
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
        a.root().enterScene("friend");
        a.root().menuDispID = addTestDialog(a.root(), "menuDispID", {"idMC", "passMC", "btnClose"});
        a.root().getOneTimePass();
        a.settle();
        EXPECT_TRUE(a.root().menuDispID->visibleOnStage());
        EXPECT_EQ(a.root().menuDispID->find("idMC")->text, a.root().userID);
        return a.root().menuDispID->find("passMC")->text;
    };
    auto takeOver = [&](Device& d, const std::string& id, const std::string& pass) {
        d.root().enterScene("friend");
        d.root().menuEntryID =
            addTestDialog(d.root(), "menuEntryID", {"idMC", "passMC", "btnClose", "btnDecide"});
        d.root().menuEntryID2 = addTestDialog(d.root(), "menuEntryID2", {"nameMC", "btnClose"});
        d.root().menuEntryIDInit(1);
        ASSERT_TRUE(d.app->type("friend/menuEntryID/idMC", id));
        ASSERT_TRUE(d.app->type("friend/menuEntryID/passMC", pass));
        ASSERT_TRUE(d.app->tap("friend/menuEntryID/btnDecide"));
        d.settle();
    };

    const std::string pass = issuePass();
    EXPECT_TRUE(std::regex_match(pass, std::regex("[0-9]{8}")));

    Device& wrong = device();
    takeOver(wrong, a.root().userID, pass == "00000000" ? "11111111" : "00000000");
    EXPECT_TRUE(wrong.root().userID.empty());
    ASSERT_TRUE(wrong.shown("friend/menuErrorID"));
    EXPECT_FALSE(wrong.app->find("friend/menuErrorID/errorMSG")->text.empty()); // the server's own words

    Device& b = device();
    takeOver(b, a.root().userID, pass);
    EXPECT_EQ(b.root().userID, a.root().userID);
    EXPECT_EQ(b.root().userName, "Ann");
    EXPECT_FALSE(b.root().secretID.empty());
    EXPECT_TRUE(b.root().menuEntryID2->visibleOnStage());
    // The old device's key is void now: its name sync is refused and changes nothing.
    a.root().userName = "kept";
    a.root().syncUserName(a.root().secretID);
    a.settle();
    EXPECT_EQ(a.root().userName, "kept");

    // A pass is void after five wrong tries, even for the right pass afterwards.
    a.root().secretID = b.root().secretID;
    const std::string pass2 = issuePass();
    Device& c = device();
    for (int i = 0; i < 5; ++i)
        takeOver(c, b.root().userID, pass2 == "00000000" ? "11111111" : "00000000");
    takeOver(c, b.root().userID, pass2);
    EXPECT_TRUE(c.root().userID.empty());
}

TEST_F(Online, ThePassOnlyTransferMovesTheAccountAndRewritesTheLinkFile) {
    Device& a = device();
    registerOn(a, "Bea");
    a.root().enterScene("friend");
    a.root().menuDispID2 = addTestDialog(a.root(), "menuDispID2", {"passMC", "btnOK", "btnClose"});
    a.root().getOneTimePass2();
    a.settle();
    const std::string pass = a.root().menuDispID2->find("passMC")->text;
    EXPECT_TRUE(std::regex_match(pass, std::regex("[0-9a-z]{12}")));

    Device& b = device();
    b.root().enterScene("friend");
    b.root().menuEntryIDE = addTestDialog(b.root(), "menuEntryIDE", {"passMC", "btnClose", "btnDecide"});
    b.root().menuEntryIDE_OK = addTestDialog(b.root(), "menuEntryIDE_OK", {"nameMC", "btnClose"});
    b.root().menuEntryIDEInit(1);
    ASSERT_TRUE(b.app->type("friend/menuEntryIDE/passMC", pass));
    ASSERT_TRUE(b.app->tap("friend/menuEntryIDE/btnDecide"));
    b.settle();
    EXPECT_EQ(b.root().userID, a.root().userID);
    EXPECT_EQ(b.root().userName, "Bea");
    ASSERT_TRUE(b.root().menuEntryIDE_OK->visibleOnStage());
    EXPECT_EQ(b.root().menuEntryIDE_OK->find("nameMC")->text, "Bea");
    EXPECT_TRUE(std::filesystem::exists(b.homeDir + "/" + b.root().dataLinkFileName));
}

} // namespace
} // namespace tf::testing
