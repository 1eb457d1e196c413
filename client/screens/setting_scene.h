// The settings scene: the sound switch, the five block colour schemes and the game server on a
// scrolling panel.
#pragma once

#include "app/scene.h"
#include "screens/scroll_list.h"

namespace tf {

class SettingScene : public SceneOf<SettingScene> {
  public:
    using SceneOf::SceneOf;

    ScrollList scrollList{app}; // the panel's own

    void enter() override {
        scrollList.defaultY = 141;
        setSetting();
    }
    void setSetting();
    void dispMark();
    void set_sound(bool on);
    void set_color(int scheme);
    void set_server(bool builtIn); // the built-in server, or the address in the field
    void set_goHome();

  protected:
    // The choices are saved however the scene is left; the panel's list goes with it.
    void leave() override {
        leaveSetting();
        scrollList.fl_removeAllFlickEvent();
    }
    void removeControl(View& control) override { removeAllSettingEvent(control); }

  private:
    void leaveSetting();
    void removeAllSettingEvent(View& control);
};

} // namespace tf
