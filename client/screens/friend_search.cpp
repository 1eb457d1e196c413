// The friend search: the player's own ID to read out, another player's ID to look up, and the
// friend request to the player found.
#include "net/typed_codes.h"
#include "screens/friend_search_scene.h"
#include "screens/shown_name.h"

namespace tf {

namespace {

void setText(View* dialog, const char* name, const std::string& text) {
    if (View* v = dialog ? dialog->find(name) : nullptr) v->text = text;
}

} // namespace

void FriendSearchScene::setFriendSearch() {
    if (View* id = view("playerIDMC")) id->text = app.userID;
    addFriendID.clear();
    if (View* field = view("friendIDMC")) {
        field->text.clear();
        // Enter in the field searches, as the button does.
        field->onSubmit = [this] { fs_searchFriend(); };
        app.wireCharCount(field);
    }
    app.hideCover();
    for (View* dialog : {dialog("foundMC"), dialog("notFoundMC"), dialog("menuRequest")})
        app.hideDialog(dialog);
    wireControls({
        {"btnReturn", [this] { fs_goBack(); }},
        {"btnSearch", [this] { fs_searchFriend(); }},
    });
    // The screen is for typing: the field has the typing from the start.
    if (View* field = view("friendIDMC")) app.stage.focus(field);
}

void FriendSearchScene::removeAllFriendSearchEvent(View& control) {
    AppRoot::unwireControl(control);
}

void FriendSearchScene::fs_goBack() {
    app.playSE("Tap");
    app.enterScene("friend");
}

void FriendSearchScene::fs_searchFriend() {
    app.playSE("Tap");
    if (View* search = view("btnSearch")) search->look = ButtonLook::Up;
    View* field = view("friendIDMC");
    // An ID read out and typed in may carry blanks.
    const std::string id = field ? normalizedCode(field->text) : "";
    if (id.empty()) return;
    // No request can go to oneself, and "not found" would say the ID is wrong.
    if (id == app.userID) return fs_searchOwnID();
    addFriendID = id;
    // Not covered while it is out: the typed ID stays and may be changed and searched again.
    app.getUserNameFromID(app.secretID, addFriendID);
}

void FriendSearchScene::fs_searchFound(const std::string& name) {
    if (!dialog("foundMC")) return;
    setText(dialog("foundMC"), "fNameMC", shownName(name));
    setText(dialog("foundMC"), "fIDMC", shownName(addFriendID));
    const std::string id = addFriendID;
    app.setMenu(dialog("foundMC"), {
                                       {"btnAdd", [this, id, name] { fs_addNewFriend(id, name); }},
                                       {"btnCancel", [this] { fs_closeMenu(); }},
                                   });
}

void FriendSearchScene::fs_searchNotFound() {
    fs_notFound(false);
}

void FriendSearchScene::fs_searchOwnID() {
    fs_notFound(true);
}

void FriendSearchScene::fs_notFound(bool own) {
    if (!dialog("notFoundMC")) return;
    setText(dialog("notFoundMC"), "nfTitle",
            app.text(own ? "friendSearch.ownTitle" : "friendSearch.notFoundTitle"));
    setText(dialog("notFoundMC"), "nfMsg",
            app.text(own ? "friendSearch.ownMsg" : "friendSearch.notFoundMsg"));
    app.setMenu(dialog("notFoundMC"), {{"btnReturn", [this] { fs_closeMenu(); }}});
}

void FriendSearchScene::fs_addNewFriend(const std::string& id, const std::string&) {
    app.playSE("Tap");
    app.hideDialog(dialog("foundMC")); // the cover stays until the answer
    app.demandFriend(app.secretID, id);
}

void FriendSearchScene::fs_closeMenu() {
    app.playSE("Tap");
    app.hideCover();
    for (View* dialog : {dialog("notFoundMC"), dialog("foundMC"), dialog("menuRequest")}) {
        app.unwireMenu(dialog);
        app.hideDialog(dialog);
    }
}

void FriendSearchScene::menuRequestInit() {
    if (!dialog("menuRequest")) return;
    app.setMenu(dialog("menuRequest"), {{"btnReturn", [this] { fs_closeMenu(); }}});
}

} // namespace tf
