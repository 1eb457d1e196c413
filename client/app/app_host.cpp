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
    case T::Key:
        // Keys typed into a focused field stay with the field.
        if (stage.focused() && (ev.key == DeviceKey::Backspace || ev.key == DeviceKey::Enter)) {
            stage.dispatch(ev);
            return;
        }
        root->onHardKeyDown(ev.key);
        break;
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
