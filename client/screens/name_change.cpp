// The name change: the current name, a new one, and the two-second notice of the server's answer.
// The rename is the app's request (account.cpp): a new name the server took is saved even when
// the player has left; the notice and its timer belong to the scene and end with it.
#include "app/app_root.h"
#include "screens/shown_name.h"

namespace tf {

void AppRoot::setChangeName() {
    if (View* old = sceneView("oldNameMC")) old->text = shownName(userName);
    if (View* field = sceneView("nameMC")) {
        field->text.clear();
        field->onSubmit = [this] { cn_change(); };
        wireCharCount(field);
    }
    hideCover();
    hideDialog(dialog("menuMC"));
    hideDialog(dialog("menuNG"));
    wireControls({
        {"btnReturn", [this] { cn_goBack(); }},
        {"btnDecide", [this] { cn_change(); }},
    });
}

void AppRoot::removeAllChangeNameEvent(View& control) {
    unwireControl(control);
}

void AppRoot::cn_goBack() {
    playSE("Tap");
    enterScene("friend");
}

void AppRoot::cn_change() {
    playSE("Tap");
    View* field = sceneView("nameMC");
    const std::string name = field ? field->text : "";
    if (name.empty() || name == userName) return;
    // One rename at a time: two out at once could leave this device and the server on different
    // names when their answers cross.
    if (renameRequest != 0 && pendingRequests.count(renameRequest)) return;
    const std::map<RequestId, OwnerId> before = pendingRequests;
    changeUserName(name);
    // The rename's id is the one that is new among those still out (none if it settled at once).
    renameRequest = 0;
    for (auto& [id, owner] : pendingRequests)
        if (!before.count(id)) renameRequest = id;
}

void AppRoot::delMenu() {
    playSE("Tap");
    if (View* old = sceneView("oldNameMC")) old->text = shownName(userName);
    hideCover();
    hideDialog(dialog("menuMC"));
    hideDialog(dialog("menuNG"));
}

} // namespace tf
