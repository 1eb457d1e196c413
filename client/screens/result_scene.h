// The result screen: the level, score, play time and rating of the finished game, the play-log
// row, and the score sent to the ranking; a player without an account joins the ranking here.
#pragma once

#include "app/account_dialog_host.h"
#include "app/scene.h"

namespace tf {

class ResultScene : public SceneOf<ResultScene>, public AccountDialogHost {
  public:
    using SceneOf::SceneOf;

    // Enters the result of the game just finished.
    static void start(AppRoot& app, FinishedGame played);

    FinishedGame played;          // the game the result shows, handed over by the game
    bool resultScoreSent = false; // this game's score was sent already
    bool watchedBack = false;     // entered again on leaving the game's replay

    void enter() override { setResult(); }
    void setResult();
    void r_goSelect();
    void r_goHome();
    void r_goRanking();
    void r_goGame();
    // The game just played, watched on the game scene; leaving it comes back here.
    void r_watchGame();
    // This game's score to the ranking, at most once per visit of the result.
    void r_sendScore();
    // The name entry of a player without an account, and the step once the account exists.
    void r_joinRank();
    void r_nameEntry();
    void r_decideName(const std::string& name);
    void r_closeMenu();
    void r_accountPresent();

    void accountClose() override { r_closeMenu(); }
    void accountDecide(const std::string& name) override { r_decideName(name); }
    void accountReentry() override { r_joinRank(); }
    void accountPresent() override { r_accountPresent(); }

  protected:
    void removeControl(View& control) override { removeAllResultEvent(control); }

  private:
    void removeAllResultEvent(View& control);
};

} // namespace tf
