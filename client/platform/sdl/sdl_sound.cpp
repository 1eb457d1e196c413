#include "platform/sdl/sdl_sound.h"

#include <cstdio>

namespace tf {

namespace {
Uint32 gFinishedEvent = 0;
} // namespace

Uint32 SdlSound::eventType() {
    return gFinishedEvent;
}

SdlSound::SdlSound(std::string dir) : dir_(std::move(dir)) {
    if (gFinishedEvent == 0) gFinishedEvent = SDL_RegisterEvents(1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "tenfall: no sound (%s)\n", SDL_GetError());
        return;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::fprintf(stderr, "tenfall: no sound (%s)\n", Mix_GetError());
        return;
    }
    open_ = true;
    Mix_AllocateChannels(16);
    Mix_ChannelFinished(&SdlSound::finished);
}

SdlSound::~SdlSound() {
    if (open_) {
        Mix_ChannelFinished(nullptr);
        Mix_HaltChannel(-1);
        for (Mix_Chunk* c : chunks_)
            if (c) Mix_FreeChunk(c);
        Mix_CloseAudio();
    }
}

void SdlSound::finished(int mixerChannel) {
    // Audio thread: only post an event.
    SDL_Event ev{};
    ev.type = gFinishedEvent;
    ev.user.code = mixerChannel;
    SDL_PushEvent(&ev);
}

SoundId SdlSound::load(const std::string& name) {
    if (!open_) return -1;
    Mix_Chunk* c = Mix_LoadWAV((dir_ + "/" + name + ".wav").c_str());
    if (!c) return -1;
    chunks_.push_back(c);
    return SoundId(chunks_.size() - 1);
}

ChannelId SdlSound::play(SoundId sound) {
    if (!open_ || sound < 0 || size_t(sound) >= chunks_.size()) return 0;
    int mc = Mix_PlayChannel(-1, chunks_[size_t(sound)], 0);
    if (mc < 0) return 0;
    ChannelId id = ++lastChannel_;
    playing_[mc] = id;
    return id;
}

void SdlSound::stop(ChannelId channel) {
    for (auto it = playing_.begin(); it != playing_.end(); ++it) {
        if (it->second != channel) continue;
        int mc = it->first;
        playing_.erase(it); // a stopped channel reports no end
        Mix_HaltChannel(mc);
        return;
    }
}

void SdlSound::handleEvent(const SDL_Event& ev) {
    auto it = playing_.find(ev.user.code);
    if (it == playing_.end()) return;
    // A late report for a channel that already plays the next sound.
    if (Mix_Playing(ev.user.code)) return;
    ChannelId id = it->second;
    playing_.erase(it);
    if (onChannelEnd) onChannelEnd(id);
}

} // namespace tf
