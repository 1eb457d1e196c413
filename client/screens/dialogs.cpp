// The dialogs every scene shares: the system error, the day-start connection error, and the
// account dialogs that carry the number of the scene that opened them.
#include "app/account_dialog_host.h"
#include "app/app_root.h"
#include "app/scene.h"
#include "net/server_messages.h"
#include "net/typed_codes.h"
#include "screens/friend_menu_scene.h"
#include "textlayout/utf8.h"

#include <functional>

namespace tf {

namespace {

// A friend menu operation, run while the friend menu is on show.
template <auto op, class... Args> void onFriendMenu(AppRoot& a, Args... args) {
    // The scene is looked up when the operation runs, not when a button is wired, so a button
    // pressed after the scene has changed does nothing.
    if (FriendMenuScene* menu = a.scene<FriendMenuScene>()) std::invoke(op, *menu, args...);
}

// A missing dialog or field is passed over, so a layout may leave either out.
void setText(View* dialog, const char* name, const std::string& text) {
    if (View* v = dialog ? dialog->find(name) : nullptr) v->text = text;
}

// A missing field reads as empty, the same as one with nothing typed, so a condition that asks for
// text fails on both.
std::string textOf(View* dialog, const char* name) {
    View* v = dialog ? dialog->find(name) : nullptr;
    return v ? v->text : "";
}

} // namespace

namespace {

// A length counter's own colour, for when the warning is over.
struct CounterData : ViewData {
    uint32_t calm = 0;
};

constexpr uint32_t kCounterWarn = 0xf35a34ff;

} // namespace

// Ties a text field to the "countMC" beside it under the same parent, which then shows used/cap
// after each edit. A field without that neighbour, or without a positive maxChars, is left as it
// was.
void AppRoot::wireCharCount(View* field) {
    View* counter = field && field->parent ? field->parent->child("countMC") : nullptr;
    if (!counter || field->maxChars <= 0) return;
    // The colour is taken from the style the first time only. A dialog opened again may still have
    // its counter in the warning colour, which would then be kept as the calm one.
    if (!counter->as<CounterData>()) {
        auto d = std::make_unique<CounterData>();
        d->calm = counter->style.color;
        counter->data = std::move(d);
    }
    const uint32_t calm = counter->as<CounterData>()->calm;
    // The cap and the characters left out show as the player types, rather than keys that do nothing.
    auto show = [this, field, counter, calm](const TextEdit& edit) {
        // Counts characters, not bytes, so a three-byte UTF-8 character uses up one place.
        const size_t used = utf8::length(field->text), cap = size_t(field->maxChars);
        const std::string count = std::to_string(used) + "/" + std::to_string(cap);
        // When an edit was both filtered and capped, the note about the filtered characters wins.
        const char* note = edit.filtered ? "input.control" : edit.capped ? "input.full" : nullptr;
        counter->text = note ? text(note) + "  " + count : count;
        // A full field warns even without a note: at 10 of 10 the count turns, and one character
        // less brings the calm colour back.
        counter->style.color = note || used >= cap ? kCounterWarn : calm;
    };
    // Run once by hand with an empty edit, so the counter is right before the first key.
    show(TextEdit{});
    // The callback holds bare pointers to the field and its counter, so the counter must stay as
    // long as the field can be edited. Wiring again replaces the former callback.
    field->onEdit = std::move(show);
}

// Gives 0 for a dialog that is missing or has no data yet. accountHost knows no scene 0, so a call
// made with it does nothing.
int AppRoot::dialogScNo(const View* dialog) {
    const DialogData* d = dialog ? dialog->as<DialogData>() : nullptr;
    return d ? d->scNo : 0;
}

namespace {

// The scene on show, for a known scene number (1 the friend menu, 2 the result, 3 the ranking
// menu): its dialogs call back on the scene that opened them. Unknown numbers do nothing.
AccountDialogHost* accountHost(const AppRoot& app, int scNo) {
    // The number only opens the gate: 1, 2 and 3 all lead to the scene now on show, whichever it
    // is. A scene that is no AccountDialogHost gives null.
    return scNo >= 1 && scNo <= 3 ? dynamic_cast<AccountDialogHost*>(app.scene()) : nullptr;
}

} // namespace

// This and the three calls below pass a dialog's button on to the scene on show at the moment of
// the press. What closing, deciding or re-entry means is up to that scene.
void AppRoot::accountClose(int scNo) {
    if (AccountDialogHost* host = accountHost(*this, scNo)) host->accountClose();
}

void AppRoot::accountDecide(int scNo, const std::string& name) {
    if (AccountDialogHost* host = accountHost(*this, scNo)) host->accountDecide(name);
}

void AppRoot::accountReentry(int scNo) {
    if (AccountDialogHost* host = accountHost(*this, scNo)) host->accountReentry();
}

void AppRoot::accountPresent(int scNo) {
    if (AccountDialogHost* host = accountHost(*this, scNo)) host->accountPresent();
}

// Closes all four dialogs of the name entry whichever is open, so the caller need not know how far
// the player got. Each loses its button wiring as well as its place on show.
void AppRoot::closeNameDialogs() {
    playSE("Tap");
    hideCover();
    for (View* dialog :
         {dialog("menuEntry"), dialog("menuEntry2"), dialog("menuError"), dialog("menuErrorID")}) {
        unwireMenu(dialog);
        hideDialog(dialog);
    }
}

// Hides only the entry dialog; its wiring and typed text are left alone.
void AppRoot::sendName(const std::string& name) {
    playSE("Tap");
    hideDialog(dialog("menuEntry")); // the cover stays until the answer
    nameEntry(name);
}

// Puts the message in the middle of the box the layout gave it, measured afresh for each message.
void AppRoot::setErrorSystemText(const std::string& message) {
    View* text = dialog("menuErrorSystem") ? dialog("menuErrorSystem")->find("errorMSG") : nullptr;
    if (!text) return;
    // The layout's box holds the longest message; a shorter one sits in the middle of it.
    if (!dialog("menuErrorSystem")->as<DialogData>())
        dialog("menuErrorSystem")->data = std::make_unique<DialogData>();
    DialogData* d = dialog("menuErrorSystem")->as<DialogData>();
    // The layout's own y and h are noted once, because both are overwritten below. Without this
    // the second message would be fitted to what the first one left of the box.
    if (!d->messageBox) d->messageBox = std::make_pair(text->y, text->h);
    const auto [top, height] = *d->messageBox;
    text->text = message;
    // The full box comes back before measuring, so an earlier short message has no say in this
    // one.
    text->y = top;
    text->h = height;
    const float used = platform.measureTextHeight(*text);
    // A text that measures as nothing, or fills the box, keeps the full box. With top 100, height
    // 60 and used 20, y becomes 120 and h 40, so the lower edge stays at 160.
    if (used > 0 && used < height) {
        // Room below stays, so that fitting never shrinks the text for want of a pixel.
        text->y = top + (height - used) / 2;
        text->h = top + height - text->y;
    }
}

void AppRoot::menuErrorSystemInit(const std::string& message) {
    if (!dialog("menuErrorSystem")) return;
    setErrorSystemText(serverText(message));
    setMenu(dialog("menuErrorSystem"), {{"btnY", [this] {
                                             playSE("Tap");
                                             hideDialog(dialog("menuErrorSystem"));
                                             hideCover();
                                         }}});
}

void AppRoot::dispBrowserError() {
    menuErrorSystemInit(text("common.noBrowser"));
}

// The message is shown as given, without the serverText step the system error takes. retry may be
// empty, and the button then only closes the dialog.
void AppRoot::menuErrorConnectionInit(const std::string& message, std::function<void()> retry) {
    if (!dialog("menuErrorConnection")) return;
    setText(dialog("menuErrorConnection"), "errorMSG", message);
    setMenu(dialog("menuErrorConnection"), {{"btnY", [this, retry = std::move(retry)] {
                                                 playSE("Tap");
                                                 hideDialog(dialog("menuErrorConnection"));
                                                 hideCover();
                                                 // Comes last, so that a dialog or cover the retry
                                                 // puts up is not taken down again by the two calls
                                                 // above.
                                                 if (retry) retry();
                                             }}});
}

// An unknown account on the friend menu is handed to fm_goneMenu when the layout has
// "menuAccountGone". Other messages and scenes, and a layout without it, get the plain error,
// whose button goes to accountClose.
void AppRoot::menuErrorIDInit(int scNo, const std::string& message) {
    // On the friend menu a lost account gets its way out rather than words alone.
    if (scNo == 1 && message == kUnknownAccountMessage && dialog("menuAccountGone"))
        return onFriendMenu<&FriendMenuScene::fm_goneMenu>(*this);
    if (!dialog("menuErrorID")) return; // a scene without it gets no bare cover either
    DialogData* d = showDialog(dialog("menuErrorID"));
    d->scNo = scNo;
    setText(dialog("menuErrorID"), "errorMSG", serverText(message));
    setMenu(dialog("menuErrorID"), {{"btnY", [this, scNo] { accountClose(scNo); }}});
}

// The button leads to accountReentry, not accountClose as in menuErrorIDInit, so the scene can
// tell a new try from giving up.
void AppRoot::menuErrorInit(int scNo) {
    DialogData* d = showDialog(dialog("menuError"));
    if (!d) return;
    d->scNo = scNo;
    setMenu(dialog("menuError"), {{"btnY", [this, scNo] { accountReentry(scNo); }}});
}

void AppRoot::menuEntryInit(int scNo) {
    DialogData* d = showDialog(dialog("menuEntry"));
    if (!d) return;
    // Kept on the dialog as well as in its buttons, because menuEntry2Init is given no number and
    // reads it from here.
    d->scNo = scNo;
    View* field = dialog("menuEntry")->find("nameMC");
    // Emptied before the counter is wired, since wireCharCount shows the count at once and would
    // start from the old name.
    if (field) field->text.clear();
    wireCharCount(field);
    // Reads the field at each call, so the button's condition and the name sent both follow what
    // stands there at that moment.
    auto name = [field] { return field ? field->text : std::string(); };
    setMenu(dialog("menuEntry"), {
                                     {"btnClose", [this, scNo] { accountClose(scNo); }},
                                     {"btnDecide", [this, scNo, name] { accountDecide(scNo, name()); },
                                      [name] { return !name().empty(); }},
                                 });
    submitsTo(field, dialog("menuEntry")->find("btnDecide"));
    // Typing before a click reaches the field.
    if (field) stage.focus(field);
}

void AppRoot::menuEntry2Init() {
    if (!dialog("menuEntry2")) return;
    // Relies on menuEntryInit having run. Without its data the number is 0 and the close button
    // does nothing.
    const int scNo = dialogScNo(dialog("menuEntry"));
    setMenu(dialog("menuEntry2"), {{"btnClose", [this, scNo] { accountClose(scNo); }}});
}

// Closing goes straight to the friend menu rather than through a scene number, so on another scene
// the button has no effect.
void AppRoot::menuDispIDInit(const std::string& id, const std::string& pass) {
    if (!dialog("menuDispID")) return;
    setText(dialog("menuDispID"), "idMC", id);
    setText(dialog("menuDispID"), "passMC", groupedCode(pass));
    setMenu(dialog("menuDispID"),
            {{"btnClose", [this] { onFriendMenu<&FriendMenuScene::fm_closeMenu>(*this); }}});
}

// Both buttons do the same: there is nothing to decide here, only a code to read.
void AppRoot::menuDispID2Init(const std::string& pass) {
    if (!dialog("menuDispID2")) return;
    setText(dialog("menuDispID2"), "passMC", groupedCode(pass));
    setMenu(dialog("menuDispID2"),
            {{"btnOK", [this] { onFriendMenu<&FriendMenuScene::fm_closeMenu>(*this); }},
             {"btnClose", [this] { onFriendMenu<&FriendMenuScene::fm_closeMenu>(*this); }}});
}

void AppRoot::menuEntryIDInit(int scNo) {
    DialogData* d = showDialog(dialog("menuEntryID"));
    if (!d) return;
    d->scNo = scNo;
    // Both fields start empty, so nothing typed on an earlier try is sent by mistake.
    setText(dialog("menuEntryID"), "idMC", "");
    setText(dialog("menuEntryID"), "passMC", "");
    // Typed as read off the other device: blanks and capitals are the player's, not the code's.
    auto id = [this] { return normalizedCode(textOf(dialog("menuEntryID"), "idMC")); };
    // The condition and the sending share these two readers, so a field holding only what
    // normalizedCode drops counts as empty in both.
    auto pass = [this] { return normalizedCode(textOf(dialog("menuEntryID"), "passMC")); };
    setMenu(dialog("menuEntryID"),
            {
                {"btnClose", [this, scNo] { accountClose(scNo); }},
                {"btnDecide",
                 [this, id, pass] { onFriendMenu<&FriendMenuScene::fm_sendIDPASS>(*this, id(), pass()); },
                 [id, pass] { return !id().empty() && !pass().empty(); }},
            });
    // Enter in the ID goes on to the pass while that is empty; Enter in the pass decides.
    View* idField = dialog("menuEntryID")->find("idMC");
    View* passField = dialog("menuEntryID")->find("passMC");
    View* decide = dialog("menuEntryID")->find("btnDecide");
    // Looks at the pass as typed, not normalized. Its onSubmit is read only when Enter comes, so
    // it doesn't matter that submitsTo is called for the pass further down.
    if (idField)
        idField->onSubmit = [this, passField, decide] {
            if (passField && passField->text.empty())
                stage.focus(passField);
            else if (passField && passField->onSubmit)
                passField->onSubmit();
        };
    submitsTo(passField, decide);
    if (idField) stage.focus(idField);
}

// Shows the name it is given and offers only the way out, through the scene that the number lets
// in.
void AppRoot::menuEntryID2Init(int scNo, const std::string& name) {
    DialogData* d = showDialog(dialog("menuEntryID2"));
    if (!d) return;
    d->scNo = scNo;
    setText(dialog("menuEntryID2"), "nameMC", name);
    setMenu(dialog("menuEntryID2"), {{"btnClose", [this, scNo] { accountClose(scNo); }}});
}

// The entry with a pass alone, without an ID: it goes to fm_sendIDPASS2, where menuEntryIDInit
// sends both to fm_sendIDPASS.
void AppRoot::menuEntryIDEInit(int scNo) {
    DialogData* d = showDialog(dialog("menuEntryIDE"));
    if (!d) return;
    d->scNo = scNo;
    setText(dialog("menuEntryIDE"), "passMC", "");
    setMenu(dialog("menuEntryIDE"),
            {
                {"btnClose", [this, scNo] { accountClose(scNo); }},
                {"btnDecide",
                 [this] {
                     // Normalized in the same way as in the condition below, so what made the
                     // button ready is what gets sent.
                     onFriendMenu<&FriendMenuScene::fm_sendIDPASS2>(
                         *this, normalizedCode(textOf(dialog("menuEntryIDE"), "passMC")));
                 },
                 [this] { return !normalizedCode(textOf(dialog("menuEntryIDE"), "passMC")).empty(); }},
            });
    View* passField = dialog("menuEntryIDE")->find("passMC");
    submitsTo(passField, dialog("menuEntryIDE")->find("btnDecide"));
    if (passField) stage.focus(passField);
}

void AppRoot::menuEntryIDE_OKInit(int scNo, const std::string& name) {
    DialogData* d = showDialog(dialog("menuEntryIDE_OK"));
    if (!d) return;
    d->scNo = scNo;
    setText(dialog("menuEntryIDE_OK"), "nameMC", name);
    setMenu(dialog("menuEntryIDE_OK"), {{"btnClose", [this, scNo] { accountClose(scNo); }}});
}

// The number is stored on the dialog, but neither button uses it: a new try and closing both go to
// the friend menu directly, unlike menuEntryIDE_OKInit, which closes through accountClose.
void AppRoot::menuEntryIDE_ERInit(int scNo) {
    DialogData* d = showDialog(dialog("menuEntryIDE_ER"));
    if (!d) return;
    d->scNo = scNo;
    setMenu(dialog("menuEntryIDE_ER"),
            {{"btnY", [this] { onFriendMenu<&FriendMenuScene::fm_easyIDRetry>(*this); }},
             {"btnClose", [this] { onFriendMenu<&FriendMenuScene::fm_closeMenu>(*this); }}});
}

} // namespace tf
