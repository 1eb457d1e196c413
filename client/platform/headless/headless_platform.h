// The test backend: a logical clock, a seeded random source, and sounds, browser openings and
// keyboard requests recorded instead of performed.
#pragma once

#include "platform/headless/headless_http.h"
#include "platform/launch_options.h"
#include "platform/local_store.h"
#include "platform/platform.h"
#include "platform/scheduler.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tf {

class TextRenderer;

struct SoundEvent {
    enum class Kind { Play, Stop, End } kind;
    std::string sound;
    ChannelId channel;
    uint64_t atMs;
};

// Plays nothing; a channel "ends" after its sound's length in logical time.
class HeadlessSound : public SoundOutput {
  public:
    HeadlessSound(Scheduler& clock, std::string soundsDir);
    SoundId load(const std::string& name) override;
    ChannelId play(SoundId sound) override;
    void stop(ChannelId channel) override;
    void setVolumes(int musicPercent, int effectsPercent) override {
        musicVolume = musicPercent;
        effectsVolume = effectsPercent;
    }

    std::vector<SoundEvent> events;
    int musicVolume = 100, effectsVolume = 100; // percent, as last set
    // Channels that are playing now, with their sound's name.
    std::map<ChannelId, std::string> playing;
    int lengthMs(SoundId s) const {
        return s >= 0 && size_t(s) < sounds_.size() ? sounds_[size_t(s)].second : 0;
    }

  private:
    Scheduler& clock_;
    std::string dir_;
    std::vector<std::pair<std::string, int>> sounds_; // name, length in ms
    std::map<ChannelId, TimerId> endTimers_;
    ChannelId last_ = 0;
};

// The length of a PCM WAV file in ms, or 0 when it cannot be read.
int wavLengthMs(const std::string& path);
// The length of an Ogg Vorbis file in ms from its last granule position, or 0 when it cannot be
// read.
int oggLengthMs(const std::string& path);

// Records what the app asks of the web view; tests play the page's address changes and errors.
class HeadlessWebView : public WebView {
  public:
    void open(float x, float y, float w, float h) override {
        openRect = {x, y, w, h};
        open_ = true;
    }
    void load(const std::string& url) override { loads.push_back(url); }
    void stopLoading() override { ++stops; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    // As the page would report them.
    void arrive(const std::string& url) {
        if (open_ && onLocationChange) onLocationChange(url);
    }
    void fail(const std::string& error) {
        if (open_ && onLoadError) onLoadError(error);
    }

    std::vector<std::string> loads;
    std::array<float, 4> openRect{};
    int stops = 0;

  private:
    bool open_ = false;
};

class HeadlessPlatform : public Platform {
  public:
    // What the app on this backend tells it about itself, so that the backend knows no game.
    struct AppTraits {
        float stageWidth = 0, stageHeight = 0;
        // The language whose faces draw the texts (CJK faces differ by language); "en" when unset.
        std::function<std::string(const DeviceInfo&)> textLanguage;
    };

    HeadlessPlatform(Scheduler& clock, const LaunchOptions& options, AppTraits app);
    ~HeadlessPlatform() override;

    float stageWidth() const override;
    float stageHeight() const override;
    LocalDateTime localNow() const override;
    double random() override { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    DeviceInfo deviceInfo() const override { return info; }
    SoundOutput& sound() override { return sound_; }
    void openBrowser(const std::string& url) override;
    void showKeyboard(View*) override { keyboardShown = true; }
    void hideKeyboard() override { keyboardShown = false; }
    float measureTextHeight(const View& v) override;
    void setTextScale(float scale) override;
    std::string linkAt(const View& v, float localX, float localY) override;
    std::vector<focus::Rect> linkBoxes(const View& v) override;
    HttpClient& http() override { return http_; }
    WebView& webView() override { return webView_; }
    HeadlessWebView& headlessWebView() { return webView_; }
    std::string serverBaseOverride() const override { return baseUrl_; }
    LocalStore& localStore() override { return store_; }
    std::string dataDir() const override { return dataDir_; }
    std::string homeDir() const override { return homeDir_; }
    std::string assetsDir() const override { return assetsDir_; }
    void requestRedraw() override { ++redrawRequests; }
    void setClipboardText(const std::string& text) override { clipboard.push_back(text); }

    // Sets the local time that logical time 0 stands for; "YYYY-MM-DD HH:MM:SS". A text that is
    // not a real local time changes nothing and returns false.
    bool setNow(const std::string& text);
    // Moves the wall clock without moving logical time (a day passing while the app sleeps).
    void shiftClockSeconds(int64_t s) { clockShift_ += s; }

    DeviceInfo info;
    std::vector<std::string> browserOpened;
    bool browserMissing = false; // every opening then fails, as on a device without a browser
    bool keyboardShown = false;
    int redrawRequests = 0;
    std::vector<std::string> clipboard; // every text put on the clipboard, latest last
    HeadlessSound& headlessSound() { return sound_; }
    HeadlessHttp& headlessHttp() { return http_; }
    TextRenderer* textRenderer();

  private:
    Scheduler& clock_;
    AppTraits app_;
    HeadlessSound sound_;
    std::mt19937_64 rng_;
    std::string dataDir_, homeDir_, assetsDir_, baseUrl_;
    HeadlessHttp http_;
    HeadlessWebView webView_;
    LocalStore store_;
    int64_t epochAtZero_ = 0; // seconds, local time as if UTC
    int64_t clockShift_ = 0;
    std::unique_ptr<TextRenderer> text_;
};

} // namespace tf
