// The settings that live in their own file: the volumes reach the sound output at once and are
// kept, a file that is not ours gives the defaults and leaves the record alone, and the game's keys
// are rebound on the settings and used in a game.
#include "scene/game_fixture.h"
#include "screens/setting_scene.h"

#include <fstream>

namespace tf::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPanel = "setting/listMaskMC/listShiftMC/listBaseMC/";

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingChoices : public GameTest {
  protected:
    // Scrolls the panel so that the row stands near the top of its window, then taps it.
    void tapRow(const std::string& row) {
        ScrollList& list = root().scene<SettingScene>()->scrollList;
        View* v = app->find(kPanel + row.substr(0, row.find('/')));
        ASSERT_TRUE(v) << row;
        list.listBaseMC->y =
            std::max(float(list.defaultY) - v->y + 20, float(list.defaultY - list.listMaxHeight));
        tap(kPanel + row);
    }
    std::string keyShown(int action) {
        return app->find(kPanel + ("btnK" + std::to_string(action)) + "/key")->text;
    }
    HeadlessSound& sound() { return app->platform.headlessSound(); }
};

TEST_F(SettingChoices, VolumesReachTheSoundOutputAtOnceAndAreKeptApartFromTheRecord) {
    launchToTitle();
    const std::string record = slurp(fs::path(dataDir) / "UserInfo.json");
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(sound().musicVolume, 100);
    tap("title/btnSetting");
    EXPECT_EQ(app->find(std::string(kPanel) + "musicMC/value")->text, "100 %");
    tapRow("musicMC/btnUp"); // already full
    for (int i = 0; i < 3; ++i)
        tapRow("musicMC/btnDown");
    EXPECT_EQ(sound().musicVolume, 70);
    EXPECT_EQ(app->find(std::string(kPanel) + "musicMC/value")->text, "70 %");
    for (int i = 0; i < 12; ++i)
        tapRow("effectsMC/btnDown");
    EXPECT_EQ(sound().effectsVolume, 0); // and no lower
    tapRow("effectsMC/btnUp");
    EXPECT_EQ(sound().effectsVolume, 10);
    EXPECT_EQ(sound().musicVolume, 70);
    // The sound switch keeps its own meaning beside them.
    EXPECT_TRUE(root().soundFlag);
    tap("setting/btnHome");
    EXPECT_EQ(slurp(fs::path(dataDir) / "UserInfo.json"), record);
    relaunchToTitle();
    EXPECT_EQ(sound().musicVolume, 70);
    EXPECT_EQ(sound().effectsVolume, 10);
}

TEST_F(SettingChoices, ASettingsFileThatIsNotOursGivesTheDefaultsAndIsSetAside) {
    for (const char* stored : {R"({"music": 250})", R"({"keys": {"drop": [27]}})", "[1]", "{not json"}) {
        launchToTitle();
        root().playerSettings.musicVolume = 40;
        ASSERT_TRUE(root().savePlayerSettings());
        root().blockColorType = 3;
        root().saveData();
        const std::string record = slurp(fs::path(dataDir) / "UserInfo.json");
        app.reset();
        std::ofstream(fs::path(dataDir) / "settings.json") << stored;
        relaunchToTitle();
        EXPECT_EQ(root().playerSettings, PlayerSettings{}) << stored;
        EXPECT_EQ(sound().musicVolume, 100) << stored;
        EXPECT_EQ(root().blockColorType, 3) << stored; // the record is read as it was
        EXPECT_EQ(slurp(fs::path(dataDir) / "UserInfo.json"), record) << stored;
        EXPECT_FALSE(fs::exists(fs::path(dataDir) / "settings.json")) << stored;
        bool keptAside = false;
        for (const auto& e : fs::directory_iterator(dataDir))
            keptAside |= e.path().filename().string().rfind("settings.json.broken-", 0) == 0;
        EXPECT_TRUE(keptAside) << stored;
        // The player is told, once, where the old file went.
        View* notice = app->find("title/menuErrorSystem/errorMSG");
        ASSERT_TRUE(notice && shown("title/menuErrorSystem")) << stored;
        EXPECT_EQ(notice->text.rfind(root().text("storage.settingsReset"), 0), 0u) << stored;
        EXPECT_NE(notice->text.find("settings.json.broken-"), std::string::npos) << stored;
        restart();
    }
}

TEST_F(SettingChoices, AReboundKeyMovesTheBlockTheOldOneNoLongerDoesAndDefaultsRestore) {
    launchToTitle();
    tap("title/btnSetting");
    EXPECT_EQ(keyShown(0), "\u2190");
    EXPECT_EQ(keyShown(2), "\u2193 / Space");
    // Left waits for a key; Escape gives up the wait and changes nothing.
    tapRow("btnK0");
    EXPECT_EQ(keyShown(0), "?");
    app->keyCode(keys::Escape);
    EXPECT_EQ(app->sceneName(), "setting"); // the back key was the wait's
    EXPECT_EQ(keyShown(0), "\u2190");
    // Enter is the app's: refused, the row still waits; then 'a' is taken.
    tapRow("btnK0");
    app->keyCode(keys::Return);
    EXPECT_EQ(app->find(std::string(kPanel) + "keysNote")->text, root().text("setting.keyReserved"));
    EXPECT_EQ(keyShown(0), "?");
    app->keyCode('a');
    EXPECT_EQ(keyShown(0), "A");
    // Right takes 'a': swapped, Left now has Right's old key.
    tapRow("btnK1");
    app->keyCode('a');
    EXPECT_EQ(keyShown(1), "A");
    EXPECT_EQ(keyShown(0), "\u2192");
    EXPECT_NE(app->find(std::string(kPanel) + "keysNote")->text.find("\u2192"), std::string::npos);
    tap("setting/btnHome");
    relaunchToTitle();
    EXPECT_EQ(root().playerSettings.keys.of(GameAction::Right), (GameKeyMap::Keys{'a', 0}));

    tap("title/btnStart");
    tap("select/btn" + std::to_string(levelEasy));
    Block& b = enterBlock(2, 5);
    app->keyCode('a');
    EXPECT_EQ(b.posX, 3);
    app->keyCode(keys::Right); // Left's key now
    EXPECT_EQ(b.posX, 2);
    app->keyCode(keys::Left); // no action's any more
    EXPECT_EQ(b.posX, 2);
    app->keyCode('p');
    EXPECT_TRUE(shown("game/menuMC"));
    tap("game/menuMC/btnGameEnd");

    root().enterScene("setting");
    tapRow("btnKD");
    EXPECT_EQ(root().playerSettings.keys, GameKeyMap{});
    EXPECT_EQ(keyShown(1), "\u2192");
}

} // namespace
} // namespace tf::testing
