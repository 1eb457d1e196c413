#include "app/app_host.h"

namespace tf {

AppHost::AppHost(Platform& p, Scheduler& clock) : platform(p), scheduler(clock) {
    stage.setPlatform(&platform);
    root = std::make_unique<AppRoot>(platform, scheduler, stage, layouts, pictures);
}

std::vector<std::string> AppHost::start() {
    std::vector<std::string> problems = layouts.loadDir(platform.assetsDir() + "/layouts");
    if (!pictures.load(platform.assetsDir() + "/pictures/catalog.json"))
        problems.push_back("pictures/catalog.json: cannot be read");
    root->startUp();
    return problems;
}

void AppHost::handle(const InputEvent& ev) {
    using T = InputEvent::Type;
    switch (ev.type) {
    case T::Key: {
        // A key from the device means what the app and the game's key map make of its code.
        InputEvent key = ev;
        if (ev.code != 0) {
            std::optional<DeviceKey> meant = deviceKeyOf(root->playerSettings.keys, ev.code);
            if (meant) key.key = *meant;
            // Keys typed into a focused field stay with the field.
            if (!(meant && stage.focused() &&
                  (*meant == DeviceKey::Backspace || *meant == DeviceKey::Enter))) {
                root->onKeyCode(ev.code);
                return;
            }
        }
        if (stage.focused() && (key.key == DeviceKey::Backspace || key.key == DeviceKey::Enter)) {
            stage.dispatch(key);
            return;
        }
        root->onHardKeyDown(key.key);
        break;
    }
    case T::Activate:
        root->activateHandler();
        break;
    case T::Deactivate:
        root->deactivateHandler();
        break;
    case T::Quit:
        quitRequested = true;
        break;
    default:
        stage.dispatch(ev);
        break;
    }
}

} // namespace tf
