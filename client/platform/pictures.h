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
    // At most this many frames to a sheet, 0 for as many as fit. A picture that shows one frame
    // at a time (one per language, a page) packs one to a sheet, so only the frame on show is
    // decoded.
    int framesPerSheet = 0;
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

// Pictures are drawn at twice the stage scale, so they stay crisp on high-DPI screens.
inline constexpr int kPictureScale = 2;

// The build packs each picture's frames into sheets that any phone GPU takes as one texture:
// a grid filled row by row, a sheet at most kSheetMaxSide square, a transparent gap between
// frames so that filtering never pulls in a neighbour's edge.
inline constexpr int kSheetMaxSide = 2048;
inline constexpr int kSheetGap = 2;

struct SheetLayout {
    int frameW = 0, frameH = 0; // pixels
    int frames = 0;
    int gap = kSheetGap;
    int columns = 0, rows = 0; // of a full sheet
    int sheets = 0;            // 0: no frame fits, nothing can be packed
    int perSheet() const { return columns * rows; }
};

struct SheetRect {
    int sheet = 0; // 0-based
    int x = 0, y = 0, w = 0, h = 0;
};

// Sizes in pixels. A frame larger than a sheet, or no frames, gives sheets == 0. `perSheet`
// caps the frames of a sheet (0: no cap).
SheetLayout layoutSheets(int frameW, int frameH, int frames, int maxSide = kSheetMaxSide, int gap = kSheetGap,
                         int perSheet = 0);
// The layout of a catalogued picture at kPictureScale.
SheetLayout layoutSheets(const PictureInfo& info);
// Where a 1-based frame sits; nullopt for a frame the picture does not have.
std::optional<SheetRect> frameRect(const SheetLayout& layout, int frame);
// The pixel size of a 0-based sheet (the last one may hold fewer rows); {} when out of range.
SheetRect sheetSize(const SheetLayout& layout, int sheet);
// "stem.png" for the first sheet, "stem.2.png" and on for the others.
std::string sheetFileName(const std::string& stem, int sheet);

// A sheet of more pixels than this is stored as bands of whole rows, a file each, so that its
// parts are decoded side by side: decoding is most of the first frame that shows it.
inline constexpr int kBandMaxPixels = 512 * 1024;
struct SheetBands {
    int count = 0, rows = 0; // rows of each band, the last may hold fewer; 0 for an empty sheet
};
SheetBands sheetBands(const SheetRect& size);
// The first band keeps the sheet's own file name; the others are "stem.b2.png", "stem.2.b2.png".
std::string bandFileName(const std::string& stem, int sheet, int band);
// The file stem of a picture: its SVG source without the extension.
std::string pictureStem(const PictureInfo& info);

struct View;
// Gives every picture and button of the tree without a size its frame's size.
void fillPictureSizes(View& root, const PictureCatalog& catalog);
// The size a view is drawn at: its own, or its picture frame's where it has none.
void naturalSize(const PictureCatalog& catalog, const View& v, float& w, float& h);

} // namespace tf
