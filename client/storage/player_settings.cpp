/*
 * Converts the player's settings to a JSON entry and back. playerSettingsIn starts from the
 * defaults and lays the entry's values over them, giving nothing as soon as one is wrong, so a
 * caller never sees half-read settings. playerSettingsEntry writes the same field names, which
 * must stay equal on both sides.
 */
#include "storage/player_settings.h"

namespace tf {

namespace {

// Indexed by action number, as the key map is; these are also the names in stored entries.
constexpr const char* kActionNames[kGameActions] = {"left", "right", "drop", "pause"};

// A whole number in [lo, hi] at `key`, the default when the key is left out; false when wrong.
bool readWhole(const nlohmann::json& entry, const char* key, int lo, int hi, int& out) {
    auto it = entry.find(key);
    if (it == entry.end()) return true;
    if (!it->is_number_integer()) return false;
    // Checked at 64 bits before narrowing, so 4294967376 is refused instead of wrapping to 80.
    const int64_t v = it->get<int64_t>();
    if (v < lo || v > hi) return false;
    out = int(v);
    return true;
}

} // namespace

std::optional<PlayerSettings> playerSettingsIn(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    PlayerSettings s;
    int size = int(s.textSize);
    if (!readWhole(entry, "music", 0, 100, s.musicVolume) ||
        !readWhole(entry, "effects", 0, 100, s.effectsVolume) ||
        !readWhole(entry, "textSize", 0, kTextSizes - 1, size))
        return std::nullopt;
    s.textSize = TextSize(size);
    if (auto it = entry.find("keys"); it != entry.end()) {
        if (!it->is_object()) return std::nullopt;
        for (int a = 0; a < kGameActions; ++a) {
            auto k = it->find(kActionNames[a]);
            if (k == it->end()) continue;
            if (!k->is_array() || k->empty() || k->size() > 2) return std::nullopt;
            // Starts at zero, the mark of an unused slot, so a single stored code replaces all of
            // the action's default keys.
            GameKeyMap::Keys keys{};
            for (size_t i = 0; i < k->size(); ++i) {
                const nlohmann::json& code = (*k)[i];
                if (!code.is_number_integer() || code.get<int64_t>() <= 0 || code.get<int64_t>() > INT32_MAX)
                    return std::nullopt;
                keys[i] = KeyCode(code.get<int64_t>());
            }
            s.keys.keys[size_t(a)] = keys;
        }
        // Judged after merging, so stored keys are checked together with the defaults of actions
        // left out.
        if (!validKeyMap(s.keys)) return std::nullopt;
    }
    return s;
}

nlohmann::json playerSettingsEntry(const PlayerSettings& s) {
    nlohmann::json keys = nlohmann::json::object();
    for (int a = 0; a < kGameActions; ++a) {
        nlohmann::json codes = nlohmann::json::array();
        // Unused slots are skipped because the reader refuses code 0. It refuses an empty array
        // too, so each action needs at least one key to be read back.
        for (KeyCode c : s.keys.keys[size_t(a)])
            if (c != 0) codes.push_back(c);
        keys[kActionNames[a]] = codes;
    }
    return {{"music", s.musicVolume},
            {"effects", s.effectsVolume},
            {"textSize", int(s.textSize)},
            {"keys", keys}};
}

} // namespace tf
