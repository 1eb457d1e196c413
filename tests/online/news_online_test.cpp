// News from the server's own command to the app: the badge on the title, the list with its HTML,
// and the badge gone once the list was read.
#include "online/online_fixture.h"
#include "screens/news_scene.h"

#include <filesystem>

namespace tf::testing {
namespace {

class NewsOnline : public OnlineTest {
  protected:
    // The app's clock and the server's agree.
    tfs::test::ServerOptions serverOptions() const override {
        tfs::test::ServerOptions options;
        options.fakeNow = kNow;
        return options;
    }
    void TearDown() override {
        app_.reset();
        OnlineTest::TearDown();
    }

    void addNews(const std::string& at, const std::string& date, const std::string& comment) {
        auto r = tfs::test::runServerCommand(
            {"news", "add", "--db", dbPath_, "--at", at, "--date", date, comment});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    void startApp() {
        app_ = std::make_unique<HeadlessApp>(appOptions());
        app_->start();
        app_->waitMs(3000);
        settle(); // the day's friend list comes back from the server
        if (shown("title/menuBegin")) app_->tap("title/menuBegin/btnClose"); // the welcome of a first start
    }
    void settle() { app_->waitMs(5); }
    bool shown(const std::string& path) const {
        View* v = app_->find(path);
        return v && v->visibleOnStage();
    }

    std::unique_ptr<HeadlessApp> app_;
};

TEST_F(NewsOnline, AddedNewsShowsOnTheBadgeAndInTheListAndReadingClearsTheBadge) {
    const std::string html = "Winter event!\n<b>Double points</b> all week.<br>"
                             "<a href=\"https://tenfall.example/winter\">Details &amp; prizes</a>";
    addNews("2026-12-20 09:00:00", "Dec 20", "Welcome to <b>Tenfall</b>");
    addNews("2026-12-21 09:00:00", "Dec 21", html);
    addNews("2026-12-22 09:00:00", "Dec 22", "Version 1.1 is out.");
    addNews("2026-12-24 09:00:00", "Dec 24", "Not published yet");
    startApp();
    ASSERT_EQ(app_->sceneName(), "title");
    ASSERT_TRUE(shown("title/btnNews/badgeMC"));
    EXPECT_EQ(app_->find("title/btnNews/badgeMC/textMC")->text, "3");

    ASSERT_TRUE(app_->tap("title/btnNews"));
    settle();
    AppRoot& root = app_->root();
    ASSERT_NE(root.scene<NewsScene>(), nullptr);
    const std::vector<NewsItem>& newsList = root.scene<NewsScene>()->newsList;
    ASSERT_EQ(newsList.size(), 3u);
    // Newest first, the HTML as the operator wrote it, the date text unchanged.
    EXPECT_EQ(newsList[0].date, "Dec 22");
    EXPECT_EQ(newsList[1].comment, html);
    const std::string base = "news/listMaskMC/listShiftMC/listBaseMC/";
    View* second = app_->find(base + "1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->find("dateText")->text, "Dec 21");
    EXPECT_GT(second->h, app_->find(base + "0")->h); // three lines against one
    EXPECT_EQ(app_->platform.linkAt(*second->find("newsText"), 5, second->find("newsText")->h - 30),
              "https://tenfall.example/winter");
    EXPECT_GT(root.checkNewsDay, std::string(kNow));

    ASSERT_TRUE(app_->tap("news/btnReturn"));
    settle();
    EXPECT_FALSE(shown("title/btnNews/badgeMC"));
}

} // namespace
} // namespace tf::testing
