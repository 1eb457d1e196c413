// Draws the display tree onto an SDL renderer: picture frames from the PNG strips the build made,
// text from the text renderer, fills for covers.
#pragma once

#include "platform/pictures.h"
#include "platform/view.h"

#include <SDL2/SDL.h>
#include <map>
#include <string>

namespace tf {

class TextRenderer;

class ViewRenderer {
  public:
    // The strips are made at twice the stage scale.
    static constexpr float kPictureScale = 2;

    ViewRenderer(SDL_Renderer* renderer, const PictureCatalog& catalog, std::string picturesDir,
                 TextRenderer& text);
    ~ViewRenderer();
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    // Draws the tree at `scale` pixels per stage unit, the stage's origin at (offsetX, offsetY).
    // The focused input field shows a caret after its text.
    void draw(const View& root, float scale, float offsetX, float offsetY, const View* focused = nullptr);

    // The size a picture view draws at when its layout gives none.
    static void naturalSize(const PictureCatalog& catalog, const View& v, float& w, float& h);

  private:
    void drawView(const View& v, float parentX, float parentY, float alpha);
    SDL_Texture* strip(const std::string& picture);

    SDL_Renderer* renderer_;
    const PictureCatalog& catalog_;
    std::string dir_;
    TextRenderer& text_;
    float scale_ = 1, offX_ = 0, offY_ = 0;
    const View* focused_ = nullptr;
    std::map<std::string, SDL_Texture*> strips_; // nullptr remembers a missing file
};

} // namespace tf
