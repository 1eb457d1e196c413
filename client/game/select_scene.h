// The level select: four levels, Very Hard behind its lock until two friends open it, the plays
// counter, and the lock notice that leads to the friends.
#pragma once

#include "app/scene.h"

namespace tf {

class SelectScene : public SceneOf<SelectScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setSelect(); }
    void setSelect();
    void selMonHandler(View& button);
    void s_goTitle();
    void s_goRanking();
    void s_lockMsg();
    void s_closeLockMsg();
    void s_goFriend();
    void s_goFriendContinue();

  protected:
    void removeControl(View& control) override { removeAllSelectEvent(control); }

  private:
    void removeAllSelectEvent(View& control);
};

} // namespace tf
