#include "text/screen_texts.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tf {

namespace {

void loadFile(const std::string& path, std::map<std::string, std::string>& out) {
    std::ifstream in(path);
    if (!in) return;
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object()) return;
    for (auto& [k, v] : doc.items())
        if (v.is_string()) out[k] = v.get<std::string>();
}

} // namespace

std::string textsFileFor(const std::string& code) {
    static const std::array<const char*, 10> known = {"en",    "es",    "fr", "pt", "ko",
                                                      "zh-CN", "zh-TW", "th", "id", "vi"};
    for (const char* k : known)
        if (code == k) return code;
    return "en";
}

void ScreenTexts::load(const std::string& dir, const std::string& code) {
    texts_.clear();
    loadFile(dir + "/en.json", texts_);
    std::string file = textsFileFor(code);
    if (file != "en") loadFile(dir + "/" + file + ".json", texts_);
}

std::string ScreenTexts::get(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

} // namespace tf
