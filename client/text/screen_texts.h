// Fixed texts of screens and dialogs, one file per language, English for every other language
// and for any key a language lacks.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

class ScreenTexts {
  public:
    // Loads texts/en.json and then texts/<code>.json over it, with the language's level names
    // filled in.
    void load(const std::string& textsDir, const std::string& langCode);
    // One language file's text over what is loaded: its string values by key; anything else in
    // it, or a file that is not a JSON object, adds nothing.
    void addFile(std::string_view text);
    // A language file is some kilobytes; a larger one is not one of ours.
    static constexpr std::size_t maxFileBytes = 1 << 20;
    // The text for a key; the key itself when no file has it, so a gap shows on screen.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const { return texts_.count(key) != 0; }
    const std::map<std::string, std::string>& all() const { return texts_; }

  private:
    std::map<std::string, std::string> texts_;
};

// A text naming levels says "{level0}" to "{level3}" and gets the names the level buttons show,
// so that no screen calls a level by another word. The names lose their outer blanks here: a
// sentence has its own.
std::string withLevelNames(std::string text, const std::vector<std::string>& levelNames);

// The file name stem of a language's texts ("th", "zh-CN", ... or "en").
std::string textsFileFor(const std::string& langCode);

} // namespace tf
