// Layouts are data: one JSON file per scene names every control with its kind, place, picture
// and text key. Shared dialogs live once in common.json as templates that scenes "use".
#pragma once

#include "platform/view.h"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

using TextResolver = std::function<std::string(const std::string& key)>;

// Larger text needs larger boxes. Every text view of fixed height in the tree grows by the text
// scale, or to what its text needs at full size when that is more (`needed`; a text that shrinks
// to fit grows at most to kMaxTextRoom times its grown box, and shrinks beyond). What holds it
// follows: views below it in its parent move down, pictures behind it stretch, cards grow and keep
// their other parts in their middle, and a view of the scene's root (a dialog) keeps its middle
// where it was. A clipping container (a list's window) does not grow: its content scrolls.
// Buttons' own labels and input fields keep their boxes (labels shrink to fit).
constexpr float kMaxTextRoom = 1.5f;
void growForText(View& sceneRoot, float textScale, const std::function<float(const View&)>& needed);
// The same for one row of a list, built apart from its scene: how much taller it became.
float growRowForText(View& row, float textScale, const std::function<float(const View&)>& needed);

class LayoutLibrary {
  public:
    // Reads every *.json of the folder; common.json holds the templates. Returns the problems
    // found ("file: message"); the layouts that could be read are kept.
    std::vector<std::string> loadDir(const std::string& dir);

    // One layout file's text, as loadDir reads each file; the problems found.
    std::vector<std::string> addFile(const std::string& file, std::string_view text);

    // A shipped layout file is a few kilobytes; a larger one is not one of ours.
    static constexpr std::size_t maxFileBytes = 1 << 20;

    bool hasScene(const std::string& scene) const { return scenes_.count(scene) != 0; }
    std::vector<std::string> sceneNames() const;

    // The scene's view tree, named after the scene, with templates expanded.
    std::unique_ptr<View> build(const std::string& scene, const TextResolver& texts) const;

    // The expanded JSON of a scene, for validation.
    nlohmann::json expanded(const std::string& scene) const;

  private:
    nlohmann::json expand(const nlohmann::json& spec, int depth) const;
    std::unique_ptr<View> make(const nlohmann::json& spec, const TextResolver& texts) const;

    std::map<std::string, nlohmann::json> scenes_;
    std::map<std::string, nlohmann::json> templates_;
};

} // namespace tf
