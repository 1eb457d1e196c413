/*
 * Reads JSON layout files into scenes and templates, builds view trees from them, and enlarges a
 * built tree for bigger text. Loading only stores the parsed JSON; a scene's templates are merged
 * in when it is asked for, so the order in which files are read does not affect whether a template
 * is found. Building goes from the stored scene through expansion to views, with missing or
 * mistyped properties falling back to defaults. Growing is a separate step on the finished tree:
 * it works from the leaves up, each level reporting its extra height to its parent.
 */
#include "platform/layout.h"

#include "platform/files.h"
#include "platform/json_text.h"
#include "textlayout/color.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace tf {

namespace fs = std::filesystem;

std::vector<std::string> LayoutLibrary::loadDir(const std::string& dir) {
    std::vector<std::string> problems;
    scenes_.clear();
    templates_.clear();
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop has nothing to visit; the failure is
    // then reported after it. The order of entries is unspecified, so when two files define the
    // same scene or template name, which one stays is not fixed.
    for (auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".json") continue;
        std::string file = entry.path().filename().string();
        const std::optional<std::string> text = readFile(entry.path().string(), maxFileBytes);
        if (!text) {
            problems.push_back(file + ": cannot be read, or larger than " + std::to_string(maxFileBytes) +
                               " bytes");
            continue;
        }
        for (std::string& p : addFile(file, *text))
            problems.push_back(std::move(p));
    }
    if (ec) problems.push_back(dir + ": " + ec.message());
    return problems;
}

std::vector<std::string> LayoutLibrary::addFile(const std::string& file, std::string_view text) {
    std::vector<std::string> problems;
    nlohmann::json doc = parseJsonText(text);
    if (doc.is_discarded() || !doc.is_object()) {
        problems.push_back(file + ": not a JSON object (or nested deeper than " +
                           std::to_string(maxJsonDepth) + ")");
        return problems;
    }
    // Templates are stored before the scene part is checked, so a file whose scene is refused
    // still contributes its templates.
    if (doc.contains("templates")) {
        if (!doc["templates"].is_object()) {
            problems.push_back(file + ": templates is not an object");
            return problems;
        }
        for (auto& [name, t] : doc["templates"].items())
            templates_[name] = t;
    }
    if (doc.contains("scene")) {
        if (!doc["scene"].is_string() || !doc.contains("views") || !doc["views"].is_array()) {
            problems.push_back(file + ": a scene needs a name and a list of views");
            return problems;
        }
        scenes_[doc["scene"].get<std::string>()] = doc;
    }
    return problems;
}

std::vector<std::string> LayoutLibrary::sceneNames() const {
    std::vector<std::string> names;
    for (auto& [n, s] : scenes_)
        names.push_back(n);
    return names;
}

nlohmann::json LayoutLibrary::expand(const nlohmann::json& spec, int depth) const {
    // The depth counts both template uses and child levels. It is what ends a template that uses
    // itself: past 16 the result is an empty object.
    if (!spec.is_object() || depth > 16) return nlohmann::json::object();
    nlohmann::json out = nlohmann::json::object();
    if (spec.contains("use") && spec["use"].is_string()) {
        auto it = templates_.find(spec["use"].get<std::string>());
        // The template forms the base and the spec's own properties are laid over it. With a
        // template "box" of w 100 and h 50, {"use": "box", "w": 80} gives w 80, h 50 and, if
        // neither side has a name, the name "box". An unknown template leaves just the name and
        // the spec's own properties.
        if (it != templates_.end()) out = expand(it->second, depth + 1);
        if (!out.contains("name")) out["name"] = spec["use"];
    }
    for (auto& [k, v] : spec.items()) {
        if (k == "use" || k == "children") continue;
        out[k] = v;
    }
    // A spec's children replace the template's children as a whole; the two lists are not merged.
    if (spec.contains("children") && spec["children"].is_array()) {
        nlohmann::json kids = nlohmann::json::array();
        for (auto& c : spec["children"])
            kids.push_back(expand(c, depth + 1));
        out["children"] = kids;
    }
    return out;
}

nlohmann::json LayoutLibrary::expanded(const std::string& scene) const {
    auto it = scenes_.find(scene);
    // Null marks an unknown scene, and build relies on it to tell that from a scene with no views.
    if (it == scenes_.end()) return nullptr;
    nlohmann::json root = {{"name", scene}, {"kind", "container"}, {"children", nlohmann::json::array()}};
    for (auto& v : it->second["views"])
        root["children"].push_back(expand(v, 0));
    return root;
}

namespace {

ViewKind kindOf(const std::string& k) {
    if (k == "picture") return ViewKind::Picture;
    if (k == "text") return ViewKind::Text;
    if (k == "button") return ViewKind::Button;
    if (k == "input") return ViewKind::Input;
    return ViewKind::Container;
}

// A number beyond what a float holds (or a view needs) is no number of a layout's.
float num(const nlohmann::json& j, const char* key, float dflt) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return dflt;
    const double d = it->get<double>();
    return std::isfinite(d) && std::fabs(d) <= 1e9 ? static_cast<float>(d) : dflt;
}

// A whole number (a frame, a count), which a float out of int's range must never become.
int whole(const nlohmann::json& j, const char* key, int dflt) {
    // num lets through nothing beyond 1e9 in size, which is below int's limit of 2147483647, so
    // the cast is defined. Fractions are cut off: 2.7 becomes 2.
    return static_cast<int>(num(j, key, static_cast<float>(dflt)));
}

bool flag(const nlohmann::json& j, const char* key, bool dflt) {
    auto it = j.find(key);
    return (it != j.end() && it->is_boolean()) ? it->get<bool>() : dflt;
}

std::string str(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

} // namespace

std::unique_ptr<View> LayoutLibrary::make(const nlohmann::json& spec, const TextResolver& texts) const {
    ViewKind kind = kindOf(str(spec, "kind"));
    auto v = makeView(str(spec, "name"), kind, num(spec, "x", 0), num(spec, "y", 0), num(spec, "w", 0),
                      num(spec, "h", 0));
    v->visible = flag(spec, "visible", true);
    v->alpha = num(spec, "alpha", 1);
    v->fill = parseColor(str(spec, "fill")).value_or(0);
    v->clip = flag(spec, "clip", false);
    v->picture = str(spec, "picture");
    v->frame = whole(spec, "frame", 1);
    v->text = str(spec, "text");
    std::string key = str(spec, "textKey");
    // A key wins over the literal text, but only when there is a resolver; without one the literal
    // text stays.
    if (!key.empty() && texts) v->text = texts(key);
    std::string ph = str(spec, "placeholderKey");
    if (!ph.empty() && texts) v->placeholder = texts(ph);
    v->html = flag(spec, "html", false);
    v->autoHeight = flag(spec, "autoHeight", false);
    v->maxChars = whole(spec, "maxChars", 0);
    v->style.size = num(spec, "size", v->style.size);
    if (auto c = parseColor(str(spec, "color"))) v->style.color = *c;
    v->style.bold = flag(spec, "bold", kind == ViewKind::Button);
    std::string align = str(spec, "align");
    // A missing or unknown word falls to the kind's own default, the centre for buttons and the
    // left for the rest.
    v->style.align = align == "center"          ? TextAlign::Center
                     : align == "right"         ? TextAlign::Right
                     : align == "left"          ? TextAlign::Left
                     : kind == ViewKind::Button ? TextAlign::Center
                                                : TextAlign::Left;
    v->style.wrap = flag(spec, "wrap", true);
    v->style.fit = flag(spec, "fit", false);
    v->style.mono = flag(spec, "mono", false);
    v->mouseEnabled = flag(spec, "mouseEnabled", v->mouseEnabled);
    v->mouseChildren = !flag(spec, "wholeTaps", false);
    if (kind == ViewKind::Button) v->buttonMode = true;
    if (spec.contains("children") && spec["children"].is_array())
        for (auto& c : spec["children"])
            v->addChild(make(c, texts));
    return v;
}

std::unique_ptr<View> LayoutLibrary::build(const std::string& scene, const TextResolver& texts) const {
    nlohmann::json root = expanded(scene);
    // An unknown scene gives an empty container with that name instead of a null pointer; hasScene
    // tells the two apart.
    if (root.is_null()) return makeView(scene, ViewKind::Container);
    return make(root, texts);
}

namespace {

// Whether the picture lies behind the whole width of the other view.
bool covers(const View& back, const View& other) {
    // Half a unit of slack on each side absorbs rounding in the layout's numbers. Only the width
    // is compared here; the caller checks the height.
    return back.x <= other.x + 0.5f && back.x + back.w >= other.x + other.w - 0.5f;
}

// Keeps only a reference to the callback, so it must not outlive the call that supplied it.
struct Grower {
    float scale;
    const std::function<float(const View&)>& needed;

    // How much the view's height grew.
    float grow(View& v, bool atRoot) const {
        if (v.kind == ViewKind::Text) {
            const float before = v.h;
            if (v.autoHeight || v.h <= 0) return 0;
            // For a height of 20 and a scale of 1.5 the box becomes 30. If the text needs 50, a
            // plain text gets 50, while one that shrinks to fit gets at most 30 * 1.5 = 45. A need
            // of 25 leaves it at 30, and a need that is not finite is ignored.
            float to = v.h * scale;
            if (!v.text.empty() && needed) {
                const float need = needed(v);
                if (std::isfinite(need))
                    to = std::max(to, v.style.fit ? std::min(need, to * kMaxTextRoom) : need);
            }
            v.h = to;
            return v.h - before;
        }
        if (v.kind == ViewKind::Input || v.children.empty()) return 0;
        const size_t n = v.children.size();
        // top and bottom keep the places from before any growth. All later comparisons use them,
        // so who lies above whom does not change while views are being moved.
        std::vector<float> top(n), bottom(n), grew(n), shift(n, 0);
        for (size_t i = 0; i < n; ++i) {
            View& c = *v.children[i];
            top[i] = c.y;
            bottom[i] = c.y + c.h;
            grew[i] = grow(c, false);
        }
        if (atRoot) {
            for (size_t i = 0; i < n; ++i) {
                View& c = *v.children[i];
                if (grew[i] <= 0) continue;
                // Layers over each other: a dialog (hidden until shown) that grew keeps its middle.
                if (c.kind == ViewKind::Container && !c.visible) c.y = std::max(0.f, c.y - grew[i] / 2);
                // A text of the screen itself grows only into the room free below it; past that it
                // shrinks to fit, as before.
                if (c.kind != ViewKind::Text) continue;
                for (size_t o = 0; o < n; ++o) {
                    const View& other = *v.children[o];
                    if (o == i || !other.visible || top[o] <= top[i] + 0.5f) continue;
                    if (other.x >= c.x + c.w || other.x + other.w <= c.x) continue;
                    // A text from 100 to 120 that grew to 30, with a view starting at 125 below
                    // it, is cut back to 25. It never gets less than its old height, here 20, even
                    // if the other view already overlapped it.
                    c.h = std::max(bottom[i] - top[i], std::min(c.h, top[o] - c.y));
                }
            }
            // At the root nothing is pushed down and the scene keeps its size, so no growth is
            // reported.
            return 0;
        }
        // A child moves down by what the children wholly above it grew and moved, along chains
        // (each pass settles one more link; a chain is at most n long).
        for (size_t pass = 0, moved = 1; moved && pass < n; ++pass) {
            moved = 0;
            // The largest push counts, not the sum. With A at 0-20 and B at 20-40 both growing by
            // 10, and C at 40, B moves by 10, and C by 10 + 10 = 20 through B, not by A's 10 on
            // top. The small margin in the test keeps rounding from causing further passes.
            for (size_t i = 0; i < n; ++i)
                for (size_t a = 0; a < n; ++a)
                    if (top[a] < top[i] && bottom[a] <= top[i] + 0.5f &&
                        grew[a] + shift[a] > shift[i] + 1e-3f) {
                        shift[i] = grew[a] + shift[a];
                        moved = 1;
                    }
        }
        // A picture behind others stretches over what it held.
        for (size_t b = 0; b < n; ++b) {
            View& back = *v.children[b];
            if (back.kind != ViewKind::Picture || !back.children.empty() || grew[b] > 0) continue;
            // Measures how far the parts within the picture's old bounds now reach, less the
            // picture's own move. If the lowest of them moved by 10 and grew by 10, an unmoved
            // picture gets 20 more. Storing that in grew lets the parent's new end count it;
            // shifts are already settled, so the picture itself pushes nothing.
            float reach = 0;
            for (size_t i = 0; i < n; ++i)
                if (i != b && top[b] <= top[i] + 0.5f && bottom[b] >= bottom[i] - 0.5f &&
                    covers(back, *v.children[i]))
                    reach = std::max(reach, shift[i] + grew[i] - shift[b]);
            grew[b] = reach;
            back.h += reach;
        }
        float oldEnd = 0, newEnd = 0;
        for (size_t i = 0; i < n; ++i) {
            oldEnd = std::max(oldEnd, bottom[i]);
            newEnd = std::max(newEnd, bottom[i] + shift[i] + grew[i]);
        }
        // Only the lowest edge counts. If a left column ending at 40 grows to 55 beside a right
        // one ending at 60, the parent does not grow.
        const float growth = std::max(0.f, newEnd - oldEnd);
        // Parts side by side, nothing stacked (a row, a button with its label): a card.
        const bool card = std::all_of(shift.begin(), shift.end(), [](float s) { return s == 0; });
        for (size_t i = 0; i < n; ++i) {
            View& c = *v.children[i];
            c.y += shift[i];
            // A card's icons and marks stay in its middle.
            if (card && shift[i] == 0 && grew[i] == 0) c.y += growth / 2;
        }
        // The children have been moved and enlarged by now; only the window keeps its height, and
        // its parent is told of no growth.
        if (v.clip) return 0;
        // A container without a height of its own stays at that, yet still reports the growth so
        // that its parent can make room.
        if (v.h > 0) v.h += growth;
        return growth;
    }
};

} // namespace

void growForText(View& sceneRoot, float textScale, const std::function<float(const View&)>& needed) {
    // Written as a negation so that NaN is turned away too. Growth starts from the current
    // heights, so a second call on the same tree scales again: 20 becomes 30, then 45 at 1.5. Call
    // it once on a freshly built tree.
    if (!(textScale > 1) || !std::isfinite(textScale)) return;
    Grower{textScale, needed}.grow(sceneRoot, true);
}

float growRowForText(View& row, float textScale, const std::function<float(const View&)>& needed) {
    if (!(textScale > 1) || !std::isfinite(textScale)) return 0;
    // Passing false treats the row as an inner container: its parts push each other down and its
    // own height grows, which a scene's root does not do.
    return Grower{textScale, needed}.grow(row, false);
}

} // namespace tf
