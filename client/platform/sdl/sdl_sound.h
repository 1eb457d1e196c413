// Sound through SDL_mixer, from the Ogg Vorbis files the build makes. Effects are decoded into
// memory once; music ("Bgm...") streams from its file, so start-up does not wait for forty seconds
// of decoding and the decoded music never sits in memory. Channel ends arrive on the audio thread
// and are handed to the main thread as SDL events, so the app hears of them between frames.
#pragma once

#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <map>
#include <string>
#include <vector>

namespace tf {

class SdlSound : public SoundOutput {
  public:
    explicit SdlSound(std::string soundsDir);
    ~SdlSound() override;

    SoundId load(const std::string& name) override;
    ChannelId play(SoundId sound) override;
    void stop(ChannelId channel) override;
    void setVolumes(int musicPercent, int effectsPercent) override;

    // Call for each SDL event of type eventType() on the main thread.
    void handleEvent(const SDL_Event& ev);
    static Uint32 eventType();

    // Whether music is streamed rather than decoded up front.
    static bool streams(const std::string& name) { return name.rfind("Bgm", 0) == 0; }

  private:
    static void finished(int mixerChannel);
    static void musicFinished();
    std::string pathOf(const std::string& name) const;

    struct Loaded {
        Mix_Chunk* chunk = nullptr;
        Mix_Music* music = nullptr;
    };

    std::string dir_;
    bool open_ = false;
    std::vector<Loaded> sounds_;
    std::map<int, ChannelId> playing_; // mixer channel -> our channel
    ChannelId musicChannel_ = 0;       // the music playing now, 0 for none
    ChannelId lastChannel_ = 0;
};

} // namespace tf
