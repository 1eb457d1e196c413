// libFuzzer target for the settings file (volumes, text size, the game's keys) as the app reads it
// at start-up: any bytes give the settings or nothing, never a crash; what is read is within its
// ranges, holds a usable key map, and is written back as a text that reads the same.
#include "fuzz_support.h"
#include "platform/json_text.h"
#include "storage/player_settings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const nlohmann::json entry =
        tf::parseJsonText(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (entry.is_discarded()) return 0;
    const std::optional<tf::PlayerSettings> read = tf::playerSettingsIn(entry);
    if (!read) return 0;
    require(read->musicVolume >= 0 && read->musicVolume <= 100);
    require(read->effectsVolume >= 0 && read->effectsVolume <= 100);
    require(int(read->textSize) >= 0 && int(read->textSize) < tf::kTextSizes);
    require(tf::validKeyMap(read->keys));
    const std::string written = tf::playerSettingsEntry(*read).dump();
    require(tf::playerSettingsIn(tf::parseJsonText(written)) == read);
    return 0;
}
