// The name change: the current name, a new one, and the two-second notice of the server's answer.
#pragma once

#include "app/scene.h"

namespace tf {

class NameChangeScene : public SceneOf<NameChangeScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setChangeName(); }
    void setChangeName();
    void cn_goBack();
    void cn_change();

  protected:
    void removeControl(View& control) override { removeAllChangeNameEvent(control); }

  private:
    void removeAllChangeNameEvent(View& control);
};

} // namespace tf
