// The settings scene: the sound switch and volumes, the text size, the five block colour schemes,
// the game's keys and the game server on a scrolling panel.
#pragma once

#include "app/scene.h"
#include "screens/scroll_list.h"

namespace tf {

class SettingScene : public SceneOf<SettingScene> {
  public:
    using SceneOf::SceneOf;

    ScrollList scrollList{app}; // the panel's own

    // Enters the settings again, laid out anew at the text size just chosen, with its rows in view.
    static void reopenAtTextSize(AppRoot& app);

    bool showTextSize = false; // the panel opens at the text size rows (handed over), not its top

    void enter() override {
        scrollList.defaultY = 141;
        setSetting();
    }
    void setSetting();
    void dispMark();
    void set_sound(bool on);
    void set_color(int scheme);
    void set_server(bool builtIn);         // the built-in server, or the address in the field
    void set_volume(bool music, int step); // step: -1 or +1, a tenth each
    void set_textSize(int size);
    void set_keyWait(int action); // the next key pressed becomes the action's
    void set_keysDefault();
    // A key pressed while an action waits for one: taken, refused or (Escape) cancelling. False
    // when no action waits.
    bool catchKey(KeyCode code);
    bool waitingForKey() const { return keyWaiting >= 0; }
    void set_goHome();

  protected:
    // The choices are saved however the scene is left; the panel's list goes with it.
    void leave() override {
        leaveSetting();
        scrollList.fl_removeAllFlickEvent();
    }
    void removeControl(View& control) override { removeAllSettingEvent(control); }

  private:
    int keyWaiting = -1; // the action whose row waits for a key, -1: none
    void dispKeys();
    void keysNote(const std::string& text);
    void leaveSetting();
    void removeAllSettingEvent(View& control);
};

} // namespace tf
