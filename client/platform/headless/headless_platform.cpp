/*
 * Runs the platform services on the scheduler's logical time. Loading a sound measures its file,
 * and playing it sets a timer of that length, which records the end and reports it unless stop
 * comes first. Wall time is an offset added to the logical clock, so it moves on with the
 * scheduler or by an explicit shift. Text questions go to one renderer, made when first needed.
 */
#include "platform/headless/headless_platform.h"

#include "platform/device_info.h"
#include "platform/local_time.h"
#include "platform/sdl/text_render.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace tf {

int wavLengthMs(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    uint32_t byteRate = 0;
    // At most 64 chunks are looked at, which bounds the walk through a malformed file.
    for (int guard = 0; guard < 64; ++guard) {
        char head[8];
        if (!in.read(head, 8)) return 0;
        // RIFF sizes are little-endian; putting the bytes together by hand works whatever the
        // host's byte order.
        uint32_t size = uint32_t(uint8_t(head[4])) | uint32_t(uint8_t(head[5])) << 8 |
                        uint32_t(uint8_t(head[6])) << 16 | uint32_t(uint8_t(head[7])) << 24;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            char fmt[16];
            if (size < 16 || !in.read(fmt, 16)) return 0;
            byteRate = uint32_t(uint8_t(fmt[8])) | uint32_t(uint8_t(fmt[9])) << 8 |
                       uint32_t(uint8_t(fmt[10])) << 16 | uint32_t(uint8_t(fmt[11])) << 24;
            // Skips what is left of a longer format chunk, plus the pad byte that follows an odd
            // size: size 18 skips 2 more bytes.
            in.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(head, "data", 4) == 0) {
            // 88200 bytes at 176400 bytes a second give 500 ms. Data that comes before the format
            // chunk leaves byteRate 0 and yields 0.
            return byteRate ? int(uint64_t(size) * 1000 / byteRate) : 0;
        } else {
            in.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
        }
    }
    return 0;
}

int oggLengthMs(const std::string& path) {
    // Opened at the end, so that tellg gives the size; the seek back to 0 must come before the
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return 0;
    // Our sounds are well under a megabyte; a file past this is not one of them.
    constexpr std::streamoff kMaxBytes = 64 << 20;
    std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxBytes) return 0;
    std::vector<uint8_t> b(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(b.data()), size)) return 0;
    // Reads a little-endian number, highest byte first. It checks no bounds, so callers must know
    // that the bytes lie within b.
    auto le = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | b[at + size_t(i)];
        return v;
    };
    // Walk the pages by their segment tables: the first carries the identification header with
    // the sample rate, the last complete one with a granule position the number of samples.
    uint32_t rate = 0;
    uint64_t samples = 0;
    bool any = false;
    size_t at = 0;
    // 27 bytes is the fixed part of a page header; its last byte counts the segment table entries
    // that follow.
    while (at + 27 <= b.size()) {
        if (std::memcmp(&b[at], "OggS", 4) != 0 || b[at + 4] != 0) return 0;
        size_t segments = b[at + 26];
        size_t body = at + 27 + segments;
        if (body > b.size()) break;
        size_t length = 0;
        // The body's length is the sum of the table: entries 255, 255 and 10 make 520 bytes.
        for (size_t i = 0; i < segments; ++i)
            length += b[at + 27 + i];
        if (body + length > b.size()) break; // a torn last page counts no samples
        if (at == 0) {
            // The 16 bytes asked for here also cover the rate read below: packet type (1),
            // "vorbis" (6), version (4) and channels (1) put it at offset 12.
            if (length < 16 || b[body] != 1 || std::memcmp(&b[body + 1], "vorbis", 6) != 0) return 0;
            rate = uint32_t(le(body + 12, 4));
        }
        uint64_t granule = le(at + 6, 8);
        // All ones marks a page on which no packet ends, so the earlier position stands.
        if (granule != ~uint64_t(0)) {
            samples = granule;
            any = true;
        }
        at = body + length;
    }
    if (!rate || !any) return 0;
    // 96000 samples at 48000 Hz give 2000 ms; a longer result is capped to fit an int.
    return int(std::min<uint64_t>(samples * 1000 / rate, uint64_t(INT32_MAX)));
}

HeadlessSound::HeadlessSound(Scheduler& clock, std::string dir) : clock_(clock), dir_(std::move(dir)) {}

SoundId HeadlessSound::load(const std::string& name) {
    // The build ships Ogg Vorbis; a WAV of the same name still counts.
    int ms = oggLengthMs(dir_ + "/" + name + ".ogg");
    if (ms <= 0) ms = wavLengthMs(dir_ + "/" + name + ".wav");
    if (ms <= 0) ms = name == "BgmMain" ? 40000 : 250; // the build had no sounds: keep sensible lengths
    // The id is the index here, so entries must not be removed or reordered. Loading a name twice
    // gives two ids.
    sounds_.emplace_back(name, ms);
    return SoundId(sounds_.size() - 1);
}

ChannelId HeadlessSound::play(SoundId s) {
    if (s < 0 || size_t(s) >= sounds_.size()) return 0;
    // Counted up before use, so the first channel is 1 and the 0 returned for an unknown sound is
    // never a channel.
    ChannelId id = ++last_;
    const std::string name = sounds_[size_t(s)].first;
    playing[id] = name;
    events.push_back({SoundEvent::Kind::Play, name, id, clock_.nowMs()});
    endTimers_[id] = clock_.after(sounds_[size_t(s)].second, [this, id, name] {
        // The channel is forgotten before onChannelEnd hears of it, so a callback that stops it
        // again finds nothing, and one that plays a new sound sees the old one gone.
        endTimers_.erase(id);
        playing.erase(id);
        events.push_back({SoundEvent::Kind::End, name, id, clock_.nowMs()});
        if (onChannelEnd) onChannelEnd(id);
    });
    return id;
}

void HeadlessSound::stop(ChannelId ch) {
    auto it = endTimers_.find(ch);
    // A channel that has ended, was stopped or never existed records no event.
    if (it == endTimers_.end()) return;
    clock_.stopTimer(it->second);
    endTimers_.erase(it);
    // Must come before the erase, as the sound's name is read from playing.
    events.push_back({SoundEvent::Kind::Stop, playing[ch], ch, clock_.nowMs()});
    playing.erase(ch);
}

void HeadlessPlatform::openBrowser(const std::string& url) {
    browserOpened.push_back(url);
    // As a real browser's failure, heard after the call that asked.
    if (browserMissing)
        clock_.after(0, [this, url] {
            if (onBrowserError) onBrowserError(url);
        });
}

HeadlessPlatform::HeadlessPlatform(Scheduler& clock, const LaunchOptions& o, AppTraits app)
    : clock_(clock), app_(std::move(app)), sound_(clock, o.assetsDir + "/sounds"), dataDir_(o.dataDir),
      homeDir_(o.homeDir), assetsDir_(o.assetsDir), baseUrl_(o.baseUrl), http_(clock), store_(o.dataDir) {
    if (!baseUrl_.empty()) {
        // The stored base ends in a slash, whichever way the option was given.
        if (baseUrl_.back() != '/') baseUrl_ += '/';
        http_.useRealServer();
    }
    info.languageCode = o.lang.empty() ? "en" : o.lang;
    info.localeTags = o.locales.empty() ? std::vector<std::string>{"en-US"} : o.locales;
    info.osText = operatingSystemText();
    // A fixed default seed makes runs without one repeatable.
    rng_.seed(o.seed ? *o.seed : 1);
    // A start time that does not parse falls back to the default, so the clock is set either way.
    if (!setNow(o.now.empty() ? "2026-12-23 10:00:00" : o.now)) setNow("2026-12-23 10:00:00");
}

HeadlessPlatform::~HeadlessPlatform() = default;

float HeadlessPlatform::stageWidth() const {
    return app_.stageWidth;
}
float HeadlessPlatform::stageHeight() const {
    return app_.stageHeight;
}

bool HeadlessPlatform::setNow(const std::string& text) {
    std::optional<LocalDateTime> t = parseLocalDateTime(text);
    if (!t) return false;
    std::tm tm{};
    tm.tm_year = t->year - 1900;
    tm.tm_mon = t->month - 1;
    tm.tm_mday = t->day;
    tm.tm_hour = t->hour;
    tm.tm_min = t->minute;
    tm.tm_sec = t->second;
    // The headless clock has no time zone: local time is kept as if it were UTC.
    epochAtZero_ = int64_t(timegm(&tm)) - int64_t(clock_.nowMs() / 1000);
    clockShift_ = 0;
    return true;
}

LocalDateTime HeadlessPlatform::localNow() const {
    std::time_t t = std::time_t(epochAtZero_ + clockShift_ + int64_t(clock_.nowMs() / 1000));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TextRenderer* HeadlessPlatform::textRenderer() {
    // The language is taken from info at first use; changing info later does not change the
    // renderer's faces.
    if (!text_) text_ = std::make_unique<TextRenderer>(app_.textLanguage ? app_.textLanguage(info) : "en");
    return text_.get();
}

float HeadlessPlatform::measureTextHeight(const View& v) {
    return textRenderer()->measureHeight(v);
}

void HeadlessPlatform::setTextScale(float scale) {
    textRenderer()->setTextScale(scale);
}

std::string HeadlessPlatform::linkAt(const View& v, float localX, float localY) {
    return textRenderer()->linkAt(v, localX, localY);
}

std::vector<focus::Rect> HeadlessPlatform::linkBoxes(const View& v) {
    return textRenderer()->linkBoxes(v);
}

} // namespace tf
