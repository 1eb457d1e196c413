// The friend list: the player's friends and requests as rows on the scrolling list, the delete
// and accept questions with their notices, and the Very Hard unlock check on entry.
#include "screens/friend_list_scene.h"
#include "screens/shown_name.h"

#include <optional>
#include <utility>

namespace tf {

namespace {

// A row's own fields, hung on its view.
struct FriendRowData : ViewData {
    std::string friendName, friendID;
    int friendStatus = 0;
    AppRoot* rootMC = nullptr;
    std::string describe() const override { return "status=" + std::to_string(friendStatus); }
};

void show(View* v, bool on) {
    if (v) v->visible = on;
}

void setText(View* dialog, const char* name, const std::string& text) {
    if (View* v = dialog ? dialog->find(name) : nullptr) v->text = text;
}

// The row's operations: what it shows for its status, and its buttons unwired.
void initRow(View& row, const FriendEntry& entry) {
    auto data = std::make_unique<FriendRowData>();
    data->friendName = entry.name;
    data->friendID = entry.user_id;
    data->friendStatus = entry.status;
    row.data = std::move(data);
    setText(&row, "fnameMC", shownName(entry.name));
    // 0: our own request waits; 2: theirs waits for us; 1 and anything else: a friend to delete.
    show(row.find("requestMC"), entry.status == 0);
    show(row.find("btnBecome"), entry.status == 2);
    show(row.find("btnDelete"), entry.status != 0 && entry.status != 2);
}

void delEvent(View& row) {
    for (const char* b : {"btnDelete", "btnBecome"})
        if (View* button = row.find(b)) AppRoot::unwireControl(*button);
}

bool isRow(const View& v) {
    return v.as<FriendRowData>() != nullptr;
}

} // namespace

void FriendListScene::enter() {
    scrollList.listBaseX = 22;
    scrollList.listBaseY = 10;
    scrollList.listHeight = 80;
    scrollList.defaultY = 145;
    setFriendList();
}

void FriendListScene::setFriendList() {
    // The container rests at defaultY; no dialog shows; the back button and the list wired.
    scrollList.fl_setList();
    fl_pendingError.clear();
    app.hideCover();
    for (View* dialog : {dialog("menuMC"), dialog("menuLock"), dialog("menuBecomeF"), dialog("menuOK"),
                         dialog("menuNG"), dialog("menuErrorSystem")})
        app.hideDialog(dialog);
    show(view("emptyMC"), false); // nothing to say about an empty list before it arrives
    wireControls({{"btnReturn", [this] { fl_goBack(); }}});
    // The list arrives, then the rows and the unlock check. The continuation is the load's, which
    // the app holds: it finds the scene again rather than keeping a pointer to it.
    app.loadFriendList([&a = app] {
        if (auto* list = a.scene<FriendListScene>()) list->setFriendListEnd();
    });
}

void FriendListScene::setFriendListEnd() {
    dispFriendList();
    const int lockBefore = app.lockLevel;
    app.checkLockRelease();
    // Very Hard stays open for good: the record keeps it at once.
    if (app.lockLevel != lockBefore) app.saveData();
}

void FriendListScene::dispFriendList() {
    if (!scrollList.listBaseMC || !scrollList.listMaskMC) return;
    // The old rows go, last first, each unwired before it leaves; other children stay.
    for (size_t i = scrollList.listBaseMC->children.size(); i-- > 0;) {
        View& child = *scrollList.listBaseMC->children[i];
        if (!isRow(child)) continue;
        delEvent(child);
        scrollList.listBaseMC->removeChild(child);
    }
    auto texts = [this](const std::string& key) { return app.text(key); };
    for (size_t i = 0; i < app.friendList.size(); ++i) {
        std::unique_ptr<View> built = app.layouts.build("friendNameMC", texts);
        fillPictureSizes(*built, app.pictures);
        if (View* bg = built->child("bg")) {
            built->w = bg->w;
            built->h = bg->h;
        }
        initRow(*built, app.friendList[i]);
        View& row = scrollList.fl_addFixedRow(std::move(built), int(i));
        row.as<FriendRowData>()->rootMC = &app;
        const int index = int(i);
        auto rowRemoved = [](View& control) { AppRoot::unwireControl(control); };
        app.wireControl(
            row.find("btnDelete"), [this, index] { deleteFriend(index); }, rowRemoved);
        app.wireControl(
            row.find("btnBecome"), [this, index] { fl_becomeFriend(index); }, rowRemoved);
    }
    scrollList.fl_setFixedRowsHeight(int(app.friendList.size()));
    show(view("emptyMC"), app.friendList.empty());
}

void FriendListScene::removeAllFriendListEvent(View& control) {
    AppRoot::unwireControl(control);
}

void FriendListScene::fl_goBack() {
    app.playSE("Tap");
    app.enterScene("friend");
}

namespace {

// The entry a row showed when it was drawn: a reload that is under way has emptied friendList,
// and the question must act on the player whose name it shows.
std::optional<FriendEntry> rowEntry(View* listBase, int index) {
    View* row = listBase ? listBase->child(std::to_string(index)) : nullptr;
    const FriendRowData* d = row ? row->as<FriendRowData>() : nullptr;
    if (!d) return std::nullopt;
    return FriendEntry{d->friendName, d->friendID, d->friendStatus};
}

} // namespace

void FriendListScene::deleteFriend(int index) {
    app.playSE("Tap");
    auto entry = rowEntry(scrollList.listBaseMC, index);
    if (!entry || !dialog("menuMC")) return;
    setText(dialog("menuMC"), "nameMC", shownName(entry->name));
    app.setMenu(dialog("menuMC"), {
                                      {"btnY", [this, e = *entry] { fl_delFriend(e); }},
                                      {"btnN", [this] { app.fl_closeMenu(); }},
                                  });
}

void FriendListScene::fl_delFriend(const FriendEntry& entry) {
    app.playSE("Tap");
    app.hideDialog(dialog("menuMC")); // the cover stays until the answer
    app.refuseFriend(app.secretID, entry.user_id);
}

void FriendListScene::fl_becomeFriend(int index) {
    app.playSE("Tap");
    auto entry = rowEntry(scrollList.listBaseMC, index);
    if (!entry || !dialog("menuBecomeF")) return;
    setText(dialog("menuBecomeF"), "nameMC", shownName(entry->name));
    app.setMenu(dialog("menuBecomeF"), {
                                           {"btnY", [this, e = *entry] { fl_becomeOK(e); }},
                                           {"btnN", [this, e = *entry] { fl_becomeNG(e); }},
                                       });
}

void FriendListScene::fl_becomeOK(const FriendEntry& entry) {
    app.playSE("Tap");
    app.hideDialog(dialog("menuBecomeF"));
    app.approvalFriend(app.secretID, entry.user_id);
}

void FriendListScene::fl_becomeNG(const FriendEntry& entry) {
    app.playSE("Tap");
    app.hideDialog(dialog("menuBecomeF"));
    app.refuseFriend(app.secretID, entry.user_id);
}

void FriendListScene::menuOKInit() {
    app.setMenu(dialog("menuOK"), {{"btnClose", [this] { fl_closeNotice(); }}});
}

void FriendListScene::menuNGInit() {
    app.setMenu(dialog("menuNG"), {{"btnClose", [this] { fl_closeNotice(); }}});
}

void FriendListScene::fl_listError(const std::string& message) {
    // Over the now-friends or removed notice the error would cover it, and its OK would lift the
    // cover from under it: it waits for the notice to go.
    const bool notice =
        (dialog("menuOK") && dialog("menuOK")->visible) || (dialog("menuNG") && dialog("menuNG")->visible);
    if (notice) {
        fl_pendingError = message;
        return;
    }
    app.menuErrorSystemInit(message);
}

void FriendListScene::fl_closeNotice() {
    app.fl_closeMenu();
    if (fl_pendingError.empty()) return;
    const std::string message = std::exchange(fl_pendingError, {});
    app.menuErrorSystemInit(message);
}

} // namespace tf
