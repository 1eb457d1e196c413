// The ranking menu: the way to the world, friend and own lists, and the name entry for a player
// without an account who wants them.
#include "screens/ranking_scene.h"

namespace tf {

void RankingScene::setRanking() {
    app.hideCover();
    for (View* shown :
         {dialog("menuEntry"), dialog("menuEntry2"), dialog("menuError"), dialog("menuErrorID")})
        app.hideDialog(shown);
    wireControls({
        {"btnHome", [this] { r_goTitle(); }},
        {"btnWorld", [this] { r_goWorld(); }},
        {"btnFriend", [this] { r_goFriend(); }},
        {"btnSelf", [this] { r_goSelf(); }},
        // Not offered on this platform: the tap sound and nothing else.
        {"btnGPG", [this] { app.playSE("Tap"); }},
        {"btnGPGA", [this] { app.playSE("Tap"); }},
    });
}

void RankingScene::removeAllRankingEvent(View& control) {
    AppRoot::unwireControl(control);
}

void RankingScene::r_goTitle() {
    app.playSE("Tap");
    app.enterScene("title"); // this scene is gone when it returns
}

void RankingScene::r_goWorld() {
    if (app.userID.empty()) return rn_noName();
    app.playSE("Tap");
    app.enterScene("rankingWorld");
}

void RankingScene::r_goFriend() {
    if (app.userID.empty()) return rn_noName();
    app.playSE("Tap");
    app.enterScene("rankingFriend");
}

void RankingScene::r_goSelf() {
    if (app.userID.empty()) return rn_noName();
    app.playSE("Tap");
    app.enterScene("rankingSelf");
}

void RankingScene::rn_noName() {
    app.hideDialog(dialog("menuError"));
    app.showDialog(nullptr); // the cover
    rn_nameEntry();
}

void RankingScene::rn_nameEntry() {
    // The tap of the button that asked: a list button without an account, or the rejected name's OK.
    app.playSE("Tap");
    app.hideDialog(dialog("menuError"));
    app.menuEntryInit(3);
}

void RankingScene::rn_decideName(const std::string& name) {
    app.sendName(name);
}

void RankingScene::rn_closeMenu() {
    app.closeNameDialogs();
}

} // namespace tf
