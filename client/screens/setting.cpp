// The settings scene: the sound switch and volumes, the text size, the five block colour schemes,
// the game's keys and the game server on a scrolling panel. A choice lives in AppRoot at once and
// reaches the saved record (the sound switch, the colours) or the settings file (volumes, text
// size, keys) when the scene is left, by the home button or the back key alike: a choice the
// player saw applied is never lost. The server is kept in a file of its own as soon as it is
// chosen.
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
constexpr const char* kActionKeys[kGameActions] = {"setting.keyLeft", "setting.keyRight", "setting.keyDrop",
                                                   "setting.keyPause"};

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
    for (bool music : {true, false}) {
        const std::string row = onPanel(music ? "musicMC/" : "effectsMC/");
        controls.push_back({row + "btnDown", [this, music] { set_volume(music, -1); }});
        controls.push_back({row + "btnUp", [this, music] { set_volume(music, +1); }});
    }
    for (int z = 0; z < kTextSizes; ++z)
        controls.push_back({onPanel("btnZ" + std::to_string(z)), [this, z] { set_textSize(z); }});
    for (int a = 0; a < kGameActions; ++a)
        controls.push_back({onPanel("btnK" + std::to_string(a)), [this, a] { set_keyWait(a); }});
    controls.push_back({onPanel("btnKD"), [this] { set_keysDefault(); }});
    wireControls(controls);
    if (View* field = view(onPanel("serverMC"))) {
        field->text = app.chosenServer;
        field->onSubmit = [this] { set_server(false); };
    }
    if (scrollList.fl_setList()) {
        scrollList.fl_setPage();
        View* head = view(onPanel("textHead"));
        if (showTextSize && head && scrollList.listBaseMC) {
            const float y = std::clamp(float(scrollList.defaultY) - head->y, float(-scrollList.listMaxHeight),
                                       float(scrollList.defaultY));
            scrollList.listBaseMC->y = scrollList.position[1] = y;
        }
    }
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
    for (int z = 0; z < kTextSizes; ++z) {
        const std::string digit = std::to_string(z);
        mark("btnZ" + digit, "btnZT" + digit, int(app.playerSettings.textSize) == z);
    }
    const PlayerSettings& s = app.playerSettings;
    for (auto [row, percent] :
         {std::pair{"musicMC/value", s.musicVolume}, {"effectsMC/value", s.effectsVolume}})
        if (View* v = view(onPanel(row))) v->text = std::to_string(percent) + " %";
    dispKeys();
}

void SettingScene::dispKeys() {
    for (int a = 0; a < kGameActions; ++a) {
        View* row = view(onPanel("btnK" + std::to_string(a)));
        View* key = row ? row->find("key") : nullptr;
        if (!key) continue;
        // The row that waits is lit, and says so where its key stands.
        row->frame = a == keyWaiting ? 2 : 1;
        std::string names;
        for (KeyCode code : app.playerSettings.keys.of(GameAction(a))) {
            if (code == 0) continue;
            if (!names.empty()) names += " / ";
            names += code == keys::Space ? app.text("setting.keySpace") : keyName(code);
        }
        key->text = a == keyWaiting ? "?" : names;
    }
}

void SettingScene::keysNote(const std::string& text) {
    if (View* note = view(onPanel("keysNote"))) note->text = text;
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

void SettingScene::set_volume(bool music, int step) {
    int& percent = music ? app.playerSettings.musicVolume : app.playerSettings.effectsVolume;
    // To the next tenth in the step's direction, from a kept value between tenths too.
    percent = std::clamp(step > 0 ? (percent / 10 + 1) * 10 : ((percent + 9) / 10 - 1) * 10, 0, 100);
    app.applyVolumes();
    // After the change, so that the tap is heard as loud as effects now are.
    app.playSE("Tap");
    dispMark();
}

void SettingScene::set_textSize(int size) {
    app.playSE("Tap");
    if (size < 0 || size >= kTextSizes || size == int(app.playerSettings.textSize)) return;
    app.playerSettings.textSize = TextSize(size);
    app.platform.setTextScale(textScaleOf(app.playerSettings.textSize));
    // Every text of the screen is laid out again at the new size.
    app.savePlayerSettings();
    reopenAtTextSize(app);
}

void SettingScene::reopenAtTextSize(AppRoot& app) {
    app.enterScene("setting", [](Scene& s) { static_cast<SettingScene&>(s).showTextSize = true; });
}

void SettingScene::set_keyWait(int action) {
    app.playSE("Tap");
    keyWaiting = action;
    keysNote(app.text("setting.keyPress"));
    dispKeys();
}

bool SettingScene::catchKey(KeyCode code) {
    if (keyWaiting < 0) return false;
    const GameAction action = GameAction(keyWaiting);
    if (code == keys::Escape || code == keys::AppBack) {
        keyWaiting = -1;
        keysNote("");
        dispKeys();
        return true;
    }
    const GameKeyMap before = app.playerSettings.keys;
    std::optional<GameKeyMap> after = rebound(before, action, code);
    if (!after) {
        keysNote(app.text("setting.keyReserved")); // still waiting
        return true;
    }
    app.playSE("Tap");
    app.playerSettings.keys = *after;
    keyWaiting = -1;
    keysNote("");
    const std::optional<GameAction> holder = actionOf(before, code);
    if (holder && *holder != action) {
        std::string note = app.text("setting.keySwapped");
        auto put = [&note](const std::string& field, const std::string& value) {
            if (size_t at = note.find(field); at != std::string::npos) note.replace(at, field.size(), value);
        };
        const KeyCode given = after->of(*holder)[0];
        put("{action}", app.text(kActionKeys[int(*holder)]));
        put("{key}", given == keys::Space ? app.text("setting.keySpace") : keyName(given));
        keysNote(note);
    }
    dispKeys();
    return true;
}

void SettingScene::set_keysDefault() {
    app.playSE("Tap");
    app.playerSettings.keys = GameKeyMap{};
    keyWaiting = -1;
    keysNote(app.text("setting.keysRestored"));
    dispKeys();
}

void SettingScene::set_goHome() {
    app.playSE("Tap");
    app.enterScene("title"); // leaveSetting saves
}

void SettingScene::leaveSetting() {
    // A save error is queued and shown on the scene that comes next, where it is seen.
    app.saveData();
    if (!app.savePlayerSettings() && !app.recordHeldBack) app.storageNotice(app.systemErrorMsgArray[2]);
}

void SettingScene::removeAllSettingEvent(View& control) {
    AppRoot::unwireControl(control);
}

} // namespace tf
