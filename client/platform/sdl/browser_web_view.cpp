#include "platform/sdl/browser_web_view.h"

#include <SDL.h>

#include <cstdio>

namespace tf {

void BrowserWebView::load(const std::string& url) {
    if (!open_) return;
    if (SDL_OpenURL(url.c_str()) != 0) {
        std::fprintf(stderr, "tenfall: cannot open %s\n", url.c_str());
        if (onLoadError) onLoadError(SDL_GetError());
    }
}

} // namespace tf
