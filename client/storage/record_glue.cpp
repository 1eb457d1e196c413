// The saved record, the play log and the data link file, joined to AppRoot's fields.
#include "app/app_root.h"
#include "app/config.h"
#include "platform/files.h"
#include "platform/local_store.h"
#include "storage/link_codec.h"
#include "storage/player_settings.h"
#include "storage/save_record.h"
#include "storage/server_choice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tf {

namespace {

UserRecord recordOf(const AppRoot& a) {
    UserRecord r;
    // However long a name came (from a server answer, say), the record keeps what the server
    // takes, so that it always fits the store.
    r.userName = cappedUserName(a.userName);
    r.userID = a.userID;
    r.secretID = a.secretID;
    r.userPass = a.userPass;
    r.playCount = a.playCount;
    r.lockLevel = a.lockLevel;
    r.blockColorType = a.blockColorType;
    r.soundFlag = a.soundFlag;
    r.nextMsgDate = a.nextMsgDate;
    r.maxPlayCount = a.maxPlayCount;
    r.lastStartedDate = a.lastStartedDate;
    r.PushNotifToken = a.PushNotifToken;
    r.PushNotifFlag = a.PushNotifFlag;
    r.checkNewsDay = a.checkNewsDay;
    return r;
}

void copyInto(AppRoot& a, const UserRecord& r) {
    a.userName = r.userName;
    a.userID = r.userID;
    a.secretID = r.secretID;
    a.userPass = r.userPass;
    a.playCount = r.playCount;
    a.lockLevel = r.lockLevel;
    a.blockColorType = r.blockColorType;
    a.soundFlag = r.soundFlag;
    a.nextMsgDate = r.nextMsgDate;
    a.maxPlayCount = r.maxPlayCount;
    a.lastStartedDate = r.lastStartedDate;
    a.PushNotifToken = r.PushNotifToken;
    a.PushNotifFlag = r.PushNotifFlag;
    a.checkNewsDay = r.checkNewsDay;
}

// The system's own words for an errno, in brackets, for a message the player may pass on.
std::string systemReason(int error) {
    if (error == 0) return {};
    return std::string(" (") + std::strerror(error) + ")";
}

} // namespace

void AppRoot::setSaveArray() {
    saveArray = tf::setSaveArray(recordOf(*this));
}

void AppRoot::loadData() {
    // Two copies on one data folder would each write back their own whole record over the
    // other's; the second one reads but never writes.
    if (!dataLock.held()) dataLock = FolderLock(platform.dataDir() + "/" + dataLockFileName);
    recordHeldBack = dataLock.heldElsewhere();
    if (recordHeldBack) storageNotice(text("storage.inUse"));
    // Before anything here asks the server.
    loadServerChoice();
    loadPlayerSettings();

    setSaveArray();
    LoadSOResult stored = loadSO(platform.localStore(), saveArray, sharedObjName, !recordHeldBack);
    const std::string path = platform.localStore().entryPath(sharedObjName);
    switch (stored.outcome) {
    case LoadSOResult::Outcome::Reset:
        storageNotice(text("storage.recordReset") + "\n" + stored.keptAs);
        break;
    case LoadSOResult::Outcome::CannotOpen:
        // It may be whole: it is neither replaced nor written over while this copy runs.
        recordHeldBack = true;
        if (stored.error == EACCES || stored.error == EPERM)
            storageNotice(text("storage.recordDenied") + "\n" + path);
        else
            storageNotice(text("storage.recordUnopenable") + "\n" + path + systemReason(stored.error));
        break;
    default:
        break;
    }
    if (stored.defaultsWrite != StoreResult::Ok) storageNotice(systemErrorMsgArray[2]);
    saveArray = mergeSaveArray(saveArray, stored.list);
    // Reserved slots are never read back; an unusable value keeps the field's default.
    copyInto(*this, recordFromSaveArray(saveArray, recordOf(*this)));
    if (secretID.empty()) loadDataLinkFiles();
    if (!secretID.empty()) syncUserName(secretID);
}

void AppRoot::saveData() {
    // The player was told at start why this copy keeps its changes to itself.
    if (recordHeldBack) return;
    // The data link file first, when due; its failure never keeps the record from being written.
    if (!secretID.empty() && !checkDataLinkFiles()) saveDataLinkFiles();
    setSaveArray();
    if (saveSO(platform.localStore(), saveArray, sharedObjName) != StoreResult::Ok)
        storageNotice(systemErrorMsgArray[2]);
}

void AppRoot::loadServerChoice() {
    LocalStore& store = platform.localStore();
    LocalStore::Loaded kept = store.load(serverChoiceEntryName, !recordHeldBack);
    if (kept.status == LocalStore::Loaded::Status::Ok) {
        std::optional<std::string> chosen = chosenServerIn(kept.entry);
        if (chosen)
            useServer(*chosen);
        else if (!recordHeldBack)
            store.setAside(serverChoiceEntryName); // the built-in server until the player chooses again
    }
    const std::string given = platform.serverBaseOverride();
    if (!given.empty() && given != chosenServer) {
        useServer(given);
        saveServerChoice();
    }
}

void AppRoot::useServer(const std::string& chosen) {
    chosenServer = chosen;
    sBaseURL = chosen.empty() ? config::chooseServer(serverTypeFlag).baseUrl : chosen;
    // Watch pages are the server's: another server's games have their own.
    watchPaths.clear();
    lastWatchPath.clear();
}

bool AppRoot::saveServerChoice() {
    if (recordHeldBack) return false;
    return platform.localStore().write(serverChoiceEntryName, serverChoiceEntry(chosenServer)) ==
           StoreResult::Ok;
}

void AppRoot::loadPlayerSettings() {
    LocalStore& store = platform.localStore();
    LocalStore::Loaded kept = store.load(playerSettingsEntryName, !recordHeldBack);
    playerSettings = {};
    std::string keptAs = kept.keptAs;
    if (kept.status == LocalStore::Loaded::Status::Ok) {
        if (std::optional<PlayerSettings> read = playerSettingsIn(kept.entry))
            playerSettings = *read;
        else if (!recordHeldBack)
            keptAs = store.setAside(playerSettingsEntryName); // the defaults until the player chooses again
    }
    if (!keptAs.empty()) storageNotice(text("storage.settingsReset") + "\n" + keptAs);
    applyVolumes();
    platform.setTextScale(textScaleOf(playerSettings.textSize));
}

bool AppRoot::savePlayerSettings() {
    if (recordHeldBack) return false;
    return platform.localStore().write(playerSettingsEntryName, playerSettingsEntry(playerSettings)) ==
           StoreResult::Ok;
}

void AppRoot::openSQL() {
    std::string keptAs;
    const std::string error = dbConnect.open(dbFile, &keptAs);
    // Start-up goes on without the log; the player hears of it once.
    if (!keptAs.empty()) storageNotice(text("storage.logReset") + "\n" + keptAs);
    if (!error.empty()) storageNotice(text("storage.logFailed") + "\n(" + error + ")");
}

void AppRoot::savePlayData(int64_t play) {
    PlayLogWrite w = dbConnect.savePlayData(platform.localNow(), play);
    if (!w.errorText.empty()) SQLSaveErrorHandler(w.errorText);
}

void AppRoot::SQLSaveErrorHandler(const std::string& message) {
    menuErrorSystemInit(message);
}

void AppRoot::storageNotice(const std::string& message) {
    if (std::find(storageNotices.begin(), storageNotices.end(), message) == storageNotices.end())
        storageNotices.push_back(message);
    showStorageNotice();
}

void AppRoot::showStorageNotice() {
    if (storageNotices.empty() || !dialog("menuErrorSystem")) return;
    setErrorSystemText(storageNotices.front());
    setMenu(dialog("menuErrorSystem"), {{"btnY", [this] {
                                             playSE("Tap");
                                             if (!storageNotices.empty())
                                                 storageNotices.erase(storageNotices.begin());
                                             hideDialog(dialog("menuErrorSystem"));
                                             hideCover();
                                             showStorageNotice();
                                         }}});
}

void AppRoot::saveDataLinkFiles() {
    writeDataLinkFile(platform.homeDir(), dataLinkFileName, userID, secretID,
                      [this] { return platform.random(); });
}

bool AppRoot::checkDataLinkFiles() const {
    // A file that is missing, damaged or names another account is as good as none: it would
    // bring back the wrong account, or nothing, after the app's data is lost.
    const std::optional<DataLinkIds> ids = readDataLinkFile(platform.homeDir(), dataLinkFileName);
    return ids && ids->userID == userID && ids->secretID == secretID;
}

void AppRoot::loadDataLinkFiles() {
    std::optional<DataLinkIds> ids = readDataLinkFile(platform.homeDir(), dataLinkFileName);
    if (!ids || !secretID.empty() || !userID.empty()) return;
    userID = ids->userID;
    secretID = ids->secretID;
    saveData();
    syncUserName(secretID);
}

} // namespace tf
