// The web view on the desktop: a real engine in a helper process of ours (tenfall-webview) that
// shows the page in its own undecorated window over the game's. GTK's loop stays in the helper;
// the game writes commands to a socket and reads reports from it between frames (see
// platform/web_view_protocol.h) and never waits for the helper. Where the helper cannot start
// (no display, no program), the fallback view (the browser) takes the pages.
#pragma once

#include "platform/platform.h"
#include "platform/web_view_protocol.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tf {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ScreenRect&) const = default;
};

// Where a stage rectangle lies on the screen: the stage is scaled to fit the window's client area
// and centred in it (letterboxed); window position and size are in desktop units.
ScreenRect stageRectOnScreen(int winX, int winY, int winW, int winH, float stageW, float stageH, float x,
                             float y, float w, float h);

class ProcessWebView : public WebView {
  public:
    // The screen rectangle for a stage rectangle, from where the game window is now.
    using Placement = std::function<ScreenRect(float x, float y, float w, float h)>;
    enum class State { Idle, Starting, Running, Fallback };

    // helper: the program and its arguments, started on first use.
    ProcessWebView(std::vector<std::string> helper, WebView& fallback, Placement place);
    ~ProcessWebView() override;
    ProcessWebView(const ProcessWebView&) = delete;
    ProcessWebView& operator=(const ProcessWebView&) = delete;

    void open(float x, float y, float w, float h) override;
    void load(const std::string& url) override;
    void stopLoading() override;
    void close() override;
    bool isOpen() const override;

    // Sends what is queued and delivers what the helper said; true when anything was delivered.
    // Never waits.
    bool poll();
    // While true the loop should poll often: the helper may have something to say.
    bool busy() const;
    // The game window moved or changed size: the view goes to its new place.
    void follow();

    State state() const { return state_; }
    // Closes sent that the helper has not acknowledged yet; its reports wait behind them.
    int closesPending() const { return closesPending_; }

  private:
    void start();
    void send(const WebCommand& c);
    void sendOpen();
    void flush();
    void helperGone();
    void reap(bool wait);
    void fallBack();
    void deliver(const WebReport& r);

    std::vector<std::string> helper_;
    WebView& fallback_;
    Placement place_;
    State state_ = State::Idle;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
    LineReader in_;
    bool open_ = false;
    float rect_[4] = {0, 0, 0, 0};
    std::string lastUrl_;
    int closesPending_ = 0;
    std::vector<std::string> refused_; // errors for addresses the fallback was not given
};

} // namespace tf
