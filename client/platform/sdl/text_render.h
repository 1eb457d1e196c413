// Draws the text of text views with SDL2_ttf: finds the fonts (Noto Sans, Noto Sans Thai, Noto
// Sans CJK with the face of the language), measures runs for the core layout, draws its lines and
// caches the drawn texts as textures. Everything runs on the one UI thread.
#pragma once

#include "platform/view.h"
#include "text/glyph_measurer.h"
#include "text/text_layout.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tf {

class TextRenderer : public GlyphMeasurer {
  public:
    static std::vector<std::string> defaultFontFolders();

    // language: the device language code ("en", "ko", "zh-CN", ...); it picks the CJK face.
    explicit TextRenderer(std::string language, std::vector<std::string> fontFolders = defaultFontFolders(),
                          size_t textureCacheSize = 256);
    ~TextRenderer() override;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Height in stage units of the view's text laid out at its width.
    float measureHeight(const View& v);

    // Line breaks and the size a label shrinks to never depend on the scale (so measureHeight
    // matches what is drawn); positions and widths are measured at the given scale.
    TextLayout layout(const View& v, float pixelsPerUnit = kLayoutScale);

    // The laid-out text at this scale, covering the view's width (or the natural width when the
    // view has none) and the laid-out height. Owned by the cache, which destroys it when it falls
    // out (after textureCacheSize newer ones), so draw it right away; call forgetRenderer before
    // destroying the renderer. nullptr when there is nothing to draw.
    SDL_Texture* texture(SDL_Renderer* renderer, const View& v, float pixelsPerUnit);
    // The same as a surface of the caller's (ARGB8888); nullptr when there is nothing to draw.
    SDL_Surface* renderSurface(const View& v, float pixelsPerUnit);

    // The href of the link at a point in the view (stage units from its top-left), or "".
    std::string linkAt(const View& v, float localX, float localY);

    void forgetRenderer(SDL_Renderer* renderer);
    void clearCache();
    size_t cachedTextures() const { return lru_.size(); }

    // Fonts as chosen, for the backend's diagnostics and for tests.
    std::string fontPath(FontRole role, bool bold) const;
    std::string fontFamily(FontRole role, bool bold);
    // The font that draws runs of this role at a pixel size, or nullptr when there is none. Valid
    // until the next call into the renderer.
    TTF_Font* font(FontRole role, bool bold, int pixelSize);

    // The measuring the core layout asks for, with the fonts found here.
    bool hasFont(FontRole role) override;
    bool provides(FontRole role, bool bold, char32_t c) override;
    int advance(std::string_view text, FontRole role, bool bold, int pixelSize) override;

    static constexpr float kLayoutScale = tf::kLayoutScale;
    static constexpr float kLineHeight = tf::kLineHeight;
    static constexpr float kBaselineBelowMiddle = tf::kBaselineBelowMiddle;
    static constexpr uint32_t kLinkColor = tf::kLinkColor;

  private:
    struct FontFace {
        std::string path;
        long index = 0;
        bool syntheticBold = false;
    };
    struct FontKey {
        std::string path;
        long index;
        int pixelSize;
        bool syntheticBold;
        bool thai;
        bool operator<(const FontKey& o) const;
    };
    struct OpenFont {
        TTF_Font* font = nullptr;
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
        float scale;
        bool mono;
        bool operator==(const TextureKey& o) const = default;
    };
    struct TextureKeyHash {
        size_t operator()(const TextureKey& k) const;
    };
    struct CachedTexture {
        TextureKey key;
        SDL_Texture* texture;
    };

    void findFonts(const std::vector<std::string>& folders);
    long pickCjkFace(const std::string& path) const;
    const FontFace* face(FontRole role, bool bold) const;
    TTF_Font* openFont(const FontFace& f, int pixelSize, bool thai);
    void trimFonts();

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
    FontFace faces_[3][2];  // [role][bold]; empty path when missing
    FontFace monoFaces_[2]; // [bold]: DejaVu Sans Mono, for codes; empty path when missing
    bool mono_ = false;     // the view at hand is a code (MonoScope)
    std::map<FontKey, OpenFont> fonts_;
    uint64_t fontClock_ = 0;

    size_t textureCacheSize_;
    std::list<CachedTexture> lru_; // most recently used first
    std::unordered_map<TextureKey, std::list<CachedTexture>::iterator, TextureKeyHash> textures_;
};

} // namespace tf
