// The three ranking lists: world and friends by level and period, the player's own records by
// level. Each loads behind the cover and the loading indicator, and draws only on itself.
#pragma once

#include "app/scene.h"
#include "gamecore/replay.h"
#include "net/server_types.h"
#include "screens/scroll_list.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tf {

// What the three lists share: the tabs, the rows, the shares and the posting view.
class RankingListScene : public Scene {
  public:
    RankingListScene(AppRoot& app, std::string name);
    ~RankingListScene() override;

    // Every entry starts from the last game's level, all time: nothing is kept between visits.
    std::vector<RankingRow> rankingList; // rows of the list on show
    int rankLevel = 0;                   // the level on show, 0..3
    int rankTerm = 3;                    // the period on show: 1 today, 2 this week, 3 all time
    std::string rankMessage;             // the ranking message of the list last requested
    int rankPlayerRow = -1;              // the player's own row in rankingList, drawn lit; -1: not in it
    ScrollList scrollList{app};          // this list's own; the root's serves the other list scenes

    // What a list hands the replay it opens, so that leaving the replay draws it again as it was.
    struct ListState {
        int level = 0, term = 3;
        std::vector<RankingRow> rows;
        std::string message;
        int playerRow = -1;
        float scrollY = 0;
    };
    std::optional<ListState> returning; // handed back by the replay just left: drawn, not loaded

    // The posting view: the whole stage but the bottom, where its close button goes.
    float webX = 0, webY = 0, webWidth = app.stageW, webHeight = app.stageH - 100;
    std::string tw_postMessage;   // the text of the post being made, encoded
    std::string tw_sendMSG;       // the posting page's address until a home page loaded it again
    WebView* twWebView = nullptr; // the posting view while it is open
    FrameId twWaitFrame = 0;      // twitterView waiting for the stage
    std::string ln_sendMSG;       // the last address handed to the browser for LINE

    // A list's controls; `day` (and the other periods and shares) only where the list has periods.
    struct ListOps {
        std::function<void()> back;
        std::function<void(const std::string&)> level;
        std::function<void()> day = nullptr, week = nullptr, all = nullptr, twitter = nullptr, line = nullptr;
    };
    void wireRankingList(const ListOps& ops);
    // The entry all three share: the last game's level, the controls, the list set up and loaded.
    void openRankingList(const ListOps& ops);
    // The list of rankLevel (and rankTerm) loaded again, by the list's own load.
    virtual void reloadRankingList() = 0;
    // What the lists' buttons share: back to the menu, and a level or period tab with its tap.
    void listGoBack();
    void listDispLevel(const std::string& tab);
    void listDispPeriod(int period);
    // Starts a list's load: the old rows go, the notice hides, the indicator turns.
    void startRankingList();
    void drawRankingList(bool periods);
    std::string getRankMessage(int period) const;
    std::string getPostMessage(int listKind) const;
    // A list's request, owned by the scene; `list` is the path below the list endpoints.
    void sendRankingList(const std::string& list, const std::string& secret, int level,
                         std::function<void(const ServerReply&)> onReply, std::function<void()> onFailure);
    // A list's answer: its rows taken and drawn, or the system error; one that is neither leaves
    // the indicator to its own time-out.
    void takeRankingList(const ServerReply& r, const std::function<void()>& takeAndDraw);
    // A list request that failed: the indicator goes, the cover stays under the system error.
    void rankingListError(const std::string& message);
    // The world and friend lists' answer: rows appended, the player marked, the message completed.
    void takeRankedList(const ServerReply& r);
    // A row's watch button: the row's replay asked for under the indicator, one request at a
    // time, checked against the row and played; a failure leaves the list as it is.
    void watchRow(size_t index);
    void getReplay(const std::string& secret, const RankingRow& row);
    void onCompleteGetReplay(const ServerReply& r, const RankingRow& row);
    void onErrorGetReplay();
    // Plays a replay with the way back to this list as it is now.
    void watchListReplay(Replay replay, std::string who, int score);
    // Whose game a row is, on the replay's overlay.
    virtual std::string rowWho(const RankingRow& row) const { return row.name; }
    // The list handed back by a replay, drawn as it was left.
    void restoreRankingList(bool periods);
    // The ranking message shared, with the link to watch the player's own row where there is one.
    std::string sharedMessage() const;
    void shareToTwitter(int listKind);
    void shareToLine(int listKind);
    void leaveRankingList();

    // The posting view and LINE.
    void dispTWCloseBtn();
    void twitterView();
    void twitterInit();
    void twitterPageChange(const std::string& url);
    void twitterPageError(const std::string& error);
    void closeTwView();
    void twitterLogOut();
    void disposeTwView(); // unwires and closes the posting view, if one is open
    void sendLine(const std::string& text);
    // The cover's message line, when the scene has one.
    void setCoverMessage(const std::string& message);

  protected:
    // The posting view and the list go with the scene; the view's handlers point into it.
    void leave() override {
        leaveRankingList();
        scrollList.fl_removeAllFlickEvent();
    }
};

class RankingWorldScene : public SceneOf<RankingWorldScene, RankingListScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setRankingWorld(); }
    void reloadRankingList() override;
    void setRankingWorld();
    void loadRankingWList(int level, int period);
    void getWorldRankingList(const std::string& secret, int level, int period);
    void onCompleteGetWorldRankingList(const ServerReply& r);
    void onErrorGetWorldRankingList();
    void dispWorldRankingList();
    void rw_goBack();
    void rw_dispLevel(const std::string& tab);
    void rw_dispDay();
    void rw_dispWeek();
    void rw_dispAll();
    void rw_goTwitter();
    void rw_goLine();

  protected:
    void removeControl(View& control) override { removeAllRankingWorldEvent(control); }

  private:
    void removeAllRankingWorldEvent(View& control);
};

class RankingFriendScene : public SceneOf<RankingFriendScene, RankingListScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setRankingFriend(); }
    void reloadRankingList() override;
    void setRankingFriend();
    void loadRankingFList(int level, int period);
    void getFriendRankingList(const std::string& secret, int level, int period);
    void onCompleteGetFriendRankingList(const ServerReply& r);
    void onErrorGetFriendRankingList();
    void dispFriendRankingList();
    void rf_goBack();
    void rf_dispLevel(const std::string& tab);
    void rf_dispDay();
    void rf_dispWeek();
    void rf_dispAll();
    void rf_goTwitter();
    void rf_goLine();

  protected:
    void removeControl(View& control) override { removeAllRankingFriendEvent(control); }

  private:
    void removeAllRankingFriendEvent(View& control);
};

class RankingSelfScene : public SceneOf<RankingSelfScene, RankingListScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setRankingSelf(); }
    void reloadRankingList() override;
    void setRankingSelf();
    void loadRankingSList(int level);
    void getSelfRankingList(const std::string& secret, int level);
    void onCompleteGetSelfRankingList(const ServerReply& r);
    void onErrorGetSelfRankingList();
    void dispSelfRankingList();
    void rs_goBack();
    void rs_dispLevel(const std::string& tab);
    // The player's own best game of the level on show, from the data folder.
    void rs_watchBest();
    std::string rowWho(const RankingRow& row) const override;

  protected:
    void removeControl(View& control) override { removeAllRankingSelfEvent(control); }

  private:
    void removeAllRankingSelfEvent(View& control);
};

} // namespace tf
