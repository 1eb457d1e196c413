// The settings that came after the saved record (volumes, text size, the game's keys), kept in a
// store entry of their own so that the record and its readers never see them:
//
//   {"music": 80, "effects": 100, "textSize": 1,
//    "keys": {"left": [1073741904], "right": [1073741903], "drop": [1073741905, 32], "pause": [112]}}
//
// A field left out keeps its default (an older file); a field that is there and wrong makes the
// whole entry not ours.
#pragma once

#include "platform/key_map.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace tf {

inline constexpr const char* playerSettingsEntryName = "settings";

enum class TextSize { Normal, Large, Largest };
constexpr int kTextSizes = 3;
// How much larger every text is drawn at each size.
constexpr float kTextScales[kTextSizes] = {1.0f, 1.2f, 1.4f};

struct PlayerSettings {
    int musicVolume = 100;   // percent
    int effectsVolume = 100; // percent
    TextSize textSize = TextSize::Normal;
    GameKeyMap keys;
    bool operator==(const PlayerSettings&) const = default;
};

inline float textScaleOf(TextSize size) {
    return kTextScales[int(size)];
}

// The settings in a stored entry; nothing when the entry is not one of ours.
std::optional<PlayerSettings> playerSettingsIn(const nlohmann::json& entry);

nlohmann::json playerSettingsEntry(const PlayerSettings& settings);

} // namespace tf
