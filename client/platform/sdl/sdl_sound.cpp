/*
 * Mixes effects and music by hand into one SDL device. Three threads take part: the owner's, a
 * setup thread that opens the device and then runs queued loads and volume changes, and SDL's
 * audio thread, which runs mix(). play(), stop() and handleEvent() first call settle(), which
 * drains the queue and ends the setup thread; later tasks run at once on the caller's thread. What
 * mix() reads is changed inside withDevice(). A sound that ends posts an SDL event, which the
 * owner must pass to handleEvent() for onChannelEnd to run.
 */
#include "platform/sdl/sdl_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vorbis/vorbisfile.h>

namespace tf {

namespace {
Uint32 gFinishedEvent = 0;
constexpr int kMusicCode = -1; // the event's code for the end of the music
// Has ov_read give samples in the machine's own byte order, to match AUDIO_S16SYS.
constexpr int kBigEndian = SDL_BYTEORDER == SDL_BIG_ENDIAN;

void post(int code) {
    // Audio thread: only post an event.
    SDL_Event ev{};
    ev.type = gFinishedEvent;
    ev.user.code = code;
    SDL_PushEvent(&ev);
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Converts a file's samples (its rate, its channels) into the device's.
struct Converter {
    SDL_AudioStream* s = nullptr;
    Converter(SDL_AudioFormat format, int channels, int rate)
        : s(SDL_NewAudioStream(format, Uint8(channels), rate, AUDIO_S16SYS, SdlSound::kChannels,
                               SdlSound::kRate)) {}
    ~Converter() {
        if (s) SDL_FreeAudioStream(s);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

struct VorbisFile {
    OggVorbis_File vf{};
    bool open = false;
    explicit VorbisFile(const std::string& path) : open(ov_fopen(path.c_str(), &vf) == 0) {}
    ~VorbisFile() {
        if (open) ov_clear(&vf);
    }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;
};

} // namespace

// Music decoded piece by piece while it plays: pull() runs on the audio thread through mix(). ok()
// must hold before rewind() or pull(), which use convert unchecked.
struct SdlSound::Stream {
    explicit Stream(const std::string& path) : file(path) {
        const vorbis_info* info = file.open ? ov_info(&file.vf, -1) : nullptr;
        if (info && info->channels > 0 && info->rate > 0)
            convert = std::make_unique<Converter>(AUDIO_S16SYS, info->channels, int(info->rate));
    }
    bool ok() const { return convert && convert->s; }
    // From the start again; runs while the stream does not play.
    void rewind() {
        ov_raw_seek(&file.vf, 0);
        // The converter may still hold samples of the last run; uncleared, they would be heard
        // before the new start.
        SDL_AudioStreamClear(convert->s);
        ended = false;
    }
    // Up to `samples` samples of the device's into `out`; fewer at the end of the file.
    size_t pull(int16_t* out, size_t samples) {
        // Takes what the converter has ready and feeds it another block of the file when it is
        // empty. At the end of the file the flush releases the samples the converter held back,
        // and the loop goes round until those are taken too. A count below `samples` thus means
        // the music is over.
        size_t got = 0;
        while (got < samples) {
            const int n = SDL_AudioStreamGet(convert->s, out + got, int((samples - got) * 2));
            if (n > 0) {
                got += size_t(n) / 2;
                continue;
            }
            if (ended) break;
            char buf[4096];
            int section = 0;
            const long r = ov_read(&file.vf, buf, sizeof buf, kBigEndian, 2, 1, &section);
            if (r == OV_HOLE) continue; // a gap in the file: decoding goes on after it
            if (r <= 0) {
                ended = true;
                SDL_AudioStreamFlush(convert->s);
                continue;
            }
            SDL_AudioStreamPut(convert->s, buf, int(r));
        }
        return got;
    }

    VorbisFile file;
    std::unique_ptr<Converter> convert;
    bool ended = false;
};

Uint32 SdlSound::eventType() {
    return gFinishedEvent;
}

SdlSound::SdlSound(std::string dir) : dir_(std::move(dir)) {
    if (gFinishedEvent == 0) gFinishedEvent = SDL_RegisterEvents(1);
    // open() runs before the first task, so tasks can test open_. The thread ends only when
    // closing_ is set and the queue is empty, so settle() leaves nothing queued.
    setup_ = std::thread([this] {
        open();
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            // Set by the destructor: what is still queued is taken out but not run.
            if (!abandon_) task();
            lock.lock();
        }
    });
}

void SdlSound::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "tenfall: no sound (%s)\n", SDL_GetError());
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = 1024;
    want.callback = &SdlSound::feed;
    want.userdata = this;
    // No changes allowed: SDL converts to what the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        std::fprintf(stderr, "tenfall: no sound (%s)\n", SDL_GetError());
        // Ended here, the audio driver's device watch is not waited for when the app quits.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    open_ = true;
    SDL_PauseAudioDevice(device_, 0);
}

// Tasks keep their order: while the thread lives they wait in the queue, and after settle() none
// is left there, so running one directly cannot overtake another.
void SdlSound::behind(std::function<void()> task) {
    if (!setup_.joinable()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

// Blocks until the queued loads are done, so the first play() may wait for decoding. Later calls
// return at once, the thread being joined.
void SdlSound::settle() {
    if (!setup_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    setup_.join();
}

SdlSound::~SdlSound() {
    // Comes before settle(), so that quitting does not wait for the queued sounds to decode; a
    // task already running is still finished.
    abandon_ = true;
    settle();
    // Once closed the audio thread is gone, and with it every use of the clips.
    if (open_) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlSound::feed(void* self, Uint8* out, int bytes) {
    static_cast<SdlSound*>(self)->mix(reinterpret_cast<int16_t*>(out), size_t(std::max(0, bytes)) / 2);
}

// Adds at most `frames` frames of the clip from v.at on, and returns true once it has played to
// its end. A mono sample goes to both sides. The sums are not clamped here, since another voice
// may still bring them back into range.
bool SdlSound::add(Voice& v, int volume, int32_t* sum, size_t frames) {
    const size_t n = std::min(frames, v.clip->frames() - v.at);
    const int16_t* from = v.clip->samples.data() + v.at * size_t(v.clip->channels);
    if (v.clip->channels == 1) {
        for (size_t i = 0; i < n; ++i) {
            const int32_t s = from[i] * volume / kMaxVolume;
            sum[2 * i] += s;
            sum[2 * i + 1] += s;
        }
    } else {
        for (size_t i = 0; i < 2 * n; ++i)
            sum[i] += from[i] * volume / kMaxVolume;
    }
    v.at += n;
    return v.at >= v.clip->frames();
}

void SdlSound::mix(int16_t* out, size_t samples) {
    if (sum_.size() < samples) sum_.resize(samples), chunk_.resize(samples);
    std::fill_n(sum_.begin(), samples, 0);
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices_[i];
        if (v.clip && add(v, effectsVolume_, sum_.data(), samples / kChannels)) {
            // The voice is freed before its end is posted, so that handleEvent() finds it silent
            // unless it has been taken again.
            v = {};
            post(i);
        }
    }
    if (music_) {
        const size_t got = music_->pull(chunk_.data(), samples);
        for (size_t i = 0; i < got; ++i)
            sum_[i] += chunk_[i] * musicVolume_ / kMaxVolume;
        // A piece that ends exactly with the buffer is seen as over in the next call, when pull()
        // gives 0.
        if (got < samples) {
            music_ = nullptr;
            post(kMusicCode);
        }
    } else if (musicClip_.clip && add(musicClip_, musicVolume_, sum_.data(), samples / kChannels)) {
        musicClip_ = {};
        post(kMusicCode);
    }
    // Clamped once, after everything is added: 30000 + 10000 becomes 32767 instead of wrapping to
    // a negative sample.
    for (size_t i = 0; i < samples; ++i)
        out[i] = int16_t(std::clamp<int32_t>(sum_[i], INT16_MIN, INT16_MAX));
}

namespace {

// A whole sound in the device's form, in one conversion: a stream's resampler would keep the
// last few milliseconds back.
bool toDevice(SDL_AudioFormat format, int channels, int rate, const Uint8* data, size_t bytes,
              SdlSound::Clip& clip) {
    // Mono stays mono at half the memory, and add() spreads it; anything else is brought to the
    // device's channels.
    clip.channels = channels == 1 ? 1 : SdlSound::kChannels;
    std::vector<int16_t>& out = clip.samples;
    SDL_AudioCVT cvt;
    if (bytes > size_t(INT32_MAX) / 16 || SDL_BuildAudioCVT(&cvt, format, Uint8(channels), rate, AUDIO_S16SYS,
                                                            Uint8(clip.channels), SdlSound::kRate) < 0)
        return false;
    // SDL_ConvertAudio works in place, so the buffer must have room for len * len_mult bytes, the
    // largest size on the way.
    std::vector<Uint8> buf(std::max<size_t>(bytes * size_t(std::max(1, cvt.len_mult)), 1));
    std::memcpy(buf.data(), data, bytes);
    cvt.buf = buf.data();
    cvt.len = int(bytes);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return false;
    const size_t made = cvt.needed ? size_t(cvt.len_cvt) : bytes;
    out.resize(made / 2);
    std::memcpy(out.data(), buf.data(), out.size() * 2);
    return true;
}

} // namespace

SdlSound::Clip SdlSound::decode(const std::string& path, std::string* why) {
    Clip out;
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return Clip{};
    };
    if (endsWith(path, ".wav")) {
        SDL_AudioSpec spec{};
        Uint8* data = nullptr;
        Uint32 bytes = 0;
        if (!SDL_LoadWAV(path.c_str(), &spec, &data, &bytes)) return fail(SDL_GetError());
        const bool made = toDevice(spec.format, spec.channels, spec.freq, data, bytes, out);
        SDL_FreeWAV(data);
        if (!made) return fail(SDL_GetError());
        return out;
    }
    VorbisFile file(path);
    const vorbis_info* info = file.open ? ov_info(&file.vf, -1) : nullptr;
    if (!info || info->channels <= 0 || info->rate <= 0) return fail("not Ogg Vorbis");
    std::vector<Uint8> raw;
    for (;;) {
        char buf[4096];
        int section = 0;
        const long r = ov_read(&file.vf, buf, sizeof buf, kBigEndian, 2, 1, &section);
        if (r == OV_HOLE) continue; // a gap in the file: decoding goes on after it
        if (r < 0) return fail("damaged");
        if (r == 0) break;
        raw.insert(raw.end(), buf, buf + r);
    }
    if (!toDevice(AUDIO_S16SYS, info->channels, int(info->rate), raw.data(), raw.size(), out))
        return fail(SDL_GetError());
    return out;
}

std::string SdlSound::pathOf(const std::string& name) const {
    // The build ships Ogg Vorbis; a WAV of the same name still plays.
    for (const char* ext : {".ogg", ".wav"}) {
        std::string path = dir_ + "/" + name + ext;
        if (SDL_RWops* f = SDL_RWFromFile(path.c_str(), "rb")) {
            SDL_RWclose(f);
            return path;
        }
    }
    return "";
}

// Looks for the file at once but leaves decoding to a task, so a valid id may still belong to a
// sound that fails later; play() then returns 0. The id is the index in sounds_.
SoundId SdlSound::load(const std::string& name) {
    std::string path = pathOf(name);
    if (path.empty()) {
        std::fprintf(stderr, "tenfall: cannot load sound %s (no file)\n", name.c_str());
        return -1;
    }
    // The task keeps this pointer, so slots must not move as sounds_ grows.
    Loaded* slot = &sounds_.emplace_back();
    slot->music = streams(name);
    behind([this, slot, name, path = std::move(path)] {
        if (!open_) return;
        std::string why = "not Ogg Vorbis";
        if (slot->music && endsWith(path, ".ogg")) {
            slot->stream = std::make_unique<Stream>(path);
            slot->ok = slot->stream->ok();
        } else {
            slot->clip = decode(path, &why);
            slot->ok = !slot->clip.samples.empty();
        }
        if (!slot->ok)
            std::fprintf(stderr, "tenfall: cannot load sound %s (%s)\n", name.c_str(), why.c_str());
    });
    return SoundId(sounds_.size() - 1);
}

ChannelId SdlSound::play(SoundId sound) {
    settle();
    if (!open_ || sound < 0 || size_t(sound) >= sounds_.size()) return 0;
    Loaded& l = sounds_[size_t(sound)];
    if (!l.ok) return 0;
    if (l.music) {
        // Music that this cuts off ends without a report, as if stopped.
        stopMusic();
        if (l.stream) l.stream->rewind();
        withDevice([&] {
            if (l.stream)
                music_ = l.stream.get();
            else
                musicClip_ = {&l.clip, 0};
        });
        return musicChannel_ = ++lastChannel_;
    }
    const int voice = withDevice([&] {
        int free = 0;
        while (free < kVoices && voices_[free].clip)
            ++free;
        if (free < kVoices) voices_[free] = {&l.clip, 0};
        return free;
    });
    if (voice == kVoices) return 0; // every voice busy
    ChannelId id = ++lastChannel_;
    // A voice can be free while the end of its last sound still waits as an event; the new id then
    // takes the old one's place.
    playing_[voice] = id;
    return id;
}

void SdlSound::stop(ChannelId channel) {
    settle();
    if (channel != 0 && channel == musicChannel_) {
        musicChannel_ = 0; // stopped music reports no end
        stopMusic();
        return;
    }
    for (auto it = playing_.begin(); it != playing_.end(); ++it) {
        if (it->second != channel) continue;
        const int voice = it->first;
        playing_.erase(it); // a stopped channel reports no end
        withDevice([&] { voices_[voice] = {}; });
        return;
    }
}

void SdlSound::setVolumes(int musicPercent, int effectsPercent) {
    behind([this, musicPercent, effectsPercent] {
        if (!open_) return;
        // Multiplied before the division, which in whole numbers would turn 50 / 100 into 0.
        auto level = [](int percent) { return std::clamp(percent, 0, 100) * kMaxVolume / 100; };
        withDevice([&] {
            musicVolume_ = level(musicPercent);
            effectsVolume_ = level(effectsPercent); // the sounds playing too
        });
    });
}

void SdlSound::stopMusic() {
    withDevice([&] {
        music_ = nullptr;
        musicClip_ = {};
    });
}

bool SdlSound::musicPlaying() {
    settle();
    return withDevice([&] { return music_ || musicClip_.clip; });
}

int SdlSound::musicVolume() {
    settle();
    return withDevice([&] { return musicVolume_; });
}

int SdlSound::effectsVolume() {
    settle();
    return withDevice([&] { return effectsVolume_; });
}

bool SdlSound::voicePlaying(int voice) {
    if (!open_ || voice < 0 || voice >= kVoices) return false;
    return withDevice([&] { return voices_[voice].clip != nullptr; });
}

void SdlSound::handleEvent(const SDL_Event& ev) {
    settle();
    if (ev.user.code == kMusicCode) {
        // Late, when the music was stopped or has started again since.
        if (musicChannel_ == 0 || musicPlaying()) return;
        // Cleared before the callback, which may start the next piece and set a new channel.
        ChannelId id = std::exchange(musicChannel_, 0);
        if (onChannelEnd) onChannelEnd(id);
        return;
    }
    auto it = playing_.find(ev.user.code);
    if (it == playing_.end()) return;
    // A late report for a voice that already plays the next sound.
    if (voicePlaying(ev.user.code)) return;
    ChannelId id = it->second;
    // Erased first, as the callback may call play() and be given this same voice.
    playing_.erase(it);
    if (onChannelEnd) onChannelEnd(id);
}

} // namespace tf
