// The friend search: the player's own ID to read out, another player's ID to look up, and the
// friend request to the player found.
#include "app/app_root.h"
#include "net/typed_codes.h"
#include "screens/shown_name.h"

namespace tf {

namespace {

void setText(View* dialog, const char* name, const std::string& text) {
    if (View* v = dialog ? dialog->find(name) : nullptr) v->text = text;
}

} // namespace

void AppRoot::setFriendSearch() {
    if (View* id = sceneView("playerIDMC")) id->text = userID;
    addFriendID.clear();
    if (View* field = sceneView("friendIDMC")) {
        field->text.clear();
        // Enter in the field searches, as the button does.
        field->onSubmit = [this] { fs_searchFriend(); };
        wireCharCount(field);
    }
    hideCover();
    for (View* dialog : {dialog("foundMC"), dialog("notFoundMC"), dialog("menuRequest")})
        hideDialog(dialog);
    wireControls({
        {"btnReturn", [this] { fs_goBack(); }},
        {"btnSearch", [this] { fs_searchFriend(); }},
    });
}

void AppRoot::removeAllFriendSearchEvent(View& control) {
    unwireControl(control);
}

void AppRoot::fs_goBack() {
    playSE("Tap");
    enterScene("friend");
}

void AppRoot::fs_searchFriend() {
    playSE("Tap");
    if (View* search = sceneView("btnSearch")) search->look = ButtonLook::Up;
    View* field = sceneView("friendIDMC");
    // An ID read out and typed in may carry blanks.
    const std::string id = field ? normalizedCode(field->text) : "";
    if (id.empty()) return;
    // No request can go to oneself, and "not found" would say the ID is wrong.
    if (id == userID) return fs_searchOwnID();
    addFriendID = id;
    // Not covered while it is out: the typed ID stays and may be changed and searched again.
    getUserNameFromID(secretID, addFriendID);
}

void AppRoot::fs_searchFound(const std::string& name) {
    if (!dialog("foundMC")) return;
    setText(dialog("foundMC"), "fNameMC", shownName(name));
    setText(dialog("foundMC"), "fIDMC", shownName(addFriendID));
    const std::string id = addFriendID;
    setMenu(dialog("foundMC"), {
                                   {"btnAdd", [this, id, name] { fs_addNewFriend(id, name); }},
                                   {"btnCancel", [this] { fs_closeMenu(); }},
                               });
}

void AppRoot::fs_searchNotFound() {
    fs_notFound(false);
}

void AppRoot::fs_searchOwnID() {
    fs_notFound(true);
}

void AppRoot::fs_notFound(bool own) {
    if (!dialog("notFoundMC")) return;
    setText(dialog("notFoundMC"), "nfTitle",
            text(own ? "friendSearch.ownTitle" : "friendSearch.notFoundTitle"));
    setText(dialog("notFoundMC"), "nfMsg", text(own ? "friendSearch.ownMsg" : "friendSearch.notFoundMsg"));
    setMenu(dialog("notFoundMC"), {{"btnReturn", [this] { fs_closeMenu(); }}});
}

void AppRoot::fs_addNewFriend(const std::string& id, const std::string&) {
    playSE("Tap");
    hideDialog(dialog("foundMC")); // the cover stays until the answer
    demandFriend(secretID, id);
}

void AppRoot::fs_closeMenu() {
    playSE("Tap");
    hideCover();
    for (View* dialog : {dialog("notFoundMC"), dialog("foundMC"), dialog("menuRequest")}) {
        unwireMenu(dialog);
        hideDialog(dialog);
    }
}

void AppRoot::menuRequestInit() {
    if (!dialog("menuRequest")) return;
    setMenu(dialog("menuRequest"), {{"btnReturn", [this] { fs_closeMenu(); }}});
}

} // namespace tf
