// Scores and rankings from the app against the real server: a game's result joins the ranking,
// and the world, friend and own lists show it for every period.
#include "online/online_fixture.h"
#include "screens/ranking_lists_scene.h"
#include "screens/result_scene.h"

#include <regex>

namespace tf::testing {
namespace {

class RankingOnline : public OnlineTest {
  protected:
    void TearDown() override {
        apps_.clear();
        OnlineTest::TearDown();
    }
    HeadlessApp& device() {
        apps_.push_back(std::make_unique<HeadlessApp>(appOptions()));
        apps_.back()->start();
        apps_.back()->waitMs(3005);
        return *apps_.back();
    }
    // A finished game of `ms` running time on the result screen, joined to the ranking there.
    void resultAndJoin(HeadlessApp& a, const std::string& name, int points, int64_t ms) {
        AppRoot& r = a.root();
        r.gameLevel = 1;
        ResultScene::start(r, FinishedGame{r.gameLevel, points, ms, ""});
        ASSERT_TRUE(a.tap("result/btnJoinRank"));
        ASSERT_TRUE(a.type("result/menuEntry/nameMC", name));
        ASSERT_TRUE(a.tap("result/menuEntry/btnDecide"));
        a.waitMs(5); // the registration
        ASSERT_TRUE(a.find("result/menuEntry2")->visibleOnStage());
        a.waitMs(5); // the score
        ASSERT_TRUE(a.tap("result/menuEntry2/btnClose"));
        EXPECT_FALSE(a.find("result/menuErrorID")->visibleOnStage());
    }
    // The ranking list on show on that device.
    static RankingListScene& list(HeadlessApp& a) { return *a.root().scene<RankingListScene>(); }
    std::vector<std::string> names(HeadlessApp& a) {
        std::vector<std::string> out;
        for (auto& row : list(a).rankingList)
            out.push_back(row.name + ":" + std::to_string(row.score));
        return out;
    }

    std::vector<std::unique_ptr<HeadlessApp>> apps_;
};

TEST_F(RankingOnline, AJoinedScoreShowsInEveryListAndPeriod) {
    HeadlessApp& ann = device();
    resultAndJoin(ann, "Ann", 130, 83456);
    HeadlessApp& bo = device();
    resultAndJoin(bo, "Bo", 90, 5000);

    ann.root().enterScene("ranking");
    ASSERT_TRUE(ann.tap("ranking/btnWorld"));
    for (const char* tab : {"", "btnWeek", "btnDay"}) {
        if (*tab) {
            ASSERT_TRUE(ann.tap(std::string("rankingWorld/") + tab));
        }
        ann.waitMs(5);
        EXPECT_EQ(names(ann), (std::vector<std::string>{"Ann:130", "Bo:90"})) << tab;
        EXPECT_FALSE(ann.find("rankingWorld/coverScreenMC")->visibleOnStage());
    }
    EXPECT_EQ(list(ann).rankMessage, "Today's Ranking Now 1 rank \n score：130pts ");
    EXPECT_EQ(list(ann).rankingList[0].time, 83456) << "the real play time reached the server";
    ASSERT_TRUE(ann.tap("rankingWorld/btnLine"));
    ASSERT_EQ(ann.platform.browserOpened.size(), 1u);

    // Bo's own records; the friend list holds only Bo until the two are friends.
    bo.root().enterScene("rankingSelf");
    bo.waitMs(5);
    ASSERT_EQ(list(bo).rankingList.size(), 1u);
    EXPECT_EQ(list(bo).rankingList[0].score, 90);
    EXPECT_TRUE(std::regex_match(list(bo).rankingList[0].name, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")))
        << "the record's date in the name column: " << list(bo).rankingList[0].name;
    bo.root().enterScene("rankingFriend");
    bo.waitMs(5);
    EXPECT_EQ(list(bo).rankMessage.rfind("All Ranking ", 0), 0u);
    EXPECT_FALSE(bo.find("rankingFriend/menuErrorSystem")->visibleOnStage());
}

} // namespace
} // namespace tf::testing
