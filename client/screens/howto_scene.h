// The how-to scene: eight pages, each a picture with its title and text, turned with the previous
// and next buttons.
#pragma once

#include "app/scene.h"

#include <string>

namespace tf {

class HowtoScene : public SceneOf<HowtoScene> {
  public:
    using SceneOf::SceneOf;

    int howToMaxPage = 8, howToPage = 1; // the pages, and the one shown

    void enter() override { setHowto(); }
    void setHowto();
    void dispPage();
    void h_prev();
    void h_next();
    void h_goHome();

  protected:
    void removeControl(View& control) override { removeAllHowtoEvent(control); }

  private:
    void removeAllHowtoEvent(View& control);
};

} // namespace tf
