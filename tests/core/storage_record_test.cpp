/*
 * Tests how a player record is turned into a list of 19 slots, kept as JSON under one property of
 * a store entry, and turned back. A slot's position is its only link to a field, so order, blanks
 * and length are checked as closely as the values. Most tests plant an entry in a fresh folder,
 * either as JSON through the store or as raw bytes, load it with loadUserRecord or loadSO, and
 * then compare the record, the merged list and the files left behind. Damaged entries must be
 * copied aside before the defaults replace them, while an entry that cannot be opened must stay
 * untouched. The slot conversions and the name cut are tested without a store.
 */
#include "platform/files.h"
#include "platform/local_store.h"
#include "storage/save_record.h"
#include "storage_test_support.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace tf {
namespace {

using nlohmann::json;
using storage_test::ScratchDir;
using storage_test::slurp;
using storage_test::spit;

// The stored form of a default record, spelled out by hand so that a moved slot or a changed
// default fails the comparison. Slots 4 and 9 are the two play counts, both 5, slot 7 is the sound
// flag, and slots 11 to 15 are reserved.
const json defaultSlots =
    json::array({"", "", "", "", 5, 0, 0, true, "", 5, "", 0, 0, "", "", "", "", 0, "1970-01-01 00:00:00"});

// Reads the list back through the store, so tests see what was really written and not what a load
// returned. A missing entry or property gives JSON null, which equals none of the expected lists.
json storedList(LocalStore& store) {
    const auto entry = store.read(userInfoEntry);
    return entry ? entry->value(saveArrayProperty, json()) : json();
}

// Each field set here differs from its default, so a field lost on the way to the file or back
// shows up as a difference. userPass stays unset: slot 3 is written blank, and a record with a
// pass would not come back equal.
UserRecord sampleRecord() {
    UserRecord r;
    r.userName = "Mika";
    r.userID = "48213";
    r.secretID = "a9f3k2";
    r.playCount = 7;
    r.lockLevel = 1;
    r.blockColorType = 3;
    r.soundFlag = false;
    r.nextMsgDate = "2024-04-01";
    r.maxPlayCount = 8;
    r.lastStartedDate = "2024-03-05";
    r.PushNotifToken = "tok";
    r.PushNotifFlag = 1;
    r.checkNewsDay = "2024-03-05 09:07:30";
    return r;
}

// GoogleTest builds a new fixture for each test, so no entry carries over. dir must stay declared
// before store: the store is built from its path, and members are destroyed in reverse order, so
// the store goes before the folder is removed.
class StorageRecord : public ::testing::Test {
  protected:
    ScratchDir dir;
    LocalStore store{dir.path()};
};

// The second list also shows the blanks: slot 3 and slots 11 to 15 hold fixed empty values
// whatever the record contains.
TEST_F(StorageRecord, SaveArrayHoldsTheSlotsInOrder) {
    EXPECT_EQ(setSaveArray(UserRecord{}), defaultSlots);
    const json slots = setSaveArray(sampleRecord());
    EXPECT_EQ(slots, json::array({"Mika", "48213", "a9f3k2", "", 7, 1, 3, false, "2024-04-01", 8,
                                  "2024-03-05", 0, 0, "", "", "", "tok", 1, "2024-03-05 09:07:30"}));
}

// found tells whether a stored list was there, not whether the result is usable: with nothing
// stored, the record and the list are still filled with defaults. The load itself writes those
// defaults, which is why the second load finds them.
TEST_F(StorageRecord, FirstStartWritesTheDefaults) {
    const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
    EXPECT_FALSE(loaded.found);
    EXPECT_EQ(loaded.defaultsWrite, StoreResult::Ok);
    EXPECT_EQ(loaded.record, UserRecord{});
    EXPECT_EQ(loaded.saveArray, defaultSlots);
    EXPECT_EQ(storedList(store), defaultSlots);
    // The next start finds it.
    EXPECT_TRUE(loadUserRecord(store, UserRecord{}).found);
}

// The load starts from an empty record, so the sample's values can only have come from the file.
TEST_F(StorageRecord, SavedRecordComesBackWhole) {
    ASSERT_EQ(saveUserRecord(store, sampleRecord()), StoreResult::Ok);
    const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
    EXPECT_TRUE(loaded.found);
    EXPECT_EQ(loaded.record, sampleRecord());
}

// Stored slots are laid over the defaults from position 0, and the merged list is as long as the
// longer of the two: 11 stored slots give 19, 25 stay 25, and none gives 19.
TEST_F(StorageRecord, ShortAndLongStoredListsMergeByPosition) {
    const json full = setSaveArray(sampleRecord());
    // Slots 0 to 10 end with lastStartedDate, so the token, flag and news time in slots 16 to 18
    // must come from the defaults.
    json eleven(json::value_t::array);
    for (int i = 0; i < 11; ++i)
        eleven.push_back(full[i]);
    json longer = full;
    for (int i = 0; i < 6; ++i)
        longer.push_back("extra" + std::to_string(i));
    // The last slot that has a field gets a value of its own, to show that it is still read from
    // position 18 when six extra slots follow it.
    longer[18] = "2024-05-06 07:08:09";

    struct Case {
        const char* label;
        json stored;
        std::function<void(UserRecord&)> expectedChange; // applied to the sample
        std::size_t mergedSize;
    };
    const std::vector<Case> cases = {
        {"11 slots: later slots keep defaults", eleven,
         [](UserRecord& r) {
             r.PushNotifToken = "";
             r.PushNotifFlag = 0;
             r.checkNewsDay = "1970-01-01 00:00:00";
         },
         19},
        {"25 slots: extras sit behind slot 18", longer,
         [](UserRecord& r) { r.checkNewsDay = "2024-05-06 07:08:09"; }, 25},
        {"empty list: all defaults", json::array(), [](UserRecord& r) { r = UserRecord{}; }, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Written straight to the store because saveUserRecord writes 19 slots and could not
        // produce a short or long list.
        ASSERT_EQ(store.write(userInfoEntry, json{{saveArrayProperty, c.stored}}), StoreResult::Ok);
        const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
        EXPECT_TRUE(loaded.found);
        UserRecord expected = sampleRecord();
        c.expectedChange(expected);
        EXPECT_EQ(loaded.record, expected);
        EXPECT_EQ(loaded.saveArray.size(), c.mergedSize);
        // Loading does not rewrite a record it found; the next save writes the 19 slots.
        EXPECT_EQ(storedList(store), c.stored);
        ASSERT_EQ(saveUserRecord(store, loaded.record), StoreResult::Ok);
        // The save builds its list from the record alone, so the six extras of the long case are
        // gone after it.
        EXPECT_EQ(storedList(store), setSaveArray(expected));
    }
}

// Each reserved slot gets a value of an unexpected kind. None of them may disturb a field or
// survive the next save.
TEST_F(StorageRecord, ReservedSlotsAreNeverReadAndAlwaysWrittenBlank) {
    json stored = setSaveArray(sampleRecord());
    stored[11] = "junk";
    stored[12] = json::object({{"a", 1}});
    stored[13] = 77;
    stored[14] = nullptr;
    stored[15] = json::array({1, 2});
    stored[3] = "hunter2"; // a pass: read into its field, never written back
    ASSERT_EQ(store.write(userInfoEntry, json{{saveArrayProperty, stored}}), StoreResult::Ok);
    const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
    UserRecord expected = sampleRecord();
    expected.userPass = "hunter2";
    EXPECT_EQ(loaded.record, expected);
    ASSERT_EQ(saveUserRecord(store, loaded.record), StoreResult::Ok);
    const json written = storedList(store);
    // The sample has no pass while the loaded record does, so this equality holds only if the save
    // leaves the pass out.
    EXPECT_EQ(written, setSaveArray(sampleRecord()));
    EXPECT_EQ(written[3], "");
    // The end iterator is exclusive, so +11 to +16 covers slots 11 to 15: two zeros, then three
    // empty texts.
    EXPECT_EQ(json(std::vector<json>(written.begin() + 11, written.begin() + 16)),
              json::array({0, 0, "", "", ""}));
}

// Each row puts one odd value into an otherwise default list and converts it. A value is accepted
// only if it can be read without loss and lies in the field's range; otherwise that field alone
// keeps its default.
TEST_F(StorageRecord, WrongTypesConvertSensiblyOrKeepTheDefault) {
    struct Case {
        std::size_t slot;
        json stored;
        std::function<bool(const UserRecord&)> holds;
        const char* expectation;
    };
    // Rows that expect a default mostly store something a careless conversion would turn into
    // another value. For example, 6.5 must give 5, the default, where truncation would give 6.
    // 1e300 needs its range checked before any cast, because converting a double that does not fit
    // an integer type is undefined in C++.
    const std::vector<Case> cases = {
        {4, "7", [](const UserRecord& r) { return r.playCount == 7; }, "numeric text"},
        {4, " 8 ", [](const UserRecord& r) { return r.playCount == 8; }, "numeric text with blanks"},
        {4, 6.0, [](const UserRecord& r) { return r.playCount == 6; }, "whole float"},
        {4, 6.5, [](const UserRecord& r) { return r.playCount == 5; }, "fraction keeps default"},
        {4, "7x", [](const UserRecord& r) { return r.playCount == 5; }, "text with junk keeps default"},
        {4, nullptr, [](const UserRecord& r) { return r.playCount == 5; }, "null keeps default"},
        {4, 11, [](const UserRecord& r) { return r.playCount == 5; }, "above range keeps default"},
        {4, -1, [](const UserRecord& r) { return r.playCount == 5; }, "below range keeps default"},
        {4, 1e300, [](const UserRecord& r) { return r.playCount == 5; }, "huge float keeps default"},
        {4, std::numeric_limits<std::uint64_t>::max(), [](const UserRecord& r) { return r.playCount == 5; },
         "huge unsigned keeps default"},
        {4, "99999999999999999999999", [](const UserRecord& r) { return r.playCount == 5; },
         "huge text keeps default"},
        {5, true, [](const UserRecord& r) { return r.lockLevel == 1; }, "boolean lock"},
        {5, json::array({1}), [](const UserRecord& r) { return r.lockLevel == 0; }, "list keeps default"},
        {6, "4", [](const UserRecord& r) { return r.blockColorType == 4; }, "colour from text"},
        {6, 5, [](const UserRecord& r) { return r.blockColorType == 0; }, "colour out of range"},
        {7, 0, [](const UserRecord& r) { return !r.soundFlag; }, "sound from 0"},
        {7, 1, [](const UserRecord& r) { return r.soundFlag; }, "sound from 1"},
        {7, "false", [](const UserRecord& r) { return !r.soundFlag; }, "sound from \"false\""},
        {7, "TRUE", [](const UserRecord& r) { return r.soundFlag; }, "sound from \"TRUE\""},
        {7, 2, [](const UserRecord& r) { return r.soundFlag; }, "sound from 2 keeps default"},
        {7, "yes", [](const UserRecord& r) { return r.soundFlag; }, "sound from other text keeps default"},
        {1, 48213, [](const UserRecord& r) { return r.userID == "48213"; }, "ID from number"},
        {1, 482.0, [](const UserRecord& r) { return r.userID == "482"; }, "ID from whole float"},
        {0, true, [](const UserRecord& r) { return r.userName.empty(); }, "name from boolean keeps default"},
        {0, json::object(), [](const UserRecord& r) { return r.userName.empty(); }, "name from object"},
        {8, "2024-04-01", [](const UserRecord& r) { return r.nextMsgDate == "2024-04-01"; }, "date kept"},
        {8, "soon", [](const UserRecord& r) { return r.nextMsgDate.empty(); }, "non-date keeps default"},
        {10, "2024-13-01", [](const UserRecord& r) { return r.lastStartedDate.empty(); }, "bad month"},
        {9, "10", [](const UserRecord& r) { return r.maxPlayCount == 10; }, "allowance from text"},
        {9, 4, [](const UserRecord& r) { return r.maxPlayCount == 5; }, "allowance below 5"},
        {17, 1, [](const UserRecord& r) { return r.PushNotifFlag == 1; }, "flag 1"},
        {17, 3, [](const UserRecord& r) { return r.PushNotifFlag == 0; }, "flag 3 keeps default"},
        {18, 5, [](const UserRecord& r) { return r.checkNewsDay == "1970-01-01 00:00:00"; },
         "news time number"},
        {18, "2024-03-05", [](const UserRecord& r) { return r.checkNewsDay == "1970-01-01 00:00:00"; },
         "news time without clock"},
        {18, "2024-03-05 09:07:30",
         [](const UserRecord& r) { return r.checkNewsDay == "2024-03-05 09:07:30"; }, "news time kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expectation) + ", slot " + std::to_string(c.slot) + " = " +
                     c.stored.dump());
        // A new copy for each row, so one row's odd value cannot affect the next.
        json list = defaultSlots;
        list[c.slot] = c.stored;
        const UserRecord r = recordFromSaveArray(list, UserRecord{});
        EXPECT_TRUE(c.holds(r));
        // Only the slot's own field may move.
        UserRecord reset = r;
        UserRecord defaults;
        // Puts the field of this slot back to its default, so any difference left was made in a
        // field the slot does not own. With "7" in slot 4, playCount goes from 7 back to 5 and the
        // record must then equal the defaults. A row for another slot whose value is accepted
        // needs its own case here.
        switch (c.slot) {
        case 0:
            reset.userName = defaults.userName;
            break;
        case 1:
            reset.userID = defaults.userID;
            break;
        case 4:
            reset.playCount = defaults.playCount;
            break;
        case 5:
            reset.lockLevel = defaults.lockLevel;
            break;
        case 6:
            reset.blockColorType = defaults.blockColorType;
            break;
        case 7:
            reset.soundFlag = defaults.soundFlag;
            break;
        case 8:
            reset.nextMsgDate = defaults.nextMsgDate;
            break;
        case 9:
            reset.maxPlayCount = defaults.maxPlayCount;
            break;
        case 10:
            reset.lastStartedDate = defaults.lastStartedDate;
            break;
        case 17:
            reset.PushNotifFlag = defaults.PushNotifFlag;
            break;
        case 18:
            reset.checkNewsDay = defaults.checkNewsDay;
            break;
        default:
            break;
        }
        EXPECT_EQ(reset, defaults);
    }
    // Not a list at all: the defaults.
    EXPECT_EQ(recordFromSaveArray(json("x"), sampleRecord()), sampleRecord());
}

// The property name must match exactly, including case, and its value must be a list. Otherwise
// the load reports no record and writes the defaults, but it keeps a copy of the old entry and
// leaves the entry's other properties in place.
TEST_F(StorageRecord, EntryWithoutAListCountsAsNoRecord) {
    const std::vector<json> entries = {
        json::object(),
        json{{"saveArray", "not a list"}},
        json{{"saveArray", nullptr}, {"other", 1}},
        json{{"SaveArray", setSaveArray(sampleRecord())}},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.dump());
        ASSERT_EQ(store.write(userInfoEntry, entry), StoreResult::Ok);
        const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
        EXPECT_FALSE(loaded.found);
        EXPECT_EQ(loaded.record, UserRecord{});
        const auto written = store.read(userInfoEntry);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ((*written)[saveArrayProperty], defaultSlots);
        // Other properties of the entry stay as they were.
        for (const auto& [key, value] : entry.items()) {
            // Only the last two entries have something to compare here: "other", and the
            // differently capitalised "SaveArray".
            if (key != saveArrayProperty) {
                EXPECT_EQ((*written)[key], value) << key;
            }
        }
        // What it held is set aside first, as for any other unreadable record.
        std::vector<std::string> copies;
        // rfind limited to position 0 is a prefix test. Whatever follows the prefix in the file
        // name is left open.
        for (const auto& name : storage_test::listNames(dir.path()))
            if (name.rfind("UserInfo.json.broken-", 0) == 0) copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(json::parse(slurp(dir.file(copies[0]))), entry);
        // The folder is shared by all rounds, so the copy must go or the next round would count
        // two.
        std::filesystem::remove(dir.file(copies[0]));
    }
}

// The text stops inside a string, so it does not parse. It is planted as raw bytes because the
// store's write takes a JSON value, and the copy must hold the very same bytes.
TEST_F(StorageRecord, UnreadableRecordIsSetAsideAndDefaultsWritten) {
    spit(store.entryPath(userInfoEntry), "{\"saveArray\": [\"Mika\", \"482");
    const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
    EXPECT_FALSE(loaded.found);
    EXPECT_EQ(loaded.record, UserRecord{});
    EXPECT_EQ(storedList(store), defaultSlots);
    // Stays false when no copy exists, so a missing copy fails just like an altered one.
    bool setAside = false;
    for (const auto& name : storage_test::listNames(dir.path()))
        if (name.rfind("UserInfo.json.broken-", 0) == 0)
            setAside = slurp(dir.file(name)) == "{\"saveArray\": [\"Mika\", \"482";
    EXPECT_TRUE(setAside);
}

TEST_F(StorageRecord, ADeeplyNestedRecordIsSetAsideWithoutBeingCopied) {
    // Under the store's size cap, and far deeper than a recursive copy survives.
    const std::string deep = "{\"saveArray\": " + std::string(30000, '[') + std::string(30000, ']') + "}";
    // Guards the premise: at 60,015 bytes the text must be under the size cap, or the test could
    // pass because of its length and not its depth.
    ASSERT_LT(deep.size(), LocalStore::maxEntryBytes);
    spit(store.entryPath(userInfoEntry), deep);
    // loadSO is called directly for its outcome and for the path of the kept copy.
    const LoadSOResult loaded = loadSO(store, defaultSlots);
    EXPECT_EQ(loaded.outcome, LoadSOResult::Outcome::Reset);
    EXPECT_EQ(slurp(loaded.keptAs), deep);
    EXPECT_EQ(storedList(store), defaultSlots);
}

// One nested value does not cost the player the whole record: that slot becomes null in the merged
// list, and a null leaves its field at the default. Slot 14 is reserved, so only the name changes.
TEST_F(StorageRecord, SlotsHoldingListsOrObjectsAreDroppedAndTheRestKept) {
    json list = setSaveArray(sampleRecord());
    list[0] = json::array({json::array({json::array({"deep"})})});
    list[14] = json::object({{"a", json::array({1})}});
    ASSERT_EQ(store.write(userInfoEntry, json{{saveArrayProperty, list}}), StoreResult::Ok);
    const LoadedRecord loaded = loadUserRecord(store, UserRecord{});
    ASSERT_TRUE(loaded.found);
    UserRecord want = sampleRecord();
    want.userName = ""; // the default: a list is no name
    EXPECT_EQ(loaded.record, want);
    EXPECT_TRUE(loaded.saveArray[0].is_null()) << "the nested value is never copied";
    EXPECT_TRUE(loaded.saveArray[14].is_null());
}

// A failed open says nothing about the content, so this is not handled like damaged text: no
// defaults are written, no copy is made, and later saves are refused too.
TEST_F(StorageRecord, ARecordThatCannotBeOpenedIsNeverReplaced) {
    // Root reads any file whatever its mode, so the open error comes from the files seam.
    const json entry = {{saveArrayProperty, setSaveArray(sampleRecord())}, {"other", 1}};
    ASSERT_EQ(store.write(userInfoEntry, entry), StoreResult::Ok);
    const std::string before = slurp(store.entryPath(userInfoEntry));
    for (const int error : {EACCES, EPERM, EIO}) {
        SCOPED_TRACE(error);
        // Returning an error number makes the open fail with it, and 0 lets the open go ahead.
        // Matching on part of the path also covers files whose names merely begin with the
        // entry's.
        setOpenFaultHook([error](const std::string& path) {
            return path.find("UserInfo.json") != std::string::npos ? error : 0;
        });
        const LoadSOResult loaded = loadSO(store, defaultSlots);
        EXPECT_EQ(loaded.outcome, LoadSOResult::Outcome::CannotOpen);
        EXPECT_EQ(loaded.error, error);
        EXPECT_EQ(loaded.list, defaultSlots);
        EXPECT_EQ(saveUserRecord(store, UserRecord{}), StoreResult::Error) << "a save would replace it";
        // The checks since the hook was set are EXPECTs, which do not return early, so this line
        // is reached even when one fails. An ASSERT there could leave the hook set for later
        // tests.
        clearOpenFaultHook();
        EXPECT_EQ(slurp(store.entryPath(userInfoEntry)), before);
        EXPECT_EQ(storage_test::listNames(dir.path()), std::vector<std::string>{"UserInfo.json"});
    }
}

// The limit is 16 code points, not bytes, and a character of several bytes is never split.
TEST(StorageUserName, NamesAreCutToWhatTheServerTakes) {
    const std::string thai = "\xe0\xb8\x81"; // one code point, three bytes
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Mika", "Mika"},
        {std::string(16, 'x'), std::string(16, 'x')},
        {std::string(70000, 'x'), std::string(16, 'x')},
        {[&] {
             // Twenty code points take 60 bytes; the cut keeps 16 of them, which is 48 bytes.
             // Cutting at 16 bytes would end inside the sixth character.
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += thai;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 16; ++i)
                 s += thai;
             return s;
         }()},
        {std::string(15, 'x') + thai + "y", std::string(15, 'x') + thai},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(cappedUserName(name), want) << name.size() << " bytes";
}

// A plain file stands where the store's parent folder would be, so the folder cannot be created,
// even by root. The load then hands back the record it was given and reports the failed write.
TEST_F(StorageRecord, FailedSavesAreReported) {
    ScratchDir other;
    spit(other.file("file"), "x");
    LocalStore blocked(other.file("file/data"));
    EXPECT_EQ(saveUserRecord(blocked, sampleRecord()), StoreResult::Error);
    const LoadedRecord loaded = loadUserRecord(blocked, sampleRecord());
    EXPECT_FALSE(loaded.found);
    EXPECT_EQ(loaded.defaultsWrite, StoreResult::Error);
    EXPECT_EQ(loaded.record, sampleRecord()) << "the fields keep their values";
}

} // namespace
} // namespace tf
