/*
 * Builds the table of screen texts for one language and answers lookups by key. Loading lays the
 * language's file over the English one, then puts the level names into the merged texts, so a key
 * missing from a translation still shows English with the translated level names.
 */
#include "text/screen_texts.h"
#include "text/lang_tables.h"

#include "platform/files.h"
#include "platform/json_text.h"

#include <array>
#include <optional>

namespace tf {

std::string textsFileFor(const std::string& code) {
    return langTablesFor(code).code;
}

std::string withLevelNames(std::string text, const std::vector<std::string>& levelNames) {
    for (size_t level = 0; level < levelNames.size(); ++level) {
        const std::string mark = "{level" + std::to_string(level) + "}";
        const std::string& full = levelNames[level];
        const size_t first = full.find_first_not_of(' ');
        const std::string name =
            first == std::string::npos ? "" : full.substr(first, full.find_last_not_of(' ') - first + 1);
        // The search resumes behind the inserted name, so a name that contained the mark could not
        // loop forever. The mark's closing brace keeps {level1} from matching inside {level10}.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size()))
            text.replace(at, mark.size(), name);
    }
    return text;
}

void ScreenTexts::load(const std::string& dir, const std::string& code) {
    const auto& levelNames = langTablesFor(code).rankNames;
    texts_.clear();
    const auto loadFile = [this](const std::string& path) {
        if (const std::optional<std::string> text = readFile(path, maxFileBytes)) addFile(*text);
    };
    loadFile(dir + "/en.json");
    std::string file = textsFileFor(code);
    if (file != "en") loadFile(dir + "/" + file + ".json");
    for (auto& [key, text] : texts_)
        text = withLevelNames(text, {levelNames.begin(), levelNames.end()});
}

void ScreenTexts::addFile(std::string_view text) {
    nlohmann::json doc = parseJsonText(text);
    if (!doc.is_object()) return;
    for (auto& [k, v] : doc.items())
        if (v.is_string()) texts_[k] = v.get<std::string>();
}

// An unknown key comes back as its own text.
std::string ScreenTexts::get(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

} // namespace tf
