// The catalogue of pictures: each is a strip of numbered frames (1-based) with optional labels.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tf {

struct PictureInfo {
    std::string file; // the SVG source; the build makes a PNG of the same stem
    int frameW = 0, frameH = 0;
    int frames = 1;
    std::map<std::string, int> labels;
};

class PictureCatalog {
  public:
    // Reads catalog.json; an unreadable catalogue leaves it empty and returns false.
    bool load(const std::string& path);

    const PictureInfo* get(const std::string& name) const;
    std::optional<int> frameOf(const std::string& name, const std::string& label) const;
    const std::map<std::string, PictureInfo>& all() const { return pictures_; }

  private:
    std::map<std::string, PictureInfo> pictures_;
};

struct View;
// Gives every picture and button of the tree without a size its frame's size.
void fillPictureSizes(View& root, const PictureCatalog& catalog);

} // namespace tf
