// The result screen: the level, score, play time and rating of the finished game, the play-log
// row, and the score sent to the ranking; a player without an account joins the ranking here.
#pragma once

#include "app/scene.h"

namespace tf {

class ResultScene : public SceneOf<ResultScene> {
  public:
    using SceneOf::SceneOf;

    // Enters the result of the game just finished.
    static void start(AppRoot& app, FinishedGame played);

    FinishedGame played;          // the game the result shows, handed over by the game
    bool resultScoreSent = false; // this game's score was sent already

    void enter() override { setResult(); }
    void setResult();
    void r_goSelect();
    void r_goHome();
    void r_goRanking();
    void r_goGame();
    // This game's score to the ranking, at most once per visit of the result.
    void r_sendScore();
    void r_accountPresent();

  protected:
    void removeControl(View& control) override { removeAllResultEvent(control); }

  private:
    void removeAllResultEvent(View& control);
};

} // namespace tf
