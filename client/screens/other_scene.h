// The "other" scene: the privacy policy and the maker's other apps, both in the device's browser.
#pragma once

#include "app/scene.h"

#include <string>

namespace tf {

class OtherScene : public SceneOf<OtherScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setOther(); }
    void setOther();
    void o_goTitle();
    void o_goKiyaku();
    void o_goOtherApp();

  protected:
    void removeControl(View& control) override { removeAllOtherEvent(control); }

  private:
    void removeAllOtherEvent(View& control);
};

} // namespace tf
