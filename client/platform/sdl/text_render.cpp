#include "platform/sdl/text_render.h"

#include "text/script.h"
#include "text/styled_text.h"
#include "text/utf8.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

namespace tf {
namespace {

constexpr int kMaxPixelSize = 1024;
constexpr int kMaxSurfaceSide = 16384;
constexpr int kProbePixelSize = 16;
constexpr size_t kFontCacheHigh = 64, kFontCacheLow = 48;

bool validScale(float s) {
    return std::isfinite(s) && s >= 0.01f && s <= 64;
}

float sanitizedWidth(float w) {
    if (!(w > 0) || !std::isfinite(w)) return 0;
    return std::min(w, 1e5f);
}

} // namespace

// ---- Fonts ----

std::vector<std::string> TextRenderer::defaultFontFolders() {
    return {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto",
            "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts"};
}

bool TextRenderer::FontKey::operator<(const FontKey& o) const {
    return std::tie(path, index, pixelSize, syntheticBold, thai) <
           std::tie(o.path, o.index, o.pixelSize, o.syntheticBold, o.thai);
}

size_t TextRenderer::TextureKeyHash::operator()(const TextureKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.renderer));
    mix(std::hash<float>()(k.size));
    mix(k.color);
    mix(static_cast<size_t>(k.html) | static_cast<size_t>(k.bold) << 1 | static_cast<size_t>(k.wrap) << 2 |
        static_cast<size_t>(k.fit) << 3 | static_cast<size_t>(k.align) << 4);
    mix(std::hash<float>()(k.width));
    mix(std::hash<float>()(k.height));
    mix(std::hash<float>()(k.scale));
    mix(static_cast<size_t>(k.mono));
    return h;
}

TextRenderer::TextRenderer(std::string language, std::vector<std::string> fontFolders,
                           size_t textureCacheSize)
    : language_(std::move(language)), layouter_(language_),
      textureCacheSize_(std::max<size_t>(1, textureCacheSize)) {
    ttfReady_ = TTF_Init() == 0;
    if (ttfReady_) findFonts(fontFolders);
}

TextRenderer::~TextRenderer() {
    clearCache();
    for (auto& [key, open] : fonts_)
        if (open.font) TTF_CloseFont(open.font);
    fonts_.clear();
    if (ttfReady_) TTF_Quit();
}

namespace {

// The region of the CJK face for a language: Korean, simplified or traditional Chinese, else
// Japanese (the JP face also suits Latin-script devices that meet a Japanese server name).
std::string cjkRegion(const std::string& language) {
    std::string lang = utf8::asciiLower(language);
    std::replace(lang.begin(), lang.end(), '_', '-');
    if (lang.rfind("ko", 0) == 0) return "KR";
    if (lang.rfind("zh", 0) != 0) return "JP";
    bool traditional = lang.find("-tw") != std::string::npos || lang.find("-hk") != std::string::npos ||
                       lang.find("-mo") != std::string::npos || lang.find("hant") != std::string::npos;
    return traditional ? "TC" : "SC";
}

} // namespace

long TextRenderer::pickCjkFace(const std::string& path) const {
    std::string want = cjkRegion(language_);
    std::string second = want == "TC" ? "HK" : "";
    TTF_Font* first = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, 0);
    if (!first) return 0;
    long faces = std::clamp<long>(TTF_FontFaces(first), 1, 64);
    TTF_CloseFont(first);
    long secondIndex = -1;
    for (long i = 0; i < faces; ++i) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, i);
        if (!f) continue;
        const char* fam = TTF_FontFaceFamilyName(f);
        std::string family = fam ? fam : "";
        TTF_CloseFont(f);
        if (family.find("Mono") != std::string::npos) continue;
        // The region is a word of its own in the family name: "Noto Sans CJK KR".
        auto hasWord = [&](const std::string& w) {
            if (w.empty()) return false;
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

void TextRenderer::findFonts(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> scanned; // file name -> first path under the folders
    bool didScan = false;
    auto scan = [&] {
        didScan = true;
        size_t budget = 50000;
        for (const std::string& folder : folders) {
            std::error_code ec;
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
                end;
            for (; !ec && it != end && budget > 0; it.increment(ec), --budget) {
                std::error_code fec;
                if (!it->is_regular_file(fec)) continue;
                std::string name = it->path().filename().string();
                if (!scanned.count(name)) scanned.emplace(name, it->path().string());
            }
        }
    };
    auto opens = [](const std::string& path) {
        TTF_Font* f = TTF_OpenFontIndex(path.c_str(), kProbePixelSize, 0);
        if (f) TTF_CloseFont(f);
        return f != nullptr;
    };
    // The first of the names that exists, and its place in the list.
    auto find = [&](const std::vector<std::string>& names) -> std::pair<std::string, size_t> {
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
        return {"", names.size()};
    };

    std::string region = utf8::asciiLower(cjkRegion(language_));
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
            return role == FontRole::Cjk && path.ends_with(".ttc") ? pickCjkFace(path) : 0;
        };
        FontFace &regular = faces_[r][0], &bold = faces_[r][1];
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

const TextRenderer::FontFace* TextRenderer::face(FontRole role, bool bold) const {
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

TTF_Font* TextRenderer::font(FontRole role, bool bold, int pixelSize) {
    const FontFace* f = face(role, bold);
    if (!f || !ttfReady_) return nullptr;
    return openFont(*f, std::clamp(pixelSize, 1, kMaxPixelSize), role == FontRole::Thai);
}

TTF_Font* TextRenderer::openFont(const FontFace& f, int pixelSize, bool thai) {
    FontKey key{f.path, f.index, pixelSize, f.syntheticBold, thai};
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        TTF_Font* font = TTF_OpenFontIndex(f.path.c_str(), pixelSize, f.index);
        if (font) {
            // Light hinting keeps advances proportional to the size, so lines broken at one scale
            // fit at another.
            TTF_SetFontHinting(font, TTF_HINTING_LIGHT_SUBPIXEL);
            if (f.syntheticBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
            if (thai) TTF_SetFontScriptName(font, "Thai");
        }
        it = fonts_.emplace(std::move(key), OpenFont{font, 0}).first;
    }
    it->second.lastUse = ++fontClock_;
    return it->second.font;
}

// Fonts are closed only between calls, so no font in use by a layout goes away under it.
void TextRenderer::trimFonts() {
    if (fonts_.size() <= kFontCacheHigh) return;
    std::vector<std::pair<uint64_t, std::map<FontKey, OpenFont>::iterator>> byAge;
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it)
        byAge.emplace_back(it->second.lastUse, it);
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i + kFontCacheLow < byAge.size(); ++i) {
        if (byAge[i].second->second.font) TTF_CloseFont(byAge[i].second->second.font);
        fonts_.erase(byAge[i].second);
    }
}

// ---- Measuring and layout ----

bool TextRenderer::hasFont(FontRole role) {
    return hasFace(role);
}

bool TextRenderer::provides(FontRole role, bool bold, char32_t c) {
    TTF_Font* f = hasFace(role) ? font(role, bold, kProbePixelSize) : nullptr;
    return f && TTF_GlyphIsProvided32(f, c);
}

int TextRenderer::advance(std::string_view text, FontRole role, bool bold, int pixelSize) {
    if (TTF_Font* f = font(role, bold, pixelSize)) {
        int w = 0, h = 0;
        if (TTF_SizeUTF8(f, std::string(text).c_str(), &w, &h) == 0) return w;
    }
    return -1;
}

TextLayout TextRenderer::layout(const View& v, float pixelsPerUnit) {
    trimFonts();
    MonoScope mono(*this, v.style.mono);
    return layouter_.layout(v, *this, pixelsPerUnit);
}

float TextRenderer::measureHeight(const View& v) {
    return layout(v, kLayoutScale).height;
}

std::string TextRenderer::linkAt(const View& v, float localX, float localY) {
    if (!v.html) return "";
    return tf::linkAt(layout(v, kLayoutScale), localX, localY);
}

// ---- Drawing ----

namespace {

// Straight-alpha "over": the target starts transparent, so plain blending would darken the edges.
inline uint32_t over(uint32_t dst, uint32_t srcRgb, uint32_t srcAlpha) {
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

void blendGlyphs(SDL_Surface* dst, SDL_Surface* src, int dx, int dy, uint32_t rgb, uint32_t alpha) {
    SDL_Surface* conv = src;
    if (src->format->format != SDL_PIXELFORMAT_ARGB8888)
        conv = SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!conv) return;
    SDL_LockSurface(conv);
    int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
    int x1 = std::min(conv->w, dst->w - dx), y1 = std::min(conv->h, dst->h - dy);
    for (int y = y0; y < y1; ++y) {
        auto* s =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch);
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst->pixels) + (y + dy) * dst->pitch);
        for (int x = x0; x < x1; ++x) {
            uint32_t a = (s[x] >> 24) * alpha / 255;
            d[x + dx] = over(d[x + dx], rgb, a);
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

} // namespace

SDL_Surface* TextRenderer::renderSurface(const View& v, float pixelsPerUnit) {
    if (!validScale(pixelsPerUnit) || v.text.empty()) return nullptr;
    if (!hasFace(FontRole::Latin) && !hasFace(FontRole::Thai) && !hasFace(FontRole::Cjk)) return nullptr;
    MonoScope mono(*this, v.style.mono);
    TextLayout l = layout(v, pixelsPerUnit);
    int w = std::min(kMaxSurfaceSide, static_cast<int>(std::ceil(l.width * pixelsPerUnit - 1e-3f)));
    int h = std::min(kMaxSurfaceSide, static_cast<int>(std::ceil(l.height * pixelsPerUnit - 1e-3f)));
    if (w <= 0 || h <= 0) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_FillRect(surface, nullptr, 0);
    SDL_LockSurface(surface);
    auto pixelSize = [&](float size) {
        return std::clamp(static_cast<int>(std::lround(size * pixelsPerUnit)), 1, kMaxPixelSize);
    };
    for (const TextLine& line : l.lines) {
        float top = line.y * pixelsPerUnit;
        if (top >= static_cast<float>(h)) break;
        // One baseline for every run of the line, placed by the size rather than by each font's
        // extent: the CJK and Thai fonts reach further up and down than Noto Sans, and lines that
        // mix them would otherwise sit lower. At 1.25 this leaves 0.275 em for descenders and
        // Thai marks below, 0.975 em for accents and stacked marks above.
        float size = 0;
        for (const TextRun& run : line.runs)
            size = std::max(size, run.size);
        int baseline = static_cast<int>(
            std::lround((line.y + line.height / 2 + size * kBaselineBelowMiddle) * pixelsPerUnit));
        for (const TextRun& run : line.runs) {
            int px = pixelSize(run.size);
            TTF_Font* f = font(run.role, run.bold, px);
            if (!f) continue;
            uint32_t rgb = run.color >> 8, alpha = run.color & 0xFF;
            int x = static_cast<int>(std::lround(run.x * pixelsPerUnit));
            SDL_Color fg{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb),
                         255};
            if (SDL_Surface* glyphs = TTF_RenderUTF8_Blended(f, run.text.c_str(), fg)) {
                blendGlyphs(surface, glyphs, x, baseline - TTF_FontAscent(f), rgb, alpha);
                SDL_FreeSurface(glyphs);
            }
            if (run.underline) {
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

SDL_Texture* TextRenderer::texture(SDL_Renderer* renderer, const View& v, float pixelsPerUnit) {
    if (!renderer || !validScale(pixelsPerUnit) || v.text.empty()) return nullptr;
    // A fitting text also depends on its box and on whether it may take the view's height.
    bool fit = shrinksToFit(v);
    float fitHeight = fit && !v.autoHeight ? v.h : 0;
    TextureKey key{renderer,     v.text,        v.html,       clampTextSize(v.style.size), v.style.color,
                   v.style.bold, v.style.align, v.style.wrap, sanitizedWidth(v.w),         fit,
                   fitHeight,    pixelsPerUnit, v.style.mono};
    if (auto it = textures_.find(key); it != textures_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->texture;
    }
    SDL_Surface* surface = renderSurface(v, pixelsPerUnit);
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
            SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(surface, nullptr, clipped, nullptr);
        }
        SDL_FreeSurface(surface);
        surface = clipped;
        if (!surface) return nullptr;
    }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_FreeSurface(surface);
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    lru_.push_front({key, tex});
    textures_.emplace(std::move(key), lru_.begin());
    while (lru_.size() > textureCacheSize_) {
        SDL_DestroyTexture(lru_.back().texture);
        textures_.erase(lru_.back().key);
        lru_.pop_back();
    }
    return tex;
}

void TextRenderer::forgetRenderer(SDL_Renderer* renderer) {
    for (auto it = lru_.begin(); it != lru_.end();) {
        if (it->key.renderer == renderer) {
            SDL_DestroyTexture(it->texture);
            textures_.erase(it->key);
            it = lru_.erase(it);
        } else {
            ++it;
        }
    }
}

void TextRenderer::clearCache() {
    for (CachedTexture& c : lru_)
        SDL_DestroyTexture(c.texture);
    lru_.clear();
    textures_.clear();
}

} // namespace tf
