/*
 * Shows web pages through a helper process reached over a socket pair, or through the fallback
 * view when the helper fails to start. open() starts the helper on need, and commands gather in
 * out_ until flush() can send them; poll() reads reports into in_ and deliver() turns them into
 * callbacks. open_ says whether the view counts as open to the game, state_ how far the helper has
 * come, and closesPending_ keeps reports of a closed page from the next one. Once state_ is
 * Fallback it stays so. The owner must keep calling poll().
 */
#include "platform/sdl/process_web_view.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tf {

// Both edges are rounded and the size is their difference, so neighbouring rectangles meet without
// a gap. With a 400x600 window at 0,0 and an 800x600 stage the scale is 0.5 and offY 150; x 1, w 3
// spans 0.5 to 2, which gives x 1, w 1, and its neighbour x 4, w 3 spans 2 to 3.5, which gives x
// 2, w 2.
ScreenRect stageRectOnScreen(int winX, int winY, int winW, int winH, float stageW, float stageH, float x,
                             float y, float w, float h) {
    float scale = std::min(float(winW) / stageW, float(winH) / stageH);
    float offX = (float(winW) - stageW * scale) / 2, offY = (float(winH) - stageH * scale) / 2;
    auto edge = [](int origin, float off, float v) { return int(std::lround(float(origin) + off + v)); };
    ScreenRect r;
    r.x = edge(winX, offX, x * scale);
    r.y = edge(winY, offY, y * scale);
    r.w = std::max(1, edge(winX, offX, (x + w) * scale) - r.x);
    r.h = std::max(1, edge(winY, offY, (y + h) * scale) - r.y);
    return r;
}

ProcessWebView::ProcessWebView(std::vector<std::string> helper, WebView& fallback, Placement place)
    : helper_(std::move(helper)), fallback_(fallback), place_(std::move(place)) {
    // The lambdas look up this view's handlers when they are called, so handlers set after
    // construction are used too.
    fallback_.onLocationChange = [this](const std::string& url) {
        if (onLocationChange) onLocationChange(url);
    };
    fallback_.onLoadError = [this](const std::string& error) {
        if (onLoadError) onLoadError(error);
    };
}

ProcessWebView::~ProcessWebView() {
    // The fallback is not owned and may live on, so it must not keep lambdas that hold this view's
    // address.
    fallback_.onLocationChange = nullptr;
    fallback_.onLoadError = nullptr;
    if (fd_ >= 0) ::close(fd_); // the helper reads the end of its input and leaves
    fd_ = -1;
    reap(true);
}

// Leaves state_ at Starting with a running child, or at Fallback. posix_spawn does not search
// PATH, so helper_[0] must be a path. Our copy of the child's end is closed after the spawn: while
// we held it, the helper's going would not show as the end of the stream.
void ProcessWebView::start() {
    int fds[2];
    if (helper_.empty() || ::access(helper_[0].c_str(), X_OK) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state_ = State::Fallback;
        return;
    }
    // The helper's end becomes its standard input and output; ours stays out of every child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (std::string& a : helper_)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        state_ = State::Fallback;
        return;
    }
    pid_ = pid;
    fd_ = fds[0];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    state_ = State::Starting;
    // Nothing left from an earlier helper may reach the new one or be taken for its words.
    in_.clear();
    out_.clear();
    closesPending_ = 0;
}

// The helper went before it was ready: what the view holds now goes to the fallback.
void ProcessWebView::fallBack() {
    // Set first, so that load() below goes to the fallback and not to the socket.
    state_ = State::Fallback;
    if (!open_) return;
    fallback_.open(rect_[0], rect_[1], rect_[2], rect_[3]);
    if (!lastUrl_.empty()) load(lastUrl_);
}

void ProcessWebView::send(const WebCommand& c) {
    if (fd_ < 0) return;
    out_ += formatCommand(c);
    flush();
}

void ProcessWebView::sendOpen() {
    ScreenRect r = place_ ? place_(rect_[0], rect_[1], rect_[2], rect_[3])
                          : ScreenRect{int(rect_[0]), int(rect_[1]), int(rect_[2]), int(rect_[3])};
    WebCommand c{WebCommand::Kind::Open, r.x, r.y, std::max(1, r.w), std::max(1, r.h), {}};
    send(c);
}

void ProcessWebView::flush() {
    while (fd_ >= 0 && !out_.empty()) {
        ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out_.erase(0, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest goes on the next poll
        } else {
            helperGone();
        }
    }
}

// With wait it asks 50 times, 10 ms apart, so about half a second passes before the kill; without,
// it asks once and keeps pid_ for a later try.
void ProcessWebView::reap(bool wait) {
    if (pid_ < 0) return;
    // A helper that does not leave soon after its input ends is ended: the game never hangs on it.
    for (int i = 0; i < (wait ? 50 : 1); ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
            pid_ = -1;
            return;
        }
        if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!wait) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void ProcessWebView::helperGone() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    out_.clear();
    in_.clear();
    closesPending_ = 0;
    reap(false);
    if (state_ == State::Starting) {
        fallBack();
        return;
    }
    // Idle lets the next open() start a new helper. open_ is cleared before the callback, so a
    // handler may open the view again.
    state_ = State::Idle;
    if (open_) {
        open_ = false;
        if (onLoadError) onLoadError("the web view stopped");
    }
}

void ProcessWebView::open(float x, float y, float w, float h) {
    rect_[0] = x, rect_[1] = y, rect_[2] = w, rect_[3] = h;
    bool wasOpen = open_;
    open_ = true;
    // Moving an open view keeps its address, which fallBack() may still need; a new opening must
    // not bring back the old page.
    if (!wasOpen) lastUrl_.clear();
    if (state_ == State::Idle) {
        reap(false);
        start();
    }
    if (state_ == State::Fallback)
        fallback_.open(x, y, w, h);
    else
        sendOpen();
}

void ProcessWebView::load(const std::string& url) {
    if (!open_) return;
    lastUrl_ = url;
    if (state_ != State::Fallback) {
        send({WebCommand::Kind::Load, 0, 0, 0, 0, url});
        return;
    }
    // The helper refuses other schemes itself; the browser must not be handed them either.
    if (isWebAddress(url))
        fallback_.load(url);
    else
        refused_.push_back("refused address: " + url);
}

void ProcessWebView::stopLoading() {
    if (state_ == State::Fallback)
        fallback_.stopLoading();
    else if (open_)
        send({WebCommand::Kind::Stop, 0, 0, 0, 0, {}});
}

void ProcessWebView::close() {
    if (!open_) return;
    open_ = false;
    lastUrl_.clear();
    if (state_ == State::Fallback) {
        fallback_.close();
    } else if (fd_ >= 0) {
        ++closesPending_;
        send({WebCommand::Kind::Close, 0, 0, 0, 0, {}});
    }
}

bool ProcessWebView::isOpen() const {
    return open_;
}

bool ProcessWebView::busy() const {
    return fd_ >= 0 && (open_ || state_ == State::Starting || closesPending_ > 0 || !out_.empty());
}

void ProcessWebView::follow() {
    if (open_ && fd_ >= 0) sendOpen();
}

// After close() and a quick open() closesPending_ is 1: a late Location of the old page is
// dropped, the Closed report brings the count to 0, and the next Location is the new page's.
void ProcessWebView::deliver(const WebReport& r) {
    switch (r.kind) {
    case WebReport::Kind::Ready:
        if (state_ == State::Starting) state_ = State::Running;
        return;
    case WebReport::Kind::Closed:
        if (closesPending_ > 0) {
            --closesPending_;
        } else if (open_) {
            // The helper's window went away on its own (the window manager closed it).
            open_ = false;
            if (onLoadError) onLoadError("the web view was closed");
        }
        return;
    case WebReport::Kind::Location:
    case WebReport::Kind::Error:
        // Reports from before a close belong to the page that was closed.
        if (!open_ || closesPending_ > 0 || state_ != State::Running) return;
        if (r.kind == WebReport::Kind::Location) {
            if (onLocationChange) onLocationChange(r.text);
        } else if (onLoadError) {
            onLoadError(r.text);
        }
        return;
    }
}

bool ProcessWebView::poll() {
    bool delivered = false;
    if (!refused_.empty()) {
        // Moved out before the callbacks, as a handler may call load() and add another refusal.
        std::vector<std::string> errors = std::move(refused_);
        refused_.clear();
        for (const std::string& e : errors)
            if (onLoadError) onLoadError(e);
        delivered = true;
    }
    if (fd_ < 0) return delivered;
    flush();
    bool gone = false;
    char buf[4096];
    while (fd_ >= 0) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            in_.feed(std::string_view(buf, size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        gone = true; // the end of its output, or a broken socket
        break;
    }
    // What it said before it went is still heard.
    while (fd_ >= 0) {
        std::optional<std::string> line = in_.next();
        if (!line) break;
        std::optional<WebReport> r = parseReport(*line);
        if (!r) continue;
        bool wasOpen = open_;
        deliver(*r);
        delivered = delivered || r->kind == WebReport::Kind::Location || r->kind == WebReport::Kind::Error ||
                    open_ != wasOpen;
    }
    // Comes after the queued reports, since helperGone() clears in_. A handler may have led to fd_
    // being closed already, through a send that failed.
    if (gone && fd_ >= 0) {
        bool wasOpen = open_;
        helperGone();
        delivered = delivered || wasOpen;
    }
    return delivered;
}

} // namespace tf
