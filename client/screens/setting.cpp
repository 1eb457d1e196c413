// The settings scene: the sound switch, the five block colour schemes and the game server on a
// scrolling panel. A choice lives in AppRoot at once and reaches the saved record when the scene
// is left, by the home button or the back key alike: a choice the player saw applied is never
// lost. The server is kept in a file of its own as soon as it is chosen.
#include "platform/web_address.h"
#include "screens/setting_scene.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tf {

namespace {

// The panel's rows, as the layout nests them in the list window.
constexpr const char* kPanel = "listMaskMC/listShiftMC/listBaseMC/";
constexpr int kColorSchemes = 5;

std::string onPanel(const std::string& name) {
    return kPanel + name;
}

} // namespace

void SettingScene::setSetting() {
    app.hideCover();
    app.hideDialog(dialog("menuErrorSystem"));
    dispMark();
    std::vector<SceneControl> controls = {
        {"btnHome", [this] { set_goHome(); }},
        {onPanel("btnS1"), [this] { set_sound(true); }},
        {onPanel("btnS0"), [this] { set_sound(false); }},
        {onPanel("btnV0"), [this] { set_server(true); }},
        {onPanel("btnV1"), [this] { set_server(false); }},
    };
    for (int c = 0; c < kColorSchemes; ++c)
        controls.push_back({onPanel("btnC" + std::to_string(c)), [this, c] { set_color(c); }});
    wireControls(controls);
    if (View* field = view(onPanel("serverMC"))) {
        field->text = app.chosenServer;
        field->onSubmit = [this] { set_server(false); };
    }
    if (scrollList.fl_setList()) scrollList.fl_setPage();
}

void SettingScene::dispMark() {
    // The current choice shows its mark in place of its button; a mark takes no taps.
    auto mark = [this](const std::string& button, const std::string& marked, bool current) {
        if (View* b = view(onPanel(button))) b->visible = !current;
        if (View* m = view(onPanel(marked))) m->visible = current;
    };
    mark("btnS1", "btnST1", app.soundFlag);
    mark("btnS0", "btnST0", !app.soundFlag);
    for (int c = 0; c < kColorSchemes; ++c) {
        const std::string digit = std::to_string(c);
        mark("btnC" + digit, "btnCT" + digit, app.blockColorType == c);
    }
    mark("btnV0", "btnVT0", app.chosenServer.empty());
    mark("btnV1", "btnVT1", !app.chosenServer.empty());
}

void SettingScene::set_sound(bool on) {
    // The tap sounds as the switch was: switching off is heard, switching on is not.
    app.playSE("Tap");
    app.soundFlag = on;
    dispMark();
}

void SettingScene::set_color(int scheme) {
    app.playSE("Tap");
    app.blockColorType = scheme;
    dispMark();
}

void SettingScene::set_server(bool builtIn) {
    app.playSE("Tap");
    View* field = view(onPanel("serverMC"));
    View* note = view(onPanel("serverNote"));
    std::string address;
    if (!builtIn) {
        // Pasted addresses often come with spaces around them.
        std::string_view typed = field ? std::string_view(field->text) : std::string_view();
        typed.remove_prefix(std::min(typed.size(), typed.find_first_not_of(" \t\r\n")));
        typed = typed.substr(0, typed.find_last_not_of(" \t\r\n") + 1);
        address = serverBaseAddress(typed);
        if (address.empty()) {
            if (note) note->text = app.text("setting.serverBad");
            return;
        }
        if (field) field->text = address;
    }
    app.useServer(address);
    if (note)
        note->text = app.text(app.saveServerChoice() ? "setting.serverSaved" : "setting.serverNotSaved");
    dispMark();
}

void SettingScene::set_goHome() {
    app.playSE("Tap");
    app.enterScene("title"); // leaveSetting saves
}

void SettingScene::leaveSetting() {
    // A save error is queued and shown on the scene that comes next, where it is seen.
    app.saveData();
}

void SettingScene::removeAllSettingEvent(View& control) {
    AppRoot::unwireControl(control);
}

} // namespace tf
