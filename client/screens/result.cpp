// The result screen: the level, score, play time and rating of the finished game, the play-log
// row, and the score sent to the ranking; a player without an account joins the ranking here.
#include "app/app_root.h"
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

void AppRoot::setResult() {
    resultScoreSent = false;
    // The level played.
    const int level = std::clamp(gameLevel, 0, 3);
    if (View* pic = sceneView("gameLevelMC")) pic->frame = level + 1;
    if (View* name = sceneView("levelNameMC"); name && size_t(level) < rankNameArray.size())
        name->text = rankNameArray[size_t(level)];
    // No cover or dialog left from before.
    hideCover();
    for (View* dialog : {dialog("menuEntry"), dialog("menuEntry2"), dialog("menuError"),
                         dialog("menuErrorID"), dialog("menuErrorSystem")})
        hideDialog(dialog);
    // Only the running stretches count; the play log gets the real time.
    totalTime = pastTime + (endTime - startTime);
    if (View* points = sceneView("scoreMC")) points->text = std::to_string(score);
    if (View* time = sceneView("timeMC")) time->text = share::timeText(totalTime);
    savePlayData(totalTime);
    // The rating mark for the score.
    if (View* mark = sceneView("totalMark")) mark->frame = ratingFrame(score);
    // The controls.
    wireControls({
        {"btnSelect", [this] { r_goSelect(); }},
        {"btnHome", [this] { r_goHome(); }},
        {"btnRanking", [this] { r_goRanking(); }},
        {"btnJoinRank", [this] { r_joinRank(); }},
        {"btnRetry", [this] { r_goGame(); }},
    });
    // Join the ranking, or send the score.
    const bool account = !userID.empty();
    show(sceneView("btnJoinRank"), !account);
    show(sceneView("btnRetry"), account);
    if (account) r_sendScore();
}

void AppRoot::r_sendScore() {
    // Once per visit: on entry with an account, or after registering here.
    if (resultScoreSent || secretID.empty()) return;
    resultScoreSent = true;
    // The real play time, also for a player who had an ID before this game.
    sendScore(secretID, gameLevel, score, totalTime, platform.deviceInfo().osText, lastReplay);
}

void AppRoot::removeAllResultEvent(View& control) {
    unwireControl(control);
}

void AppRoot::r_goSelect() {
    playSE("Tap");
    enterScene("select");
}

void AppRoot::r_goHome() {
    playSE("Tap");
    enterScene("title");
}

void AppRoot::r_goRanking() {
    playSE("Tap");
    enterScene("ranking");
}

void AppRoot::r_goGame() {
    playSE("Tap");
    enterScene("game");
}

void AppRoot::r_joinRank() {
    playSE("Tap");
    hideDialog(dialog("menuError"));
    showDialog(nullptr); // the cover
    r_nameEntry();
}

void AppRoot::r_nameEntry() {
    menuEntryInit(2);
}

void AppRoot::r_decideName(const std::string& name) {
    sendName(name);
}

void AppRoot::r_closeMenu() {
    closeNameDialogs();
}

void AppRoot::r_accountPresent() {
    if (View* join = sceneView("btnJoinRank")) join->visible = false;
    if (View* retry = sceneView("btnRetry")) retry->visible = true;
    r_sendScore(); // the game just played joins the ranking with its real time
}

} // namespace tf
