// The account endpoints: registration, the name read back and the rename, and both ways of
// moving an account to another device. A request that can change the account is the app's, so
// its answer always reaches the record; its dialogs open only on the scene that asked. An answer
// that is neither a refusal nor a success with everything it must carry is met as a failed
// connection: the player gets a message and a way out, and no account field changes.
#include "app/app_root.h"
#include "net/server_messages.h"
#include "screens/friend_menu_scene.h"
#include "screens/result_scene.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace tf {

namespace {

// "true" with every named value present.
bool carries(const ServerReply& r, std::initializer_list<const char*> names) {
    if (!r.isTrue()) return false;
    for (const char* name : names)
        if (r.value(name).empty()) return false;
    return true;
}

} // namespace

void AppRoot::noteAccountReply(const ServerReply& r, const std::string& sentSecret) {
    // Only about the account still held: a late answer for one replaced since says nothing.
    if (!r.isFalse() || r.errorMsg != kUnknownAccountMessage || sentSecret.empty() || sentSecret != secretID)
        return;
    goneSecret = sentSecret;
    if (auto* menu = scene<FriendMenuScene>()) menu->fm_showAccount();
}

void AppRoot::nameEntry(const std::string& name) {
    entName = name;
    const OwnerId scene = sceneOwner();
    // From the result screen the name is for the game just played: its score must reach the
    // ranking even when the answer comes after the player left.
    std::optional<FinishedGame> played;
    if (const ResultScene* result = this->scene<ResultScene>();
        result && dialogScNo(dialog("menuEntry")) == 2 && !result->resultScoreSent)
        played = result->played;
    sendRequest(
        kAppOwner, "regist/", {{"name", name}},
        [this, scene, played](const ServerReply& r) { onCompleteNameEntry(r, scene, played); },
        [this, scene] { onErrorNameEntry(scene); });
}

void AppRoot::onCompleteNameEntry(const ServerReply& r, OwnerId scene,
                                  const std::optional<FinishedGame>& played) {
    const bool ok = carries(r, {"user_id", "secret_id"});
    if (!ok && !r.isFalse()) return onErrorNameEntry(scene);
    if (ok) {
        // Only an account the server lost is registered over: the link file must not bring it back.
        const bool replacing = !secretID.empty();
        userName = entName;
        userID = r.value("user_id");
        secretID = r.value("secret_id");
        saveData();
        if (replacing) saveDataLinkFiles();
    }
    if (sceneOwner() != scene) {
        // The result screen is gone and cannot send it: the game goes from here.
        if (ok && played)
            sendScore(secretID, played->level, played->score, played->timeMs, platform.deviceInfo().osText,
                      played->replay);
        return;
    }
    const int scNo = dialogScNo(dialog("menuEntry"));
    if (ok) {
        menuEntry2Init();
        accountPresent(scNo);
    } else {
        menuErrorInit(scNo);
    }
}

void AppRoot::onErrorNameEntry(OwnerId scene) {
    if (sceneOwner() != scene) return;
    menuErrorIDInit(dialogScNo(dialog("menuEntry")), getServerConnectErrorMsg());
}

void AppRoot::getOneTimePass() {
    // Only a pass to copy comes back: nothing is lost when the scene goes first.
    sendRequest(
        sceneOwner(), "onetimepass/", {{"id", secretID}},
        [this](const ServerReply& r) { onCompleteGetOneTimePass(r); }, [this] { onErrorGetOneTimePass(); });
}

void AppRoot::onCompleteGetOneTimePass(const ServerReply& r) {
    if (carries(r, {"pass"}))
        menuDispIDInit(userID, r.value("pass"));
    else if (r.isFalse())
        menuErrorIDInit(1, r.errorMsg);
    else
        onErrorGetOneTimePass();
}

void AppRoot::onErrorGetOneTimePass() {
    menuErrorIDInit(1, getServerConnectErrorMsg());
}

void AppRoot::getSecretID(const std::string& id, const std::string& pass) {
    entID = id;
    const OwnerId scene = sceneOwner();
    sendRequest(
        kAppOwner, "secret/", {{"id", id}, {"pass", pass}},
        [this, scene](const ServerReply& r) { onCompleteGetSecretID(r, scene); },
        [this, scene] { onErrorGetSecretID(scene); });
}

void AppRoot::onCompleteGetSecretID(const ServerReply& r, OwnerId scene) {
    const bool ok = carries(r, {"secret_id"});
    if (!ok && !r.isFalse()) return onErrorGetSecretID(scene);
    if (ok) {
        userID = entID;
        secretID = r.value("secret_id");
        userName = r.value("name");
        saveData();
    }
    if (sceneOwner() != scene) return;
    const int scNo = dialogScNo(dialog("menuEntryID"));
    if (ok) {
        menuEntryID2Init(scNo, userName);
        accountPresent(scNo);
    } else {
        menuErrorIDInit(scNo, r.errorMsg);
    }
}

void AppRoot::onErrorGetSecretID(OwnerId scene) {
    if (sceneOwner() != scene) return;
    menuErrorIDInit(dialogScNo(dialog("menuEntryID")), getServerConnectErrorMsg());
}

void AppRoot::changeUserName(const std::string& name) {
    entName = name;
    const OwnerId scene = sceneOwner();
    sendRequest(
        kAppOwner, "changename/", {{"secret_id", secretID}, {"name", name}},
        [this, scene](const ServerReply& r) { onCompleteChangeName(r, scene); },
        [this] { onErrorChangeName(); });
}

void AppRoot::onCompleteChangeName(const ServerReply& r, OwnerId scene) {
    if (r.isTrue()) {
        userName = entName;
        saveData();
    }
    if ((!r.isTrue() && !r.isFalse()) || sceneOwner() != scene) return;
    // The changed or not-changed notice, for two seconds.
    showDialog(r.isTrue() ? dialog("menuMC") : dialog("menuNG"));
    scheduler.startTimer(
        1000, 2, nullptr, [this] { delMenu(); }, sceneOwner());
}

void AppRoot::onErrorChangeName() {}

void AppRoot::syncUserName(const std::string& secret, std::function<void()> nextFunction) {
    // The continuation is this request's alone and acts only on the scene that asked for it.
    sendRequest(
        kAppOwner, "getname/", {{"secret_id", secret}},
        [this, next = whileSceneLasts(std::move(nextFunction))](const ServerReply& r) {
            onCompleteGetUserName(r, next);
        },
        [this] { onErrorGetUserName(); });
}

void AppRoot::onCompleteGetUserName(const ServerReply& r, const std::function<void()>& next) {
    if (!r.isTrue()) return;
    userName = r.value("name");
    saveData();
    if (next) next();
}

void AppRoot::onErrorGetUserName() {}

void AppRoot::getOneTimePass2() {
    sendRequest(
        sceneOwner(), "onetimepass2/", {{"id", secretID}},
        [this](const ServerReply& r) { onCompleteGetOneTimePass2(r); }, [this] { onErrorGetOneTimePass2(); });
}

void AppRoot::onCompleteGetOneTimePass2(const ServerReply& r) {
    if (carries(r, {"pass"}))
        menuDispID2Init(r.value("pass"));
    else if (r.isFalse())
        menuErrorIDInit(1, r.errorMsg);
    else
        onErrorGetOneTimePass2();
}

void AppRoot::onErrorGetOneTimePass2() {
    menuErrorIDInit(1, getServerConnectErrorMsg());
}

void AppRoot::getSecretID2(const std::string& pass) {
    const OwnerId scene = sceneOwner();
    sendRequest(
        kAppOwner, "secret2/", {{"pass", pass}},
        [this, scene](const ServerReply& r) { onCompleteGetSecretID2(r, scene); },
        [this, scene] { onErrorGetSecretID2(scene); });
}

void AppRoot::onCompleteGetSecretID2(const ServerReply& r, OwnerId scene) {
    const bool ok = carries(r, {"user_id", "secret_id"});
    if (!ok && !r.isFalse()) return onErrorGetSecretID2(scene);
    if (ok) {
        userID = r.value("user_id");
        secretID = r.value("secret_id");
        userName = r.value("name");
        saveData();
        saveDataLinkFiles(); // this scheme always rewrites the link file with the new IDs
    }
    if (sceneOwner() != scene) return;
    const int scNo = dialogScNo(dialog("menuEntryIDE"));
    if (ok) {
        menuEntryIDE_OKInit(scNo, userName);
        accountPresent(scNo);
        return;
    }
    // A locked pass or an address slowed down is not a wrong pass: trying again now cannot help.
    const char* key = serverMessageKey(r.errorMsg);
    const std::string_view why = key ? key : "";
    if (why == "server.tooManyTries" || why == "server.tooFast")
        menuErrorIDInit(scNo, r.errorMsg);
    else
        menuEntryIDE_ERInit(scNo);
}

void AppRoot::onErrorGetSecretID2(OwnerId scene) {
    if (sceneOwner() != scene) return;
    menuErrorIDInit(dialogScNo(dialog("menuEntryIDE")), getServerConnectErrorMsg());
}

} // namespace tf
