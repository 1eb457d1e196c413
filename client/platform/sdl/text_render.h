// Draws the text of text views with SDL2_ttf: finds the fonts (Noto Sans, Noto Sans Thai, Noto
// Sans CJK with the face of the language, and through fontconfig a font for any other character,
// colour emoji first for emoji), measures runs for the core layout, draws its lines and caches
// the drawn texts as textures, in bands so that a long text is drawn whole. Everything runs on
// the one UI thread.
#pragma once

#include "platform/focus_order.h"
#include "platform/view.h"
#include "textlayout/glyph_measurer.h"
#include "textlayout/text_layout.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tf {

class TextRenderer : public GlyphMeasurer {
  public:
    static std::vector<std::string> defaultFontFolders();

    // language: the device language code ("en", "ko", "zh-CN", ...); it picks the CJK face.
    // The texture cache keeps at most textureCacheSize texts, and of those not drawn since the
    // last endFrame no more than textureCacheBytes of pixels.
    explicit TextRenderer(std::string language, std::vector<std::string> fontFolders = defaultFontFolders(),
                          size_t textureCacheSize = 256, size_t textureCacheBytes = 256u << 10);
    ~TextRenderer() override;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Height in stage units of the view's text laid out at its width.
    float measureHeight(const View& v);

    // Every text is laid out and drawn this much larger from now on (the player's text size).
    void setTextScale(float scale) { textScale_ = scale > 0 && scale <= 4 ? scale : 1; }
    float textScale() const { return textScale_; }

    // Line breaks and the size a label shrinks to never depend on the scale (so measureHeight
    // matches what is drawn); positions and widths are measured at the given scale. Layouts are
    // cached; the reference is valid until the next call into the renderer.
    const TextLayout& layout(const View& v, float pixelsPerUnit = kLayoutScale);

    // A text is drawn in bands of this many pixels from its top, each its own texture, so that
    // no texture is taller than a device takes and a long text is drawn to its end.
    static constexpr int kBandPixels = 4096;
    // How many bands the view's text takes at this scale; 0 when there is nothing to draw.
    int bandCount(const View& v, float pixelsPerUnit);

    // One band of the laid-out text at this scale, covering the view's width (or the natural
    // width when the view has none) and kBandPixels of the laid-out height (the last band the
    // rest). Owned by the cache, which destroys it when it falls out (after textureCacheSize
    // newer ones), so draw it right away; call forgetRenderer before destroying the renderer.
    // nullptr when there is nothing to draw.
    SDL_Texture* texture(SDL_Renderer* renderer, const View& v, float pixelsPerUnit, int band = 0);
    // The same as a surface of the caller's (ARGB8888); nullptr when there is nothing to draw.
    SDL_Surface* renderSurface(const View& v, float pixelsPerUnit, int band = 0);

    // The href of the link at a point in the view (stage units from its top-left), or "".
    std::string linkAt(const View& v, float localX, float localY);
    // Each link's box where it begins (stage units from the view's top-left); none for plain text.
    std::vector<focus::Rect> linkBoxes(const View& v);

    // A frame has been drawn: texts it did not draw go, least recently drawn first, while the
    // cache holds more than its bytes. What a screen on show draws stays however large.
    void endFrame();
    size_t cachedBytes() const { return textureBytes_; }

    void forgetRenderer(SDL_Renderer* renderer);
    void clearCache();
    size_t cachedTextures() const { return lru_.size(); }

    // Fonts as chosen, for the backend's diagnostics and for tests.
    std::string fontPath(FontRole role, bool bold) const;
    std::string fontFamily(FontRole role, bool bold);
    // The font that draws runs of this role at a pixel size, or nullptr when there is none. Valid
    // until the next call into the renderer, which may set it to another size.
    TTF_Font* font(FontRole role, bool bold, int pixelSize);

    // The measuring the core layout asks for, with the fonts found here.
    bool hasFont(FontRole role) override;
    bool provides(FontRole role, bool bold, char32_t c) override;
    std::optional<FontRole> fallbackFont(char32_t c, bool bold) override;
    int advance(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl) override;

    static constexpr float kLayoutScale = tf::kLayoutScale;
    static constexpr float kLineHeight = tf::kLineHeight;
    static constexpr float kBaselineBelowMiddle = tf::kBaselineBelowMiddle;
    static constexpr uint32_t kLinkColor = tf::kLinkColor;

  private:
    struct FontFace {
        std::string path;
        long index = 0;
        bool syntheticBold = false;
        const FcCharSet* charset = nullptr; // fallback faces: what they draw (owned by fallbackSet_)
        int fixedPixels = 0;                // a bitmap font of one size (colour emoji): that size
        bool colour = false;                // draws its own colours
    };
    // One open font per face and shaping: its size is switched as runs need it, since every
    // open font holds its own copy of the face's tables (megabytes for the CJK face).
    struct FontKey {
        std::string path;
        long index;
        bool syntheticBold;
        std::string script; // ISO 15924, "" to let the font choose
        bool rtl;
        bool operator<(const FontKey& o) const;
    };
    struct OpenFont {
        TTF_Font* font = nullptr;
        int pixelSize = 0; // the size it is set to now
        uint64_t lastUse = 0;
    };
    struct TextureKey {
        SDL_Renderer* renderer;
        std::string text;
        bool html;
        float size;
        uint32_t color;
        bool bold;
        TextAlign align;
        bool wrap;
        float width;
        bool fit;
        float height; // fitting texts only: the box they fit
        float leading;
        float scale;
        int band; // layouts: 0
        bool mono;
        float textScale;
        bool operator==(const TextureKey& o) const = default;
    };
    struct TextureKeyHash {
        size_t operator()(const TextureKey& k) const;
    };
    struct CachedTexture {
        TextureKey key;
        SDL_Texture* texture;
        size_t bytes;
        uint64_t frame; // the last frame that drew it
    };
    void evictOldest();

    void findFonts(const std::vector<std::string>& folders);
    void findFallbackFonts(const std::vector<std::string>& folders);
    long pickCjkFace(const std::string& path) const;
    const FontFace* face(FontRole role, bool bold) const;
    TTF_Font* openFont(const FontFace& f, int pixelSize, const std::string& script, bool rtl);
    // The font that shapes this run, and the factor from its pixels to the run's (below 1 for a
    // bitmap font drawn smaller than its one size).
    TTF_Font* runFont(std::string_view text, FontRole role, bool bold, int pixelSize, bool rtl,
                      double& factor);
    void trimFonts();
    TextureKey keyOf(SDL_Renderer* renderer, const View& v, float pixelsPerUnit, int band) const;

    bool hasFace(FontRole role) const;
    // While a mono view is laid out or drawn, its Latin runs take the monospaced face.
    struct MonoScope {
        MonoScope(TextRenderer& r, bool on) : r_(r), was_(r.mono_) {
            r.mono_ = on && !r.monoFaces_[0].path.empty();
        }
        ~MonoScope() { r_.mono_ = was_; }
        TextRenderer& r_;
        bool was_;
    };

    std::string language_;
    TextLayouter layouter_;
    bool ttfReady_ = false;
    FontFace faces_[3][2]; // [role][bold]; empty path when missing
    // Fonts for what the three lack, in fontconfig's order of preference for sans-serif text.
    FcFontSet* fallbackSet_ = nullptr;
    std::vector<std::array<FontFace, 2>> fallbackFaces_; // [role - kFirstFallbackRole][bold]
    std::map<std::pair<std::string, long>, size_t> fallbackIndex_;
    std::unordered_map<char32_t, int> fallbackOf_; // role number, or -1 for none
    FontFace monoFaces_[2]; // [bold]: DejaVu Sans Mono, for codes; empty path when missing
    bool mono_ = false;     // the view at hand is a code (MonoScope)
    float textScale_ = 1;   // the player's text size
    std::map<FontKey, OpenFont> fonts_;
    uint64_t fontClock_ = 0;

    size_t textureCacheSize_, textureCacheBytes_;
    size_t textureBytes_ = 0;
    uint64_t frame_ = 0;
    std::list<CachedTexture> lru_; // most recently used first
    std::unordered_map<TextureKey, std::list<CachedTexture>::iterator, TextureKeyHash> textures_;

    struct CachedLayout {
        TextureKey key;
        TextLayout layout;
    };
    std::list<CachedLayout> layouts_; // most recently used first
    std::unordered_map<TextureKey, std::list<CachedLayout>::iterator, TextureKeyHash> layoutIndex_;
};

} // namespace tf
