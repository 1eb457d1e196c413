// The saved record, the play log and the data link file, joined to AppRoot's fields.
#include "app/app_root.h"
#include "platform/local_store.h"
#include "storage/link_codec.h"
#include "storage/save_record.h"

namespace tf {

namespace {

UserRecord recordOf(const AppRoot& a) {
    UserRecord r;
    r.userName = a.userName;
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

} // namespace

void AppRoot::setSaveArray() {
    saveArray = tf::setSaveArray(recordOf(*this));
}

void AppRoot::loadData() {
    setSaveArray();
    LoadSOResult stored = loadSO(platform.localStore(), saveArray, sharedObjName);
    if (stored.defaultsWrite != StoreResult::Ok) menuErrorSystemInit(systemErrorMsgArray[2]);
    saveArray = mergeSaveArray(saveArray, stored.list);
    // Reserved slots are never read back; an unusable value keeps the field's default.
    copyInto(*this, recordFromSaveArray(saveArray, recordOf(*this)));
    if (secretID.empty()) loadDataLinkFiles();
    if (!secretID.empty()) syncUserName(secretID);
}

void AppRoot::saveData() {
    // The data link file first, when due; its failure never keeps the record from being written.
    if (!secretID.empty() && !checkDataLinkFiles()) saveDataLinkFiles();
    setSaveArray();
    if (saveSO(platform.localStore(), saveArray, sharedObjName) != StoreResult::Ok)
        menuErrorSystemInit(systemErrorMsgArray[2]);
}

void AppRoot::openSQL() {
    std::string error = dbConnect.open(dbFile);
    // Start-up goes on without the log; the player hears of it once.
    if (!error.empty()) SQLSaveErrorHandler(error);
}

void AppRoot::savePlayData(int64_t play) {
    PlayLogWrite w = dbConnect.savePlayData(platform.localNow(), play);
    if (!w.errorText.empty()) SQLSaveErrorHandler(w.errorText);
}

void AppRoot::SQLSaveErrorHandler(const std::string& message) {
    menuErrorSystemInit(message);
}

void AppRoot::saveDataLinkFiles() {
    writeDataLinkFile(platform.homeDir(), dataLinkFileName, userID, secretID,
                      [this] { return platform.random(); });
}

bool AppRoot::checkDataLinkFiles() const {
    return dataLinkFileExists(platform.homeDir(), dataLinkFileName);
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
