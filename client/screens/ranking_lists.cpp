// The three ranking lists: world and friends by level and period, the player's own records by
// level. Each loads behind the cover and the loading indicator, and draws only on itself.
#include "game/game_scene.h"
#include "game/play_days.h"
#include "platform/files.h"
#include "screens/ranking_lists_scene.h"
#include "share/share_text.h"

#include <algorithm>

namespace tf {

namespace {

// Each list's entry fills a ListOps with its handlers and calls openRankingList, which wires the
// controls, then either draws the state handed back by a replay or loads through the list's own
// reloadRankingList. A level or period tab changes rankLevel or rankTerm and reloads through that
// same override. startRankingList empties the shared rows before a request; drawRankingList
// rebuilds the tabs and rows from rankingList and takes the indicator and cover down. Playing a
// replay ends the scene, so watchListReplay packs the list's state into the way back.
constexpr int kLevels = 4;
const char* const kPeriodTabs[] = {"btnDay", "btnWeek", "btnAll"}; // periods 1, 2, 3
const char* const kSelectedPeriods[] = {"sel_day", "sel_week", "sel_all"};

// A tab and the selected look beneath it: exactly one of them shows.
void showTab(View* tab, View* selected, bool tappable) {
    // Hiding the chosen tab's button also means the level or period on show can't be tapped again
    // to reload itself. Either view may be null.
    if (tab) tab->visible = tappable;
    if (selected) selected->visible = !tappable;
}

// A row's own fields: the link back and what init was given.
struct RankingRowData : ViewData {
    AppRoot* rootMC = nullptr;
    int rank = 0, score = 0, time = 0;
    std::string describe() const override { return "rank=" + std::to_string(rank); }
};

// The texts of a row share y 10 and height 30 and differ only in column and look. They take no
// mouse input, so a press on them is left to the card beneath.
std::unique_ptr<View> textView(const char* name, float x, float w, float size, bool bold, uint32_t color,
                               TextAlign align) {
    auto v = makeView(name, ViewKind::Text, x, 10, w, 30);
    v->style.size = size;
    v->style.bold = bold;
    v->style.color = color;
    v->style.align = align;
    v->style.wrap = false;
    v->style.fit = true;
    v->mouseEnabled = false;
    return v;
}

// rankingNameMC: a card with the rank (a medal for the first three), the name or date, the score.
std::unique_ptr<View> makeRankingRow(AppRoot& root, int rank, const RankingRow& r, bool own, float h) {
    // With h = 50 the card spans y 2 to 48, a medal 4 to 44 and the watch button 2 to 46.
    auto row = makeView("rankingNameMC", ViewKind::Container, 0, 0, 480, h);
    auto data = std::make_unique<RankingRowData>();
    data->rootMC = &root;
    data->rank = rank;
    data->score = r.score;
    data->time = r.time;
    row->data = std::move(data);
    auto bg = makeView("bg", ViewKind::Picture, 16, 2, 448, h - 4);
    bg->picture = "row_bg";
    bg->frame = own ? 2 : 1; // the card takes the press that scrolls the list
    row->addChild(std::move(bg));
    if (rank <= 3) {
        auto medal = makeView("medal", ViewKind::Picture, 36, (h - 40) / 2 - 1, 40, 40);
        medal->picture = "rank_medal";
        medal->frame = rank;
        medal->mouseEnabled = false;
        row->addChild(std::move(medal));
    }
    auto rankText = textView("rankMC", 28, 56, 22, true, 0x4a4c66ff, TextAlign::Center);
    rankText->text = std::to_string(rank);
    // The rank text exists in every row but shows only from rank 4; for ranks 1 to 3 the medal,
    // centred on the same x of 56, stands in its place.
    rankText->visible = rank > 3;
    row->addChild(std::move(rankText));
    // A row with a kept game ends in its watch button; the name and the score make room for it.
    const bool watchable = !r.replayId.empty();
    // Columns with a watch button: name 92 to 288, score 292 to 412, button 414 to 458. Without
    // one: name 92 to 322, score 326 to 446. Changing one width means moving the other columns
    // too.
    auto name = textView("nameMC", 92, watchable ? 196 : 230, 20, own, 0x2b2d42ff, TextAlign::Left);
    name->text = r.name;
    row->addChild(std::move(name));
    auto points = textView("scoreMC", watchable ? 292 : 326, 120, 22, true, 0xe2553aff, TextAlign::Right);
    points->text = std::to_string(r.score);
    row->addChild(std::move(points));
    if (watchable) {
        auto watch = makeView("btnWatch", ViewKind::Button, 414, (h - 44) / 2 - 1, 44, 44);
        watch->picture = "btn_watch";
        watch->frame = 1;
        row->addChild(std::move(watch));
    }
    return row;
}

int tabLevel(const std::string& tab) {
    // btn_3 .. btn_6 stand for levels 0 .. 3.
    if (tab.size() != 5 || tab.compare(0, 4, "btn_") != 0) return -1;
    // "btn_5" gives '5' - '3' = 2. The range check below turns "btn_2" or "btn_S" into -1, which
    // listDispLevel ignores.
    const int level = tab[4] - '3';
    return level >= 0 && level < kLevels ? level : -1;
}

} // namespace

RankingListScene::RankingListScene(AppRoot& a, std::string name) : Scene(a, std::move(name)) {
    // Rows of 50 from the container's top; the container starts under the tabs.
    scrollList.listHeight = 50;
    // Also the scroll position watchListReplay saves when the list has no container.
    scrollList.defaultY = 285;
}

RankingListScene::~RankingListScene() {
    // Scene's own destructor would close too late for leave(): the list and the posting view
    // whose handlers point here would be gone by then.
    close();
}

void RankingListScene::wireRankingList(const ListOps& ops) {
    // An empty std::function tests false, so a list that leaves `day` out, as the player's own
    // does, gets no period tabs and no share buttons.
    const bool periods = bool(ops.day);
    std::vector<SceneControl> controls = {{"btnReturn", ops.back}};
    for (int level = 0; level < kLevels; ++level) {
        const std::string tab = "btn_" + std::to_string(level + 3);
        // The tab name and the level handler are captured by value: ops refers to a temporary of
        // the entry call, which is gone by the time a tab is tapped.
        controls.push_back({tab, [tab, onLevel = ops.level] { onLevel(tab); }});
        if (View* label = view("sel_" + std::to_string(level + 3) + "/label");
            label && size_t(level) < app.rankNameArray.size())
            label->text = app.rankNameArray[size_t(level)];
        if (View* b = view(tab); b && size_t(level) < app.rankNameArray.size())
            b->text = app.rankNameArray[size_t(level)];
    }
    // The lock lies over the Very Hard tab and takes its taps while the level is locked.
    if (View* lock = view("btn_S")) lock->visible = !veryHardOpen(app.lockLevel, app.maxPlayCount);
    // The handlers are taken as they come, so a list that sets `day` must set the other periods
    // and both shares as well. The Facebook button plays the tap sound and nothing else.
    if (periods) {
        controls.push_back({"btnDay", ops.day});
        controls.push_back({"btnWeek", ops.week});
        controls.push_back({"btnAll", ops.all});
        controls.push_back({"btnTwitter", ops.twitter});
        controls.push_back({"btnLine", ops.line});
        controls.push_back({"btnFacebook", [this] { app.playSE("Tap"); }});
    }
    wireControls(controls);
    // Until a list is drawn every tab shows, and nothing beneath them.
    for (int level = 0; level < kLevels; ++level)
        if (View* sel = view("sel_" + std::to_string(level + 3))) sel->visible = false;
    if (periods)
        for (const char* sel : kSelectedPeriods)
            if (View* v = view(sel)) v->visible = false;
    if (View* empty = view("emptyMC")) empty->visible = false;
}

void RankingListScene::startRankingList() {
    rankingList.clear();
    // Reset together with the rows it indexes; until a new list arrives sharedMessage then adds no
    // watch link.
    rankPlayerRow = -1;
    // A list on its way has nothing to say yet: the notice of an empty list would lie under the
    // turning indicator.
    if (View* empty = view("emptyMC")) empty->visible = false;
    app.dispLoaderMC();
}

void RankingListScene::drawRankingList(bool periods) {
    // With rankLevel 2, btn_5 hides and sel_5 shows, while the other three levels show their
    // buttons.
    for (int level = 0; level < kLevels; ++level)
        showTab(view("btn_" + std::to_string(level + 3)), view("sel_" + std::to_string(level + 3)),
                level != rankLevel);
    if (periods)
        for (int period = 1; period <= 3; ++period)
            showTab(view(kPeriodTabs[period - 1]), view(kSelectedPeriods[period - 1]), period != rankTerm);
    // Each draw starts at the top; restoreRankingList scrolls back to the kept position only after
    // this.
    scrollList.fl_toTop();
    std::vector<std::unique_ptr<View>> rows;
    rows.reserve(rankingList.size());
    for (size_t i = 0; i < rankingList.size(); ++i) {
        // The rank is the row's place in rankingList, so the rows must already be in ranking
        // order: index 0 is rank 1.
        rows.push_back(makeRankingRow(app, int(i) + 1, rankingList[i], int(i) == rankPlayerRow,
                                      float(scrollList.listHeight)));
        // Only rows with a replay id have this child. The handler keeps the row's index, not a
        // reference, and watchRow checks it again at the tap. The button's address stays valid
        // when the row is moved into the list, since only the owning pointer moves.
        if (View* watch = rows.back()->child("btnWatch"))
            app.wireControl(
                watch, [this, i] { watchRow(i); }, [](View& control) { AppRoot::unwireControl(control); });
    }
    scrollList.fl_setRows(std::move(rows));
    if (View* empty = view("emptyMC")) empty->visible = rankingList.empty();
    app.deleteLoaderMC(0);
    app.hideCover();
}

void RankingListScene::leaveRankingList() {
    // A posting view still open goes with the scene that opened it.
    twitterLogOut();
}

// listKind picks the message getPostMessage builds: 0 from the world list, 1 from the friends'
// list. The text is stored in tw_postMessage before the view is opened.
void RankingListScene::shareToTwitter(int listKind) {
    app.playSE("Tap");
    app.showDialog(nullptr); // the cover, under the view
    setCoverMessage("Now Access to Twitter");
    dispTWCloseBtn();
    tw_postMessage = share::twitterPostMessage(getPostMessage(listKind), sharedMessage(), app.ftURL);
    twitterView();
}

void RankingListScene::shareToLine(int listKind) {
    app.playSE("Tap");
    sendLine(share::linePostText(getPostMessage(listKind), sharedMessage(), app.ftURL));
}

std::string RankingListScene::sharedMessage() const {
    // A row index of -1, or one beyond the rows, gives an empty link instead of an out-of-range
    // read.
    const bool ranked = rankPlayerRow >= 0 && size_t(rankPlayerRow) < rankingList.size();
    return share::withWatchLink(
        rankMessage, ranked ? app.watchLinkFor(rankingList[size_t(rankPlayerRow)], rankLevel) : "");
}

void RankingListScene::openRankingList(const ListOps& ops) {
    // The clamp keeps the level within the four tabs, so 7 would become 3 and -1 would become 0.
    // restoreRankingList replaces it with the level that was on show.
    rankLevel = std::clamp(app.gameLevel, 0, 3);
    app.hideCover();
    app.hideDialog(dialog("menuErrorSystem"));
    wireRankingList(ops);
    // The list is set up before either branch, because a restored list is drawn at once.
    scrollList.fl_setList();
    if (returning)
        restoreRankingList(bool(ops.day));
    else
        reloadRankingList();
}

void RankingListScene::restoreRankingList(bool periods) {
    // Taken out and reset, so the kept state is used for one entry only; a later tab tap loads as
    // usual.
    ListState kept = std::move(*returning);
    returning.reset();
    rankLevel = std::clamp(kept.level, 0, 3);
    rankTerm = std::clamp(kept.term, 1, 3);
    rankingList = std::move(kept.rows);
    rankMessage = std::move(kept.message);
    rankPlayerRow = kept.playerRow;
    drawRankingList(periods);
    // Must follow the draw, which fills the rows and goes to the top.
    scrollList.fl_scrollTo(kept.scrollY);
}

void RankingListScene::watchRow(size_t index) {
    // startRankingList empties rankingList before new rows are drawn, so a tap on a row drawn
    // earlier may carry an index that no longer exists; it does nothing, without even a sound.
    if (index >= rankingList.size() || rankingList[index].replayId.empty()) return;
    app.playSE("Tap");
    app.dispLoaderMC();
    getReplay(app.secretID, rankingList[index]);
}

void RankingListScene::watchListReplay(Replay replay, std::string who, int score) {
    // Filled in the order of ListState's fields. The rows and message are copied, so this scene's
    // own list stays whole until it is left.
    ListState here{
        rankLevel,     rankTerm,
        rankingList,   rankMessage,
        rankPlayerRow, scrollList.listBaseMC ? scrollList.listBaseMC->y : float(scrollList.defaultY)};
    GameScene::Watching w;
    w.replay = std::move(replay);
    w.who = std::move(who);
    w.score = score;
    // The way back runs after this scene is gone, so it captures the root, the scene's name and
    // the state, never `this`. The state is set on the new scene through the callback because
    // openRankingList looks at `returning` on entry.
    w.back = [&root = app, scene = name(), here = std::move(here)] {
        root.enterScene(scene, [&here](Scene& s) {
            if (auto* list = dynamic_cast<RankingListScene*>(&s)) list->returning = here;
        });
    };
    // Has to come before watchReplay, after which no member may be touched.
    app.deleteLoaderMC(0);
    GameScene::watchReplay(app, std::move(w)); // this scene is gone when it returns
}

void RankingListScene::listGoBack() {
    app.playSE("Tap");
    app.enterScene("ranking"); // this scene is gone when it returns
}

void RankingListScene::listDispLevel(const std::string& tab) {
    const int level = tabLevel(tab);
    // An unknown tab name leaves the level, the sound and the list alone.
    if (level < 0) return;
    app.playSE("Tap");
    rankLevel = level;
    reloadRankingList();
}

void RankingListScene::listDispPeriod(int period) {
    app.playSE("Tap");
    // The period is not checked here; callers pass 1, 2 or 3, the values drawRankingList compares
    // against.
    rankTerm = period;
    reloadRankingList();
}

// The world list.

void RankingWorldScene::setRankingWorld() {
    // Set before openRankingList, which may start the load at once with this period. A list coming
    // back from a replay overwrites it with its kept period.
    rankTerm = 3;
    openRankingList({[this] { rw_goBack(); }, [this](const std::string& tab) { rw_dispLevel(tab); },
                     [this] { rw_dispDay(); }, [this] { rw_dispWeek(); }, [this] { rw_dispAll(); },
                     [this] { rw_goTwitter(); }, [this] { rw_goLine(); }});
}

void RankingWorldScene::removeAllRankingWorldEvent(View& control) {
    AppRoot::unwireControl(control);
}

// Called by the shared entry and tab handlers once rankLevel and rankTerm hold the new choice.
void RankingWorldScene::reloadRankingList() {
    loadRankingWList(rankLevel, rankTerm);
}

void RankingWorldScene::loadRankingWList(int level, int period) {
    // Clears the old rows and starts the indicator before the request goes out, so an answer is
    // drawn into an empty list.
    startRankingList();
    getWorldRankingList(app.secretID, level, period);
}

void RankingWorldScene::dispWorldRankingList() {
    // True also redraws the period tabs; the player's own list passes false.
    drawRankingList(true);
}

void RankingWorldScene::rw_goBack() {
    listGoBack();
}

void RankingWorldScene::rw_dispLevel(const std::string& tab) {
    listDispLevel(tab);
}

void RankingWorldScene::rw_dispDay() {
    listDispPeriod(1);
}

void RankingWorldScene::rw_dispWeek() {
    listDispPeriod(2);
}

void RankingWorldScene::rw_dispAll() {
    listDispPeriod(3);
}

void RankingWorldScene::rw_goTwitter() {
    shareToTwitter(0);
}

void RankingWorldScene::rw_goLine() {
    shareToLine(0);
}

// The friends' list.

void RankingFriendScene::setRankingFriend() {
    // All time on a fresh entry, set first because the load inside openRankingList reads it.
    rankTerm = 3;
    openRankingList({[this] { rf_goBack(); }, [this](const std::string& tab) { rf_dispLevel(tab); },
                     [this] { rf_dispDay(); }, [this] { rf_dispWeek(); }, [this] { rf_dispAll(); },
                     [this] { rf_goTwitter(); }, [this] { rf_goLine(); }});
}

void RankingFriendScene::removeAllRankingFriendEvent(View& control) {
    AppRoot::unwireControl(control);
}

void RankingFriendScene::reloadRankingList() {
    // The same path as the world list's, ending in the friends' request.
    loadRankingFList(rankLevel, rankTerm);
}

void RankingFriendScene::loadRankingFList(int level, int period) {
    startRankingList();
    getFriendRankingList(app.secretID, level, period);
}

void RankingFriendScene::dispFriendRankingList() {
    drawRankingList(true);
}

void RankingFriendScene::rf_goBack() {
    listGoBack();
}

void RankingFriendScene::rf_dispLevel(const std::string& tab) {
    listDispLevel(tab);
}

void RankingFriendScene::rf_dispDay() {
    listDispPeriod(1);
}

void RankingFriendScene::rf_dispWeek() {
    listDispPeriod(2);
}

void RankingFriendScene::rf_dispAll() {
    listDispPeriod(3);
}

void RankingFriendScene::rf_goTwitter() {
    // Kind 1 selects the friends' wording, where the world list passes 0.
    shareToTwitter(1);
}

void RankingFriendScene::rf_goLine() {
    shareToLine(1);
}

// The player's own records.

void RankingSelfScene::setRankingSelf() {
    // Only back and level are given, which is what tells the shared code that this list has no
    // periods or shares.
    openRankingList({[this] { rs_goBack(); }, [this](const std::string& tab) { rs_dispLevel(tab); }});
    wireControls({{"btnWatchBest", [this] { rs_watchBest(); }}});
}

// Each row here is the player's own game, so the row's name is not used.
std::string RankingSelfScene::rowWho(const RankingRow&) const {
    return app.text("watch.you");
}

void RankingSelfScene::rs_watchBest() {
    app.playSE("Tap");
    // The best game kept on this device, whatever the server ranked.
    const std::string dir = app.platform.dataDir();
    // An empty data folder path counts as having no kept game, and no read is tried. The file name
    // follows the level on show, so each level has its own best game.
    std::optional<std::string> text =
        dir.empty() ? std::nullopt : readFile(dir + "/" + bestReplayFileName(rankLevel), maxReplayBytes);
    if (!text) {
        app.showDialog(nullptr);
        app.menuErrorSystemInit(app.text("watch.noBest"));
        return;
    }
    std::optional<Replay> replay = decodeReplay(*text);
    // The game is run again to get its outcome, and the score shown comes from that run, not from
    // the file. A replay that failed to decode leaves `played` empty, so the test below never
    // reads a missing replay; it also refuses a game of another level.
    std::optional<ReplayOutcome> played = replay ? runReplay(*replay) : std::nullopt;
    if (!played || replay->level != rankLevel) {
        app.showDialog(nullptr);
        app.menuErrorSystemInit(app.text("watch.bad"));
        return;
    }
    // Goes through the shared way back, so leaving the replay draws this list again at its level
    // and scroll position.
    watchListReplay(std::move(*replay), app.text("watch.you"), played->score);
}

void RankingSelfScene::removeAllRankingSelfEvent(View& control) {
    AppRoot::unwireControl(control);
}

void RankingSelfScene::reloadRankingList() {
    // Only the level is passed on; rankTerm plays no part in this list.
    loadRankingSList(rankLevel);
}

void RankingSelfScene::loadRankingSList(int level) {
    startRankingList();
    getSelfRankingList(app.secretID, level);
}

void RankingSelfScene::dispSelfRankingList() {
    drawRankingList(false);
}

void RankingSelfScene::rs_goBack() {
    listGoBack();
}

void RankingSelfScene::rs_dispLevel(const std::string& tab) {
    listDispLevel(tab);
}

} // namespace tf
