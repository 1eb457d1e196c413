// The result screen: the level, score, play time and rating of the finished game, the play-log
// row, and the score sent to the ranking; a player without an account joins the ranking here.
#include "app/app_root.h"
#include "game/game_scene.h"
#include "screens/result_scene.h"
#include "share/share_text.h"

#include <algorithm>

namespace tf {

namespace {

// The rating mark's frame by score.
int ratingFrame(int points) {
    return points >= 100 ? 3 : points >= 70 ? 2 : 1;
}

void show(View* v, bool on) {
    if (v) v->visible = on;
}

} // namespace

void ResultScene::setResult() {
    // Back from watching this game: its row is in the play log and its score was sent already.
    const bool back = watchedBack;
    resultScoreSent = back && resultScoreSent;
    // The level played.
    const int level = std::clamp(played.level, 0, 3);
    if (View* pic = view("gameLevelMC")) pic->frame = level + 1;
    if (View* name = view("levelNameMC"); name && size_t(level) < app.rankNameArray.size())
        name->text = app.rankNameArray[size_t(level)];
    // No cover or dialog left from before.
    app.hideCover();
    for (View* dialog : {dialog("menuEntry"), dialog("menuEntry2"), dialog("menuError"),
                         dialog("menuErrorID"), dialog("menuErrorSystem")})
        app.hideDialog(dialog);
    // The play log gets the real time.
    if (View* points = view("scoreMC")) points->text = std::to_string(played.score);
    if (View* time = view("timeMC")) time->text = share::timeText(played.timeMs);
    if (!back) app.savePlayData(played.timeMs);
    // The rating mark for the score.
    if (View* mark = view("totalMark")) mark->frame = ratingFrame(played.score);
    show(view("newBestMC"), played.newBest);
    // The controls.
    wireControls({
        {"btnSelect", [this] { r_goSelect(); }},
        {"btnHome", [this] { r_goHome(); }},
        {"btnRanking", [this] { r_goRanking(); }},
        {"btnJoinRank", [this] { r_joinRank(); }},
        {"btnRetry", [this] { r_goGame(); }},
        {"btnWatch", [this] { r_watchGame(); }},
    });
    show(view("btnWatch"), !played.replay.empty());
    // Join the ranking, or send the score.
    const bool account = !app.userID.empty();
    show(view("btnJoinRank"), !account);
    show(view("btnRetry"), account);
    if (account) r_sendScore();
}

void ResultScene::r_sendScore() {
    // Once per visit: on entry with an account, or after registering here.
    if (resultScoreSent || app.secretID.empty()) return;
    resultScoreSent = true;
    // The real play time, also for a player who had an ID before this game.
    app.sendScore(app.secretID, played.level, played.score, played.timeMs, app.platform.deviceInfo().osText,
                  played.replay);
}

void ResultScene::removeAllResultEvent(View& control) {
    AppRoot::unwireControl(control);
}

void ResultScene::r_goSelect() {
    app.playSE("Tap");
    app.enterScene("select");
}

void ResultScene::r_goHome() {
    app.playSE("Tap");
    app.enterScene("title");
}

void ResultScene::r_goRanking() {
    app.playSE("Tap");
    app.enterScene("ranking");
}

void ResultScene::r_goGame() {
    app.playSE("Tap");
    GameScene::start(app, played.level);
}

void ResultScene::r_watchGame() {
    std::optional<Replay> replay = decodeReplay(played.replay);
    if (!replay) return;
    app.playSE("Tap");
    GameScene::Watching w;
    w.replay = std::move(*replay);
    w.who = app.text("watch.you");
    w.score = played.score;
    // The way back is to this result as it stands: nothing logged or sent a second time.
    w.back = [&root = app, game = played, sent = resultScoreSent] {
        root.enterScene("result", [&](Scene& s) {
            if (auto* result = dynamic_cast<ResultScene*>(&s)) {
                result->played = game;
                result->resultScoreSent = sent;
                result->watchedBack = true;
            }
        });
    };
    GameScene::watchReplay(app, std::move(w)); // this scene is gone when it returns
}

void ResultScene::r_joinRank() {
    app.playSE("Tap");
    app.hideDialog(dialog("menuError"));
    app.showDialog(nullptr); // the cover
    r_nameEntry();
}

void ResultScene::r_nameEntry() {
    app.menuEntryInit(2);
}

void ResultScene::r_decideName(const std::string& name) {
    app.sendName(name);
}

void ResultScene::r_closeMenu() {
    app.closeNameDialogs();
}

void ResultScene::r_accountPresent() {
    if (View* join = view("btnJoinRank")) join->visible = false;
    if (View* retry = view("btnRetry")) retry->visible = true;
    r_sendScore(); // the game just played joins the ranking with its real time
}

void ResultScene::start(AppRoot& app, FinishedGame played) {
    app.enterScene("result", [&played](Scene& s) {
        if (auto* result = dynamic_cast<ResultScene*>(&s)) result->played = std::move(played);
    });
}

} // namespace tf
