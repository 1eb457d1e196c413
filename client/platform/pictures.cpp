/*
 * Loads the picture catalogue and works out where each numbered frame lies in the packed sheets. A
 * PictureInfo goes through layoutSheets to a SheetLayout, from which frameRect and sheetSize
 * derive their rectangles; sheetBands then splits a sheet's size into files of whole rows. The
 * layout functions are pure arithmetic, so equal inputs give equal positions. The last two
 * functions use the catalogue to size views that have no size of their own.
 */
#include "platform/pictures.h"

#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/view.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

namespace tf {

namespace {
// The build writes the catalog; a few kilobytes.
constexpr std::size_t maxCatalogBytes = 1 << 20;
} // namespace

bool PictureCatalog::load(const std::string& path) {
    // Cleared before reading, so a failed reload does not leave the old pictures behind.
    pictures_.clear();
    const std::optional<std::string> text = readFile(path, maxCatalogBytes);
    if (!text) return false;
    nlohmann::json doc = parseJsonText(*text);
    if (!doc.is_object() || !doc.contains("pictures") || !doc["pictures"].is_object()) return false;
    for (auto& [name, p] : doc["pictures"].items()) {
        // A malformed entry is skipped alone; the others still load.
        if (!p.is_object()) continue;
        PictureInfo info;
        info.file = p.value("file", name + ".svg");
        info.frameW = p.value("frameW", 0);
        info.frameH = p.value("frameH", 0);
        info.frames = p.value("frames", 1);
        // Clamped as 64-bit before narrowing to int. A negative cap becomes 0, no cap, where
        // layoutSheets would refuse the picture.
        if (auto cap = p.find("framesPerSheet"); cap != p.end() && cap->is_number_integer())
            info.framesPerSheet = int(std::clamp<int64_t>(cap->get<int64_t>(), 0, 1 << 16));
        if (p.contains("labels") && p["labels"].is_object())
            for (auto& [label, frame] : p["labels"].items())
                if (frame.is_number_integer()) info.labels[label] = frame.get<int>();
        pictures_[name] = std::move(info);
    }
    return true;
}

// The pointer goes into the map and is dead after the next load(), which clears it.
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

SheetLayout layoutSheets(int frameW, int frameH, int frames, int maxSide, int gap, int perSheet) {
    SheetLayout l;
    l.frameW = frameW;
    l.frameH = frameH;
    l.frames = frames;
    l.gap = gap;
    // Refused input returns with columns, rows and sheets at 0. perSheet() is then 0 too, so code
    // that divides by it must test sheets first.
    if (frameW <= 0 || frameH <= 0 || frames <= 0 || frameW > maxSide || frameH > maxSide || gap < 0 ||
        perSheet < 0)
        return l;
    const int cap = perSheet > 0 ? perSheet : frames;
    // n frames with n - 1 gaps between them fit when n * (size + gap) - gap <= maxSide.
    l.columns = std::min({frames, cap, (maxSide + gap) / (frameW + gap)});
    int rowsNeeded = (frames + l.columns - 1) / l.columns;
    // The cap is rounded down to whole rows. With 20 frames of 600 x 600, side 2048, gap 2 and cap
    // 7: 2050 / 602 gives 3 columns, 7 / 3 allows 2 rows, so a sheet holds 6 frames and 4 sheets
    // are needed.
    const int rowsAllowed = perSheet > 0 ? std::max(1, perSheet / l.columns) : rowsNeeded;
    l.rows = std::min({rowsNeeded, rowsAllowed, (maxSide + gap) / (frameH + gap)});
    l.sheets = (frames + l.perSheet() - 1) / l.perSheet();
    return l;
}

SheetLayout layoutSheets(const PictureInfo& info) {
    return layoutSheets(info.frameW * kPictureScale, info.frameH * kPictureScale, info.frames, kSheetMaxSide,
                        kSheetGap, info.framesPerSheet);
}

std::optional<SheetRect> frameRect(const SheetLayout& l, int frame) {
    if (l.sheets <= 0 || frame < 1 || frame > l.frames) return std::nullopt;
    // In that layout of 3 columns and 2 rows, frame 8 has index 7: sheet 1, position 1 on it, so x
    // = 602 and y = 0.
    int i = frame - 1;
    int onSheet = i % l.perSheet();
    return SheetRect{i / l.perSheet(), (onSheet % l.columns) * (l.frameW + l.gap),
                     (onSheet / l.columns) * (l.frameH + l.gap), l.frameW, l.frameH};
}

SheetRect sheetSize(const SheetLayout& l, int sheet) {
    if (l.sheets <= 0 || sheet < 0 || sheet >= l.sheets) return {};
    // The last sheet is cut to what it holds: of 20 frames at 6 a sheet, sheet 3 has 2, giving 2 *
    // 602 - 2 = 1202 by 600 pixels. The gap after the last column and row is not part of the
    // sheet.
    int held = std::min(l.perSheet(), l.frames - sheet * l.perSheet());
    int cols = std::min(l.columns, held);
    int rows = (held + l.columns - 1) / l.columns;
    return SheetRect{sheet, 0, 0, cols * (l.frameW + l.gap) - l.gap, rows * (l.frameH + l.gap) - l.gap};
}

std::string sheetFileName(const std::string& stem, int sheet) {
    return sheet == 0 ? stem + ".png" : stem + "." + std::to_string(sheet + 1) + ".png";
}

SheetBands sheetBands(const SheetRect& size) {
    if (size.w <= 0 || size.h <= 0) return {};
    const int64_t pixels = int64_t(size.w) * size.h;
    // Rounded up, but no more bands than rows, so that each has at least one row.
    const int wanted = int(std::min<int64_t>(size.h, (pixels + kBandMaxPixels - 1) / kBandMaxPixels));
    SheetBands b;
    b.rows = (size.h + wanted - 1) / wanted;
    // Counted again because rounding the rows up can use fewer bands: 5 rows in 4 wanted bands
    // gives 2 rows each, hence 3 bands.
    b.count = (size.h + b.rows - 1) / b.rows;
    return b;
}

std::string bandFileName(const std::string& stem, int sheet, int band) {
    if (band == 0) return sheetFileName(stem, sheet);
    return stem + (sheet == 0 ? "" : "." + std::to_string(sheet + 1)) + ".b" + std::to_string(band + 1) +
           ".png";
}

std::string pictureStem(const PictureInfo& info) {
    // Without a dot rfind gives npos, and the whole name is the stem.
    return info.file.substr(0, info.file.rfind('.'));
}

void fillPictureSizes(View& v, const PictureCatalog& catalog) {
    if (!v.picture.empty() && (v.w <= 0 || v.h <= 0))
        if (const PictureInfo* p = catalog.get(v.picture)) {
            // Each side is filled separately; one already set is kept, without scaling the other
            // to match.
            if (v.w <= 0) v.w = float(p->frameW);
            if (v.h <= 0) v.h = float(p->frameH);
        }
    for (auto& c : v.children)
        fillPictureSizes(*c, catalog);
}

// Leaves the view unchanged. A side stays as it was when the picture is not in the catalogue.
void naturalSize(const PictureCatalog& catalog, const View& v, float& w, float& h) {
    w = v.w;
    h = v.h;
    if ((w > 0 && h > 0) || v.picture.empty()) return;
    if (const PictureInfo* info = catalog.get(v.picture)) {
        if (w <= 0) w = float(info->frameW);
        if (h <= 0) h = float(info->frameH);
    }
}

} // namespace tf
