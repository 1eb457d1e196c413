// The account endpoints: registration, the name read back and the rename, and both ways of
// moving an account to another device. A request that can change the account is the app's, so
// its answer always reaches the record; its dialogs open only on the scene that asked.
#include "app/app_root.h"

namespace tf {

void AppRoot::nameEntry(const std::string& name) {
    entName = name;
    const OwnerId scene = sceneOwner;
    sendRequest(
        kAppOwner, "regist/", {{"name", name}},
        [this, scene](const ServerReply& r) { onCompleteNameEntry(r, scene); },
        [this, scene] { onErrorNameEntry(scene); });
}

void AppRoot::onCompleteNameEntry(const ServerReply& r, OwnerId scene) {
    if (r.isTrue()) {
        userName = entName;
        userID = r.value("user_id");
        secretID = r.value("secret_id");
        saveData();
    }
    if ((!r.isTrue() && !r.isFalse()) || sceneOwner != scene) return;
    const int scNo = dialogScNo(menuEntry);
    if (r.isTrue()) {
        menuEntry2Init();
        accountPresent(scNo);
    } else {
        menuErrorInit(scNo);
    }
}

void AppRoot::onErrorNameEntry(OwnerId scene) {
    if (sceneOwner != scene) return;
    menuErrorIDInit(dialogScNo(menuEntry), getServerConnectErrorMsg());
}

void AppRoot::getOneTimePass() {
    // Only a pass to copy comes back: nothing is lost when the scene goes first.
    sendRequest(
        sceneOwner, "onetimepass/", {{"id", secretID}},
        [this](const ServerReply& r) { onCompleteGetOneTimePass(r); }, [this] { onErrorGetOneTimePass(); });
}

void AppRoot::onCompleteGetOneTimePass(const ServerReply& r) {
    if (r.isTrue())
        menuDispIDInit(userID, r.value("pass"));
    else if (r.isFalse())
        menuErrorIDInit(1, r.errorMsg);
}

void AppRoot::onErrorGetOneTimePass() {
    menuErrorIDInit(1, getServerConnectErrorMsg());
}

void AppRoot::getSecretID(const std::string& id, const std::string& pass) {
    entID = id;
    const OwnerId scene = sceneOwner;
    sendRequest(
        kAppOwner, "secret/", {{"id", id}, {"pass", pass}},
        [this, scene](const ServerReply& r) { onCompleteGetSecretID(r, scene); },
        [this, scene] { onErrorGetSecretID(scene); });
}

void AppRoot::onCompleteGetSecretID(const ServerReply& r, OwnerId scene) {
    if (r.isTrue()) {
        userID = entID;
        secretID = r.value("secret_id");
        userName = r.value("name");
        saveData();
    }
    if ((!r.isTrue() && !r.isFalse()) || sceneOwner != scene) return;
    const int scNo = dialogScNo(menuEntryID);
    if (r.isTrue()) {
        menuEntryID2Init(scNo, userName);
        accountPresent(scNo);
    } else {
        menuErrorIDInit(scNo, r.errorMsg);
    }
}

void AppRoot::onErrorGetSecretID(OwnerId scene) {
    if (sceneOwner != scene) return;
    menuErrorIDInit(dialogScNo(menuEntryID), getServerConnectErrorMsg());
}

void AppRoot::changeUserName(const std::string& name) {
    entName = name;
    const OwnerId scene = sceneOwner;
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
    if ((!r.isTrue() && !r.isFalse()) || sceneOwner != scene) return;
    // The changed or not-changed notice, for two seconds.
    showDialog(r.isTrue() ? menuMC : menuNG);
    scheduler.startTimer(
        1000, 2, nullptr, [this] { delMenu(); }, sceneOwner);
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
        sceneOwner, "onetimepass2/", {{"id", secretID}},
        [this](const ServerReply& r) { onCompleteGetOneTimePass2(r); }, [this] { onErrorGetOneTimePass2(); });
}

void AppRoot::onCompleteGetOneTimePass2(const ServerReply& r) {
    if (r.isTrue())
        menuDispID2Init(r.value("pass"));
    else if (r.isFalse())
        menuErrorIDInit(1, r.errorMsg);
}

void AppRoot::onErrorGetOneTimePass2() {
    menuErrorIDInit(1, getServerConnectErrorMsg());
}

void AppRoot::getSecretID2(const std::string& pass) {
    const OwnerId scene = sceneOwner;
    sendRequest(
        kAppOwner, "secret2/", {{"pass", pass}},
        [this, scene](const ServerReply& r) { onCompleteGetSecretID2(r, scene); },
        [this, scene] { onErrorGetSecretID2(scene); });
}

void AppRoot::onCompleteGetSecretID2(const ServerReply& r, OwnerId scene) {
    if (r.isTrue()) {
        userID = r.value("user_id");
        secretID = r.value("secret_id");
        userName = r.value("name");
        saveData();
        saveDataLinkFiles(); // this scheme always rewrites the link file with the new IDs
    }
    if ((!r.isTrue() && !r.isFalse()) || sceneOwner != scene) return;
    const int scNo = dialogScNo(menuEntryIDE);
    if (r.isTrue()) {
        menuEntryIDE_OKInit(scNo, userName);
        accountPresent(scNo);
    } else {
        menuEntryIDE_ERInit(scNo);
    }
}

void AppRoot::onErrorGetSecretID2(OwnerId scene) {
    if (sceneOwner != scene) return;
    menuErrorIDInit(dialogScNo(menuEntryIDE), getServerConnectErrorMsg());
}

} // namespace tf
