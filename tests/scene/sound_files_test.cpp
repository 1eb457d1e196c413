// The built sound files: SDL_mixer as installed plays them, and the headless backend reads the
// same lengths from them that the mixer decodes.
#include "platform/headless/headless_platform.h"
#include "platform/sdl/sdl_sound.h"

#include <SDL2/SDL.h>
#include <cstdlib>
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
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(Mixer, DecodesEveryShippedSoundToTheLengthTheHeadlessBackendReads) {
    SdlSound sound(kSounds);
    sound.settle(); // the mixer is open
    for (const char* name : kNames) {
        std::string file = kSounds + "/" + name + ".ogg";
        int ms = oggLengthMs(file);
        EXPECT_GT(ms, 50) << name;
        if (SdlSound::streams(name)) {
            Mix_Music* music = Mix_LoadMUS(file.c_str());
            ASSERT_NE(music, nullptr) << name << ": " << Mix_GetError();
            EXPECT_NEAR(Mix_MusicDuration(music) * 1000, ms, 2) << name;
            EXPECT_GE(ms, 30000) << "the music loop lasts half a minute or more";
            Mix_FreeMusic(music);
        } else {
            Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
            ASSERT_NE(chunk, nullptr) << name << ": " << Mix_GetError();
            int freq = 0, channels = 0;
            Uint16 format = 0;
            ASSERT_TRUE(Mix_QuerySpec(&freq, &format, &channels));
            double decodedMs =
                double(chunk->alen) * 1000 / (double(freq) * channels * SDL_AUDIO_BITSIZE(format) / 8);
            EXPECT_NEAR(decodedMs, ms, 2) << name;
            Mix_FreeChunk(chunk);
        }
    }
}

// Waits for the mixer's end reports, as the window's loop does between frames.
std::vector<ChannelId> pump(SdlSound& sound, std::vector<ChannelId>& ended, size_t want, int maxMs) {
    for (int waited = 0; ended.size() < want && waited < maxMs; waited += 10) {
        SDL_Event e;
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
    EXPECT_TRUE(Mix_PlayingMusic());
    ChannelId effect = sound.play(tap);
    ASSERT_NE(effect, 0);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 2);
    EXPECT_EQ(Mix_Volume(-1, -1), MIX_MAX_VOLUME / 4);
    pump(sound, ended, 1, 3000);
    EXPECT_EQ(ended, std::vector<ChannelId>{effect});
    sound.stop(second);
    EXPECT_FALSE(Mix_PlayingMusic());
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
    noRate[28 + 12] = noRate[28 + 13] = noRate[28 + 14] = noRate[28 + 15] = 0; // the id header's rate
    std::string notVorbis = whole;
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

} // namespace
} // namespace tf
