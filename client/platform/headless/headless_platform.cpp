#include "platform/headless/headless_platform.h"

#include "app/app_host.h"
#include "platform/device_info.h"
#include "platform/sdl/text_render.h"
#include "text/lang.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace tf {

int wavLengthMs(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    uint32_t byteRate = 0;
    for (int guard = 0; guard < 64; ++guard) {
        char head[8];
        if (!in.read(head, 8)) return 0;
        uint32_t size = uint32_t(uint8_t(head[4])) | uint32_t(uint8_t(head[5])) << 8 |
                        uint32_t(uint8_t(head[6])) << 16 | uint32_t(uint8_t(head[7])) << 24;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            char fmt[16];
            if (size < 16 || !in.read(fmt, 16)) return 0;
            byteRate = uint32_t(uint8_t(fmt[8])) | uint32_t(uint8_t(fmt[9])) << 8 |
                       uint32_t(uint8_t(fmt[10])) << 16 | uint32_t(uint8_t(fmt[11])) << 24;
            in.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(head, "data", 4) == 0) {
            return byteRate ? int(uint64_t(size) * 1000 / byteRate) : 0;
        } else {
            in.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
        }
    }
    return 0;
}

HeadlessSound::HeadlessSound(Scheduler& clock, std::string dir) : clock_(clock), dir_(std::move(dir)) {}

SoundId HeadlessSound::load(const std::string& name) {
    int ms = wavLengthMs(dir_ + "/" + name + ".wav");
    if (ms <= 0) ms = name == "BgmMain" ? 40000 : 250; // the build had no sounds: keep sensible lengths
    sounds_.emplace_back(name, ms);
    return SoundId(sounds_.size() - 1);
}

ChannelId HeadlessSound::play(SoundId s) {
    if (s < 0 || size_t(s) >= sounds_.size()) return 0;
    ChannelId id = ++last_;
    const std::string name = sounds_[size_t(s)].first;
    playing[id] = name;
    events.push_back({SoundEvent::Kind::Play, name, id, clock_.nowMs()});
    endTimers_[id] = clock_.after(sounds_[size_t(s)].second, [this, id, name] {
        endTimers_.erase(id);
        playing.erase(id);
        events.push_back({SoundEvent::Kind::End, name, id, clock_.nowMs()});
        if (onChannelEnd) onChannelEnd(id);
    });
    return id;
}

void HeadlessSound::stop(ChannelId ch) {
    auto it = endTimers_.find(ch);
    if (it == endTimers_.end()) return;
    clock_.stopTimer(it->second);
    endTimers_.erase(it);
    events.push_back({SoundEvent::Kind::Stop, playing[ch], ch, clock_.nowMs()});
    playing.erase(ch);
}

HeadlessPlatform::HeadlessPlatform(Scheduler& clock, const LaunchOptions& o)
    : clock_(clock), sound_(clock, o.assetsDir + "/sounds"), dataDir_(o.dataDir), homeDir_(o.homeDir),
      assetsDir_(o.assetsDir), baseUrl_(o.baseUrl), http_(clock), store_(o.dataDir) {
    if (!baseUrl_.empty()) {
        if (baseUrl_.back() != '/') baseUrl_ += '/';
        http_.useRealServer();
    }
    info.languageCode = o.lang.empty() ? "en" : o.lang;
    info.localeTags = o.locales.empty() ? std::vector<std::string>{"en-US"} : o.locales;
    info.osText = operatingSystemText();
    rng_.seed(o.seed ? *o.seed : 1);
    if (!setNow(o.now.empty() ? "2026-12-23 10:00:00" : o.now)) setNow("2026-12-23 10:00:00");
}

HeadlessPlatform::~HeadlessPlatform() = default;

float HeadlessPlatform::stageWidth() const {
    return AppHost::kStageWidth;
}
float HeadlessPlatform::stageHeight() const {
    return AppHost::kStageHeight;
}

bool HeadlessPlatform::setNow(const std::string& t) {
    std::tm tm{};
    int y, mo, d, h, mi, s;
    char tail;
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
        return false;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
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
    if (!text_) text_ = std::make_unique<TextRenderer>(langTypeFor(info));
    return text_.get();
}

float HeadlessPlatform::measureTextHeight(const View& v) {
    return textRenderer()->measureHeight(v);
}

std::string HeadlessPlatform::linkAt(const View& v, float localX, float localY) {
    return textRenderer()->linkAt(v, localX, localY);
}

} // namespace tf
