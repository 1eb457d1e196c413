// The settings file's reader and writer, and the game's key map: what a key press means and how a
// key is given to an action.
#include "storage/player_settings.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

using nlohmann::json;

TEST(PlayerSettings, WhatIsWrittenIsReadBackAndMissingFieldsKeepTheirDefaults) {
    PlayerSettings s;
    s.musicVolume = 30;
    s.effectsVolume = 0;
    s.textSize = TextSize::Largest;
    s.keys = *rebound(s.keys, GameAction::Drop, 's');
    const json written = playerSettingsEntry(s);
    ASSERT_EQ(playerSettingsIn(json::parse(written.dump())), s);

    // An older or smaller file: what it lacks is the default, what it holds is kept.
    const std::optional<PlayerSettings> partial = playerSettingsIn(json{{"music", 40}});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->musicVolume, 40);
    EXPECT_EQ(partial->effectsVolume, 100);
    EXPECT_EQ(partial->textSize, TextSize::Normal);
    EXPECT_EQ(partial->keys, GameKeyMap{});
    EXPECT_EQ(playerSettingsIn(json::object()), PlayerSettings{});
}

TEST(PlayerSettings, AnyWrongFieldMakesTheEntryNotOurs) {
    const GameKeyMap defaults;
    for (const char* bad : {
             R"([1, 2])",
             R"({"music": 101})",
             R"({"music": -1})",
             R"({"music": 50.5})",
             R"({"effects": "80"})",
             R"({"textSize": 3})",
             R"({"textSize": true})",
             R"({"keys": [1]})",
             R"({"keys": {"left": []}})",
             R"({"keys": {"left": [97, 98, 99]}})",
             R"({"keys": {"left": [0]}})",
             R"({"keys": {"left": [-5]}})",
             R"({"keys": {"left": [4294967297]}})",
             R"({"keys": {"left": [27]}})", // Escape is the back key
             R"({"keys": {"left": [32]}})", // Space already drops
             R"({"keys": {"pause": ["p"]}})",
         }) {
        EXPECT_FALSE(playerSettingsIn(json::parse(bad))) << bad;
    }
    // One action rebound alone is fine when it leaves no key twice.
    EXPECT_TRUE(playerSettingsIn(json::parse(R"({"keys": {"left": [97]}})")));
}

TEST(GameKeys, KeyPressesMeanTheAppsKeysFirstThenTheGamesOwn) {
    const GameKeyMap map;
    struct Case {
        KeyCode code;
        std::optional<DeviceKey> meant;
    };
    for (const Case& c : std::vector<Case>{
             {keys::Escape, DeviceKey::Back},
             {keys::AppBack, DeviceKey::Back},
             {keys::F1, DeviceKey::Menu},
             {keys::F3, DeviceKey::Search},
             {keys::Return, DeviceKey::Enter},
             {keys::KeypadEnter, DeviceKey::Enter},
             {keys::Backspace, DeviceKey::Backspace},
             {keys::Left, DeviceKey::Left},
             {keys::Right, DeviceKey::Right},
             {keys::Down, DeviceKey::Drop},
             {keys::Space, DeviceKey::Drop},
             {'p', DeviceKey::Pause},
             {keys::Up, std::nullopt},
             {'a', std::nullopt},
             {0, std::nullopt},
         })
        EXPECT_EQ(deviceKeyOf(map, c.code), c.meant) << c.code;
}

TEST(GameKeys, ANewKeyReplacesTheActionsKeysSwapsWithItsHolderAndReservedOnesAreRefused) {
    const GameKeyMap defaults;
    // Drop takes 's' alone: Space and Down no longer drop.
    GameKeyMap m = *rebound(defaults, GameAction::Drop, 's');
    EXPECT_EQ(m.of(GameAction::Drop), (GameKeyMap::Keys{'s', 0}));
    EXPECT_EQ(actionOf(m, keys::Space), std::nullopt);
    EXPECT_EQ(actionOf(m, keys::Down), std::nullopt);
    // Left takes Right's key; Right gets Left's old one.
    m = *rebound(m, GameAction::Left, keys::Right);
    EXPECT_EQ(m.of(GameAction::Left), (GameKeyMap::Keys{keys::Right, 0}));
    EXPECT_EQ(m.of(GameAction::Right), (GameKeyMap::Keys{keys::Left, 0}));
    // A second key of its holder is swapped too: Pause takes Space, Drop gets p.
    m = *rebound(defaults, GameAction::Pause, keys::Space);
    EXPECT_EQ(m.of(GameAction::Drop), (GameKeyMap::Keys{keys::Down, 'p'}));
    EXPECT_EQ(m.of(GameAction::Pause), (GameKeyMap::Keys{keys::Space, 0}));
    EXPECT_TRUE(validKeyMap(m));
    for (KeyCode reserved : {keys::Escape, keys::Return, keys::Tab, keys::Backspace, keys::F1, keys::F11, 0})
        EXPECT_FALSE(rebound(defaults, GameAction::Left, reserved)) << reserved;
    EXPECT_TRUE(validKeyMap(defaults));
}

TEST(GameKeys, KeysAreNamedAsTheKeyboardShowsThem) {
    EXPECT_EQ(keyName('a'), "A");
    EXPECT_EQ(keyName('7'), "7");
    EXPECT_EQ(keyName(0xe9), "\u00e9");
    EXPECT_EQ(keyName(keys::Left), "\u2190");
    EXPECT_EQ(keyName(keys::Down), "\u2193");
    EXPECT_EQ(keyName(keys::F1 + 1), "F2");
    EXPECT_EQ(keyName(225 | keys::kScancodeBit), "Left Shift");
    EXPECT_EQ(keyName(89 | keys::kScancodeBit), "Num 1");
}

} // namespace
} // namespace tf
