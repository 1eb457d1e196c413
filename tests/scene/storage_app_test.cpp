// The saved record, the play log and the data link file, as start-up and saving use them.
#include "scene/headless_fixture.h"
#include "storage/link_codec.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace tf::testing {
namespace {

struct StorageApp : HeadlessTest {
    std::string data, home;

    // Folders made before launch, so a test can put files there first.
    void prepare() {
        data = makeTempDir("data");
        home = makeTempDir("home");
        dirs.push_back(data);
        dirs.push_back(home);
    }
    HeadlessApp& start() {
        LaunchOptions lo;
        lo.headless = true;
        lo.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
        lo.dataDir = data;
        lo.homeDir = home;
        lo.seed = 3;
        app = std::make_unique<HeadlessApp>(lo);
        app->start();
        return *app;
    }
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
    nlohmann::json want = nlohmann::json::array(
        {"", "", "", "", 5, 0, 0, true, "", 5, "", 0, 0, "", "", "", "", 0, "1970-01-01 00:00:00"});
    EXPECT_EQ(storedList(), want);
    EXPECT_TRUE(http().sentTo("getname/").empty());
}

TEST_F(StorageApp, AShortListLoadsWhatItHoldsAndTheNextSaveWritesAllSlots) {
    prepare();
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
    app->root().savePlayData(0);
    sqlite3* db = nullptr;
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
    std::filesystem::create_directory(data + "/playData.db");
    start();
    EXPECT_TRUE(app->find("startup/menuErrorSystem")->visible);
    app->waitMs(3000);
    EXPECT_EQ(app->sceneName(), "title");
    app->root().savePlayData(10); // the log is off: nothing more to report
    EXPECT_FALSE(app->find("title/menuErrorSystem")->visible);
}

} // namespace
} // namespace tf::testing
