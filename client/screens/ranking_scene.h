// The ranking menu: the way to the world, friend and own lists, and the name entry for a player
// without an account who wants them.
#pragma once

#include "app/scene.h"

namespace tf {

class RankingScene : public SceneOf<RankingScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setRanking(); }
    void setRanking();
    void r_goTitle();
    void r_goWorld();
    void r_goFriend();
    void r_goSelf();

  protected:
    void removeControl(View& control) override { removeAllRankingEvent(control); }

  private:
    void removeAllRankingEvent(View& control);
};

} // namespace tf
