// Sound on SDL's audio device, mixed here, from the Ogg Vorbis files the build makes (libvorbisfile
// decodes them; a general mixer library would bring a dozen codecs' libraries into the process,
// megabytes of memory and a slower start, for two kinds of sound). Effects are decoded into
// memory once; music ("Bgm...") streams from its file, so start-up does not wait for forty seconds
// of decoding and the decoded music never sits in memory. Channel ends are found on the audio
// thread and handed to the main thread as SDL events, so the app hears of them between frames.
// Opening the device and decoding the effects take a good part of a start, so they run on a
// thread of their own, off the way to the first frame; the first play waits for them.
#pragma once

#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tf {

class SdlSound : public SoundOutput {
  public:
    explicit SdlSound(std::string soundsDir);
    ~SdlSound() override;

    // -1 when there is no file of that name; a file that does not decode plays as nothing.
    SoundId load(const std::string& name) override;
    ChannelId play(SoundId sound) override;
    void stop(ChannelId channel) override;
    void setVolumes(int musicPercent, int effectsPercent) override;

    // Call for each SDL event of type eventType() on the main thread.
    void handleEvent(const SDL_Event& ev);
    static Uint32 eventType();

    // Waits for the device to open and for the sounds loaded so far; the calls that need the
    // device do so themselves.
    void settle();

    // Whether music is streamed rather than decoded up front.
    static bool streams(const std::string& name) { return name.rfind("Bgm", 0) == 0; }

    // What the device is fed: 16-bit stereo at 44.1 kHz, the samples of both sides interleaved.
    static constexpr int kRate = 44100, kChannels = 2;
    static constexpr int kVoices = 16, kMaxVolume = 128;
    // A sound held whole, at the device's rate; a mono one stays mono (half the memory) and is
    // fed to both sides.
    struct Clip {
        std::vector<int16_t> samples; // the channels' samples interleaved
        int channels = kChannels;     // 1 or 2
        size_t frames() const { return samples.size() / size_t(channels); }
    };
    // A whole file (Ogg Vorbis, or WAV by its name) in that form; empty, with the reason in
    // `why`, when it does not decode.
    static Clip decode(const std::string& path, std::string* why = nullptr);

    // What the device plays now: whether music, and the volumes (0 to kMaxVolume) it applies.
    bool musicPlaying();
    int musicVolume();
    int effectsVolume();

  private:
    struct Stream; // music read from its file as it plays
    struct Loaded {
        Clip clip;                      // an effect, or music that cannot stream (a WAV)
        std::unique_ptr<Stream> stream; // music
        bool music = false;
        bool ok = false;
    };
    // Samples of a clip on the way to the device.
    struct Voice {
        const Clip* clip = nullptr; // nullptr: free
        size_t at = 0;              // in frames
    };

    std::string pathOf(const std::string& name) const;
    void open();
    // Runs on the set-up thread, after what was asked before, while it is there; else at once.
    void behind(std::function<void()> task);
    // The audio thread's part: adds what plays into `out` and posts the ends it meets.
    static void feed(void* self, Uint8* out, int bytes);
    void mix(int16_t* out, size_t samples);
    // A voice's samples added into the sum of `frames` stereo frames; true when it reached its
    // clip's end.
    static bool add(Voice& v, int volume, int32_t* sum, size_t frames);
    bool voicePlaying(int voice);
    void stopMusic();
    // Runs `f` under the device's lock: the audio thread sees all of what it changes or none.
    template <class F> auto withDevice(F f) {
        struct Unlock {
            SDL_AudioDeviceID device;
            ~Unlock() { SDL_UnlockAudioDevice(device); }
        };
        SDL_LockAudioDevice(device_);
        Unlock unlock{device_};
        return f();
    }

    std::string dir_;
    bool open_ = false; // written on the set-up thread, read after it ended or on it
    SDL_AudioDeviceID device_ = 0;
    std::deque<Loaded> sounds_; // grows on this thread while the set-up thread fills the slots
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::atomic<bool> abandon_{false}; // going away: what is not decoded yet stays so
    std::thread setup_;
    std::map<int, ChannelId> playing_; // voice -> our channel
    ChannelId musicChannel_ = 0;       // the music playing now, 0 for none
    ChannelId lastChannel_ = 0;

    // Shared with the audio thread, under the device's lock.
    Voice voices_[kVoices];
    Stream* music_ = nullptr; // streaming music on show, or
    Voice musicClip_;         // music played from memory
    int musicVolume_ = kMaxVolume, effectsVolume_ = kMaxVolume;
    std::vector<int32_t> sum_;   // the audio thread's own
    std::vector<int16_t> chunk_; // the audio thread's own
};

} // namespace tf
