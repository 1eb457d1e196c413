#include "platform/pictures.h"

#include "platform/view.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace tf {

bool PictureCatalog::load(const std::string& path) {
    pictures_.clear();
    std::ifstream in(path);
    if (!in) return false;
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc.contains("pictures") || !doc["pictures"].is_object()) return false;
    for (auto& [name, p] : doc["pictures"].items()) {
        if (!p.is_object()) continue;
        PictureInfo info;
        info.file = p.value("file", name + ".svg");
        info.frameW = p.value("frameW", 0);
        info.frameH = p.value("frameH", 0);
        info.frames = p.value("frames", 1);
        if (p.contains("labels") && p["labels"].is_object())
            for (auto& [label, frame] : p["labels"].items())
                if (frame.is_number_integer()) info.labels[label] = frame.get<int>();
        pictures_[name] = std::move(info);
    }
    return true;
}

const PictureInfo* PictureCatalog::get(const std::string& name) const {
    auto it = pictures_.find(name);
    return it == pictures_.end() ? nullptr : &it->second;
}

std::optional<int> PictureCatalog::frameOf(const std::string& name, const std::string& label) const {
    const PictureInfo* p = get(name);
    if (!p) return std::nullopt;
    auto it = p->labels.find(label);
    if (it == p->labels.end()) return std::nullopt;
    return it->second;
}

void fillPictureSizes(View& v, const PictureCatalog& catalog) {
    if (!v.picture.empty() && (v.w <= 0 || v.h <= 0))
        if (const PictureInfo* p = catalog.get(v.picture)) {
            if (v.w <= 0) v.w = float(p->frameW);
            if (v.h <= 0) v.h = float(p->frameH);
        }
    for (auto& c : v.children)
        fillPictureSizes(*c, catalog);
}

} // namespace tf
