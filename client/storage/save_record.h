// The saved user record: 19 slots in a fixed order under the property "saveArray" of the store
// entry "UserInfo". Slots are known by position only, so a new field may only ever be appended.
#pragma once

#include "platform/local_store.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tf {

inline constexpr const char* userInfoEntry = "UserInfo";
inline constexpr const char* saveArrayProperty = "saveArray";
inline constexpr std::size_t saveArraySlots = 19;

// The saved fields with their start-up defaults (slots 0 to 10 and 16 to 18; 11 to 15 are reserved).
struct UserRecord {
    std::string userName;                             // 0
    std::string userID;                               // 1: empty means not registered
    std::string secretID;                             // 2: empty means no account
    std::string userPass;                             // 3: always written empty by this app
    int playCount = 5;                                // 4: 0..10
    int lockLevel = 0;                                // 5
    int blockColorType = 0;                           // 6: 0..4
    bool soundFlag = true;                            // 7
    std::string nextMsgDate;                          // 8: date text or empty
    int maxPlayCount = 5;                             // 9: 5..10
    std::string lastStartedDate;                      // 10: date text or empty
    std::string PushNotifToken;                       // 16: written as loaded
    int PushNotifFlag = 0;                            // 17: 0 or 1, written as loaded
    std::string checkNewsDay = "1970-01-01 00:00:00"; // 18: date-time text

    bool operator==(const UserRecord&) const = default;
};

// The 19 slots built from the fields, reserved slots as 0, 0, "", "", "".
nlohmann::json setSaveArray(const UserRecord& record);

// The defaults with stored[i] over defaults[i] for every stored position: a shorter list leaves
// the later defaults, a longer one keeps its extra values behind the last slot.
nlohmann::json mergeSaveArray(const nlohmann::json& defaults, const nlohmann::json& stored);

// The fields read from a merged list. Each value is converted to its field's type (numbers from
// numeric text, booleans from 0/1/"true"/"false", texts from numbers); a value that cannot be
// used, or lies outside its field's range, leaves that field at its value in defaults.
UserRecord recordFromSaveArray(const nlohmann::json& saveArray, const UserRecord& defaults);

struct LoadSOResult {
    enum class Outcome {
        Fresh,     // nothing was stored: the defaults were written
        Loaded,    // the stored list
        Reset,     // the stored entry held no usable list: it was set aside, the defaults written
        CannotOpen // the entry is there but could not be opened: nothing was written over it
    };
    nlohmann::json list;                         // the stored list, or the defaults when there was none
    bool found = false;                          // a stored list was there
    StoreResult defaultsWrite = StoreResult::Ok; // how writing the defaults went when none was found
    Outcome outcome = Outcome::Fresh;
    std::string keptAs; // Reset: where the old entry went ("" when it could not be moved)
    int error = 0;      // CannotOpen: errno
};

// Reads the list under "saveArray". When the entry is missing, writes the defaults and returns
// them; when it holds no list there, or cannot be parsed, sets it aside first. A list's values
// that are themselves lists or objects are no slot of ours and come back as null, uncopied. An
// entry that cannot be opened, or cannot be moved aside, is left alone and the defaults are
// returned unwritten. With mayChange false nothing is written or moved at all.
LoadSOResult loadSO(LocalStore& store, const nlohmann::json& defaults, std::string_view entry = userInfoEntry,
                    bool mayChange = true);

// Names arrive from the server and the keyboard; the server takes at most this many characters,
// and a longer one must not grow the record past what the store keeps.
inline constexpr std::size_t maxUserNameChars = 16;

// The name cut to maxUserNameChars code points, as the UTF-8 reader counts them.
std::string cappedUserName(std::string_view name);

// Sets "saveArray" of the entry to the list and commits it; other properties of the entry stay.
// Error, with nothing written, when the stored entry is there but cannot be opened.
StoreResult saveSO(LocalStore& store, const nlohmann::json& list, std::string_view entry = userInfoEntry);

struct LoadedRecord {
    UserRecord record;        // defaults overridden by the stored record
    nlohmann::json saveArray; // the merged list
    bool found = false;
    StoreResult defaultsWrite = StoreResult::Ok;
};

// Loading steps without the account restore and name request: build the defaults' list, read or
// create the stored one, merge, copy into the fields.
LoadedRecord loadUserRecord(LocalStore& store, const UserRecord& defaults);

// Writes the record whole (setSaveArray, then saveSO).
StoreResult saveUserRecord(LocalStore& store, const UserRecord& record);

} // namespace tf
