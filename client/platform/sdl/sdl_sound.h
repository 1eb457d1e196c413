// Sound through SDL_mixer, from the Ogg Vorbis files the build makes. Effects are decoded into
// memory once; music ("Bgm...") streams from its file, so start-up does not wait for forty seconds
// of decoding and the decoded music never sits in memory. Channel ends arrive on the audio thread
// and are handed to the main thread as SDL events, so the app hears of them between frames.
// Opening the mixer and decoding the effects take a good part of a start, so they run on a
// thread of their own, off the way to the first frame; the first play waits for them.
#pragma once

#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

    // Waits for the mixer to open and for the sounds loaded so far; the calls that need the
    // mixer do so themselves.
    void settle();

    // Whether music is streamed rather than decoded up front.
    static bool streams(const std::string& name) { return name.rfind("Bgm", 0) == 0; }

  private:
    static void finished(int mixerChannel);
    static void musicFinished();
    std::string pathOf(const std::string& name) const;
    void open();
    // Runs on the set-up thread, after what was asked before, while it is there; else at once.
    void behind(std::function<void()> task);

    struct Loaded {
        Mix_Chunk* chunk = nullptr;
        Mix_Music* music = nullptr;
    };

    std::string dir_;
    bool open_ = false;         // written on the set-up thread, read after it ended or on it
    std::deque<Loaded> sounds_; // grows on this thread while the set-up thread fills the slots
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::atomic<bool> abandon_{false}; // going away: what is not decoded yet stays so
    std::thread setup_;
    std::map<int, ChannelId> playing_; // mixer channel -> our channel
    ChannelId musicChannel_ = 0;       // the music playing now, 0 for none
    ChannelId lastChannel_ = 0;
};

} // namespace tf
