// The start-up scene: the logo, shown for its pause while the app sets itself up.
#pragma once

#include "app/scene.h"

#include <string>

namespace tf {

class StartupScene : public SceneOf<StartupScene> {
  public:
    StartupScene(AppRoot& a, const std::string& name) : SceneOf(a, name, "startup") {}

    TimerId logoTimer = 0; // the 3 x 1000 ms pause

    // Starts the pause once start-up's steps are done; the next scene follows it.
    void startLogoPause();
    void logoTimerEnd();
};

} // namespace tf
