// The seam between the game and the device. The game sees only these interfaces; the SDL backend
// and the headless test backend implement them.
#pragma once

#include "platform/focus_order.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tf {

struct View;

struct LocalDateTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

struct DeviceInfo {
    std::string languageCode;            // "en", "ja", "zh-CN", "zh-TW", "xu", ...
    std::vector<std::string> localeTags; // preferred first, such as "th-TH"
    std::string osText;                  // "Linux 6.1.0"
};

using SoundId = int;
using ChannelId = int; // 0 is no channel

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // The id of a named sound asset ("BgmMain", "SeTap", ...), or -1 when there is none.
    virtual SoundId load(const std::string& name) = 0;
    // Plays once from the start on a new channel; 0 when it could not start.
    virtual ChannelId play(SoundId sound) = 0;
    virtual void stop(ChannelId channel) = 0;
    // How loud music and effects play from now on, playing ones too, in percent.
    virtual void setVolumes(int musicPercent, int effectsPercent) = 0;
    // Called once when a channel plays to its end (not when stopped).
    std::function<void(ChannelId)> onChannelEnd;
};

// Form-encoded POST requests whose answers arrive later, between frames, on the app's thread.
using FormFields = std::vector<std::pair<std::string, std::string>>;
using RequestId = uint64_t; // 0 is no request

// Why a request ended without an answer to read.
enum class HttpFailure {
    NoAnswer, // the server could not be reached, or the answer broke off or stopped coming
    TooLarge, // the server answered with more than kMaxAnswerBytes, which are not taken
};

class HttpClient {
  public:
    // Far above any answer of ours; a larger one is refused before it is held.
    static constexpr size_t kMaxAnswerBytes = 1 << 20;

    virtual ~HttpClient() = default;
    // onAnswer gets the body of any complete answer, whatever its status; onFailure says why no
    // answer could be had. Exactly one of them runs, once, unless the request is cancelled first.
    virtual RequestId post(const std::string& url, const FormFields& fields,
                           std::function<void(const std::string& body)> onAnswer,
                           std::function<void(HttpFailure)> onFailure) = 0;
    // Neither callback of the request will run and its transfer is let go (its connection closed);
    // an unknown or finished request is left alone. Safe from inside another request's callback.
    virtual void cancel(RequestId id) = 0;
};

// An embedded web page shown over a rectangle of the stage (the posting view). Address changes and
// load errors arrive later, between frames, on the app's thread.
class WebView {
  public:
    virtual ~WebView() = default;
    // Shows the view over the rectangle (stage units); it stays until closed.
    virtual void open(float x, float y, float w, float h) = 0;
    virtual void load(const std::string& url) = 0;
    virtual void stopLoading() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    std::function<void(const std::string& url)> onLocationChange; // every new address, redirects too
    std::function<void(const std::string& error)> onLoadError;
};

class LocalStore;

class Platform {
  public:
    virtual ~Platform() = default;

    virtual float stageWidth() const = 0;
    virtual float stageHeight() const = 0;

    virtual LocalDateTime localNow() const = 0;
    virtual double random() = 0; // uniform in [0, 1)
    virtual DeviceInfo deviceInfo() const = 0;

    virtual SoundOutput& sound() = 0;
    // Opens an address in the device's browser while the app stays where it is. When no browser
    // shows it, onBrowserError hears of it later, between frames, on the app's thread.
    virtual void openBrowser(const std::string& url) = 0;
    std::function<void(const std::string& url)> onBrowserError;

    // Input fields: the focused field asks for the on-screen keyboard.
    virtual void showKeyboard(View* field) = 0;
    virtual void hideKeyboard() = 0;

    // Height in stage units of a text view laid out at its width (for automatic heights).
    virtual float measureTextHeight(const View& textView) = 0;
    // Every text is laid out and drawn this much larger from now on (the player's text size).
    virtual void setTextScale(float scale) = 0;
    // The href of the link at a point of an html text view (stage units from its top-left), or ""
    // when there is no link there.
    virtual std::string linkAt(const View& textView, float localX, float localY) = 0;
    // The box of each link of an html text view on the line where it begins, in reading order
    // (stage units from its top-left): where the keyboard's focus rests on it.
    virtual std::vector<focus::Rect> linkBoxes(const View& textView) = 0;

    virtual HttpClient& http() = 0;
    virtual WebView& webView() = 0;
    // Test runs may point the app at another game server; "" keeps the built-in address.
    virtual std::string serverBaseOverride() const { return ""; }
    // The per-application key-value store, in the app's own data folder.
    virtual LocalStore& localStore() = 0;

    // Folders: the app's own data folder and the user's home folder.
    virtual std::string dataDir() const = 0;
    virtual std::string homeDir() const = 0;
    virtual std::string assetsDir() const = 0;

    // The advertising platform's consent request; it runs on its own and nothing waits for it.
    virtual void requestAdvertisingConsent() {}

    // Asks for a redraw before the next frame (a drag that must follow the finger).
    virtual void requestRedraw() {}

    // Puts a text on the system clipboard (a pass to paste on another device).
    virtual void setClipboardText(const std::string& text) = 0;
};

} // namespace tf
