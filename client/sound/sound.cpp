// Music, effects and the jingle on three channels of our own; the sound setting only keeps new
// sounds from starting, the volumes set how loud music and the effects (the jingle among them) are.
#include "app/app_root.h"
#include "game/effects.h"

namespace tf {

void AppRoot::createSounds() {
    SoundOutput& out = platform.sound();
    bgmMain = out.load("BgmMain");
    seTap = out.load("SeTap");
    seFit = out.load("SeFit");
    seDecide = out.load("SeDecide");
    seIncorrect = out.load("SeIncorrect");
    seNext = out.load("SeNext");
    seCorrect = seDecide;
    seCombo.clear();
    for (int level = 2; level <= effects::maxComboSound; ++level)
        seCombo.push_back(out.load("SeCombo" + std::to_string(level)));
    out.onChannelEnd = [this](ChannelId ch) { onChannelEnd(ch); };
    applyVolumes();
}

void AppRoot::applyVolumes() {
    platform.sound().setVolumes(playerSettings.musicVolume, playerSettings.effectsVolume);
}

void AppRoot::playBGM(int mode) {
    SoundOutput& out = platform.sound();
    if (mode == 0) {
        if (bgmChannel != 0) {
            ChannelId ch = bgmChannel;
            bgmChannel = 0; // no longer listening for its end
            out.stop(ch);
        }
    } else if (mode == 1) {
        if (bgmChannel == 0 && soundFlag) bgmChannel = out.play(bgmMain);
    }
}

void AppRoot::bgmChannelCompleteHandler() {
    bgmChannel = 0;
    playBGM(1);
}

void AppRoot::onChannelEnd(ChannelId ch) {
    if (ch == 0) return;
    if (ch == bgmChannel) bgmChannelCompleteHandler();
    if (ch == seChannel) seChannel = 0;
    if (ch == jingleChannel) jingleChannel = 0;
}

namespace {

// "Combo2" is the first of the combo sounds.
SoundId comboSound(const std::vector<SoundId>& sounds, const std::string& name) {
    const std::string prefix = "Combo";
    if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) return -1;
    const size_t at = size_t(name.back() - '2');
    return at < sounds.size() ? sounds[at] : -1;
}

} // namespace

void AppRoot::playSE(const std::string& name) {
    if (!soundFlag) return;
    SoundOutput& out = platform.sound();
    ChannelId& channel = name == "Next" ? jingleChannel : seChannel;
    if (channel != 0) {
        ChannelId ch = channel;
        channel = 0;
        out.stop(ch);
    }
    SoundId sound = name == "Tap"         ? seTap
                    : name == "Fit"       ? seFit
                    : name == "Decide"    ? seDecide
                    : name == "Incorrect" ? seIncorrect
                    : name == "Next"      ? seNext
                                          : comboSound(seCombo, name);
    if (sound < 0) return;
    channel = out.play(sound);
}

} // namespace tf
