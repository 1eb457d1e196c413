/*
 * Tests what becomes of files and saved entries when things go wrong: capped reads, writes that
 * replace a file whole, a lock on a folder, and a store that keeps each entry as a JSON object in
 * a file of its own. The store cases ask for the promises of the file cases one level up, such as
 * moving bad content aside without losing it. Faults are injected through hooks that stay in force
 * until cleared, so a test has to clear its hook before it returns to normal reads and writes.
 */
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/local_store.h"
#include "storage_test_support.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tf {
namespace {

using nlohmann::json;
using storage_test::listNames;
using storage_test::modeOf;
using storage_test::ScratchDir;
using storage_test::slurp;
using storage_test::spit;

// Recognises the copies that moveAside leaves by the mark in their names.
std::vector<std::string> brokenCopies(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& name : listNames(folder))
        if (name.find(".broken-") != std::string::npos) found.push_back(name);
    return found;
}

// The cap is inclusive, and a longer file gives no result instead of a cut-off text. An empty file
// gives an empty text, which is not the same as no result.
TEST(StorageFiles, ReadFileHonoursTheCap) {
    ScratchDir dir;
    spit(dir.file("a"), "12345");
    EXPECT_EQ(readFile(dir.file("a"), 5), "12345");
    EXPECT_EQ(readFile(dir.file("a"), 4), std::nullopt);
    spit(dir.file("empty"), "");
    EXPECT_EQ(readFile(dir.file("empty"), 0), "");
    EXPECT_EQ(readFile(dir.file("missing"), 100), std::nullopt);
    EXPECT_EQ(readFile(dir.path(), 100), std::nullopt) << "a folder is not a file";
}

TEST(StorageFiles, ReadFileDoesNotHangOnAFifo) {
    ScratchDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // plain blocking open would hang the test run.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(readFile(dir.file("pipe"), 100), std::nullopt);
}

TEST(StorageFiles, AtomicWriteReplacesWholeWithExactModeAndNoLeftovers) {
    ScratchDir dir;
    const std::string target = dir.file("entry.json");
    spit(target, "old content");
    ::chmod(target.c_str(), 0644);
    // The umask would cut a requested 0644 down to 0600 at creation, so the write has to set the
    // mode explicitly. The mask belongs to the whole process and is put back right after the call.
    const mode_t oldMask = ::umask(077);
    ASSERT_TRUE(writeFileAtomically(target, "new", sharedFileMode));
    ::umask(oldMask);
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(modeOf(target), 0644u) << "the mode is exact whatever the umask";
    // The mode comes from the argument, not from the file being replaced, so the same target goes
    // from 0644 to 0600.
    ASSERT_TRUE(writeFileAtomically(target, "newer", privateFileMode));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"entry.json"});
}

TEST(StorageFiles, AtomicWriteFailureLeavesTargetAndNoTemporary) {
    ScratchDir dir;
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/entry.json"), "x", privateFileMode));
    EXPECT_FALSE(writeFileAtomically("", "x", privateFileMode));
    // A folder where the file should be: the rename fails, and the temporary goes away.
    ASSERT_EQ(::mkdir(dir.file("taken").c_str(), 0700), 0);
    // The file inside makes the folder non-empty and shows afterwards that the failed rename did
    // not disturb it.
    spit(dir.file("taken/inner"), "keep");
    EXPECT_FALSE(writeFileAtomically(dir.file("taken"), "x", privateFileMode));
    EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"taken"});
    EXPECT_EQ(slurp(dir.file("taken/inner")), "keep");
}

TEST(StorageFiles, AtomicWriteClearsTheLeftoversOfItsOwnPathOnly) {
    // Replays and the link file are written this way too: killed runs must not pile up files.
    ScratchDir dir;
    // Leftovers are matched by the full target name followed by .tmp-, so the one of
    // replay_best_1.txt stays although it lies in the same folder.
    spit(dir.file("replay_last.txt.tmp-a1B2c3"), "half a replay");
    spit(dir.file("replay_last.txt.tmp-Zz9yY8"), "another");
    spit(dir.file("replay_best_1.txt.tmp-a1B2c3"), "not this file's");
    ASSERT_TRUE(writeFileAtomically(dir.file("replay_last.txt"), "T1.0.1..0", sharedFileMode));
    EXPECT_EQ(listNames(dir.path()),
              (std::vector<std::string>{"replay_best_1.txt.tmp-a1B2c3", "replay_last.txt"}));
}

// readWholeFile keeps the reasons for a failed read apart, where readFile gives no result for each
// of them. A caller needs this to tell a file it may not open from one with unusable content.
TEST(StorageFiles, ReadsTellAFileOutOfReachFromOneThatIsNotOurs) {
    ScratchDir dir;
    spit(dir.file("big"), std::string(100, 'x'));
    EXPECT_EQ(readWholeFile(dir.file("missing"), 10).status, FileRead::Status::Missing);
    EXPECT_EQ(readWholeFile(dir.file("big"), 10).status, FileRead::Status::TooLarge);
    EXPECT_EQ(readWholeFile(dir.path(), 10).status, FileRead::Status::NotRegular);
    const FileRead ok = readWholeFile(dir.file("big"), 100);
    EXPECT_EQ(ok.status, FileRead::Status::Ok);
    EXPECT_EQ(ok.data, std::string(100, 'x'));
    // Root opens any file whatever its mode; the seam stands in for the refusal.
    setOpenFaultHook([](const std::string&) { return EACCES; });
    const FileRead denied = readWholeFile(dir.file("big"), 100);
    clearOpenFaultHook();
    EXPECT_EQ(denied.status, FileRead::Status::CannotOpen);
    EXPECT_EQ(denied.error, EACCES);
}

TEST(StorageFiles, NestingIsBoundedBeforeAnythingIsParsed) {
    // The default limit is 64 open brackets: the first text reaches depth 4, 64 openings pass and
    // 65 fail. If the backslash were overlooked in the escaped-quote case, the text would end
    // early and 1000 braces would count.
    const std::pair<std::string, bool> cases[] = {
        {"{\"a\": [1, {\"b\": []}]}", true},
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '['), false},
        {"[\"" + std::string(1000, '[') + "\"]", true},     // brackets in a text do not count
        {"[\"\\\"" + std::string(1000, '{') + "\"]", true}, // nor after an escaped quote
        {"]]]]" + std::string(64, '['), true},              // stray closers never go below zero
    };
    for (const auto& [text, within] : cases)
        EXPECT_EQ(jsonNestingWithin(text), within) << text.substr(0, 40);
    // The brackets balance but go far beyond 64 levels. The refusal arrives as a discarded value,
    // not as an exception.
    EXPECT_TRUE(parseJsonText(std::string(30000, '[') + std::string(30000, ']')).is_discarded());
    EXPECT_EQ(parseJsonText("{\"a\": 1}"), nlohmann::json({{"a", 1}}));
}

TEST(StorageLocalStore, OnlyOneLockOnAFolderAtATime) {
    ScratchDir dir;
    FolderLock first(dir.file("tenfall.lock"));
    EXPECT_TRUE(first.held());
    // Both locks live in one process and still exclude each other, which ordinary fcntl record
    // locks would not do, as those belong to the process.
    FolderLock second(dir.file("tenfall.lock"));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.heldElsewhere());
    // Assigning an empty lock releases the one that first held. The failed second lock is still
    // alive at this point and must not stand in the way.
    first = FolderLock();
    EXPECT_TRUE(FolderLock(dir.file("tenfall.lock")).held()) << "free again once the holder lets go";
}

TEST(StorageFiles, HookSeesEveryStageInOrderWithTheBytesSoFar) {
    ScratchDir dir;
    const std::string target = dir.file("t");
    std::vector<std::pair<std::string, std::string>> seen;
    const auto tempContent = [&] {
        for (const auto& name : listNames(dir.path()))
            if (name.rfind("t.tmp-", 0) == 0) return slurp(dir.file(name));
        return std::string("<none>");
    };
    // The 3 sets where the write pauses: mid-write sees abc out of abcdefgh. The callback runs
    // inside the write and refers to locals of this test, so it is cleared before the assertion,
    // which could leave the function early.
    setAtomicWriteHook({[&](std::string_view stage) { seen.emplace_back(stage, tempContent()); }, 3});
    const bool ok = writeFileAtomically(target, "abcdefgh", privateFileMode);
    clearAtomicWriteHook();
    ASSERT_TRUE(ok);
    // The order is what makes the write durable. The data is flushed before the rename, so the
    // target name never points at unflushed bytes, and the folder is flushed last so that the
    // rename itself is kept.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"before-write", ""},       {"mid-write", "abc"},           {"before-fsync", "abcdefgh"},
        {"after-rename", "<none>"}, {"before-dir-fsync", "<none>"},
    };
    EXPECT_EQ(seen, expected);
}

// Three files of the same name are moved in quick succession, so each move has to find a name not
// yet taken.
TEST(StorageFiles, MoveAsideNeverReplacesAnEarlierCopy) {
    ScratchDir dir;
    const std::string target = dir.file("e.json");
    std::vector<std::string> moved;
    for (const char* content : {"first", "second", "third"}) {
        spit(target, content);
        const auto to = moveAside(target);
        ASSERT_TRUE(to.has_value());
        moved.push_back(*to);
        EXPECT_FALSE(pathExists(target));
    }
    EXPECT_EQ(slurp(moved[0]), "first");
    EXPECT_EQ(slurp(moved[1]), "second");
    EXPECT_EQ(slurp(moved[2]), "third");
    EXPECT_NE(moved[0].find("e.json.broken-"), std::string::npos);
    EXPECT_EQ(moveAside(dir.file("missing")), std::nullopt);
}

TEST(StorageLocalStore, WritesAndReadsAnEntryInAPrivateFolder) {
    ScratchDir dir;
    // Neither deep nor data exists yet; the store's constructor makes the whole path.
    const std::string folder = dir.file("deep/data");
    LocalStore store(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(store.read("UserInfo"), std::nullopt);
    const json entry = {{"saveArray", {"name", 5, true}}};
    ASSERT_EQ(store.write("UserInfo", entry), StoreResult::Ok);
    EXPECT_EQ(store.read("UserInfo"), entry);
    EXPECT_EQ(store.entryPath("UserInfo"), folder + "/UserInfo.json");
    EXPECT_EQ(modeOf(folder + "/UserInfo.json"), 0600u);
    // A second store on the same folder sees the committed entry.
    EXPECT_EQ(LocalStore(folder).read("UserInfo"), entry);
}

TEST(StorageLocalStore, UnreadableEntriesCountAsNoneAndAreMovedAsideIntact) {
    // The binary text is given its length because the zero byte would otherwise end it after two
    // bytes. In the UTF-8 case, 0xc3 needs a continuation byte and 0x28 is none. The large entry
    // is well formed, but its wrapping pushes it past maxEntryBytes.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"cut short", R"({"saveArray": ["a", 5)"},
        {"not an object", R"(["a", 5])"},
        {"binary", std::string("\xff\xfe\x00\x01\x80", 5)},
        {"invalid UTF-8 in a text", "{\"saveArray\": [\"\xc3\x28\"]}"},
        {"too large", "{\"saveArray\": [\"" + std::string(LocalStore::maxEntryBytes, 'x') + "\"]}"},
        {"deeply nested", std::string(60000, '[')},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        ScratchDir dir;
        LocalStore store(dir.path());
        const std::string path = store.entryPath("UserInfo");
        spit(path, content);
        EXPECT_EQ(store.read("UserInfo"), std::nullopt);
        EXPECT_FALSE(pathExists(path));
        const auto broken = brokenCopies(dir.path());
        ASSERT_EQ(broken.size(), 1u);
        EXPECT_EQ(slurp(dir.file(broken[0])), content) << "set aside byte for byte";
        // The next write makes a fresh entry and leaves the copy alone.
        ASSERT_EQ(store.write("UserInfo", json{{"saveArray", json::array()}}), StoreResult::Ok);
        EXPECT_EQ(slurp(dir.file(broken[0])), content);
    }
}

TEST(StorageLocalStore, AnEntryOutOfReachIsLeftWhereItIs) {
    ScratchDir dir;
    LocalStore store(dir.path());
    ASSERT_EQ(store.write("UserInfo", json{{"saveArray", {"Mika"}}}), StoreResult::Ok);
    // A refused open says nothing about the content, so the entry must not be treated as broken.
    // load reports the reason while read only gives no entry, and once the hook is cleared the old
    // data is there unchanged.
    setOpenFaultHook([](const std::string&) { return EACCES; });
    const LocalStore::Loaded loaded = store.load("UserInfo");
    EXPECT_EQ(store.read("UserInfo"), std::nullopt);
    clearOpenFaultHook();
    EXPECT_EQ(loaded.status, LocalStore::Loaded::Status::CannotOpen);
    EXPECT_EQ(loaded.error, EACCES);
    EXPECT_EQ(brokenCopies(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(store.read("UserInfo"), (json{{"saveArray", {"Mika"}}}));
}

TEST(StorageLocalStore, SecondBrokenEntryDoesNotReplaceTheFirst) {
    ScratchDir dir;
    LocalStore store(dir.path());
    spit(store.entryPath("UserInfo"), "first junk");
    EXPECT_EQ(store.read("UserInfo"), std::nullopt);
    spit(store.entryPath("UserInfo"), "second junk");
    EXPECT_EQ(store.read("UserInfo"), std::nullopt);
    const auto broken = brokenCopies(dir.path());
    ASSERT_EQ(broken.size(), 2u);
    std::vector<std::string> contents = {slurp(dir.file(broken[0])), slurp(dir.file(broken[1]))};
    // Sorted because the order of the copies' names need not be the order in which they were
    // moved.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first junk", "second junk"}));
}

TEST(StorageLocalStore, WriteFailuresAreReportedAsError) {
    ScratchDir dir;
    // A folder nobody may write to. Root passes permission checks, so there /proc stands in.
    std::string readOnly = dir.file("ro");
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0500), 0);
    if (::geteuid() == 0) readOnly = "/proc/self";
    LocalStore roStore(readOnly);
    EXPECT_EQ(roStore.write("UserInfo", json{{"saveArray", json::array({1})}}), StoreResult::Error);

    // The data folder cannot be made because a file is in the way.
    spit(dir.file("plain"), "x");
    LocalStore blocked(dir.file("plain/data"));
    EXPECT_EQ(blocked.write("UserInfo", json::object()), StoreResult::Error);

    // Entries are objects with safe names.
    LocalStore store(dir.file("ok"));
    // An array is refused on writing because the next read would count it as unreadable and move
    // it aside.
    EXPECT_EQ(store.write("UserInfo", json::array({1, 2})), StoreResult::Error);
    // A slash or a parent step could lead out of the store's folder, so such names fail for
    // reading as well as for writing.
    for (const char* name : {"", "../UserInfo", "a/b", ".hidden"}) {
        EXPECT_EQ(store.write(name, json::object()), StoreResult::Error) << name;
        EXPECT_EQ(store.read(name), std::nullopt) << name;
    }
    EXPECT_EQ(listNames(dir.file("ok")), std::vector<std::string>{});
}

TEST(StorageLocalStore, TextsThatAreNotUtf8StillSave) {
    ScratchDir dir;
    LocalStore store(dir.path());
    // By default, nlohmann's dump throws on invalid UTF-8, so the write must ask for replacement.
    // The single byte 0xff becomes the three bytes of U+FFFD, and the five bytes of the text
    // become seven.
    const json entry = {{"saveArray", {std::string("na\xffme")}}};
    ASSERT_EQ(store.write("UserInfo", entry), StoreResult::Ok);
    const auto back = store.read("UserInfo");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["saveArray"][0], "na\xef\xbf\xbdme") << "the bad byte becomes U+FFFD";
}

TEST(StorageLocalStore, SuccessfulWriteClearsTemporariesOfEarlierCrashes) {
    ScratchDir dir;
    LocalStore store(dir.path());
    spit(dir.file("UserInfo.json.tmp-ab12CD"), "half a rec");
    // Belongs to another entry, whose own write may clear it; a successful write of UserInfo must
    // leave it alone.
    spit(dir.file("Other.json.tmp-ab12CD"), "not this entry's");
    ASSERT_EQ(store.write("UserInfo", json::object()), StoreResult::Ok);
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"Other.json.tmp-ab12CD", "UserInfo.json"}));
}

} // namespace
} // namespace tf
