#include "text/screen_texts.h"

#include "platform/files.h"
#include "platform/json_text.h"

#include <array>
#include <optional>

namespace tf {

std::string textsFileFor(const std::string& code) {
    static const std::array<const char*, 10> known = {"en",    "es",    "fr", "pt", "ko",
                                                      "zh-CN", "zh-TW", "th", "id", "vi"};
    for (const char* k : known)
        if (code == k) return code;
    return "en";
}

void ScreenTexts::load(const std::string& dir, const std::string& code) {
    texts_.clear();
    const auto loadFile = [this](const std::string& path) {
        if (const std::optional<std::string> text = readFile(path, maxFileBytes)) addFile(*text);
    };
    loadFile(dir + "/en.json");
    std::string file = textsFileFor(code);
    if (file != "en") loadFile(dir + "/" + file + ".json");
}

void ScreenTexts::addFile(std::string_view text) {
    nlohmann::json doc = parseJsonText(text);
    if (!doc.is_object()) return;
    for (auto& [k, v] : doc.items())
        if (v.is_string()) texts_[k] = v.get<std::string>();
}

std::string ScreenTexts::get(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

} // namespace tf
