/*
 * Turns a view's text into SDL textures and keeps the fonts, layouts and textures this takes.
 * Construction picks a regular and a bold face per role from the font folders and collects fonts
 * for rare characters. A draw goes from texture() through renderSurface() to layout(), which hands
 * the layouter this object to measure with; the glyphs are then blended line by line into bands of
 * limited height. Layouts and textures sit in lists ordered by last use, each with an index beside
 * it. endFrame() closes a frame: it trims textures to the byte budget and advances the frame
 * stamp.
 */
#include "platform/sdl/text_render.h"

#include "textlayout/script.h"
#include "textlayout/styled_text.h"
#include "textlayout/utf8.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

namespace tf {
namespace {

constexpr int kMaxPixelSize = 1024;
// Caps a surface's width, so one endless unwrapped line cannot ask for an unbounded allocation.
// The height needs no such cap, because renderSurface() draws one band at a time.
constexpr int kMaxSurfaceSide = 16384;
// The size used where size does not matter: testing whether a file opens, reading family names,
// asking which glyphs exist.
constexpr int kProbePixelSize = 16;
// Fonts for the faces and scripts the last texts needed; the fallback faces a rare character
// opened need not stay.
constexpr size_t kFontCacheHigh = 16, kFontCacheLow = 12;
constexpr size_t kLayoutCacheSize = 32;
constexpr size_t kMaxFallbackFaces = 200; // role numbers stay below 256
constexpr size_t kFallbackMemory = 16384; // characters whose fallback is remembered
// A colour emoji's bitmap is this tall per em of the text around it.
constexpr double kEmojiEm = 1.0;

// Both ends of the range are accepted. Zero, negative, infinite and NaN scales fail here, before
// they can reach a cache key or a float to int conversion.
bool validScale(float s) {
    return std::isfinite(s) && s >= 0.01f && s <= 64;
}

float sanitizedWidth(float w) {
    // Written as !(w > 0) rather than w <= 0 so that NaN is caught too. Infinity also becomes 0
    // rather than the cap of 100000, so all unusable widths share one value in the cache key.
    if (!(w > 0) || !std::isfinite(w)) return 0;
    return std::min(w, 1e5f);
}

} // namespace

// ---- Fonts ----

// The folders fontconfig reads, in its order: the system's, the user's (~/.local/share/fonts)
// and whatever a sandbox or an admin configured. The Debian places only when it has none.
std::vector<std::string> TextRenderer::defaultFontFolders() {
    std::vector<std::string> folders;
    // Loads the configuration without scanning any font, which is all the folder list needs. The
    // config is ours and has to be destroyed; the folder names are copied into strings before that
    // happens.
    if (FcConfig* config = FcInitLoadConfig()) {
        if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
            while (FcChar8* dir = FcStrListNext(dirs))
                folders.emplace_back(reinterpret_cast<const char*>(dir));
            FcStrListDone(dirs);
        }
        FcConfigDestroy(config);
    }
    if (folders.empty())
        folders = {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto",
                   "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts"};
    return folders;
}

// The pixel size is left out on purpose: one open font serves all sizes of a face and openFont()
// resizes it. Script and direction are part of the key because they are set on the open font
// itself.
bool TextRenderer::FontKey::operator<(const FontKey& o) const {
    return std::tie(path, index, syntheticBold, script, rtl) <
           std::tie(o.path, o.index, o.syntheticBold, o.script, o.rtl);
}

size_t TextRenderer::TextureKeyHash::operator()(const TextureKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    // Each step folds the running hash back into itself, so the order of the fields counts and
    // equal values in two fields do not cancel out, as they would with a plain xor.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.renderer));
    mix(std::hash<float>()(k.size));
    mix(k.color);
    // The four flags take bits 0 to 3 and the alignment starts at bit 4, so none of them overlap.
    // A further flag here has to move the alignment up.
    mix(static_cast<size_t>(k.html) | static_cast<size_t>(k.bold) << 1 | static_cast<size_t>(k.wrap) << 2 |
        static_cast<size_t>(k.fit) << 3 | static_cast<size_t>(k.align) << 4);
    mix(std::hash<float>()(k.width));
    mix(std::hash<float>()(k.height));
    mix(std::hash<float>()(k.leading));
    mix(std::hash<float>()(k.scale));
    mix(std::hash<float>()(k.textScale));
    mix(static_cast<size_t>(k.band));
    mix(static_cast<size_t>(k.mono));
    return h;
}

// When TTF_Init fails no faces are looked for, so hasFace() stays false and renderSurface()
// returns nullptr. The texture count limit is raised to at least 1, because texture() evicts right
// after inserting and must not evict the texture it is about to return.
TextRenderer::TextRenderer(std::string language, std::vector<std::string> fontFolders,
                           size_t textureCacheSize, size_t textureCacheBytes)
    : language_(std::move(language)), layouter_(language_),
      textureCacheSize_(std::max<size_t>(1, textureCacheSize)), textureCacheBytes_(textureCacheBytes) {
    ttfReady_ = TTF_Init() == 0;
    if (ttfReady_) {
        findFonts(fontFolders);
        findFallbackFonts(fontFolders);
    }
}

// Fonts must be closed before TTF_Quit. An entry may hold a null font, left by a file that failed
// to open or to resize, and is skipped. The fallback faces borrow their character sets from
// fallbackSet_, so the set has to outlive all lookups.
TextRenderer::~TextRenderer() {
    clearCache();
    for (auto& [key, open] : fonts_)
        if (open.font) TTF_CloseFont(open.font);
    fonts_.clear();
    if (fallbackSet_) FcFontSetDestroy(fallbackSet_);
    if (ttfReady_) TTF_Quit();
}

namespace {

// The region of the CJK face for a language: Korean, simplified or traditional Chinese, else
// Japanese (the JP face also suits Latin-script devices that meet a Japanese server name).
std::string cjkRegion(const std::string& language) {
    // Lower case and '-' for '_' let one set of tests cover all spellings: "zh_Hant_TW" becomes
    // "zh-hant-tw" and gives TC, "zh-CN" gives SC, and "fr" falls through to JP.
    std::string lang = utf8::asciiLower(language);
    std::replace(lang.begin(), lang.end(), '_', '-');
    if (lang.rfind("ko", 0) == 0) return "KR";
    if (lang.rfind("zh", 0) != 0) return "JP";
    bool traditional = lang.find("-tw") != std::string::npos || lang.find("-hk") != std::string::npos ||
                       lang.find("-mo") != std::string::npos || lang.find("hant") != std::string::npos;
    return traditional ? "TC" : "SC";
}

} // namespace

// Picks the face inside a font collection that fits the language, by opening each one and reading
// its family name. The first face with the wanted region wins; traditional Chinese settles for an
// HK face if there is no TC one; otherwise it is face 0, which is also the answer when the file
// does not open.
long TextRenderer::pickCjkFace(const std::string& path) const {
    std::string want = cjkRegion(language_);
    std::string second = want == "TC" ? "HK" : "";
    TTF_Font* first = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, 0);
    if (!first) return 0;
    // A collection's face count is known only once one face is open, hence the probe of face 0.
    // The clamp bounds the loop whatever number the file reports.
    long faces = std::clamp<long>(TTF_FontFaces(first), 1, 64);
    TTF_CloseFont(first);
    long secondIndex = -1;
    for (long i = 0; i < faces; ++i) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, i);
        if (!f) continue;
        const char* fam = TTF_FontFaceFamilyName(f);
        std::string family = fam ? fam : "";
        TTF_CloseFont(f);
        // Monospaced faces carry the same region words, so they are dropped before the region is
        // compared.
        if (family.find("Mono") != std::string::npos) continue;
        // The region is a word of its own in the family name: "Noto Sans CJK KR".
        auto hasWord = [&](const std::string& w) {
            if (w.empty()) return false;
            // Looks at every occurrence, since an early one may sit inside a longer word while a
            // later one stands alone. A match needs a space or the end of the name on both sides.
            for (size_t p = family.find(w); p != std::string::npos; p = family.find(w, p + 1)) {
                bool startOk = p == 0 || family[p - 1] == ' ';
                bool endOk = p + w.size() == family.size() || family[p + w.size()] == ' ';
                if (startOk && endOk) return true;
            }
            return false;
        };
        if (hasWord(want)) return i;
        if (secondIndex < 0 && hasWord(second)) secondIndex = i;
    }
    return secondIndex >= 0 ? secondIndex : 0;
}

// Fills faces_ and monoFaces_ by trying known file names for each role, best first. The folders
// are walked recursively at most once, and only if some list of names is not found directly in a
// folder.
void TextRenderer::findFonts(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> scanned; // file name -> first path under the folders
    bool didScan = false;
    auto scan = [&] {
        didScan = true;
        // The budget is shared by all folders and counts every entry visited, directories
        // included, so a huge tree cannot stall the start. A missing folder sets ec and is passed
        // over; an error during the walk ends that folder and goes on with the next.
        size_t budget = 50000;
        for (const std::string& folder : folders) {
            std::error_code ec;
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
                end;
            for (; !ec && it != end && budget > 0; it.increment(ec), --budget) {
                std::error_code fec;
                if (!it->is_regular_file(fec)) continue;
                std::string name = it->path().filename().string();
                // The first path seen for a name is kept, so earlier folders take precedence over
                // later ones.
                if (!scanned.count(name)) scanned.emplace(name, it->path().string());
            }
        }
    };
    // A file that exists may still be damaged or of a kind SDL_ttf cannot read, so a candidate
    // counts only once it has really been opened.
    auto opens = [](const std::string& path) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, 0);
        if (f) TTF_CloseFont(f);
        return f != nullptr;
    };
    // The first of the names that exists, and its place in the list.
    auto find = [&](const std::vector<std::string>& names) -> std::pair<std::string, size_t> {
        // All names are tried directly in the folders before any scan result is used.
        // DejaVuSans.ttf lying directly in a folder is therefore returned with rank 2, even if
        // NotoSans-Regular.ttf lies deeper down.
        for (size_t rank = 0; rank < names.size(); ++rank)
            for (const std::string& folder : folders) {
                std::error_code ec;
                fs::path p = fs::path(folder) / names[rank];
                if (fs::is_regular_file(p, ec) && opens(p.string())) return {p.string(), rank};
            }
        if (!didScan) scan();
        for (size_t rank = 0; rank < names.size(); ++rank) {
            auto it = scanned.find(names[rank]);
            if (it != scanned.end() && opens(it->second)) return {it->second, rank};
        }
        // A rank past the end of the list marks a miss, and compares as worse than any real find.
        return {"", names.size()};
    };

    std::string region = utf8::asciiLower(cjkRegion(language_));
    // The Regular and Bold lists must keep the same families at the same positions, because the
    // ranks of the two finds are compared below to tell whether they belong together.
    auto names = [&](FontRole role, const std::string& weight) -> std::vector<std::string> {
        switch (role) {
        case FontRole::Latin:
            return {"NotoSans-" + weight + ".ttf", "NotoSans-" + weight + ".otf",
                    weight == "Bold" ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf",
                    "LiberationSans-" + weight + ".ttf"};
        case FontRole::Thai:
            return {"NotoSansThai-" + weight + ".ttf", "NotoSansThai-" + weight + ".otf",
                    "NotoSansThaiUI-" + weight + ".ttf", "NotoSansThaiLooped-" + weight + ".ttf"};
        case FontRole::Cjk:
            return {"NotoSansCJK-" + weight + ".ttc", "NotoSansCJK" + region + "-" + weight + ".otf",
                    "NotoSerifCJK-" + weight + ".ttc", "DroidSansFallbackFull.ttf"};
        }
        return {};
    };
    for (FontRole role : {FontRole::Latin, FontRole::Thai, FontRole::Cjk}) {
        auto r = static_cast<size_t>(role);
        auto [regularPath, regularRank] = find(names(role, "Regular"));
        auto [boldPath, boldRank] = find(names(role, "Bold"));
        auto faceIndex = [&](const std::string& path) {
            // Only a .ttc is searched for its region's face. The single fonts have one face, and
            // the .otf name already carries the region.
            return role == FontRole::Cjk && path.ends_with(".ttc") ? pickCjkFace(path) : 0;
        };
        FontFace &regular = faces_[r][0], &bold = faces_[r][1];
        // Example of the pairing that follows: regular found as NotoSans (rank 0) and bold only as
        // DejaVuSans-Bold (rank 2) gives 2 > 0, so the bold becomes NotoSans emboldened. With only
        // a bold present, it serves as the regular as well.
        if (!regularPath.empty()) regular = {regularPath, faceIndex(regularPath), false};
        if (!boldPath.empty()) bold = {boldPath, faceIndex(boldPath), false};
        // A bold of another family would not match its regular: embolden the regular instead.
        if (!regular.path.empty() && (bold.path.empty() || boldRank > regularRank))
            bold = {regular.path, regular.index, true};
        else if (regular.path.empty() && !bold.path.empty())
            regular = {bold.path, bold.index, false};
    }
    // Codes to copy by hand: l, 1, I, 0 and o each unmistakable. Without it they take the Latin face.
    const std::string monoPath = find({"DejaVuSansMono.ttf"}).first;
    const std::string monoBoldPath = find({"DejaVuSansMono-Bold.ttf"}).first;
    if (!monoPath.empty()) {
        monoFaces_[0] = {monoPath, 0, false};
        monoFaces_[1] = monoBoldPath.empty() ? FontFace{monoPath, 0, true} : FontFace{monoBoldPath, 0, false};
    }
    // Nothing we know: any font at all beats drawing nothing.
    if (!hasFace(FontRole::Latin) && !hasFace(FontRole::Thai) && !hasFace(FontRole::Cjk)) {
        // The scan may not have run yet if each search ended early. scanned is ordered by file
        // name, so the pick is the first font by name that opens, the same on each start with the
        // same files.
        if (!didScan) scan();
        for (const auto& [name, path] : scanned) {
            std::string n = utf8::asciiLower(name);
            if ((n.ends_with(".ttf") || n.ends_with(".otf") || n.ends_with(".ttc")) && opens(path)) {
                faces_[0][0] = {path, 0, false};
                faces_[0][1] = {path, 0, true};
                break;
            }
        }
    }
}

// Every font fontconfig knows under the folders, in its order for sans-serif text: the ones a
// character that the three families lack is looked up in.
void TextRenderer::findFallbackFonts(const std::vector<std::string>& folders) {
    // Unlike the folder lookup above, this loads the fonts too, as their character sets are
    // needed. On failure fallbackSet_ stays unset and fallbackFont() finds nothing.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // FcFalse turns trimming off, so fonts that add no new characters stay in the list. A
        // colour font later in the order might otherwise be dropped before the emoji pass could
        // see it.
        FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        if (sorted) {
            // Keep only fonts under our folders that SDL_ttf reads, with what they draw.
            fallbackSet_ = FcFontSetCreate();
            for (int i = 0; i < sorted->nfont; ++i) {
                FcPattern* font = sorted->fonts[i];
                FcChar8* file = nullptr;
                FcCharSet* charset = nullptr;
                if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                    FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
                    continue;
                std::string path = reinterpret_cast<const char*>(file);
                // The empty folder is excluded because every path starts with an empty string,
                // which would let all fonts through.
                bool under = std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                    return !folder.empty() && path.rfind(folder, 0) == 0;
                });
                std::string lower = utf8::asciiLower(path);
                if (!under ||
                    !(lower.ends_with(".ttf") || lower.ends_with(".otf") || lower.ends_with(".ttc")))
                    continue;
                // sorted is destroyed below and drops its hold on its patterns. The extra
                // reference keeps this one alive for fallbackSet_, which releases it in the
                // destructor.
                FcPatternReference(font);
                FcFontSetAdd(fallbackSet_, font);
            }
            FcFontSetDestroy(sorted);
        }
    }
    FcConfigDestroy(config);
}

// Finds the role of a font that can draw c, making a new role for a font met for the first time.
// The weight is ignored, since a fallback role covers both and face() chooses between them. Misses
// are remembered as -1, so a character nobody has does not search the whole set each time.
std::optional<FontRole> TextRenderer::fallbackFont(char32_t c, bool) {
    if (!fallbackSet_ || c > 0x10FFFF) return std::nullopt;
    if (auto it = fallbackOf_.find(c); it != fallbackOf_.end()) {
        if (it->second < 0) return std::nullopt;
        return static_cast<FontRole>(it->second);
    }
    // Forgetting everything is harmless to roles already handed out: fallbackFaces_ and
    // fallbackIndex_ are kept, so the same font gets the same role number again.
    if (fallbackOf_.size() >= kFallbackMemory) fallbackOf_.clear();
    // An emoji asks for a colour font first, then for any.
    FcPattern* found = nullptr;
    for (int pass = isEmoji(c) ? 0 : 1; pass < 2 && !found; ++pass)
        for (int i = 0; i < fallbackSet_->nfont && !found; ++i) {
            FcPattern* font = fallbackSet_->fonts[i];
            FcBool colour = FcFalse;
            if (pass == 0 && (FcPatternGetBool(font, FC_COLOR, 0, &colour) != FcResultMatch || !colour))
                continue;
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch &&
                FcCharSetHasChar(charset, static_cast<FcChar32>(c)))
                found = font;
        }
    int role = -1;
    if (found) {
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetString(found, FC_FILE, 0, &file);
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        // The file alone does not identify a font, as a collection holds several faces. Path and
        // index together do, and keep one font from using up several of the limited roles.
        std::pair<std::string, long> id{reinterpret_cast<const char*>(file), index};
        auto known = fallbackIndex_.find(id);
        if (known != fallbackIndex_.end()) {
            role = static_cast<int>(kFirstFallbackRole + known->second);
        } else if (fallbackFaces_.size() < kMaxFallbackFaces) {
            FontFace regular{id.first, id.second, false, nullptr, 0, false};
            FcCharSet* charset = nullptr;
            FcPatternGetCharSet(found, FC_CHARSET, 0, &charset);
            // Borrowed, not copied: the character set belongs to the pattern, which fallbackSet_
            // keeps alive. provides() reads it later.
            regular.charset = charset;
            FcBool scalable = FcTrue, colour = FcFalse;
            double pixels = 0;
            FcPatternGetBool(found, FC_SCALABLE, 0, &scalable);
            FcPatternGetBool(found, FC_COLOR, 0, &colour);
            // Colour emoji fonts hold bitmaps of one size even when fontconfig calls them scalable.
            if ((!scalable || colour) &&
                FcPatternGetDouble(found, FC_PIXEL_SIZE, 0, &pixels) == FcResultMatch && pixels >= 1)
                regular.fixedPixels = static_cast<int>(std::lround(std::min(pixels, double(kMaxPixelSize))));
            regular.colour = colour;
            FontFace bold = regular;
            // Emboldening is left to outline fonts. A bitmap or colour font uses the same picture
            // for both weights.
            bold.syntheticBold = !regular.colour && regular.fixedPixels == 0;
            // Only what SDL_ttf opens is of use.
            bool opens =
                openFont(regular, regular.fixedPixels ? regular.fixedPixels : kProbePixelSize, "", false);
            if (opens) {
                // The index is recorded before the push_back, while size() still equals the
                // position the new face will take. With three faces known, the next is index 3 and
                // its role is kFirstFallbackRole + 3.
                fallbackIndex_.emplace(id, fallbackFaces_.size());
                role = static_cast<int>(kFirstFallbackRole + fallbackFaces_.size());
                fallbackFaces_.push_back({regular, bold});
            }
        }
    }
    fallbackOf_.emplace(c, role);
    if (role < 0) return std::nullopt;
    return static_cast<FontRole>(role);
}

// Turns a role into a face, or nullptr if there is none. While mono_ is set, Latin is taken from
// the monospaced faces and the other roles are unaffected, so measuring and drawing must run under
// the same mono_ setting to agree.
const TextRenderer::FontFace* TextRenderer::face(FontRole role, bool bold) const {
    if (isFallbackRole(role)) {
        size_t i = static_cast<size_t>(role) - kFirstFallbackRole;
        return i < fallbackFaces_.size() ? &fallbackFaces_[i][bold ? 1 : 0] : nullptr;
    }
    if (mono_ && role == FontRole::Latin) return &monoFaces_[bold ? 1 : 0];
    const FontFace& f = faces_[static_cast<size_t>(role)][bold ? 1 : 0];
    return f.path.empty() ? nullptr : &f;
}

bool TextRenderer::hasFace(FontRole role) const {
    return face(role, false) != nullptr;
}

std::string TextRenderer::fontPath(FontRole role, bool bold) const {
    const FontFace* f = face(role, bold);
    return f ? f->path : "";
}

std::string TextRenderer::fontFamily(FontRole role, bool bold) {
    TTF_Font* f = font(role, bold, kProbePixelSize);
    const char* name = f ? TTF_FontFaceFamilyName(f) : nullptr;
    return name ? name : "";
}

// Drops the scale factor, so for a face of one fixed bitmap size the font comes back at that size,
// not at pixelSize. Callers that measure or draw use runFont() instead.
TTF_Font* TextRenderer::font(FontRole role, bool bold, int pixelSize) {
    double factor = 1;
    return runFont("", role, bold, pixelSize, false, factor);
}

// Gives the font for a run and the factor its measurements must be multiplied by. The factor is 1
// except for a fixed-size bitmap font, and every caller that uses widths, ascent or glyphs has to
// apply it.
TTF_Font* TextRenderer::runFont(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl,
                                double& factor) {
    factor = 1;
    const FontFace* f = face(role, bold);
    if (!f || !ttfReady_) return nullptr;
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    // Thai is told its script; the fonts found for other scripts learn it from the run, which
    // Arabic needs to join its letters.
    std::string script = role == FontRole::Thai ? "Thai" : isFallbackRole(role) ? scriptCode(text) : "";
    if (f->fixedPixels > 0) {
        // Text of 20 pixels with a bitmap font of 100 gives 1.0 * 20 / 100 = 0.2: the glyphs are
        // made at 100 pixels and shrunk to a fifth.
        factor = kEmojiEm * pixelSize / f->fixedPixels;
        return openFont(*f, f->fixedPixels, script, rtl);
    }
    return openFont(*f, pixelSize, script, rtl);
}

// Returns the cached font for the face, set to pixelSize. Another call with the same face, script
// and direction but a new size resizes that very font, so a returned pointer must be used before
// the next request. The cache owns the font; callers do not close it.
TTF_Font* TextRenderer::openFont(const FontFace& f, int pixelSize, const std::string& script, bool rtl) {
    FontKey key{f.path, f.index, f.syntheticBold, script, rtl};
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        TTF_Font* font = TTF_OpenFontIndex(f.path.c_str(), pixelSize, f.index);
        if (font) {
            // Light hinting keeps advances proportional to the size, so lines broken at one scale
            // fit at another.
            TTF_SetFontHinting(font, TTF_HINTING_LIGHT_SUBPIXEL);
            if (f.syntheticBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
            if (!script.empty()) TTF_SetFontScriptName(font, script.c_str());
            if (rtl) TTF_SetFontDirection(font, TTF_DIRECTION_RTL);
        }
        // A failed open is stored as well, with a null font, so the file is not tried again on
        // every call while the entry stays in the cache.
        it = fonts_.emplace(std::move(key), OpenFont{font, pixelSize, 0}).first;
    } else if (it->second.font && it->second.pixelSize != pixelSize) {
        // Drawn the same as a font opened at that size; only its glyph cache starts afresh.
        if (TTF_SetFontSize(it->second.font, pixelSize) != 0) {
            // A font whose size could not be set is in no known state to draw with, so it is
            // closed and the entry behaves like a failed open.
            TTF_CloseFont(it->second.font);
            it->second.font = nullptr;
        }
        it->second.pixelSize = pixelSize;
    }
    it->second.lastUse = ++fontClock_;
    return it->second.font;
}

// Fonts are closed only between calls, so no font in use by a layout goes away under it.
void TextRenderer::trimFonts() {
    // Two limits keep this from running at every call: nothing happens up to 16 fonts, and then
    // the least recently used go until 12 are left. With 17 open, five are closed.
    if (fonts_.size() <= kFontCacheHigh) return;
    std::vector<std::pair<uint64_t, std::map<FontKey, OpenFont>::iterator>> byAge;
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it)
        byAge.emplace_back(it->second.lastUse, it);
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i + kFontCacheLow < byAge.size(); ++i) {
        if (byAge[i].second->second.font) TTF_CloseFont(byAge[i].second->second.font);
        // Erasing from a std::map leaves the iterators to other entries valid, so those collected
        // in byAge can still be used.
        fonts_.erase(byAge[i].second);
    }
}

// ---- Measuring and layout ----

bool TextRenderer::hasFont(FontRole role) {
    return hasFace(role);
}

bool TextRenderer::provides(FontRole role, bool bold, char32_t c) {
    if (isFallbackRole(role)) {
        const FontFace* f = face(role, bold);
        // Answered from fontconfig's character set, so asking about a fallback font does not open
        // it. The three main roles ask the font itself, at the probe size.
        return f && f->charset && c <= 0x10FFFF && FcCharSetHasChar(f->charset, static_cast<FcChar32>(c));
    }
    TTF_Font* f = hasFace(role) ? font(role, bold, kProbePixelSize) : nullptr;
    return f && TTF_GlyphIsProvided32(f, c);
}

// The width in pixels of a piece of text, or -1 when there is no font or it cannot be measured.
// The text is copied into a std::string because SDL_ttf needs a terminating zero, which a
// string_view does not promise.
int TextRenderer::advance(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl) {
    double factor = 1;
    if (TTF_Font* f = runFont(text, role, bold, pixelSize, rtl, factor)) {
        int w = 0, h = 0;
        if (TTF_SizeUTF8(f, std::string(text).c_str(), &w, &h) == 0)
            return static_cast<int>(std::lround(w * factor));
    }
    return -1;
}

TextRenderer::TextureKey TextRenderer::keyOf(SDL_Renderer* renderer, const View& v, float pixelsPerUnit,
                                             int band) const {
    // A fitting text also depends on its box and on whether it may take the view's height.
    bool fit = shrinksToFit(textBox(v));
    // The height counts only for text that shrinks to a fixed box. Otherwise it is 0, so views
    // that differ just in height share one layout and one texture.
    float fitHeight = fit && !v.autoHeight ? v.h : 0;
    // The values follow the order of TextureKey's fields. Whatever changes the look of the text
    // has to be in here, or a stale picture would be served; textScale_ is included for that
    // reason.
    return {renderer,
            v.text,
            v.html,
            clampTextSize(v.style.size),
            v.style.color,
            v.style.bold,
            v.style.align,
            v.style.wrap,
            sanitizedWidth(v.w),
            fit,
            fitHeight,
            v.style.leading,
            pixelsPerUnit,
            band,
            v.style.mono,
            textScale_};
}

// Returns the cached layout or makes a new one. Layouts belong to no renderer or band, so the key
// carries nullptr and 0 for those. The reference points into layouts_ and lasts until the entry is
// pushed out by later layouts or clearCache() runs.
const TextLayout& TextRenderer::layout(const View& v, float pixelsPerUnit) {
    trimFonts();
    TextureKey key = keyOf(nullptr, v, pixelsPerUnit, 0);
    if (auto it = layoutIndex_.find(key); it != layoutIndex_.end()) {
        layouts_.splice(layouts_.begin(), layouts_, it->second);
        return it->second->layout;
    }
    // Has to be in place before the layouter runs, as the widths it asks for come from the face
    // that mono_ selects.
    MonoScope mono(*this, v.style.mono);
    TextBox box = textBox(v);
    box.textScale = textScale_;
    layouts_.push_front({key, layouter_.layout(box, *this, pixelsPerUnit)});
    layoutIndex_.emplace(std::move(key), layouts_.begin());
    while (layouts_.size() > kLayoutCacheSize) {
        // The index entry goes first, because its key is read from the list node that pop_back()
        // destroys.
        layoutIndex_.erase(layouts_.back().key);
        layouts_.pop_back();
    }
    return layouts_.front().layout;
}

int TextRenderer::bandCount(const View& v, float pixelsPerUnit) {
    if (!validScale(pixelsPerUnit) || v.text.empty()) return 0;
    const TextLayout& l = layout(v, pixelsPerUnit);
    // The small subtraction absorbs float error: 40.0004 pixels count as 40, not 41.
    // renderSurface() rounds in the same way, and the two must stay alike for the last band to
    // have rows to draw.
    int h = static_cast<int>(std::ceil(l.height * pixelsPerUnit - 1e-3f));
    int w = static_cast<int>(std::ceil(l.width * pixelsPerUnit - 1e-3f));
    if (h <= 0 || w <= 0) return 0;
    return (h + kBandPixels - 1) / kBandPixels;
}

float TextRenderer::measureHeight(const View& v) {
    // Measures at the fixed kLayoutScale rather than the screen's scale. linkAt() and linkBoxes()
    // use the same one, so all three share a cached layout and agree on where lines break.
    return layout(v, kLayoutScale).height;
}

std::string TextRenderer::linkAt(const View& v, float localX, float localY) {
    if (!v.html) return "";
    return tf::linkAt(layout(v, kLayoutScale), localX, localY);
}

std::vector<focus::Rect> TextRenderer::linkBoxes(const View& v) {
    std::vector<focus::Rect> out;
    if (!v.html) return out;
    for (const TextLinkBox& b : firstLinkBoxes(layout(v, kLayoutScale)))
        out.push_back({b.x, b.y, b.w, b.h});
    return out;
}

// ---- Drawing ----

namespace {

// Straight-alpha "over": the target starts transparent, so plain blending would darken the edges.
inline uint32_t over(uint32_t dst, uint32_t srcRgb, uint32_t srcAlpha) {
    // Half-transparent white on half-transparent black, both with alpha 128: keep = 128 * 127 /
    // 255 = 63, oa = 191, and each channel is (255 * 128 + 95) / 191 = 171. The early returns also
    // ensure that oa is not 0 at the division.
    uint32_t da = dst >> 24;
    if (srcAlpha == 0) return dst;
    if (da == 0 || srcAlpha == 255) return (srcAlpha << 24) | (srcRgb & 0xFFFFFF);
    uint32_t keep = da * (255 - srcAlpha) / 255;
    uint32_t oa = srcAlpha + keep;
    auto channel = [&](int shift) {
        uint32_t s = (srcRgb >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return ((s * srcAlpha + d * keep + oa / 2) / oa) << shift;
    };
    return (oa << 24) | channel(16) | channel(8) | channel(0);
}

// Glyphs onto the text: in the run's colour, or in their own (colour emoji) when keepColour.
void blendGlyphs(SDL_Surface* dst, SDL_Surface* src, int dx, int dy, uint32_t rgb, uint32_t alpha,
                 bool keepColour = false) {
    SDL_Surface* conv = src;
    // The loops below read pixels as 32-bit ARGB, so any other format is converted first. The copy
    // is freed at the end; src stays the caller's. dst must already be locked and in that same
    // format.
    if (src->format->format != SDL_PIXELFORMAT_ARGB8888)
        conv = SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!conv) return;
    SDL_LockSurface(conv);
    // Clips the glyphs to the target. With dx = -3 the first source column is 3, which lands in
    // column 0; if nothing overlaps, the loops do not run.
    int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
    int x1 = std::min(conv->w, dst->w - dx), y1 = std::min(conv->h, dst->h - dy);
    for (int y = y0; y < y1; ++y) {
        auto* s =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch);
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst->pixels) + (y + dy) * dst->pitch);
        for (int x = x0; x < x1; ++x) {
            // The glyph's coverage is scaled by the run's opacity: 128 * 128 / 255 = 64.
            uint32_t a = (s[x] >> 24) * alpha / 255;
            d[x + dx] = over(d[x + dx], keepColour ? s[x] & 0xFFFFFF : rgb, a);
        }
    }
    SDL_UnlockSurface(conv);
    if (conv != src) SDL_FreeSurface(conv);
}

void fillRect(SDL_Surface* dst, int x, int y, int w, int h, uint32_t rgb, uint32_t alpha) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dst->w, x + w), y1 = std::min(dst->h, y + h);
    for (int yy = y0; yy < y1; ++yy) {
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst->pixels) + yy * dst->pitch);
        for (int xx = x0; xx < x1; ++xx)
            d[xx] = over(d[xx], rgb, alpha);
    }
}

// A glyph bitmap drawn at another size (a colour emoji's one size to the text's), or nullptr.
SDL_Surface* scaled(SDL_Surface* src, double factor) {
    // At least one pixel each way, so a tiny factor cannot ask for an empty surface. The result is
    // a new surface for the caller to free, and src is left as it was.
    int w = std::max(1, static_cast<int>(std::lround(src->w * factor)));
    int h = std::max(1, static_cast<int>(std::lround(src->h * factor)));
    SDL_Surface* conv = src->format->format == SDL_PIXELFORMAT_ARGB8888
                            ? src
                            : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!conv) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (out && SDL_SoftStretchLinear(conv, nullptr, out, nullptr) != 0) {
        SDL_FreeSurface(out);
        out = nullptr;
    }
    if (conv != src) SDL_FreeSurface(conv);
    return out;
}

// What of a run can show in a surface this many pixels wider than where the run starts: a run
// of a line that is not wrapped may be far longer than any surface. No glyph is narrower than a
// fifth of an em but marks, so this keeps every glyph that can show. A right-to-left run ends at
// its left: its last characters are the ones kept.
std::string visiblePart(const TextRun& run, int room, int pixelSize) {
    // With 300 pixels of room and 20 pixel text this is 300 * 5 / 20 + 8 = 83 characters; the 8
    // allow for marks that take no width. A negative room counts as 0.
    size_t keep =
        static_cast<size_t>(std::max(0, room)) * 5 / static_cast<size_t>(std::max(1, pixelSize)) + 8;
    // Cut by code points, since cutting the bytes could split a UTF-8 sequence in the middle.
    std::u32string cps = utf8::decodeAll(run.text);
    if (cps.size() <= keep) return run.text;
    std::u32string part = run.rtl ? cps.substr(cps.size() - keep) : cps.substr(0, keep);
    std::string out;
    for (char32_t c : part)
        utf8::append(out, c);
    return out;
}

} // namespace

// Draws one band of the view's text on a transparent surface, which the caller must free. Returns
// nullptr if there is nothing to draw, no main face exists or the band lies past the end. Lines
// crossing a border are drawn in both bands, each clipped to its own part.
SDL_Surface* TextRenderer::renderSurface(const View& v, float pixelsPerUnit, int band) {
    if (!validScale(pixelsPerUnit) || v.text.empty() || band < 0) return nullptr;
    if (!hasFace(FontRole::Latin) && !hasFace(FontRole::Thai) && !hasFace(FontRole::Cjk)) return nullptr;
    MonoScope mono(*this, v.style.mono);
    // This check also runs layout(), which may trim fonts. The call after it finds the layout in
    // the cache, and no font is fetched for drawing before that.
    if (band >= bandCount(v, pixelsPerUnit)) return nullptr;
    const TextLayout& l = layout(v, pixelsPerUnit);
    const int fullHeight = static_cast<int>(std::ceil(l.height * pixelsPerUnit - 1e-3f));
    const int bandTop = band * kBandPixels;
    int w = std::min(kMaxSurfaceSide, static_cast<int>(std::ceil(l.width * pixelsPerUnit - 1e-3f)));
    // Full bands have kBandPixels rows; the last one has whatever remains.
    int h = std::min(kBandPixels, fullHeight - bandTop);
    if (w <= 0 || h <= 0) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_FillRect(surface, nullptr, 0);
    SDL_LockSurface(surface);
    auto pixelSize = [&](float size) {
        return std::clamp(static_cast<int>(std::lround(size * pixelsPerUnit)), 1, kMaxPixelSize);
    };
    for (const TextLine& line : l.lines) {
        // Lines that reach into the band, with what their glyphs may reach above and below.
        float top = line.y * pixelsPerUnit - static_cast<float>(bandTop);
        float bottom = (line.y + line.height) * pixelsPerUnit - static_cast<float>(bandTop);
        // Relies on lines running from top to bottom, as it ends the loop. A line may reach its
        // own height beyond its box: in a band of 200 rows, a 30 pixel line starting at 229 is
        // still drawn, one at 230 is not.
        if (top >= static_cast<float>(h) + line.height * pixelsPerUnit) break;
        if (bottom < -line.height * pixelsPerUnit) continue;
        // One baseline for every run of the line, placed by the size rather than by each font's
        // extent: the CJK and Thai fonts reach further up and down than Noto Sans, and lines that
        // mix them would otherwise sit lower. At 1.25 this leaves 0.275 em for descenders and
        // Thai marks below, 0.975 em for accents and stacked marks above.
        float size = 0;
        for (const TextRun& run : line.runs)
            size = std::max(size, run.size);
        // Rounded for the whole text first and shifted by the band afterwards. Both bands that
        // show parts of one line thus get the same rounding, and the halves meet without a step.
        int baseline = static_cast<int>(std::lround((line.y + line.height / 2 + size * kBaselineBelowMiddle) *
                                                    pixelsPerUnit)) -
                       bandTop;
        for (const TextRun& run : line.runs) {
            int px = pixelSize(run.size);
            int x = static_cast<int>(std::lround(run.x * pixelsPerUnit));
            // Skips the run instead of leaving the loop, so nothing here depends on the runs being
            // ordered from left to right.
            if (x >= w) continue;
            std::string shown = visiblePart(run, w - x, px);
            double factor = 1;
            TTF_Font* f = runFont(shown, run.role, run.bold, px, run.rtl, factor);
            if (!f) continue;
            const FontFace* fontFace = face(run.role, run.bold);
            const bool keepColour = fontFace && fontFace->colour;
            // Colours are stored as red, green, blue, alpha from the top byte down: 0x11223380
            // gives rgb 0x112233 and alpha 0x80. The glyphs are rendered fully opaque, as
            // blendGlyphs() applies the alpha and it would otherwise count twice.
            uint32_t rgb = run.color >> 8, alpha = run.color & 0xFF;
            SDL_Color fg{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb),
                         255};
            if (SDL_Surface* glyphs = TTF_RenderUTF8_Blended(f, shown.c_str(), fg)) {
                int ascent = TTF_FontAscent(f);
                if (factor != 1) {
                    // The ascent has to shrink with the glyphs, or they would sit too high above
                    // the baseline. If scaling fails, the run loses its glyphs and the rest of the
                    // line goes on.
                    SDL_Surface* resized = scaled(glyphs, factor);
                    SDL_FreeSurface(glyphs);
                    glyphs = resized;
                    ascent = static_cast<int>(std::lround(ascent * factor));
                }
                if (glyphs) {
                    blendGlyphs(surface, glyphs, x, baseline - ascent, rgb, alpha, keepColour);
                    SDL_FreeSurface(glyphs);
                }
            }
            if (run.underline) {
                // For 28 pixel text the line is 2 pixels thick and 3 below the baseline; small
                // text gets at least 1 of each. The width is the whole run's, not that of the part
                // shown, and fillRect() clips it.
                int thickness = std::max(1, static_cast<int>(std::lround(px / 14.0)));
                int width = static_cast<int>(std::lround(run.width * pixelsPerUnit));
                int uy = baseline + std::max(1, static_cast<int>(std::lround(px * 0.1)));
                fillRect(surface, x, uy, width, thickness, rgb, alpha);
            }
        }
    }
    SDL_UnlockSurface(surface);
    return surface;
}

// Returns the texture for a band, drawing it only when it is not cached. The cache keeps
// ownership, so callers must not destroy it, nor hold it past a later call that may evict it.
SDL_Texture* TextRenderer::texture(SDL_Renderer* renderer, const View& v, float pixelsPerUnit, int band) {
    if (!renderer || !validScale(pixelsPerUnit) || v.text.empty()) return nullptr;
    TextureKey key = keyOf(renderer, v, pixelsPerUnit, band);
    if (auto it = textures_.find(key); it != textures_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        // The stamp tells endFrame() that the texture is in use in this frame.
        it->second->frame = frame_;
        return it->second->texture;
    }
    SDL_Surface* surface = renderSurface(v, pixelsPerUnit, band);
    if (!surface) return nullptr;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 &&
        ((info.max_texture_width > 0 && surface->w > info.max_texture_width) ||
         (info.max_texture_height > 0 && surface->h > info.max_texture_height))) {
        // Longer than the device can hold: keep the top of it.
        int cw = info.max_texture_width > 0 ? std::min(surface->w, info.max_texture_width) : surface->w;
        int ch = info.max_texture_height > 0 ? std::min(surface->h, info.max_texture_height) : surface->h;
        SDL_Surface* clipped = SDL_CreateRGBSurfaceWithFormat(0, cw, ch, 32, SDL_PIXELFORMAT_ARGB8888);
        if (clipped) {
            // Surfaces with alpha blend by default, which would mix the text with the empty target
            // and darken its edges. With blending off, colour and alpha are copied as they are.
            SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(surface, nullptr, clipped, nullptr);
        }
        SDL_FreeSurface(surface);
        surface = clipped;
        if (!surface) return nullptr;
    }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, surface);
    // Taken before the surface is freed. Four bytes per pixel: 400 by 100 counts as 160000.
    const size_t bytes = size_t(surface->w) * size_t(surface->h) * 4;
    SDL_FreeSurface(surface);
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    lru_.push_front({key, tex, bytes, frame_});
    textureBytes_ += bytes;
    textures_.emplace(std::move(key), lru_.begin());
    // The count limit is enforced here and the byte limit in endFrame(). The new entry is at the
    // front and the limit is at least 1, so it survives.
    while (lru_.size() > textureCacheSize_)
        evictOldest();
    return tex;
}

// Needs a non-empty list. The key is read from the last node, so the index entry has to go before
// the node does.
void TextRenderer::evictOldest() {
    SDL_DestroyTexture(lru_.back().texture);
    textureBytes_ -= lru_.back().bytes;
    textures_.erase(lru_.back().key);
    lru_.pop_back();
}

void TextRenderer::endFrame() {
    // Least recently drawn last: once the last one was drawn in this frame, all of them were.
    while (!lru_.empty() && textureBytes_ > textureCacheBytes_ && lru_.back().frame != frame_)
        evictOldest();
    // Advanced after trimming, so that the comparison above still sees the stamps given during the
    // frame now ending.
    ++frame_;
}

// To be called while the renderer still exists, since SDL frees a renderer's textures along with
// it and they must not be destroyed a second time. Layouts and fonts do not depend on a renderer
// and stay.
void TextRenderer::forgetRenderer(SDL_Renderer* renderer) {
    for (auto it = lru_.begin(); it != lru_.end();) {
        if (it->key.renderer == renderer) {
            SDL_DestroyTexture(it->texture);
            textureBytes_ -= it->bytes;
            textures_.erase(it->key);
            it = lru_.erase(it);
        } else {
            ++it;
        }
    }
}

// Drops textures and layouts but leaves the fonts open. Textures from texture() and references
// from layout() are invalid afterwards.
void TextRenderer::clearCache() {
    for (CachedTexture& c : lru_)
        SDL_DestroyTexture(c.texture);
    lru_.clear();
    textureBytes_ = 0;
    textures_.clear();
    layouts_.clear();
    layoutIndex_.clear();
}

} // namespace tf
