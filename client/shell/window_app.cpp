#include "shell/window_app.h"

#include "app/app_host.h"
#include "platform/device_info.h"
#include "platform/files.h"
#include "platform/key_map.h"
#include "platform/layout.h"
#include "platform/local_store.h"
#include "platform/sdl/browser_web_view.h"
#include "platform/sdl/curl_http.h"
#include "platform/sdl/png_file.h"
#include "platform/sdl/process_web_view.h"
#include "platform/sdl/sdl_pads.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sdl/text_render.h"
#include "platform/sdl/view_renderer.h"
#include "platform/window_place.h"
#include "text/lang.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <algorithm>
#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace tf {

namespace {

// The web view's helper sits beside the game's executable in the build tree and in the prefix's
// libexec folder when installed; it keeps its window above the game's and its cookies in the
// app's data folder.
std::vector<std::string> webHelperCommand(SDL_Window* w, const std::string& dataDir) {
    std::vector<std::string> cmd;
    char* sdlBase = SDL_GetBasePath();
    std::string base = sdlBase ? sdlBase : "./";
    SDL_free(sdlBase);
    std::string helper = base + "tenfall-webview";
    if (::access(helper.c_str(), X_OK) != 0) helper = base + TENFALL_HELPER_FROM_BIN + "/tenfall-webview";
    cmd.push_back(helper);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(w, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        cmd.push_back("--parent");
        cmd.push_back(std::to_string(static_cast<unsigned long>(wm.info.x11.window)));
    }
    if (!dataDir.empty()) {
        cmd.push_back("--data-dir");
        cmd.push_back(dataDir + "/webview");
    }
    return cmd;
}

// The stage letterboxed in the window's client area, the window where it is on the desktop.
ScreenRect webViewPlace(SDL_Window* w, float x, float y, float vw, float vh) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    SDL_GetWindowSize(w, &ww, &wh);
    return stageRectOnScreen(wx, wy, ww, wh, AppHost::kStageWidth, AppHost::kStageHeight, x, y, vw, vh);
}

std::string dataDirOf(const LaunchOptions& o) {
    return o.dataDir.empty() ? defaultDataDir(processEnv()) : o.dataDir;
}

DeviceInfo deviceInfoFor(const LaunchOptions& o) {
    DeviceInfo info = detectLanguage(processEnv());
    if (!o.lang.empty()) info.languageCode = o.lang;
    if (!o.locales.empty()) info.localeTags = o.locales;
    return info;
}

class SdlPlatform : public Platform {
  public:
    SdlPlatform(const LaunchOptions& o, SDL_Window* w, std::unique_ptr<TextRenderer> text)
        : window_(w), options_(o), sound_(o.assetsDir + "/sounds"),
          home_(o.homeDir.empty() ? defaultHomeDir(processEnv()) : o.homeDir), data_(dataDirOf(o)),
          store_(data_), browserWebView_(browser_),
          webView_(webHelperCommand(w, data_), browserWebView_,
                   [w](float x, float y, float vw, float vh) { return webViewPlace(w, x, y, vw, vh); }) {
        info_ = deviceInfoFor(o);
        rng_.seed(o.seed ? *o.seed : std::random_device{}());
        text_ = std::move(text);
    }

    float stageWidth() const override { return AppHost::kStageWidth; }
    float stageHeight() const override { return AppHost::kStageHeight; }

    LocalDateTime localNow() const override {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    double random() override { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    DeviceInfo deviceInfo() const override { return info_; }
    SoundOutput& sound() override { return sound_; }
    void openBrowser(const std::string& url) override {
        browser_.open(url, [this, url](const std::string& why) {
            std::fprintf(stderr, "tenfall: cannot open %s: %s\n", url.c_str(), why.c_str());
            if (onBrowserError) onBrowserError(url);
        });
    }
    void showKeyboard(View*) override { SDL_StartTextInput(); }
    void hideKeyboard() override { SDL_StopTextInput(); }
    float measureTextHeight(const View& v) override { return text_->measureHeight(v); }
    void setTextScale(float scale) override { text_->setTextScale(scale); }
    std::string linkAt(const View& v, float x, float y) override { return text_->linkAt(v, x, y); }
    std::vector<focus::Rect> linkBoxes(const View& v) override { return text_->linkBoxes(v); }
    HttpClient& http() override { return http_; }
    WebView& webView() override { return webView_; }
    LocalStore& localStore() override { return store_; }
    std::string dataDir() const override { return data_; }
    std::string homeDir() const override { return home_; }
    std::string assetsDir() const override { return options_.assetsDir; }
    std::string serverBaseOverride() const override { return options_.baseUrl; }
    void requestRedraw() override { redraw_ = true; }
    void setClipboardText(const std::string& text) override {
        if (SDL_SetClipboardText(text.c_str()) != 0)
            std::fprintf(stderr, "tenfall: cannot copy: %s\n", SDL_GetError());
    }

    SdlSound& sdlSound() { return sound_; }
    CurlHttp& curl() { return http_; }
    ProcessWebView& processWebView() { return webView_; }
    DesktopBrowser& browser() { return browser_; }
    TextRenderer& text() { return *text_; }
    bool takeRedraw() { return std::exchange(redraw_, false); }

  private:
    SDL_Window* window_;
    LaunchOptions options_;
    SdlSound sound_;
    DeviceInfo info_;
    std::string home_, data_;
    LocalStore store_;
    CurlHttp http_;
    DesktopBrowser browser_;
    BrowserWebView browserWebView_; // where the helper cannot run
    ProcessWebView webView_;
    std::mt19937_64 rng_;
    std::unique_ptr<TextRenderer> text_;
    bool redraw_ = false;
};

struct Viewport {
    float scale = 1, offX = 0, offY = 0;
    float winToPixelX = 1, winToPixelY = 1;
};

Viewport viewportOf(SDL_Window* w, SDL_Renderer* r) {
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(r, &pw, &ph);
    SDL_GetWindowSize(w, &ww, &wh);
    Viewport vp;
    vp.scale = std::min(float(pw) / AppHost::kStageWidth, float(ph) / AppHost::kStageHeight);
    vp.offX = (float(pw) - AppHost::kStageWidth * vp.scale) / 2;
    vp.offY = (float(ph) - AppHost::kStageHeight * vp.scale) / 2;
    vp.winToPixelX = ww > 0 ? float(pw) / float(ww) : 1;
    vp.winToPixelY = wh > 0 ? float(ph) / float(wh) : 1;
    return vp;
}

// F11 and Alt+Enter switch between the window and the whole screen; they reach the game as nothing.
bool isFullscreenToggle(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keycode k = e.key.keysym.sym;
    return k == SDLK_F11 || ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT));
}

// The usable part of every screen there is now.
std::vector<WindowRect> screens() {
    std::vector<WindowRect> out;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0) out.push_back({r.x, r.y, r.w, r.h});
    }
    return out;
}

// The key map's codes are SDL's own, so that a key passes through untranslated.
static_assert(keys::Left == SDLK_LEFT && keys::Right == SDLK_RIGHT && keys::Down == SDLK_DOWN &&
              keys::Up == SDLK_UP);
static_assert(keys::Space == SDLK_SPACE && keys::Escape == SDLK_ESCAPE && keys::Return == SDLK_RETURN &&
              keys::Backspace == SDLK_BACKSPACE && keys::Tab == SDLK_TAB);
static_assert(keys::F1 == SDLK_F1 && keys::F3 == SDLK_F3 && keys::F11 == SDLK_F11 && keys::Menu == SDLK_MENU);
static_assert(keys::KeypadEnter == SDLK_KP_ENTER && keys::AppBack == SDLK_AC_BACK &&
              keys::AppSearch == SDLK_AC_SEARCH);

// Mouse and touch become the same pointer events here, and nowhere else.

bool translate(const SDL_Event& e, const Viewport& vp, InputEvent& out, SDL_Window* window) {
    using T = InputEvent::Type;
    auto fromWindow = [&](float wx, float wy) {
        out.x = (wx * vp.winToPixelX - vp.offX) / vp.scale;
        out.y = (wy * vp.winToPixelY - vp.offY) / vp.scale;
    };
    auto fromFinger = [&](float nx, float ny) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        fromWindow(nx * float(ww), ny * float(wh));
    };
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? T::PointerDown : T::PointerUp;
        fromWindow(float(e.button.x), float(e.button.y));
        return true;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
        out.type = T::PointerMove;
        fromWindow(float(e.motion.x), float(e.motion.y));
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        out.type = e.type == SDL_FINGERDOWN ? T::PointerDown
                   : e.type == SDL_FINGERUP ? T::PointerUp
                                            : T::PointerMove;
        fromFinger(e.tfinger.x, e.tfinger.y);
        return true;
    case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        out.type = T::Wheel;
        fromWindow(float(mx), float(my));
        float notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
        out.wheelY = notches * kWheelNotchUnits;
        return true;
    }
    case SDL_TEXTINPUT:
        out.type = T::Text;
        out.text = e.text.text;
        return true;
    case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_v && (SDL_GetModState() & (KMOD_CTRL | KMOD_GUI))) {
            // Paste arrives as typed text, so the field's own rules (length, control characters) hold.
            if (!SDL_HasClipboardText()) return false;
            char* clip = SDL_GetClipboardText();
            out.type = T::Text;
            out.text = clip ? clip : "";
            SDL_free(clip);
            return !out.text.empty();
        }
        // What a key means (back, confirm, a focus move, a game key) follows from its code and the
        // key map. A held key repeats moves, not presses: Enter held down presses once.
        if (e.key.repeat && (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE || k == SDLK_AC_BACK))
            return false;
        out.type = T::Key;
        out.code = k;
        out.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        return k != 0;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            out.type = T::Deactivate;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            out.type = T::Activate;
            return true;
        case SDL_WINDOWEVENT_LEAVE:
            out.type = T::PointerLeave;
            return true;
        default:
            return false;
        }
    case SDL_QUIT:
        out.type = T::Quit;
        return true;
    default:
        return false;
    }
}

// The layout of the scene on show from the first frame (StartupScene's), and of the one its
// logo gives way to.
constexpr const char* kStartupScene = "startup";
constexpr const char* kTitleScene = "title";

// The pictures of a scene about to show, decoded on a thread while the window opens or the scene
// before shows: given to the renderer just before that scene's first frame, let go when another
// scene shows first.
struct SheetsAhead {
    std::string scene;  // the scene they are for
    std::string before; // the scene on show when they were asked for
    std::atomic<bool> stop{false};
    std::future<std::vector<ViewRenderer::DecodedSheet>> sheets;
    // A quit does not wait for more than the file being decoded.
    ~SheetsAhead() { stop = true; }
};

std::string sceneOnShow(const Stage& stage) {
    const View& layer = stage.sceneLayer();
    return layer.children.empty() ? "" : layer.children.back()->name;
}

// The sheets a scene's layout shows first, as the build ships it.
std::vector<ViewRenderer::SheetShown>
sheetsOfLayout(const LayoutLibrary& layouts, const PictureCatalog& catalog, const std::string& scene) {
    if (!layouts.hasScene(scene)) return {};
    std::unique_ptr<View> tree = layouts.build(scene, [](const std::string&) { return std::string(); });
    return tree ? ViewRenderer::sheetsShown(*tree, catalog) : std::vector<ViewRenderer::SheetShown>{};
}

// The start-up scene's, before the app has read its layouts.
std::vector<ViewRenderer::SheetShown> startupSheets(const std::string& assetsDir) {
    LayoutLibrary layouts;
    for (const char* file : {"common.json", "startup.json"})
        if (std::optional<std::string> text =
                readFile(assetsDir + "/layouts/" + file, LayoutLibrary::maxFileBytes))
            layouts.addFile(file, *text);
    PictureCatalog catalog;
    if (!catalog.load(assetsDir + "/pictures/catalog.json")) return {};
    return sheetsOfLayout(layouts, catalog, kStartupScene);
}

// Decodes them on a thread of its own for the scene to come.
void decodeAhead(SheetsAhead& ahead, std::string scene, std::string before,
                 std::vector<ViewRenderer::SheetShown> sheets, std::string dir, int shrink) {
    ahead.scene = std::move(scene);
    ahead.before = std::move(before);
    ahead.stop = false;
    ahead.sheets = std::async(std::launch::async,
                              [sheets = std::move(sheets), dir = std::move(dir), shrink, &stop = ahead.stop] {
                                  return ViewRenderer::decodeAhead(sheets, dir, shrink, &stop);
                              });
}

// SIGTERM reaches SDL as a quit event. Start-up asks for it between its steps, so that none is
// begun after it came.
bool quitAsked() {
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

} // namespace

int runWindow(const LaunchOptions& options, WindowProbe* probe) {
#ifdef __GLIBC__
    // Picture sheets are decoded and let go as screens change. Left to itself the allocator soon
    // keeps blocks that large in its heap, where a freed one stays with the process; mapped one
    // by one, each goes back to the system when it is let go.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread that allocates (fonts, decoding, requests, sound, the driver's) would get an
    // arena of its own, each keeping what was freed in it; two are plenty for a window.
    mallopt(M_ARENA_MAX, 2);
#endif
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "tenfall: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }

    // Where it was last time, on a screen that is there now; else portrait, as large as fits.
    constexpr int kMinW = 240, kMinH = 400;
    LocalStore placeStore(dataDirOf(options));
    std::optional<WindowPlace> kept;
    if (std::optional<nlohmann::json> entry = placeStore.read(windowPlaceEntryName))
        kept = windowPlaceIn(*entry);
    int wx = SDL_WINDOWPOS_CENTERED, wy = SDL_WINDOWPOS_CENTERED, ww = 0, wh = 0;
    if (kept) {
        WindowRect r = placeOnScreens(kept->rect, screens(), kMinW, kMinH);
        wx = r.x, wy = r.y, ww = r.w, wh = r.h;
    } else {
        float fit = 1;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0)
            fit = std::min(1.0f, float(usable.h - 60) / AppHost::kStageHeight);
        ww = int(AppHost::kStageWidth * fit), wh = int(AppHost::kStageHeight * fit);
    }
    // Finding the fonts is a good part of the start; it needs no window, so it runs while the
    // window and its renderer are made.
    std::future<std::unique_ptr<TextRenderer>> text = std::async(std::launch::async, [&options] {
        return std::make_unique<TextRenderer>(langTypeFor(deviceInfoFor(options)));
    });
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (kept && kept->fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = SDL_CreateWindow("Tenfall", wx, wy, ww, wh, flags);
    if (!window) {
        std::fprintf(stderr, "tenfall: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(window, kMinW, kMinH);
    // Making the renderer takes long; the start-up scene's pictures are decoded meanwhile, at
    // the size an accelerated renderer holds them for this window (another size is decoded
    // again by the first frame).
    int pixelW = 0, pixelH = 0;
    SDL_GetWindowSizeInPixels(window, &pixelW, &pixelH);
    const int aheadShrink = ViewRenderer::heldShrink(
        std::min(float(pixelW) / AppHost::kStageWidth, float(pixelH) / AppHost::kStageHeight), true);
    SheetsAhead ahead;
    decodeAhead(ahead, kStartupScene, "", startupSheets(options.assetsDir), options.assetsDir + "/pictures",
                aheadShrink);
    // The place to keep is the window's own, never the whole screen's.
    WindowPlace place{{wx, wy, ww, wh}, kept && kept->fullscreen};
    auto notePlace = [&] {
        place.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (place.fullscreen) return;
        SDL_GetWindowPosition(window, &place.rect.x, &place.rect.y);
        SDL_GetWindowSize(window, &place.rect.w, &place.rect.h);
    };
    if (!place.fullscreen) notePlace();
    auto toggleFullscreen = [&] {
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
            // Back to the window as it was: not every desktop puts it back by itself.
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowSize(window, place.rect.w, place.rect.h);
            SDL_SetWindowPosition(window, place.rect.x, place.rect.y);
        } else {
            notePlace();
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    };
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "tenfall: cannot draw: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    SDL_StopTextInput();

    int status = 0;
    if (!quitAsked()) {
        Scheduler clock;
        SdlPlatform platform(options, window, text.get());
        AppHost host(platform, clock);
        host.root->pendingReplay = options.replayText;
        if (quitAsked())
            host.quitRequested = true;
        else
            for (const std::string& p : host.start())
                std::fprintf(stderr, "tenfall: %s\n", p.c_str());
        ViewRenderer drawer(renderer, host.pictures, options.assetsDir + "/pictures", platform.text());
        SdlPads pads;
        bool titleAsked = false;

        Uint64 freq = SDL_GetPerformanceFrequency();
        Uint64 last = SDL_GetPerformanceCounter();
        bool firstFrame = true, firstShown = false;
#ifdef __GLIBC__
        size_t heldBytes = 0;
#endif
        while (!host.quitRequested) {
            Viewport vp = viewportOf(window, renderer);
            SDL_Event e;
            bool got;
            if (host.scheduler.hasFrameHandlers()) {
                // Something moves: wait for the next logical frame at most, so a present that
                // does not wait for vsync cannot spin the loop.
                int64_t toFrame =
                    Scheduler::kFrameMicros - host.scheduler.nowMicros() % Scheduler::kFrameMicros;
                got = SDL_WaitEventTimeout(&e, int(toFrame / 1000));
            } else {
                // Nothing moves: sleep until an event or the next timer; look at the network
                // often while a request is out.
                int64_t us = host.scheduler.microsToNextTimer();
                int waitMs = us < 0 ? 1000 : int(std::clamp<int64_t>(us / 1000 + 1, 1, 1000));
                if (platform.curl().busy()) waitMs = std::min(waitMs, 10);
                // The web view's helper has no way to wake us: look at it often while it is up.
                if (platform.processWebView().busy()) waitMs = std::min(waitMs, 20);
                // Nor has the browser's opener, whose failure the player must hear of.
                if (platform.browser().busy()) waitMs = std::min(waitMs, 50);
                got = SDL_WaitEventTimeout(&e, waitMs);
            }
            const Uint64 woke = SDL_GetPerformanceCounter();
            int events = 0;
            while (got) {
                ++events;
                if (e.type == SdlSound::eventType()) {
                    platform.sdlSound().handleEvent(e);
                } else if (isFullscreenToggle(e)) {
                    if (!e.key.repeat) toggleFullscreen();
                } else {
                    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_MOVED ||
                                                      e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                        platform.processWebView().follow();
                        notePlace();
                    }
                    InputEvent ev;
                    if (translate(e, vp, ev, window) || pads.translate(e, ev)) host.handle(ev);
                }
                got = SDL_PollEvent(&e);
            }

            size_t inFlight = platform.curl().busy();
            platform.curl().poll();
            if (inFlight) ++events; // an answer may have changed the screen
            if (platform.processWebView().poll()) ++events;
            if (platform.browser().poll()) ++events;
            if (host.quitRequested) break; // no frame more, not even the first

            Uint64 now = SDL_GetPerformanceCounter();
            int64_t us = int64_t((now - last) * 1000000 / freq);
            last = now;
            uint64_t workBefore = host.scheduler.workDone();
            // While something moves, catch up at most a quarter second, so a stall never
            // fast-forwards the game; an idle app just follows the clock.
            bool moving = host.scheduler.hasFrameHandlers();
            host.advanceMicros(moving ? std::min<int64_t>(us, 250000) : us);
            // A frame that ran a handler counts as work, so motion redraws at the logical rate.
            bool redraw = platform.takeRedraw() || events > 0 || host.scheduler.workDone() != workBefore;
            if (!redraw && !firstFrame) {
                if (probe) probe->turned(host, window, -1);
                continue;
            }
            firstFrame = false;

            const std::string shown = sceneOnShow(host.stage);
            if (ahead.sheets.valid() && shown != ahead.before) {
                if (shown == ahead.scene) {
                    drawer.takeDecoded(ahead.sheets.get());
                } else {
                    ahead.stop = true;
                    ahead.sheets.get();
                }
            }
            vp = viewportOf(window, renderer);
            SDL_SetRenderDrawColor(renderer, 12, 14, 28, 255);
            SDL_RenderClear(renderer);
            SDL_Rect clip{int(vp.offX), int(vp.offY), int(AppHost::kStageWidth * vp.scale + 0.5f),
                          int(AppHost::kStageHeight * vp.scale + 0.5f)};
            SDL_RenderSetClipRect(renderer, &clip);
            drawer.draw(host.stage.root(), vp.scale, vp.offX, vp.offY, host.stage.focused());
            if (auto ring = host.stage.focusRingPlace()) drawer.drawFocusRing(*ring);
            SDL_RenderSetClipRect(renderer, nullptr);
            SDL_RenderPresent(renderer);
#ifdef __GLIBC__
            // A change of pictures (a new screen) frees sheets and the driver's scratch memory
            // for its new drawing states; free pages amid the heap go back only when asked.
            if (drawer.loadedBytes() != heldBytes) {
                heldBytes = drawer.loadedBytes();
                malloc_trim(0);
            }
#endif
            if (probe)
                probe->turned(host, window,
                              double(SDL_GetPerformanceCounter() - woke) * 1000.0 / double(freq));
            if (!titleAsked && shown == kStartupScene && host.layouts.hasScene(kTitleScene)) {
                // The logo shows for seconds: the title's pictures are decoded meanwhile.
                titleAsked = true;
                decodeAhead(ahead, kTitleScene, shown,
                            sheetsOfLayout(host.layouts, host.pictures, kTitleScene),
                            options.assetsDir + "/pictures", drawer.shrink());
            }
            if (!firstShown) {
                // Once the first frame shows: the desktop can wait for it, the player not. Pads
                // plugged in already are announced as they would be plugged in now.
                firstShown = true;
                // Without pads the game plays all the same.
                if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
                    std::fprintf(stderr, "tenfall: no game controllers: %s\n", SDL_GetError());
                if (SDL_Surface* icon = loadPng(options.assetsDir + "/pictures/logo.png")) {
                    SDL_SetWindowIcon(window, icon);
                    SDL_FreeSurface(icon);
                }
            }
        }
        // A copy that may not write the data folder keeps its place to itself too.
        notePlace();
        if (!host.root->recordHeldBack &&
            placeStore.write(windowPlaceEntryName, windowPlaceEntry(place)) != StoreResult::Ok)
            std::fprintf(stderr, "tenfall: cannot keep the window's place in %s\n",
                         placeStore.entryPath(windowPlaceEntryName).c_str());
    }

    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}

} // namespace tf
