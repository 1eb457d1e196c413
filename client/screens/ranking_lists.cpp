// The three ranking lists: world and friends by level and period, the player's own records by
// level. Each loads behind the cover and the loading indicator, and draws only on its own scene.
#include "app/app_root.h"
#include "game/play_days.h"
#include "share/share_text.h"

#include <algorithm>

namespace tf {

namespace {

constexpr int kLevels = 4;
const char* const kPeriodTabs[] = {"btnDay", "btnWeek", "btnAll"}; // periods 1, 2, 3
const char* const kSelectedPeriods[] = {"sel_day", "sel_week", "sel_all"};

// A tab and the selected look beneath it: exactly one of them shows.
void showTab(View* tab, View* selected, bool tappable) {
    if (tab) tab->visible = tappable;
    if (selected) selected->visible = !tappable;
}

// A row's own fields: the link back and what init was given.
struct RankingRowData : ViewData {
    AppRoot* rootMC = nullptr;
    int rank = 0, score = 0, time = 0;
    std::string describe() const override { return "rank=" + std::to_string(rank); }
};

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
    rankText->visible = rank > 3;
    row->addChild(std::move(rankText));
    auto name = textView("nameMC", 92, 230, 20, own, 0x2b2d42ff, TextAlign::Left);
    name->text = r.name;
    row->addChild(std::move(name));
    auto points = textView("scoreMC", 326, 120, 22, true, 0xe2553aff, TextAlign::Right);
    points->text = std::to_string(r.score);
    row->addChild(std::move(points));
    return row;
}

// A list on its way has nothing to say yet: the notice of an empty list would lie under the
// turning indicator.
void hideEmptyNotice(AppRoot& a) {
    if (View* empty = a.sceneView("emptyMC")) empty->visible = false;
}

int tabLevel(const std::string& tab) {
    // btn_3 .. btn_6 stand for levels 0 .. 3.
    if (tab.size() != 5 || tab.compare(0, 4, "btn_") != 0) return -1;
    const int level = tab[4] - '3';
    return level >= 0 && level < kLevels ? level : -1;
}

} // namespace

void AppRoot::wireRankingList(bool periods, int listKind) {
    const bool world = listKind == 0;
    const bool self = !periods;
    std::vector<SceneControl> controls = {{"btnReturn", [this, self, world] {
                                               self ? rs_goBack() : world ? rw_goBack() : rf_goBack();
                                           }}};
    for (int level = 0; level < kLevels; ++level) {
        const std::string tab = "btn_" + std::to_string(level + 3);
        controls.push_back({tab, [this, tab, self, world] {
                                self ? rs_dispLevel(tab) : world ? rw_dispLevel(tab) : rf_dispLevel(tab);
                            }});
        if (View* label = sceneView("sel_" + std::to_string(level + 3) + "/label");
            label && size_t(level) < rankNameArray.size())
            label->text = rankNameArray[size_t(level)];
        if (View* b = sceneView(tab); b && size_t(level) < rankNameArray.size())
            b->text = rankNameArray[size_t(level)];
    }
    // The lock lies over the Very Hard tab and takes its taps while the level is locked.
    if (View* lock = sceneView("btn_S")) lock->visible = !veryHardOpen(lockLevel, maxPlayCount);
    if (periods) {
        controls.push_back({"btnDay", [this, world] { world ? rw_dispDay() : rf_dispDay(); }});
        controls.push_back({"btnWeek", [this, world] { world ? rw_dispWeek() : rf_dispWeek(); }});
        controls.push_back({"btnAll", [this, world] { world ? rw_dispAll() : rf_dispAll(); }});
        controls.push_back({"btnTwitter", [this, world] { world ? rw_goTwitter() : rf_goTwitter(); }});
        controls.push_back({"btnLine", [this, world] { world ? rw_goLine() : rf_goLine(); }});
        controls.push_back({"btnFacebook", [this] { playSE("Tap"); }});
    }
    wireControls(controls);
    // Until a list is drawn every tab shows, and nothing beneath them.
    for (int level = 0; level < kLevels; ++level)
        if (View* sel = sceneView("sel_" + std::to_string(level + 3))) sel->visible = false;
    if (periods)
        for (const char* sel : kSelectedPeriods)
            if (View* v = sceneView(sel)) v->visible = false;
    if (View* empty = sceneView("emptyMC")) empty->visible = false;
}

void AppRoot::setRankingWorld() {
    rankLevel = std::clamp(gameLevel, 0, 3);
    rankTerm = 3;
    hideCover();
    hideDialog(dialog("menuErrorSystem"));
    wireRankingList(true, 0);
    scrollList.fl_setList();
    loadRankingWList(rankLevel, rankTerm);
}

void AppRoot::setRankingFriend() {
    rankLevel = std::clamp(gameLevel, 0, 3);
    rankTerm = 3;
    hideCover();
    hideDialog(dialog("menuErrorSystem"));
    wireRankingList(true, 1);
    scrollList.fl_setList();
    loadRankingFList(rankLevel, rankTerm);
}

void AppRoot::setRankingSelf() {
    rankLevel = std::clamp(gameLevel, 0, 3);
    hideCover();
    hideDialog(dialog("menuErrorSystem"));
    wireRankingList(false, 0);
    scrollList.fl_setList();
    loadRankingSList(rankLevel);
}

void AppRoot::removeAllRankingWorldEvent(View& control) {
    unwireControl(control);
}

void AppRoot::removeAllRankingFriendEvent(View& control) {
    unwireControl(control);
}

void AppRoot::removeAllRankingSelfEvent(View& control) {
    unwireControl(control);
}

void AppRoot::leaveRankingList() {
    // A posting view still open goes with the scene that opened it.
    twitterLogOut();
}

void AppRoot::loadRankingWList(int level, int period) {
    rankingList.clear();
    rankPlayerRow = -1;
    hideEmptyNotice(*this);
    dispLoaderMC();
    getWorldRankingList(secretID, level, period);
}

void AppRoot::loadRankingFList(int level, int period) {
    rankingList.clear();
    rankPlayerRow = -1;
    hideEmptyNotice(*this);
    dispLoaderMC();
    getFriendRankingList(secretID, level, period);
}

void AppRoot::loadRankingSList(int level) {
    rankingList.clear();
    rankPlayerRow = -1;
    hideEmptyNotice(*this);
    dispLoaderMC();
    getSelfRankingList(secretID, level);
}

void AppRoot::drawRankingList(const std::string& scene, bool periods) {
    if (sceneName() != scene) return; // an answer for a scene that is gone draws nothing
    for (int level = 0; level < kLevels; ++level)
        showTab(sceneView("btn_" + std::to_string(level + 3)), sceneView("sel_" + std::to_string(level + 3)),
                level != rankLevel);
    if (periods)
        for (int period = 1; period <= 3; ++period)
            showTab(sceneView(kPeriodTabs[period - 1]), sceneView(kSelectedPeriods[period - 1]),
                    period != rankTerm);
    scrollList.fl_toTop();
    std::vector<std::unique_ptr<View>> rows;
    rows.reserve(rankingList.size());
    for (size_t i = 0; i < rankingList.size(); ++i)
        rows.push_back(makeRankingRow(*this, int(i) + 1, rankingList[i], int(i) == rankPlayerRow,
                                      float(scrollList.listHeight)));
    scrollList.fl_setRows(std::move(rows));
    if (View* empty = sceneView("emptyMC")) empty->visible = rankingList.empty();
    deleteLoaderMC(0);
    hideCover();
}

void AppRoot::dispWorldRankingList() {
    drawRankingList("rankingWorld", true);
}

void AppRoot::dispFriendRankingList() {
    drawRankingList("rankingFriend", true);
}

void AppRoot::dispSelfRankingList() {
    drawRankingList("rankingSelf", false);
}

void AppRoot::rw_goBack() {
    playSE("Tap");
    enterScene("ranking");
}

void AppRoot::rw_dispLevel(const std::string& tab) {
    const int level = tabLevel(tab);
    if (level < 0) return;
    playSE("Tap");
    rankLevel = level;
    loadRankingWList(rankLevel, rankTerm);
}

void AppRoot::rw_dispDay() {
    playSE("Tap");
    rankTerm = 1;
    loadRankingWList(rankLevel, rankTerm);
}

void AppRoot::rw_dispWeek() {
    playSE("Tap");
    rankTerm = 2;
    loadRankingWList(rankLevel, rankTerm);
}

void AppRoot::rw_dispAll() {
    playSE("Tap");
    rankTerm = 3;
    loadRankingWList(rankLevel, rankTerm);
}

void AppRoot::rw_goTwitter() {
    shareToTwitter(0);
}

void AppRoot::rw_goLine() {
    shareToLine(0);
}

void AppRoot::rf_goBack() {
    playSE("Tap");
    enterScene("ranking");
}

void AppRoot::rf_dispLevel(const std::string& tab) {
    const int level = tabLevel(tab);
    if (level < 0) return;
    playSE("Tap");
    rankLevel = level;
    loadRankingFList(rankLevel, rankTerm);
}

void AppRoot::rf_dispDay() {
    playSE("Tap");
    rankTerm = 1;
    loadRankingFList(rankLevel, rankTerm);
}

void AppRoot::rf_dispWeek() {
    playSE("Tap");
    rankTerm = 2;
    loadRankingFList(rankLevel, rankTerm);
}

void AppRoot::rf_dispAll() {
    playSE("Tap");
    rankTerm = 3;
    loadRankingFList(rankLevel, rankTerm);
}

void AppRoot::rf_goTwitter() {
    shareToTwitter(1);
}

void AppRoot::rf_goLine() {
    shareToLine(1);
}

void AppRoot::rs_goBack() {
    playSE("Tap");
    enterScene("ranking");
}

void AppRoot::rs_dispLevel(const std::string& tab) {
    const int level = tabLevel(tab);
    if (level < 0) return;
    playSE("Tap");
    rankLevel = level;
    loadRankingSList(rankLevel);
}

void AppRoot::shareToTwitter(int listKind) {
    playSE("Tap");
    showDialog(nullptr); // the cover, under the view
    setCoverMessage("Now Access to Twitter");
    dispTWCloseBtn();
    tw_postMessage = share::twitterPostMessage(getPostMessage(listKind), rankMessage, ftURL);
    twitterView();
}

void AppRoot::shareToLine(int listKind) {
    playSE("Tap");
    sendLine(share::linePostText(getPostMessage(listKind), rankMessage, ftURL));
}

} // namespace tf
