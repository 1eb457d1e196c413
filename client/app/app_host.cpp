/*
 * Builds the app root on a shared stage, layouts and pictures, and routes input events to them.
 * Keys go to the root unless a focused field takes them, activation and pad-count changes go to
 * the root too, and types without a case of their own go to the stage. Pad buttons and directions
 * are turned into Key events that re-enter handle(), so they follow the same path as a keyboard
 * key.
 */
#include "app/app_host.h"

#include <algorithm>

namespace tf {

AppHost::AppHost(Platform& p, Scheduler& clock) : platform(p), scheduler(clock) {
    stage.setPlatform(&platform);
    stage.setPictures(&pictures);
    root = std::make_unique<AppRoot>(platform, scheduler, stage, layouts, pictures);
}

AppHost::~AppHost() {
    // The handler captures this, so it must not outlive the host.
    if (padFrame_) scheduler.removeFrameHandler(padFrame_);
}

// Load problems are collected, not fatal: the root starts up even when the catalog cannot be read.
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
            std::optional<DeviceKey> meant = root->keyMeaning(ev.code, ev.shift);
            if (meant) key.key = *meant;
            // Keys typed into a focused field stay with the field.
            if (!(meant && stage.focused() &&
                  (*meant == DeviceKey::Backspace || *meant == DeviceKey::Enter))) {
                // The root gets the raw code here, not the meaning looked up above, which only
                // decides whether a focused field takes the key.
                root->onKeyCode(ev.code, ev.shift);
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
    case T::PadAdded:
        ++root->padsConnected;
        root->padsChanged();
        break;
    case T::PadRemoved:
        root->padsConnected = std::max(0, root->padsConnected - 1);
        // What the pad held goes with it.
        dpadHeld_ = stickHeld_ = std::nullopt;
        padTick();
        root->padsChanged();
        break;
    case T::PadButton:
        if (isPadDirection(ev.pad)) {
            // A release counts only for the direction held last: press Left, press Right, release
            // Left, and Right stays held.
            if (ev.pressed)
                dpadHeld_ = padKey(ev.pad);
            else if (dpadHeld_ == padKey(ev.pad))
                dpadHeld_ = std::nullopt;
            padTick();
        } else if (ev.pressed) {
            InputEvent key;
            key.type = T::Key;
            key.key = padKey(ev.pad);
            handle(key);
        }
        break;
    case T::PadStick:
        stickHeld_ = stickDirection(ev.stickX, ev.stickY);
        padTick();
        break;
    default:
        stage.dispatch(ev);
        break;
    }
}

void AppHost::padTick() {
    const int64_t now = int64_t(scheduler.nowMs());
    // Each source keeps its own repeat state, passed by pointer so that update() changes the
    // member.
    for (auto [repeat, held] : {std::pair{&dpadRepeat_, dpadHeld_}, std::pair{&stickRepeat_, stickHeld_}}) {
        if (std::optional<DeviceKey> due = repeat->update(held, now)) {
            InputEvent key;
            key.type = InputEvent::Type::Key;
            key.key = *due;
            handle(key);
        }
    }
    // The frame handler exists only while a direction is held; padFrame_ is 0 otherwise, which
    // prevents a second registration.
    const bool holding = dpadRepeat_.holding() || stickRepeat_.holding();
    if (holding && !padFrame_) {
        padFrame_ = scheduler.addFrameHandler([this] { padTick(); });
    } else if (!holding && padFrame_) {
        scheduler.removeFrameHandler(padFrame_);
        padFrame_ = 0;
    }
}

} // namespace tf
