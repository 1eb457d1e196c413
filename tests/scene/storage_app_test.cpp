// The saved record, the play log and the data link file, as start-up and saving use them.
#include "platform/files.h"
#include "scene/headless_fixture.h"
#include "storage/link_codec.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace tf::testing {
namespace {

// Keeps the paths of the data and home folders apart from the app, so that a test can put files in
// place, start, change what is on disk and start again on the same folders. Tests read the results
// back from the files themselves or through a dialog's text.
struct StorageApp : HeadlessTest {
    std::string data, home;

    // Folders made before launch, so a test can put files there first.
    void prepare() {
        // Each call makes new folders, so a loop over cases calls it in every round to keep one
        // case's files from the next.
        data = makeTempDir("data");
        home = makeTempDir("home");
        dirs.push_back(data);
        dirs.push_back(home);
    }
    // Static and apart from `app`, so a test can hold two apps on one data folder at the same
    // time. The caller owns the result; the fixed seed keeps runs alike.
    static std::unique_ptr<HeadlessApp> startOn(const std::string& data, const std::string& home,
                                                const std::string& lang = "en") {
        LaunchOptions lo;
        lo.headless = true;
        lo.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
        lo.dataDir = data;
        lo.homeDir = home;
        lo.lang = lang;
        lo.seed = 3;
        auto made = std::make_unique<HeadlessApp>(lo);
        made->start();
        return made;
    }
    HeadlessApp& start(const std::string& lang = "en") {
        app.reset(); // the one before lets go of the data folder first
        app = startOn(data, home, lang);
        return *app;
    }
    // The fault hook outlives the test object, so it is cleared here too: a test that stops at a
    // failed ASSERT would otherwise leave the record unopenable for the next one.
    void TearDown() override {
        clearOpenFaultHook();
        HeadlessTest::TearDown();
    }
    std::string record() { return storage_test_slurp(data + "/UserInfo.json"); }
    static std::string storage_test_slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Matches the mark anywhere in the file name, so copies of the record and of the play log are
    // found alike. Directory order is unspecified, so a caller must know there is exactly one copy
    // before it relies on the first.
    std::vector<std::string> brokenCopies(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& item : std::filesystem::directory_iterator(folder))
            if (item.path().filename().string().find(".broken-") != std::string::npos)
                found.push_back(item.path().string());
        return found;
    }
    // The system error dialog of the scene on show, with its text, or "" when it is hidden.
    std::string notice(HeadlessApp& a) {
        // The dialog is looked up under the current scene, so the same call reads the start-up
        // scene's dialog before the wait and the title's after it.
        View* d = a.find(a.sceneName() + "/menuErrorSystem");
        if (!d || !d->visibleOnStage()) return "";
        return a.find(a.sceneName() + "/menuErrorSystem/errorMSG")->text;
    }
    bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
    void storeList(const nlohmann::json& list) {
        std::ofstream(data + "/UserInfo.json") << nlohmann::json{{"saveArray", list}}.dump();
    }
    nlohmann::json storedList() {
        std::ifstream in(data + "/UserInfo.json");
        return nlohmann::json::parse(in, nullptr, false)["saveArray"];
    }
    std::string linkFile() { return home + "/.korvuTolumiraID"; }
};

TEST_F(StorageApp, FirstStartStoresTheDefaultsInSlotOrder) {
    prepare();
    start();
    // Nineteen slots, 0 to 18. The tests below show what some hold: 0 the name, 1 the user ID, 2
    // the secret ID, 6 the block colour, 7 the sound flag, 9 maxPlayCount and 18 checkNewsDay.
    nlohmann::json want = nlohmann::json::array(
        {"", "", "", "", 5, 0, 0, true, "", 5, "", 0, 0, "", "", "", "", 0, "1970-01-01 00:00:00"});
    EXPECT_EQ(storedList(), want);
    EXPECT_TRUE(http().sentTo("getname/").empty());
}

TEST_F(StorageApp, AShortListLoadsWhatItHoldsAndTheNextSaveWritesAllSlots) {
    prepare();
    // Eleven values fill slots 0 to 10: the colour is the 2 in slot 6, maxPlayCount the 8 in slot
    // 9. Slots 11 to 18 are absent, so checkNewsDay must come from the defaults.
    storeList({"Ann", "123456789", "s3cr3t", "", 7, 1, 2, false, "2027-01-01", 8, "2026-12-22"});
    start();
    AppRoot& r = app->root();
    EXPECT_EQ(r.userName, "Ann");
    EXPECT_EQ(r.blockColorType, 2);
    EXPECT_FALSE(r.soundFlag);
    EXPECT_EQ(r.maxPlayCount, 8);
    EXPECT_EQ(r.checkNewsDay, "1970-01-01 00:00:00");
    r.saveData();
    nlohmann::json list = storedList();
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[9], 8);
    EXPECT_EQ(list[18], "1970-01-01 00:00:00");
}

TEST_F(StorageApp, ReservedSlotsAreIgnoredAndWrittenBackAsDefaults) {
    prepare();
    // Slots 11 to 15 get values that differ from their defaults (99, "x", 7, a list and null),
    // slots 16 to 18 get real ones, and a twentieth value lies past the last slot. The save must
    // reset the first group, keep the second and drop the third.
    nlohmann::json list = {"",
                           "",
                           "",
                           "",
                           5,
                           0,
                           0,
                           true,
                           "",
                           5,
                           "",
                           99,
                           "x",
                           7,
                           {1, 2},
                           nullptr,
                           "tok",
                           1,
                           "2026-01-02 03:04:05",
                           "extra"};
    storeList(list);
    start();
    app->root().saveData();
    nlohmann::json saved = storedList();
    ASSERT_EQ(saved.size(), 19u);
    EXPECT_EQ(saved[11], 0);
    EXPECT_EQ(saved[12], 0);
    EXPECT_EQ(saved[13], "");
    EXPECT_EQ(saved[14], "");
    EXPECT_EQ(saved[15], "");
    EXPECT_EQ(saved[16], "tok");
    EXPECT_EQ(saved[17], 1);
    EXPECT_EQ(saved[18], "2026-01-02 03:04:05");
}

TEST_F(StorageApp, AnAccountInTheRecordSendsOneNameRequestAndLeavesTheLinkFileAlone) {
    prepare();
    // The link file names another account, so the assertions below tell which source was used: the
    // record's must win.
    writeDataLinkFile(home, ".korvuTolumiraID", "111111111", "otherkey", [] { return 0.5; });
    storeList({"Ann", "123456789", "s3cr3t"});
    start();
    auto sent = http().sentTo("getname/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(http().requests[sent[0]].field("secret_id"), "s3cr3t");
    EXPECT_EQ(app->root().userID, "123456789");
    // Its answer sets and saves the name.
    http().answer(sent[0], "<response><result>true</result><data><name>Ann B</name></data></response>");
    EXPECT_EQ(app->root().userName, "Ann B");
    EXPECT_EQ(storedList()[0], "Ann B");
}

TEST_F(StorageApp, AnEmptyRecordTakesTheAccountFromTheLinkFile) {
    prepare();
    ASSERT_TRUE(writeDataLinkFile(home, ".korvuTolumiraID", "123456789", "abc123xyz", [] { return 0.3; }));
    start();
    AppRoot& r = app->root();
    EXPECT_EQ(r.userID, "123456789");
    EXPECT_EQ(r.secretID, "abc123xyz");
    // The restored account goes into the record at once, so the next start finds it there.
    EXPECT_EQ(storedList()[1], "123456789");
    EXPECT_EQ(http().sentTo("getname/").size(), 2u); // the restore's and the loading's
}

TEST_F(StorageApp, ABrokenLinkFileIsIgnored) {
    prepare();
    std::ofstream(linkFile()) << "NOSEPARATORHERE";
    start();
    EXPECT_EQ(app->root().secretID, "");
    EXPECT_TRUE(http().sentTo("getname/").empty());
}

TEST_F(StorageApp, SavingAnAccountWritesTheLinkFileOnceBeforeTheRecord) {
    prepare();
    start();
    AppRoot& r = app->root();
    r.userID = "123456789";
    r.secretID = "k3y";
    r.saveData();
    std::ifstream first(linkFile());
    std::string text((std::istreambuf_iterator<char>(first)), {});
    ASSERT_FALSE(text.empty());
    auto ids = parseDataLinkText(text);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->userID, "123456789");
    EXPECT_EQ(ids->secretID, "k3y");
    // The same account is already in the file, so this second save must leave its text alone; the
    // cases that do call for a rewrite are in the TheLinkFileIsRewritten test further down.
    r.saveData();
    std::ifstream again(linkFile());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), text); // not rewritten
}

TEST_F(StorageApp, AFailedSaveShowsTheSaveErrorAndKeepsTheFields) {
    prepare();
    start();
    app->waitMs(3000);
    // The data folder is gone and a plain file stands in its way: nothing can be written there.
    std::filesystem::remove_all(data);
    std::ofstream(data) << "in the way";
    AppRoot& r = app->root();
    r.blockColorType = 3;
    r.saveData();
    EXPECT_TRUE(app->find("title/menuErrorSystem")->visible);
    EXPECT_EQ(app->find("title/menuErrorSystem/errorMSG")->text, "Save error");
    EXPECT_EQ(r.blockColorType, 3);
}

TEST_F(StorageApp, GamesAreLoggedWithDateTimeAndPlayTime) {
    prepare();
    start();
    app->root().savePlayData(83456);
    // A play time of 0 is a valid game and must be stored as a row.
    app->root().savePlayData(0);
    sqlite3* db = nullptr;
    // A second connection, opened while the app still runs, so the rows are seen because
    // savePlayData has committed them.
    ASSERT_EQ(sqlite3_open((data + "/playData.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT no, date, time, play, typeof(play) FROM tableName ORDER BY no",
                                 -1, &st, nullptr),
              SQLITE_OK);
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < 5; ++c)
            row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "|";
        rows.push_back(row);
    }
    // The statement goes before the connection: sqlite3_close refuses to close while one is still
    // unfinalized.
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "1|2026-12-23|10:00:00|83456|integer|");
    EXPECT_EQ(rows[1], "2|2026-12-23|10:00:00|0|integer|");
    // The statement texts on AppRoot are the log's own, word for word.
    EXPECT_EQ(
        app->root().SQL_createString,
        "CREATE TABLE IF NOT EXISTS tableName ( no INTEGER PRIMARY KEY, date TEXT, time TEXT, play INTEGER)");
    EXPECT_EQ(app->root().SQL_addString, "INSERT INTO tableName (no, date, time, play)");
    EXPECT_EQ(app->root().dbFile, data + "/playData.db");
}

TEST_F(StorageApp, ALogThatCannotBeOpenedIsReportedAndStartUpGoesOn) {
    prepare();
    // SQLite cannot open a folder as a database file, which gives a failure to open rather than
    // the damaged content of the ABrokenPlayLog test.
    std::filesystem::create_directory(data + "/playData.db");
    start();
    EXPECT_TRUE(app->find("startup/menuErrorSystem")->visible);
    app->waitMs(3000);
    EXPECT_EQ(app->sceneName(), "title");
    // Unread, the message follows the player to the title, in their language, until closed.
    ASSERT_TRUE(app->find("title/menuErrorSystem")->visible);
    EXPECT_EQ(
        app->find("title/menuErrorSystem/errorMSG")->text.rfind(app->root().text("storage.logFailed"), 0),
        0u);
    ASSERT_TRUE(app->tap("title/menuErrorSystem/btnY"));
    app->root().savePlayData(10); // the log is off: nothing more to report
    EXPECT_FALSE(app->find("title/menuErrorSystem")->visible);
}

TEST_F(StorageApp, AnUnreadableRecordIsSetAsideAndThePlayerToldOnceWhereTheCopyIs) {
    // The second content is well-formed JSON with a list where one belongs, 30000 levels deep, so
    // its depth is what must be refused. The last three parse as well, but saveArray is an object,
    // a text or null instead of a list.
    const std::pair<const char*, std::string> cases[] = {
        {"junk", "not a record"},
        {"nested past any use", "{\"saveArray\": " + std::string(30000, '[') + std::string(30000, ']') + "}"},
        {"a list of the wrong type", R"({"saveArray": {"0": "Ann"}})"},
        {"a text", R"({"saveArray": "Ann"})"},
        {"null", R"({"saveArray": null})"},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        prepare();
        std::ofstream(data + "/UserInfo.json") << content;
        start("th");
        const std::vector<std::string> copies = brokenCopies(data);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(storage_test_slurp(copies[0]), content) << "kept byte for byte";
        const std::string told = app->root().text("storage.recordReset") + "\n" + copies[0];
        EXPECT_EQ(notice(*app), told) << "in the player's language, with where the copy is";
        app->waitMs(3000);
        ASSERT_EQ(app->sceneName(), "title");
        EXPECT_EQ(notice(*app), told) << "still there on the title, until read";
        tap("title/menuErrorSystem/btnY");
        EXPECT_EQ(notice(*app), "");
        // The first start left a readable record in place of the one set aside, so this start has
        // nothing to report and makes no second copy.
        start("th");
        EXPECT_EQ(notice(*app), "") << "told once";
        EXPECT_EQ(brokenCopies(data).size(), 1u);
    }
}

TEST_F(StorageApp, ARecordThatCannotBeOpenedIsNeitherResetNorWrittenOver) {
    // Root opens any file whatever its mode; the files seam stands in for a record owned by
    // another user (after a run with sudo) or of mode 0000.
    prepare();
    storeList({"Ann", "123456789", "s3cr3t", "", 7, 1, 2, false});
    const std::string before = record();
    // The hook gets a path and returns the error to give, or 0 to let the open go on, so the play
    // log opens as usual.
    setOpenFaultHook(
        [](const std::string& path) { return path.find("UserInfo.json") != std::string::npos ? EACCES : 0; });
    start();
    AppRoot& r = app->root();
    EXPECT_EQ(notice(*app), r.text("storage.recordDenied") + "\n" + data + "/UserInfo.json");
    // Changed in memory and saved while the record is denied. The file must keep its bytes, so the
    // later start reads colour 2 and not 4.
    r.blockColorType = 4;
    r.saveData();
    app->waitMs(3000);
    EXPECT_EQ(notice(*app), r.text("storage.recordDenied") + "\n" + data + "/UserInfo.json")
        << "the one message, no save error on top";
    clearOpenFaultHook();
    EXPECT_EQ(record(), before);
    EXPECT_TRUE(brokenCopies(data).empty());
    // Once the player has fixed it, the record is there as it was.
    start();
    EXPECT_EQ(app->root().userName, "Ann");
    EXPECT_EQ(app->root().blockColorType, 2);
    EXPECT_EQ(notice(*app), "");
}

TEST_F(StorageApp, ALongNameFromTheServerNoLongerBlocksEverySave) {
    prepare();
    storeList({"Ann", "123456789", "s3cr3t"});
    start();
    auto sent = http().sentTo("getname/");
    ASSERT_EQ(sent.size(), 1u);
    http().answer(sent[0], "<response><result>true</result><data><name>" + std::string(70000, 'n') +
                               "</name></data></response>");
    // The 70000 characters are cut to 16 in the record, and the save after it must still succeed.
    EXPECT_EQ(storedList()[0], std::string(16, 'n'));
    EXPECT_EQ(notice(*app), "");
    app->root().blockColorType = 3;
    app->root().saveData();
    EXPECT_EQ(storedList()[6], 3);
    EXPECT_EQ(notice(*app), "");
}

TEST_F(StorageApp, TheLinkFileIsRewrittenWheneverItDoesNotNameTheAccountHeld) {
    const std::string other = buildDataLinkText("111111111", "voidkey", [] { return 0.5; });
    const std::string good = buildDataLinkText("123456789", "abc123xyz", [] { return 0.5; });
    // Each case leaves a link file that does not yield the record's account, whether unreadable or
    // well-formed for another one. A save must compare the file with the account held, not just
    // see that a file exists.
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"empty", [](const std::string& f) { std::ofstream{f}; }},
        {"garbage", [](const std::string& f) { std::ofstream(f) << "\x01\x02 not ours"; }},
        {"truncated", [&](const std::string& f) { std::ofstream(f) << good.substr(0, good.size() / 2); }},
        {"100 MB",
         [](const std::string& f) {
             // Created empty and then stretched, so the test need not write out 104857600 bytes
             // itself.
             std::ofstream{f};
             std::filesystem::resize_file(f, 100u << 20);
         }},
        {"another account", [&](const std::string& f) { std::ofstream(f) << other; }},
    };
    for (const auto& [label, make] : cases) {
        SCOPED_TRACE(label);
        prepare();
        storeList({"Ann", "123456789", "abc123xyz"});
        make(linkFile());
        start();
        app->root().saveData();
        EXPECT_EQ(readDataLinkFile(home, ".korvuTolumiraID"), (DataLinkIds{"123456789", "abc123xyz"}));
        // The size shows that the file was replaced whole: writing over the start of the 100 MB
        // one could leave the right account followed by the old bytes.
        EXPECT_LT(std::filesystem::file_size(linkFile()), 100u);
    }
}

TEST_F(StorageApp, ASaveErrorOnLeavingTheSettingsIsShownWhereThePlayerGoes) {
    for (const bool byBackKey : {false, true}) {
        SCOPED_TRACE(byBackKey ? "back key" : "home button");
        prepare();
        start();
        app->waitMs(3000);
        app->platform.headlessHttp().answerAll("friend/list/", "<response><result>false</result></response>");
        if (shown("title/menuBegin")) tap("title/menuBegin/btnClose");
        tap("title/btnSetting");
        // Nothing can be written any more: a file stands where the data folder was.
        std::filesystem::remove_all(data);
        std::ofstream(data) << "in the way";
        tap("setting/listMaskMC/listShiftMC/listBaseMC/btnS0");
        if (byBackKey)
            app->key(DeviceKey::Back);
        else
            tap("setting/btnHome");
        // The save fails while the settings are being left, so its message has to come up on the
        // scene that follows, and that scene's own dialog is where notice looks.
        ASSERT_EQ(app->sceneName(), "title");
        EXPECT_EQ(notice(*app), "Save error");
        tap("title/menuErrorSystem/btnY");
        EXPECT_EQ(notice(*app), "");
        std::filesystem::remove(data);
    }
}

TEST_F(StorageApp, ABrokenPlayLogIsSetAsideRenewedAndReportedInThePlayersLanguage) {
    prepare();
    // Content that is no database, since SQLite expects its own header at the start of the file.
    const std::string junk(4096, 'j');
    std::ofstream(data + "/playData.db") << junk;
    start("th");
    AppRoot& r = app->root();
    const std::vector<std::string> copies = brokenCopies(data);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(storage_test_slurp(copies[0]), junk);
    EXPECT_EQ(notice(*app), r.text("storage.logReset") + "\n" + copies[0]);
    // The start-up scene is built with the texts loaded: its button reads as on every scene.
    EXPECT_EQ(app->find("startup/menuErrorSystem/btnY")->text, r.text("common.ok"));
    // Guards the line above: if a missing text came back as its key, both sides could be equal and
    // the check would prove nothing.
    EXPECT_NE(r.text("common.ok"), "common.ok");
    app->waitMs(3000);
    ASSERT_EQ(app->sceneName(), "title");
    EXPECT_EQ(notice(*app), r.text("storage.logReset") + "\n" + copies[0]);
    // The reset message is still unread here; the row must go into the renewed log without putting
    // another message in its place.
    r.savePlayData(1234);
    EXPECT_EQ(notice(*app), r.text("storage.logReset") + "\n" + copies[0]) << "the new log stores rows";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data + "/playData.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT play FROM tableName", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1234);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(StorageApp, ASecondCopyOnTheSameDataFolderReadsButNeverWrites) {
    prepare();
    storeList({"Ann", "123456789", "s3cr3t", "", 7, 1, 2, false});
    start();
    // Built through startOn, because start() would end the first app before making the second.
    std::unique_ptr<HeadlessApp> second = startOn(data, home);
    EXPECT_EQ(notice(*second), second->root().text("storage.inUse"));
    EXPECT_EQ(second->root().userName, "Ann");
    // The second copy changes the colours; the first then saves its own record.
    second->root().blockColorType = 4;
    second->root().saveData();
    EXPECT_EQ(storedList()[6], 2) << "the second copy wrote nothing";
    // Nor its choice of server.
    second->root().useServer("http://10.1.2.3:8787/");
    EXPECT_FALSE(second->root().saveServerChoice());
    EXPECT_FALSE(std::filesystem::exists(data + "/server.json"));
    // Slot 7 was stored as false, so true on disk proves that the owner's save still goes through
    // while the second app runs.
    app->root().soundFlag = true;
    app->root().saveData();
    EXPECT_EQ(storedList()[7], true);
    EXPECT_EQ(notice(*app), "");
    // Once the first has ended, the next start owns the folder.
    second.reset();
    app.reset();
    start();
    EXPECT_EQ(notice(*app), "");
    app->root().blockColorType = 1;
    app->root().saveData();
    EXPECT_EQ(storedList()[6], 1);
}

TEST_F(StorageApp, StorageMessagesAsThePlayerSeesThem) {
    // For review: the longest message, with the path of the kept copy, in scripts that wrap
    // differently. Each must fit its dialog with the button free.
    for (const char* lang : {"en", "th", "ko", "zh-CN", "vi"}) {
        SCOPED_TRACE(lang);
        prepare();
        std::ofstream(data + "/UserInfo.json") << "not a record";
        // Both files are broken, so two messages wait: the first capture shows the one about the
        // record, and closing it brings up the one about the log.
        std::ofstream(data + "/playData.db") << std::string(4096, 'j');
        start(lang);
        app->waitMs(3000);
        capture(std::string("storage_notice_reset_") + lang);
        tap("title/menuErrorSystem/btnY");
        capture(std::string("storage_notice_log_") + lang);
        tap("title/menuErrorSystem/btnY");
        EXPECT_EQ(notice(*app), "");
    }
    prepare();
    // `first` takes the folder, which makes the fixture's app the second copy.
    std::unique_ptr<HeadlessApp> first = startOn(data, home);
    start("en");
    app->waitMs(3000);
    capture("storage_notice_in_use_en");
    // Lets go of the folder, or the starts below would meet a folder in use as well as a denied
    // record.
    first.reset();
    // The longest text, in the longest language and in Thai.
    storeList({"Ann"});
    setOpenFaultHook(
        [](const std::string& path) { return path.find("UserInfo.json") != std::string::npos ? EACCES : 0; });
    for (const char* lang : {"fr", "th"}) {
        start(lang);
        app->waitMs(3000);
        capture(std::string("storage_notice_denied_") + lang);
    }
    // The hook must go before the next start, so that the save error at the end, and not the
    // denied record, is what shows.
    clearOpenFaultHook();
    start("en");
    app->waitMs(3000);
    std::filesystem::remove_all(data);
    std::ofstream(data) << "in the way";
    app->root().saveData();
    capture("storage_notice_save_error_en");
    std::filesystem::remove(data);
}

} // namespace
} // namespace tf::testing
