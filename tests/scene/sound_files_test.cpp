// The built sound files: the window's sound decodes and plays them, and the headless backend
// reads the same lengths from them that it decodes.
#include "platform/headless/headless_platform.h"
#include "platform/sdl/sdl_sound.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace tf {
namespace {

const std::string kSounds = std::string(TENFALL_BINARY_DIR) + "/assets/sounds";
const char* const kNames[] = {"BgmMain", "SeTap",    "SeFit",    "SeDecide", "SeIncorrect",
                              "SeNext",  "SeCombo2", "SeCombo3", "SeCombo4", "SeCombo5"};

// The mixer on SDL's dummy audio driver, which plays in real time into nothing.
struct Mixer : ::testing::Test {
    // Runs once, before the suite's first test, so the driver is named before any SdlSound opens a
    // device. The variable belongs to the whole process: the SoundMix test changes it and sets it
    // back when it ends.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(Mixer, DecodesEveryShippedSoundToTheLengthTheHeadlessBackendReads) {
    for (const char* name : kNames) {
        std::string file = kSounds + "/" + name + ".ogg";
        int ms = oggLengthMs(file);
        EXPECT_GT(ms, 50) << name;
        std::string why;
        SdlSound::Clip pcm = SdlSound::decode(file, &why);
        ASSERT_FALSE(pcm.samples.empty()) << name << ": " << why;
        EXPECT_EQ(pcm.channels, SdlSound::streams(name) ? 2 : 1)
            << name << ": the effects are made mono, held so";
        // Decoded clips are at kRate whatever the file's own rate, so frames over kRate is
        // seconds: kRate / 2 frames make 500 ms. The two lengths are worked out separately and may
        // differ by rounding, hence the 2 ms allowed.
        double decodedMs = double(pcm.frames()) * 1000 / SdlSound::kRate;
        EXPECT_NEAR(decodedMs, ms, 2) << name;
        if (SdlSound::streams(name)) {
            EXPECT_GE(ms, 30000) << "the music loop lasts half a minute or more";
        }
    }
}

// A WAV of `seconds` of silence at `rate`, in `channels` 16-bit channels.
std::string wavOf(int rate, int channels, double seconds) {
    // Whole frames times channels times two bytes: 22050 Hz, one channel and 0.5 s give 11025
    // frames and 22050 bytes.
    const uint32_t bytes = uint32_t(rate * seconds) * uint32_t(channels) * 2;
    std::string w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w += char(v >> (8 * i));
    };
    auto u16 = [&](uint32_t v) { w += char(v), w += char(v >> 8); };
    // The RIFF size leaves out its own eight-byte head and counts the rest: 4 for WAVE, 24 for the
    // format chunk and 8 for the data chunk's head, 36 before the samples. The 1 after the chunk
    // size marks plain PCM.
    w += "RIFF", u32(36 + bytes), w += "WAVEfmt ", u32(16), u16(1), u16(uint32_t(channels)),
        u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2)), u16(uint32_t(channels * 2)), u16(16), w += "data", u32(bytes);
    return w + std::string(bytes, '\0');
}

TEST(SoundDecode, FilesOfOtherFormsConvertAndDamagedOnesGiveNothingWithAReason) {
    namespace fs = std::filesystem;
    std::ifstream in(kSounds + "/SeIncorrect.ogg", std::ios::binary);
    const std::string ogg{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(ogg.size(), 1000u);
    fs::path dir = fs::temp_directory_path() / ("tenfall-decode-" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* file;
        std::string bytes;
        double ms; // 0: decodes to nothing
        int channels;
    };
    // The good files have three different rates, and four channels must come out as two. The bad
    // ones include each format's opening bytes under the other's extension, and a WAV cut at byte
    // 30, inside its format chunk and before any samples.
    const Case cases[] = {
        {"mono.wav", wavOf(22050, 1, 0.5), 500, 1}, {"stereo.wav", wavOf(48000, 2, 0.25), 250, 2},
        {"quad.wav", wavOf(44100, 4, 0.1), 100, 2}, {"empty.ogg", "", 0, 0},
        {"foreign.ogg", "RIFF....WAVEfmt ", 0, 0},  {"head.ogg", ogg.substr(0, 200), 0, 0},
        {"notwav.wav", "OggS and more", 0, 0},      {"torn.wav", wavOf(22050, 1, 0.5).substr(0, 30), 0, 0},
    };
    for (const Case& c : cases) {
        std::ofstream((dir / c.file).string(), std::ios::binary) << c.bytes;
        std::string why;
        SdlSound::Clip pcm = SdlSound::decode((dir / c.file).string(), &why);
        EXPECT_NEAR(double(pcm.frames()) * 1000 / SdlSound::kRate, c.ms, 1) << c.file;
        if (c.ms > 0) {
            EXPECT_EQ(pcm.channels, c.channels) << c.file;
        }
        EXPECT_EQ(why.empty(), c.ms > 0) << c.file << ": " << why;
    }
    EXPECT_TRUE(SdlSound::decode((dir / "missing.ogg").string()).samples.empty());
    fs::remove_all(dir);
}

// Waits for the mixer's end reports, as the window's loop does between frames.
std::vector<ChannelId> pump(SdlSound& sound, std::vector<ChannelId>& ended, size_t want, int maxMs) {
    // Ends once `ended` holds `want` entries, counted from the test's start and not from this
    // call, or after maxMs in steps of 10. Asking for one more than should come makes it wait the
    // full time, which shows that no further report arrives.
    for (int waited = 0; ended.size() < want && waited < maxMs; waited += 10) {
        SDL_Event e;
        // The reports travel as SDL events: handleEvent turns one into the onChannelEnd call that
        // fills `ended`. Other events are taken off the queue and dropped.
        while (SDL_PollEvent(&e))
            if (e.type == SdlSound::eventType()) sound.handleEvent(e);
        SDL_Delay(10);
    }
    return ended;
}

// Loads and volumes asked while the mixer still opens take effect by the first play.
TEST_F(Mixer, EffectsReportTheirEndAndStoppedMusicDoesNot) {
    SdlSound sound(kSounds);
    std::vector<ChannelId> ended;
    sound.onChannelEnd = [&](ChannelId c) { ended.push_back(c); };
    SoundId tap = sound.load("SeTap"), music = sound.load("BgmMain");
    sound.setVolumes(50, 25);
    ASSERT_GE(tap, 0);
    ASSERT_GE(music, 0);
    EXPECT_EQ(sound.load("NoSuchSound"), -1);

    ChannelId first = sound.play(music);
    ChannelId second = sound.play(music); // cuts the first off
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_TRUE(sound.musicPlaying());
    ChannelId effect = sound.play(tap);
    ASSERT_NE(effect, 0);
    EXPECT_EQ(sound.musicVolume(), SdlSound::kMaxVolume / 2);
    EXPECT_EQ(sound.effectsVolume(), SdlSound::kMaxVolume / 4);
    pump(sound, ended, 1, 3000);
    EXPECT_EQ(ended, std::vector<ChannelId>{effect});
    sound.stop(second);
    EXPECT_FALSE(sound.musicPlaying());
    // One end is already listed, so waiting for two runs the whole 200 ms unless the stopped music
    // wrongly reports.
    pump(sound, ended, 2, 200);
    EXPECT_EQ(ended, std::vector<ChannelId>{effect}) << "neither music reports an end";
}

TEST(SoundLength, DamagedOrForeignFilesGiveNoLengthOrAShorterOne) {
    namespace fs = std::filesystem;
    std::ifstream in(kSounds + "/SeIncorrect.ogg", std::ios::binary);
    std::string whole{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(whole.size(), 1000u);
    int full = oggLengthMs(kSounds + "/SeIncorrect.ogg");
    fs::path dir = fs::temp_directory_path() / ("tenfall-oggs-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto lengthOf = [&](const std::string& bytes) {
        std::ofstream((dir / "x.ogg").string(), std::ios::binary) << bytes;
        return oggLengthMs((dir / "x.ogg").string());
    };
    std::string noRate = whole;
    // The first page's header takes 28 bytes here, and the rate follows the packet's type byte,
    // the codec's name, the version and the channel count: 1 + 6 + 4 + 1 = 12.
    noRate[28 + 12] = noRate[28 + 13] = noRate[28 + 14] = noRate[28 + 15] = 0; // the id header's rate
    std::string notVorbis = whole;
    // Byte 28 is the packet's type, so byte 29 is the first letter of the codec's name.
    notVorbis[29] = 'X';
    EXPECT_EQ(lengthOf(""), 0);
    EXPECT_EQ(lengthOf("RIFF....WAVEfmt "), 0);
    EXPECT_EQ(lengthOf(whole.substr(0, 20)), 0);
    EXPECT_EQ(lengthOf(noRate), 0);
    EXPECT_EQ(lengthOf(notVorbis), 0);
    EXPECT_EQ(lengthOf(whole.substr(0, 200) + "garbage" + whole.substr(200)), 0);
    int torn = lengthOf(whole.substr(0, whole.size() / 2));
    EXPECT_LT(torn, full) << "a torn file counts only its whole pages";
    EXPECT_EQ(lengthOf(whole), full);
    EXPECT_EQ(oggLengthMs((dir / "missing.ogg").string()), 0);
    fs::remove_all(dir);
}

// What the device is fed, as SDL's disk driver writes it down: an effect at the effects' volume,
// music streamed from its file at the music's, each sample for sample as decoded.
TEST(SoundMix, TheDeviceGetsTheDecodedSamplesAtTheirVolume) {
    namespace fs = std::filesystem;
    const fs::path raw = fs::temp_directory_path() / ("tenfall-mix-" + std::to_string(getpid()) + ".raw");
    // Both variables must be set before an SdlSound is built, as SDL reads them when it opens the
    // audio device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    struct Case {
        const char* name;
        int musicPercent, effectsPercent;
    };
    // The two percentages differ in the last two cases, so a sound scaled by the other kind's
    // volume would not match.
    for (const Case c : {Case{"SeTap", 100, 100}, Case{"SeDecide", 100, 50}, Case{"BgmMain", 25, 100}}) {
        const bool music = SdlSound::streams(c.name);
        {
            SdlSound sound(kSounds);
            std::vector<ChannelId> ended;
            sound.onChannelEnd = [&](ChannelId id) { ended.push_back(id); };
            sound.setVolumes(c.musicPercent, c.effectsPercent);
            ChannelId id = sound.play(sound.load(c.name));
            ASSERT_NE(id, 0) << c.name;
            // Music runs on past the wait, so it gets the full 400 ms, enough real time for the
            // fifth of a second compared below; an effect is left to finish.
            pump(sound, ended, 1, music ? 400 : 3000);
            if (music) {
                sound.stop(id);
            } else {
                EXPECT_EQ(ended, std::vector<ChannelId>{id}) << c.name;
            }
        } // closed: the driver's file is whole
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> got(bytes.size() / 2);
        std::memcpy(got.data(), bytes.data(), got.size() * 2);
        // What the device gets: both sides of each frame, a mono clip's one sample on both.
        const SdlSound::Clip decoded = SdlSound::decode(kSounds + "/" + c.name + ".ogg");
        std::vector<int16_t> clip;
        // Frame 5 of a mono clip gives sample 5 twice; in stereo it gives samples 10 and 11.
        for (size_t f = 0; f < decoded.frames(); ++f)
            for (int side = 0; side < SdlSound::kChannels; ++side)
                clip.push_back(
                    decoded.samples[f * size_t(decoded.channels) + size_t(decoded.channels == 1 ? 0 : side)]);
        const int volume = (music ? c.musicPercent : c.effectsPercent) * SdlSound::kMaxVolume / 100;
        std::vector<int16_t> want(clip.size());
        // The product is worked out in int, so it does not overflow 16 bits, and the division
        // drops the fraction toward zero. The comparison below is exact, so this must round as the
        // mixer does.
        for (size_t i = 0; i < clip.size(); ++i)
            want[i] = int16_t(clip[i] * volume / SdlSound::kMaxVolume);
        auto firstSound = [](const std::vector<int16_t>& v) {
            return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
        };
        // The device writes silence until the sound starts, and a clip may open with silence of
        // its own. Lining both up at their first non-zero sample removes the need to know the
        // delay.
        const size_t from = firstSound(got), start = firstSound(want);
        // Music is compared over a fifth of a second; an effect whole, then silence.
        const size_t n = music ? size_t(SdlSound::kRate * SdlSound::kChannels / 5) : want.size() - start;
        // An all-silent effect would leave nothing to compare, and the test would pass on it.
        ASSERT_LT(start, want.size()) << c.name;
        ASSERT_GE(got.size(), from + n) << c.name << ": the device got too little";
        size_t differ = 0;
        for (size_t i = 0; i < n; ++i)
            differ += got[from + i] != want[start + i];
        EXPECT_EQ(differ, 0u) << c.name;
        if (!music) {
            // firstSound gives the size when it finds no sound, so equality means silence to the
            // end.
            const std::vector<int16_t> after(got.begin() + long(from + n), got.end());
            EXPECT_EQ(firstSound(after), after.size()) << c.name << ": silence after the effect";
        }
    }
    fs::remove(raw);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

} // namespace
} // namespace tf
