// Sound through SDL_mixer. Channel ends arrive on the audio thread and are handed to the main
// thread as SDL events, so the app hears of them between frames.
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

    // Call for each SDL event of type eventType() on the main thread.
    void handleEvent(const SDL_Event& ev);
    static Uint32 eventType();

  private:
    static void finished(int mixerChannel);

    std::string dir_;
    bool open_ = false;
    std::vector<Mix_Chunk*> chunks_;
    std::map<int, ChannelId> playing_; // mixer channel -> our channel
    ChannelId lastChannel_ = 0;
};

} // namespace tf
