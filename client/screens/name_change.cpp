// The name change's operations. The rename is the app's request (account.cpp): a new name the
// server took is saved even when the player has left; the notice and its timer belong to the
// scene and end with it, and its closing (delMenu) is the answer's, so it stays with the app.
#include "screens/name_change_scene.h"
#include "screens/shown_name.h"

namespace tf {

void NameChangeScene::setChangeName() {
    if (View* old = view("oldNameMC")) old->text = shownName(app.userName);
    if (View* field = view("nameMC")) {
        field->text.clear();
        field->onSubmit = [this] { cn_change(); };
        app.wireCharCount(field);
    }
    app.hideCover();
    app.hideDialog(dialog("menuMC"));
    app.hideDialog(dialog("menuNG"));
    wireControls({
        {"btnReturn", [this] { cn_goBack(); }},
        {"btnDecide", [this] { cn_change(); }},
    });
    // The screen is for typing: the field has the typing from the start.
    if (View* field = view("nameMC")) app.stage.focus(field);
}

void NameChangeScene::removeAllChangeNameEvent(View& control) {
    AppRoot::unwireControl(control);
}

void NameChangeScene::cn_goBack() {
    app.playSE("Tap");
    app.enterScene("friend"); // this scene is gone when it returns
}

void NameChangeScene::cn_change() {
    app.playSE("Tap");
    View* field = view("nameMC");
    const std::string name = field ? field->text : "";
    if (name.empty() || name == app.userName) return;
    // One rename at a time: two out at once could leave this device and the server on different
    // names when their answers cross. The guard is the app's: it outlives a visit of the scene.
    if (app.renameRequest != 0 && app.pendingRequests.count(app.renameRequest)) return;
    const std::map<RequestId, OwnerId> before = app.pendingRequests;
    app.changeUserName(name);
    // The rename's id is the one that is new among those still out (none if it settled at once).
    app.renameRequest = 0;
    for (auto& [id, owner] : app.pendingRequests)
        if (!before.count(id)) app.renameRequest = id;
}

void AppRoot::delMenu() {
    playSE("Tap");
    if (View* old = sceneView("oldNameMC")) old->text = shownName(userName);
    hideCover();
    hideDialog(dialog("menuMC"));
    hideDialog(dialog("menuNG"));
}

} // namespace tf
