/*
 * Sends pages to the browser and reports failures only while the view is open.
 */
#include "platform/sdl/browser_web_view.h"

namespace tf {

void BrowserWebView::load(const std::string& url) {
    if (!open_) return;
    browser_.open(url, [this](const std::string& why) {
        if (open_ && onLoadError) onLoadError(why);
    });
}

} // namespace tf
