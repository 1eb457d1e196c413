// The scene list, entering and leaving a scene, the back key, deactivation and control wiring.
#include "app/app_root.h"
#include "app/scene.h"
#include "app/startup_scene.h"
#include "game/game_scene.h"
#include "game/select_scene.h"
#include "screens/friend_list_scene.h"
#include "screens/friend_menu_scene.h"
#include "screens/friend_search_scene.h"
#include "screens/howto_scene.h"
#include "screens/name_change_scene.h"
#include "screens/news_scene.h"
#include "screens/other_scene.h"
#include "screens/ranking_lists_scene.h"
#include "screens/ranking_scene.h"
#include "screens/result_scene.h"
#include "screens/setting_scene.h"
#include "screens/title_scene.h"
#include "textlayout/text_layout.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tf {

namespace {

using SceneFactory = std::unique_ptr<Scene> (*)(AppRoot&, const std::string& name);

// A scene's name and how its object is made.
struct SceneEntry {
    const char* name;
    SceneFactory make;
};

template <class S> std::unique_ptr<Scene> make(AppRoot& a, const std::string& name) {
    return std::make_unique<S>(a, name);
}

// In order; the first is the start-up scene, entered only at start.
const SceneEntry kScenes[] = {
    {"", make<StartupScene>},
    {"title", make<TitleScene>},
    {"select", make<SelectScene>},
    {"game", make<GameScene>},
    {"result", make<ResultScene>},
    {"howto", make<HowtoScene>},
    {"setting", make<SettingScene>},
    {"friend", make<FriendMenuScene>},
    {"friendList", make<FriendListScene>},
    {"friendSearch", make<FriendSearchScene>},
    {"nameChange", make<NameChangeScene>},
    {"ranking", make<RankingScene>},
    {"rankingWorld", make<RankingWorldScene>},
    {"rankingFriend", make<RankingFriendScene>},
    {"rankingSelf", make<RankingSelfScene>},
    {"news", make<NewsScene>},
    {"other", make<OtherScene>},
};

constexpr int kSceneCount = int(std::size(kScenes));

int sceneIndex(const std::string& name) {
    for (int i = 0; i < kSceneCount; ++i)
        if (name == kScenes[i].name) return i;
    return -1;
}

} // namespace

void AppRoot::enterScene(const std::string& name) {
    enterScene(name, nullptr);
}

void AppRoot::enterScene(const std::string& name, const std::function<void(Scene&)>& handOver) {
    const int index = sceneIndex(name);
    if (index < 0) return;
    // The start-up scene is only ever the first.
    if (index == 0 && scene_) return;

    // Leave: what the old scene started ends with it, then its views go (Scene::close).
    if (scene_) scene_->close();
    scene_ = kScenes[index].make(*this, kScenes[index].name);
    if (handOver) handOver(*scene_);
    auto texts = [this](const std::string& key) { return text(key); };
    const std::string& layoutName = scene_->layout();
    std::unique_ptr<View> root =
        layouts.hasScene(layoutName) ? layouts.build(layoutName, texts) : layouts.build("placeholder", texts);
    root->name = layoutName;
    fillPictureSizes(*root, pictures);
    setLangFrames(*root);
    fitTextHeights(*root);
    growForText(*root, textScaleOf(playerSettings.textSize),
                [this](const View& v) { return fullTextHeight(v); });
    scene_->place(std::move(root));
    scene_->enter();
    // What storage had to tell and the player has not read follows them to the new scene.
    showStorageNotice();
}

const std::vector<std::string>& AppRoot::sceneNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const SceneEntry& e : kScenes)
            all.emplace_back(e.name);
        return all;
    }();
    return names;
}

std::vector<const View*> AppRoot::heldViews() const {
    std::vector<const View*> out;
    const auto* begin = reinterpret_cast<const char*>(this);
    for (const ViewRef* r : ViewRef::all()) {
        const auto* at = reinterpret_cast<const char*>(r);
        if (std::less_equal<>()(begin, at) && std::less<>()(at, begin + sizeof(AppRoot)) && r->get())
            out.push_back(r->get());
    }
    if (scene_)
        for (const View* v : scene_->heldViews())
            out.push_back(v);
    return out;
}

void AppRoot::wireControls(const std::vector<SceneControl>& controls) {
    if (scene_) scene_->wireControls(controls);
}

void AppRoot::enterNextScene() {
    const int index = scene_ ? sceneIndex(scene_->name()) : -1;
    if (index >= 0 && index + 1 < kSceneCount) enterScene(kScenes[index + 1].name);
}

bool AppRoot::gameHasTheKeys() {
    GameScene* game = sceneNo == 2 ? scene<GameScene>() : nullptr;
    return game && !(cover() && cover()->visible);
}

std::optional<DeviceKey> AppRoot::keyMeaning(KeyCode code, bool shift) {
    return deviceKeyOf(playerSettings.keys, code, shift, gameHasTheKeys() ? KeyUse::Game : KeyUse::Menus);
}

void AppRoot::onKeyCode(KeyCode code, bool shift) {
    if (SettingScene* setting = scene<SettingScene>(); setting && setting->catchKey(code)) return;
    if (std::optional<DeviceKey> key = keyMeaning(code, shift)) onHardKeyDown(*key);
}

void AppRoot::onHardKeyDown(DeviceKey key) {
    // Back while a settings row waits for a key gives up the wait, as Escape does.
    if (key == DeviceKey::Back)
        if (SettingScene* setting = scene<SettingScene>(); setting && setting->catchKey(keys::Escape)) return;
    GameScene* game = sceneNo == 2 ? scene<GameScene>() : nullptr;
    // In a game the game's keys drive the falling block; the focus is for what covers it (the
    // pause menu, a dialog).
    const bool gameKeys = gameHasTheKeys();
    if (gameKeys) stage.hideKeyFocus();
    switch (key) {
    case DeviceKey::Left:
    case DeviceKey::Right:
    case DeviceKey::Down:
    case DeviceKey::Drop:
    case DeviceKey::Enter:
        if (gameKeys) {
            game->onGameKey(key);
            return;
        }
        break;
    case DeviceKey::Pause:
        if (gameKeys && game->gameFlag == 0) game->dispGameStopMenu();
        return;
    default:
        break;
    }
    if (gameKeys && key != DeviceKey::Back) return;
    // A field being typed in keeps Space and the side arrows; Up, Down and Tab leave it.
    const bool typing = stage.focused() != nullptr;
    switch (key) {
    case DeviceKey::Up:
    case DeviceKey::Down:
    case DeviceKey::Next:
    case DeviceKey::Prev:
        stage.moveKeyFocus(key == DeviceKey::Up     ? focus::Move::Up
                           : key == DeviceKey::Down ? focus::Move::Down
                           : key == DeviceKey::Next ? focus::Move::Next
                                                    : focus::Move::Prev);
        return;
    case DeviceKey::Left:
    case DeviceKey::Right:
        if (!typing) stage.moveKeyFocus(key == DeviceKey::Left ? focus::Move::Left : focus::Move::Right);
        return;
    case DeviceKey::Enter:
    case DeviceKey::Drop:
        if (key == DeviceKey::Drop && typing) return;
        stage.pressKeyFocus();
        // Pressing Resume hands the keys back to the game.
        if (gameHasTheKeys()) stage.hideKeyFocus();
        return;
    default:
        break;
    }
    // The system's own back action (closing the app) never happens: the host never passes it on.
    if (key != DeviceKey::Back) return;
    if (sceneNo == 0)
        enterScene("title");
    else if (game && game->watch)
        game->w_leave(); // back from a replay to where it was opened
    else if (game)
        game->dispGameStopMenu();
}

void AppRoot::padsChanged() {
    if (HowtoScene* howto = scene<HowtoScene>()) howto->dispPage();
}

void AppRoot::activateHandler() {}

void AppRoot::deactivateHandler() {
    if (GameScene* game = scene<GameScene>(); game && sceneNo == 2) game->dispGameStopMenu();
}

void AppRoot::wireControl(View* control, std::function<void()> onTap, std::function<void(View&)> onRemoved) {
    if (!control) return;
    control->buttonMode = true;
    control->look = ButtonLook::Up;
    control->onTap = [fn = std::move(onTap)](const PointerEvent&) { fn(); };
    control->onRemoved = std::move(onRemoved);
}

void AppRoot::unwireControl(View& control) {
    control.onRemoved = nullptr;
    control.onTap = nullptr;
}

View* AppRoot::sceneView(const std::string& path) {
    return scene_ ? scene_->view(path) : nullptr;
}

std::string AppRoot::sceneName() const {
    return scene_ ? scene_->name() : "";
}

OwnerId AppRoot::sceneOwner() const {
    return scene_ ? scene_->owner() : kAppOwner;
}

View* AppRoot::sceneRoot() const {
    return scene_ ? scene_->root() : nullptr;
}

View* AppRoot::dialog(const std::string& name) const {
    return scene_ ? scene_->dialog(name) : nullptr;
}

void AppRoot::fitTextHeights(View& v) {
    if (v.autoHeight && v.kind == ViewKind::Text) v.h = platform.measureTextHeight(v);
    for (auto& c : v.children)
        fitTextHeights(*c);
}

float AppRoot::fullTextHeight(const View& v) {
    // As the text would lie in its box without shrinking to fit, with the room a fitting text keeps.
    const bool fit = shrinksToFit(textBox(v));
    auto probe = makeView("", ViewKind::Text, 0, 0, fit ? std::max(1.f, v.w - 2 * kFitPaddingX) : v.w);
    probe->text = v.text;
    probe->html = v.html;
    probe->style = v.style;
    probe->style.fit = false;
    return platform.measureTextHeight(*probe) + (fit ? 2 * kFitPaddingY : 0);
}

uint64_t AppRoot::listenStage(StageEvent type, std::function<void(const PointerEvent&)> fn) {
    return scene_ ? scene_->listenStage(type, std::move(fn)) : 0;
}

void AppRoot::unlistenStage(uint64_t id) {
    if (scene_) scene_->unlistenStage(id);
}

} // namespace tf
