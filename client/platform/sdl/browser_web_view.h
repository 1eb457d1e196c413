// The web view where no embedded engine can be had: pages go to the device's browser, and the
// view itself only holds its place until it is closed.
#pragma once

#include "platform/platform.h"
#include "platform/sdl/desktop_browser.h"

namespace tf {

class BrowserWebView : public WebView {
  public:
    explicit BrowserWebView(DesktopBrowser& browser) : browser_(browser) {}
    void open(float, float, float, float) override { open_ = true; }
    void load(const std::string& url) override;
    void stopLoading() override {}
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

  private:
    DesktopBrowser& browser_;
    bool open_ = false;
};

} // namespace tf
