// The scene list, entering and leaving a scene, the back key, deactivation and control wiring.
#include "app/app_root.h"

#include <utility>

namespace tf {

namespace {

struct SceneEntry {
    const char* name;
    void (AppRoot::*entry)();
    // Each control's removal handler; nullptr: the control only unwires itself.
    void (AppRoot::*removal)(View&);
    // Runs before the scene's views go: clears every field that points into them.
    void (AppRoot::*leave)();
    void (*presets)(AppRoot&);
};

void noPresets(AppRoot&) {}
void howtoPresets(AppRoot& a) {
    a.howToMaxPage = 8;
    a.howToPage = 1;
}
void settingPresets(AppRoot& a) {
    a.scrollList.defaultY = 141;
}
void friendListPresets(AppRoot& a) {
    a.scrollList.listBaseX = 22;
    a.scrollList.listBaseY = 10;
    a.scrollList.listHeight = 80;
    a.scrollList.defaultY = 145;
}
void rankingListPresets(AppRoot& a) {
    a.scrollList.listBaseX = 0;
    a.scrollList.listBaseY = 0;
    a.scrollList.listHeight = 50;
    a.scrollList.defaultY = 285;
}
void newsPresets(AppRoot& a) {
    a.scrollList.listBaseX = 0;
    a.scrollList.listBaseY = 0;
    a.scrollList.listHeight = 180;
    a.scrollList.defaultY = 144;
}

// In order; the first is the start-up scene, entered only at start.
const SceneEntry kScenes[] = {
    {"", nullptr, nullptr, nullptr, noPresets},
    {"title", &AppRoot::setTitle, &AppRoot::removeAllTitleEvent, nullptr, noPresets},
    {"select", &AppRoot::setSelect, &AppRoot::removeAllSelectEvent, nullptr, noPresets},
    {"game", &AppRoot::setGame, &AppRoot::removeAllGameEvent, &AppRoot::leaveGame, noPresets},
    {"result", &AppRoot::setResult, &AppRoot::removeAllResultEvent, nullptr, noPresets},
    {"howto", &AppRoot::setHowto, &AppRoot::removeAllHowtoEvent, nullptr, howtoPresets},
    {"setting", &AppRoot::setSetting, &AppRoot::removeAllSettingEvent, &AppRoot::leaveSetting,
     settingPresets},
    {"friend", &AppRoot::setFriendMenu, &AppRoot::removeAllFriendMenuEvent, nullptr, noPresets},
    {"friendList", &AppRoot::setFriendList, &AppRoot::removeAllFriendListEvent, nullptr, friendListPresets},
    {"friendSearch", &AppRoot::setFriendSearch, &AppRoot::removeAllFriendSearchEvent, nullptr, noPresets},
    {"nameChange", &AppRoot::setChangeName, &AppRoot::removeAllChangeNameEvent, nullptr, noPresets},
    {"ranking", &AppRoot::setRanking, &AppRoot::removeAllRankingEvent, nullptr, noPresets},
    // The lists' leave step closes a posting view left open.
    {"rankingWorld", &AppRoot::setRankingWorld, &AppRoot::removeAllRankingWorldEvent,
     &AppRoot::leaveRankingList, rankingListPresets},
    {"rankingFriend", &AppRoot::setRankingFriend, &AppRoot::removeAllRankingFriendEvent,
     &AppRoot::leaveRankingList, rankingListPresets},
    {"rankingSelf", &AppRoot::setRankingSelf, &AppRoot::removeAllRankingSelfEvent, &AppRoot::leaveRankingList,
     rankingListPresets},
    {"news", &AppRoot::setNews, &AppRoot::removeAllNewsEvent, nullptr, newsPresets},
    {"other", &AppRoot::setOther, &AppRoot::removeAllOtherEvent, nullptr, noPresets},
};

// The dialog fields that are rebound to the entered scene's views of the same name.
const std::pair<const char*, ViewRef AppRoot::*> kDialogFields[] = {
    {"coverScreenMC", &AppRoot::coverScreenMC},
    {"menuMC", &AppRoot::menuMC},
    {"menuLock", &AppRoot::menuLock},
    {"menuNG", &AppRoot::menuNG},
    {"menuErrorSystem", &AppRoot::menuErrorSystem},
    {"menuErrorConnection", &AppRoot::menuErrorConnection},
    {"reviewMenu", &AppRoot::reviewMenu},
    {"menuBegin", &AppRoot::menuBegin},
    {"menuFriend", &AppRoot::menuFriend},
    {"menuEntry", &AppRoot::menuEntry},
    {"menuEntry2", &AppRoot::menuEntry2},
    {"menuError", &AppRoot::menuError},
    {"menuErrorID", &AppRoot::menuErrorID},
    {"menuEntryID", &AppRoot::menuEntryID},
    {"menuEntryID2", &AppRoot::menuEntryID2},
    {"menuDispID", &AppRoot::menuDispID},
    {"menuDispID2", &AppRoot::menuDispID2},
    {"menuEntryIDE", &AppRoot::menuEntryIDE},
    {"menuEntryIDE_OK", &AppRoot::menuEntryIDE_OK},
    {"menuEntryIDE_ER", &AppRoot::menuEntryIDE_ER},
    {"menuLink", &AppRoot::menuLink},
    {"menuLinkSelect", &AppRoot::menuLinkSelect},
    {"menuLinkOther", &AppRoot::menuLinkOther},
    {"menuLinkSameError", &AppRoot::menuLinkSameError},
    {"menuEntryBefore", &AppRoot::menuEntryBefore},
    {"menuAccountGone", &AppRoot::menuAccountGone},
    {"menuChangeBefore", &AppRoot::menuChangeBefore},
    {"menuBecomeF", &AppRoot::menuBecomeF},
    {"menuOK", &AppRoot::menuOK},
    {"foundMC", &AppRoot::foundMC},
    {"notFoundMC", &AppRoot::notFoundMC},
    {"menuRequest", &AppRoot::menuRequest},
};

constexpr int kSceneCount = int(std::size(kScenes));

int sceneIndex(const std::string& name) {
    for (int i = 0; i < kSceneCount; ++i)
        if (name == kScenes[i].name) return i;
    return -1;
}

} // namespace

void AppRoot::enterScene(const std::string& name) {
    const int index = sceneIndex(name);
    if (index < 0) return;
    // The start-up scene is only ever the first.
    if (index == 0 && sceneMC) return;

    // Leave: what the old scene started ends with it (timers, frame handlers, listeners and the
    // requests it owns), its fields let go of its views, then the views go, each control
    // unwiring itself in its removal handler.
    if (sceneMC && sceneOrder >= 1) {
        if (auto leave = kScenes[sceneOrder - 1].leave) (this->*leave)();
    }
    scrollList.fl_removeAllFlickEvent(); // a list scene's list, whichever it was
    deleteLoaderMC(1);
    scheduler.cancelOwner(sceneOwner);
    cancelRequests(sceneOwner);
    for (uint64_t id : sceneStageListeners)
        stage.unlisten(id);
    sceneStageListeners.clear();
    for (auto& [n, field] : kDialogFields)
        this->*field = nullptr;
    if (sceneMC) {
        View* old = sceneMC;
        sceneMC = nullptr;
        stage.sceneLayer().removeChild(*old);
    }

    sceneOwner = scheduler.newOwner();
    currentScene = name;
    sceneOrder = index + 1;
    std::string layoutName = index == 0 ? "startup" : name;
    auto texts = [this](const std::string& key) { return text(key); };
    std::unique_ptr<View> root =
        layouts.hasScene(layoutName) ? layouts.build(layoutName, texts) : layouts.build("placeholder", texts);
    root->name = layoutName;
    fillPictureSizes(*root, pictures);
    setLangFrames(*root);
    fitTextHeights(*root);
    sceneMC = &stage.sceneLayer().addChild(std::move(root));

    for (auto& [n, field] : kDialogFields) {
        View* v = sceneMC->findDeep(n);
        this->*field = v;
        if (v) v->visible = false; // the cover and every dialog start hidden
    }
    for (View* v : {coverScreenMC, menuMC, menuErrorSystem})
        if (v) v->visible = false;

    const SceneEntry& scene = kScenes[index];
    scene.presets(*this);
    if (scene.entry) (this->*scene.entry)();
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
    return out;
}

void AppRoot::wireControls(const std::vector<SceneControl>& controls) {
    void (AppRoot::*removal)(View&) = sceneOrder >= 1 ? kScenes[sceneOrder - 1].removal : nullptr;
    for (const SceneControl& c : controls) {
        View* v = sceneView(c.name);
        if (!v) continue;
        wireControl(v, c.op, [this, removal](View& control) {
            if (removal)
                (this->*removal)(control);
            else
                unwireControl(control);
        });
    }
}

void AppRoot::enterNextScene() {
    if (sceneOrder >= 1 && sceneOrder < kSceneCount) enterScene(kScenes[sceneOrder].name);
}

void AppRoot::onHardKeyDown(DeviceKey key) {
    // The arrow keys and space stand for the move and drop buttons during a game.
    if (key == DeviceKey::Left || key == DeviceKey::Right || key == DeviceKey::Drop) {
        if (sceneNo == 2) onGameKey(key);
        return;
    }
    // The system's own back action (closing the app) never happens: the host never passes it on.
    if (key != DeviceKey::Back) return;
    if (sceneNo == 0)
        enterScene("title");
    else if (sceneNo == 2)
        dispGameStopMenu();
}

void AppRoot::activateHandler() {}

void AppRoot::deactivateHandler() {
    if (sceneNo == 2) dispGameStopMenu();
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
    View* v = sceneMC ? sceneMC->find(path) : nullptr;
    if (!v && sceneMC && lookupMisses.size() < 64) lookupMisses.push_back(sceneMC->name + "/" + path);
    return v;
}

void AppRoot::fitTextHeights(View& v) {
    if (v.autoHeight && v.kind == ViewKind::Text) v.h = platform.measureTextHeight(v);
    for (auto& c : v.children)
        fitTextHeights(*c);
}

uint64_t AppRoot::listenStage(StageEvent type, std::function<void(const PointerEvent&)> fn) {
    uint64_t id = stage.listen(type, std::move(fn));
    sceneStageListeners.push_back(id);
    return id;
}

void AppRoot::unlistenStage(uint64_t id) {
    stage.unlisten(id);
    std::erase(sceneStageListeners, id);
}

} // namespace tf
