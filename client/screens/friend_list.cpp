// The friend list: the player's friends and requests as rows on the scrolling list, the delete
// and accept questions with their notices, and the Very Hard unlock check on entry.
#include "app/app_root.h"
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

void AppRoot::setFriendList() {
    // 1.-3. The container rests at defaultY; no dialog shows; the back button and the list wired.
    scrollList.fl_setList();
    fl_pendingError.clear();
    hideCover();
    for (View* dialog : {dialog("menuMC"), dialog("menuLock"), dialog("menuBecomeF"), dialog("menuOK"),
                         dialog("menuNG"), dialog("menuErrorSystem")})
        hideDialog(dialog);
    show(sceneView("emptyMC"), false); // nothing to say about an empty list before it arrives
    wireControls({{"btnReturn", [this] { fl_goBack(); }}});
    // The list arrives, then the rows and the unlock check.
    loadFriendList([this] { setFriendListEnd(); });
}

void AppRoot::setFriendListEnd() {
    dispFriendList();
    const int lockBefore = lockLevel;
    checkLockRelease();
    // Very Hard stays open for good: the record keeps it at once.
    if (lockLevel != lockBefore) saveData();
}

void AppRoot::dispFriendList() {
    if (!scrollList.listBaseMC || !scrollList.listMaskMC) return;
    // The old rows go, last first, each unwired before it leaves; other children stay.
    for (size_t i = scrollList.listBaseMC->children.size(); i-- > 0;) {
        View& child = *scrollList.listBaseMC->children[i];
        if (!isRow(child)) continue;
        delEvent(child);
        scrollList.listBaseMC->removeChild(child);
    }
    auto texts = [this](const std::string& key) { return text(key); };
    for (size_t i = 0; i < friendList.size(); ++i) {
        std::unique_ptr<View> built = layouts.build("friendNameMC", texts);
        fillPictureSizes(*built, pictures);
        if (View* bg = built->child("bg")) {
            built->w = bg->w;
            built->h = bg->h;
        }
        initRow(*built, friendList[i]);
        View& row = scrollList.fl_addFixedRow(std::move(built), int(i));
        row.as<FriendRowData>()->rootMC = this;
        const int index = int(i);
        auto rowRemoved = [](View& control) { unwireControl(control); };
        wireControl(
            row.find("btnDelete"), [this, index] { deleteFriend(index); }, rowRemoved);
        wireControl(
            row.find("btnBecome"), [this, index] { fl_becomeFriend(index); }, rowRemoved);
    }
    scrollList.fl_setFixedRowsHeight(int(friendList.size()));
    show(sceneView("emptyMC"), friendList.empty());
}

void AppRoot::removeAllFriendListEvent(View& control) {
    unwireControl(control);
}

void AppRoot::fl_goBack() {
    playSE("Tap");
    enterScene("friend");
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

void AppRoot::deleteFriend(int index) {
    playSE("Tap");
    auto entry = rowEntry(scrollList.listBaseMC, index);
    if (!entry || !dialog("menuMC")) return;
    setText(dialog("menuMC"), "nameMC", shownName(entry->name));
    setMenu(dialog("menuMC"), {
                                  {"btnY", [this, e = *entry] { fl_delFriend(e); }},
                                  {"btnN", [this] { fl_closeMenu(); }},
                              });
}

void AppRoot::fl_delFriend(const FriendEntry& entry) {
    playSE("Tap");
    hideDialog(dialog("menuMC")); // the cover stays until the answer
    refuseFriend(secretID, entry.user_id);
}

void AppRoot::fl_becomeFriend(int index) {
    playSE("Tap");
    auto entry = rowEntry(scrollList.listBaseMC, index);
    if (!entry || !dialog("menuBecomeF")) return;
    setText(dialog("menuBecomeF"), "nameMC", shownName(entry->name));
    setMenu(dialog("menuBecomeF"), {
                                       {"btnY", [this, e = *entry] { fl_becomeOK(e); }},
                                       {"btnN", [this, e = *entry] { fl_becomeNG(e); }},
                                   });
}

void AppRoot::fl_becomeOK(const FriendEntry& entry) {
    playSE("Tap");
    hideDialog(dialog("menuBecomeF"));
    approvalFriend(secretID, entry.user_id);
}

void AppRoot::fl_becomeNG(const FriendEntry& entry) {
    playSE("Tap");
    hideDialog(dialog("menuBecomeF"));
    refuseFriend(secretID, entry.user_id);
}

void AppRoot::menuOKInit() {
    setMenu(dialog("menuOK"), {{"btnClose", [this] { fl_closeNotice(); }}});
}

void AppRoot::menuNGInit() {
    setMenu(dialog("menuNG"), {{"btnClose", [this] { fl_closeNotice(); }}});
}

void AppRoot::fl_listError(const std::string& message) {
    // Over the now-friends or removed notice the error would cover it, and its OK would lift the
    // cover from under it: it waits for the notice to go.
    const bool notice =
        (dialog("menuOK") && dialog("menuOK")->visible) || (dialog("menuNG") && dialog("menuNG")->visible);
    if (notice) {
        fl_pendingError = message;
        return;
    }
    menuErrorSystemInit(message);
}

void AppRoot::fl_closeNotice() {
    fl_closeMenu();
    if (fl_pendingError.empty()) return;
    const std::string message = std::exchange(fl_pendingError, {});
    menuErrorSystemInit(message);
}

} // namespace tf
