// The dialog convention: the cover, the dialog, its rootMC, then its buttons wired so that the
// first tap on any of them unwires them all before one operation runs.
#include "app/app_root.h"
#include "game/game_scene.h"

namespace tf {

DialogData* AppRoot::showDialog(View* dialog) {
    if (cover()) cover()->visible = true;
    if (!dialog) return nullptr;
    dialog->visible = true;
    if (!dialog->as<DialogData>()) dialog->data = std::make_unique<DialogData>();
    DialogData* d = dialog->as<DialogData>();
    d->rootMC = this;
    return d;
}

void AppRoot::hideDialog(View* dialog) {
    if (!dialog) return;
    dialog->visible = false;
    stage.dropHiddenFocus(); // the keyboard goes with the dialog's field
}

void AppRoot::hideCover() {
    if (!cover()) return;
    cover()->visible = false;
    cover()->onTap = nullptr;
}

void AppRoot::holdGame(View* dialog) {
    // The pause menu is the pause itself; any other dialog over a running game holds it.
    DialogData* d = dialog ? dialog->as<DialogData>() : nullptr;
    GameScene* g = sceneNo == 2 ? scene<GameScene>() : nullptr;
    if (!d || d->holdsGame || dialog == this->dialog("menuMC") || !g || g->gamePlayFlag == 1) return;
    d->holdsGame = true;
    if (g->gameHolds++ == 0) {
        g->timerPause();
        g->pauseFall();
    }
}

void AppRoot::releaseGame(View* dialog) {
    DialogData* d = dialog ? dialog->as<DialogData>() : nullptr;
    if (!d || !d->holdsGame) return;
    d->holdsGame = false;
    GameScene* g = scene<GameScene>();
    // The game the dialog held went with its scene.
    if (!g) return;
    if (--g->gameHolds > 0 || sceneNo != 2 || g->gameFlag != 0) return;
    g->timerReStart();
    g->resumeFall();
}

DialogData* AppRoot::setMenu(View* dialog, const std::vector<MenuButton>& buttons,
                             std::function<void()> onCover) {
    DialogData* d = showDialog(dialog);
    if (!d) return nullptr;
    unwireMenu(dialog); // shown again: the buttons of the last showing are gone
    holdGame(dialog);
    for (const MenuButton& b : buttons) {
        View* button = dialog->find(b.name);
        if (!button) {
            if (lookupMisses.size() < 64) lookupMisses.push_back(dialog->path() + "/" + b.name);
            continue;
        }
        button->buttonMode = true;
        button->look = ButtonLook::Up;
        button->onTap = [this, dialog, op = b.op, ready = b.ready](const PointerEvent&) {
            if (ready && !ready()) return;
            auto run = op; // unwiring destroys this handler
            unwireMenu(dialog);
            releaseGame(dialog);
            if (run) run();
        };
        d->wired.push_back(button);
    }
    if (cover()) {
        cover()->onTap = nullptr;
        if (onCover) {
            cover()->onTap = [this, dialog, op = std::move(onCover)](const PointerEvent&) {
                auto run = op;
                unwireMenu(dialog);
                releaseGame(dialog);
                run();
            };
            d->coverWired = true;
        }
    }
    return d;
}

void AppRoot::pressIfWired(View* button) {
    if (!button || !button->onTap) return;
    PointerHandler tap = button->onTap; // the tap may unwire it
    tap(PointerEvent{});
}

void AppRoot::submitsTo(View* field, View* button) {
    if (!field) return;
    field->onSubmit = [this, field, button] {
        pressIfWired(button);
        // Refused (nothing typed yet), the dialog stays: its field keeps the typing.
        if (field->visibleOnStage() && !stage.focused()) stage.focus(field);
    };
}

void AppRoot::unwireMenu(View* dialog) {
    DialogData* d = dialog ? dialog->as<DialogData>() : nullptr;
    if (!d) return;
    for (View* button : d->wired) {
        button->onTap = nullptr;
        button->look = ButtonLook::Up;
    }
    d->wired.clear();
    if (d->coverWired && cover()) cover()->onTap = nullptr;
    d->coverWired = false;
}

} // namespace tf
