#include "platform/sdl/sdl_sound.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tf {

namespace {
Uint32 gFinishedEvent = 0;
constexpr int kMusicCode = -1; // the event's code for the end of the music
} // namespace

Uint32 SdlSound::eventType() {
    return gFinishedEvent;
}

SdlSound::SdlSound(std::string dir) : dir_(std::move(dir)) {
    if (gFinishedEvent == 0) gFinishedEvent = SDL_RegisterEvents(1);
    setup_ = std::thread([this] {
        open();
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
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
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::fprintf(stderr, "tenfall: no sound (%s)\n", Mix_GetError());
        // Ended here, the audio driver's device watch is not waited for when the app quits.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    open_ = true;
    Mix_AllocateChannels(16);
    Mix_ChannelFinished(&SdlSound::finished);
    Mix_HookMusicFinished(&SdlSound::musicFinished);
}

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
    abandon_ = true;
    settle();
    if (open_) {
        Mix_ChannelFinished(nullptr);
        Mix_HookMusicFinished(nullptr);
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        for (Loaded& l : sounds_) {
            if (l.chunk) Mix_FreeChunk(l.chunk);
            if (l.music) Mix_FreeMusic(l.music);
        }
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

void SdlSound::musicFinished() {
    SDL_Event ev{};
    ev.type = gFinishedEvent;
    ev.user.code = kMusicCode;
    SDL_PushEvent(&ev);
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

SoundId SdlSound::load(const std::string& name) {
    std::string path = pathOf(name);
    if (path.empty()) {
        std::fprintf(stderr, "tenfall: cannot load sound %s (no file)\n", name.c_str());
        return -1;
    }
    Loaded* slot = &sounds_.emplace_back();
    behind([this, slot, name, path = std::move(path)] {
        if (!open_) return;
        if (streams(name))
            slot->music = Mix_LoadMUS(path.c_str());
        else
            slot->chunk = Mix_LoadWAV(path.c_str());
        if (!slot->chunk && !slot->music)
            std::fprintf(stderr, "tenfall: cannot load sound %s (%s)\n", name.c_str(), Mix_GetError());
    });
    return SoundId(sounds_.size() - 1);
}

ChannelId SdlSound::play(SoundId sound) {
    settle();
    if (!open_ || sound < 0 || size_t(sound) >= sounds_.size()) return 0;
    const Loaded& l = sounds_[size_t(sound)];
    if (!l.chunk && !l.music) return 0;
    if (l.music) {
        musicChannel_ = 0; // music that this cuts off ends without a report, as if stopped
        if (Mix_PlayMusic(l.music, 0) != 0) return 0;
        return musicChannel_ = ++lastChannel_;
    }
    int mc = Mix_PlayChannel(-1, l.chunk, 0);
    if (mc < 0) return 0;
    ChannelId id = ++lastChannel_;
    playing_[mc] = id;
    return id;
}

void SdlSound::stop(ChannelId channel) {
    settle();
    if (channel != 0 && channel == musicChannel_) {
        musicChannel_ = 0; // stopped music reports no end
        Mix_HaltMusic();
        return;
    }
    for (auto it = playing_.begin(); it != playing_.end(); ++it) {
        if (it->second != channel) continue;
        int mc = it->first;
        playing_.erase(it); // a stopped channel reports no end
        Mix_HaltChannel(mc);
        return;
    }
}

void SdlSound::setVolumes(int musicPercent, int effectsPercent) {
    behind([this, musicPercent, effectsPercent] {
        if (!open_) return;
        auto level = [](int percent) { return std::clamp(percent, 0, 100) * MIX_MAX_VOLUME / 100; };
        Mix_VolumeMusic(level(musicPercent));
        Mix_Volume(-1, level(effectsPercent)); // every channel keeps it for the sounds it plays next
    });
}

void SdlSound::handleEvent(const SDL_Event& ev) {
    settle();
    if (ev.user.code == kMusicCode) {
        // Late, when the music was stopped or has started again since.
        if (musicChannel_ == 0 || Mix_PlayingMusic()) return;
        ChannelId id = std::exchange(musicChannel_, 0);
        if (onChannelEnd) onChannelEnd(id);
        return;
    }
    auto it = playing_.find(ev.user.code);
    if (it == playing_.end()) return;
    // A late report for a channel that already plays the next sound.
    if (Mix_Playing(ev.user.code)) return;
    ChannelId id = it->second;
    playing_.erase(it);
    if (onChannelEnd) onChannelEnd(id);
}

} // namespace tf
