// The generated sounds are read back as files, decoded as a player's device would (Ogg through
// libvorbisfile, WAV through a reader of the tests' own), and measured the way a person checking
// them with an audio tool would.
#include "ogg.h"
#include "sounds.h"
#include "wav.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tf::soundgen;

// Base names without extension. The directory test expects exactly these files, so a sound added
// to the generator fails there until it is listed here too.
const std::array<std::string, 10> kNames{"BgmMain", "SeTap",    "SeFit",    "SeDecide", "SeIncorrect",
                                         "SeNext",  "SeCombo2", "SeCombo3", "SeCombo4", "SeCombo5"};

// One shape for both decoders, so the measuring functions below need not know which file type the
// samples came from. A non-empty problem means the other fields may be only partly filled.
struct Wav {
    std::string problem = "not read"; // empty once the file parsed
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    // Interleaved: channel c of frame f is at f * channels + c.
    std::vector<std::int16_t> samples;

    // Counts samples per channel, and gives 0 rather than dividing by zero when no channel count
    // was read.
    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0.0; }
};

// Reads a little-endian number of up to four bytes, highest byte first: 44 AC 00 00 in hex gives
// 0xAC44, which is 44100. It does not check the range, so callers must know that at + bytes lies
// within b.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The length test comes first, so a tag at the very end of the data is never compared past it. The
// tag must have four characters, hence the trailing space in "fmt ".
bool tagAt(const std::vector<std::uint8_t>& b, std::size_t at, const char* tag) {
    return at + 4 <= b.size() && std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Walks the chunks after the 12-byte header, skips unknown ones and returns at the first data
// chunk. Each failure returns at once with its reason in problem.
Wav parseWav(const std::vector<std::uint8_t>& b) {
    Wav w;
    w.problem.clear();
    if (b.size() < 12 || !tagAt(b, 0, "RIFF") || !tagAt(b, 8, "WAVE")) {
        w.problem = "not a RIFF WAVE file";
        return w;
    }
    // The RIFF size leaves out its own tag and size field: a file of 56 bytes must say 48.
    if (le(b, 4, 4) != b.size() - 8) {
        w.problem = "RIFF size does not match the file";
        return w;
    }
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::size_t size = le(b, at + 4, 4);
        const std::size_t body = at + 8;
        // Checked before any chunk is looked into, so the reads of its body below stay inside the
        // buffer.
        if (body + size > b.size()) {
            w.problem = "chunk runs past the end";
            return w;
        }
        if (tagAt(b, at, "fmt ")) {
            // The fields read below take up the first 16 bytes of the body; a longer chunk is
            // accepted and its rest ignored.
            if (size < 16) {
                w.problem = "short format chunk";
                return w;
            }
            w.format = static_cast<int>(le(b, body, 2));
            w.channels = static_cast<int>(le(b, body + 2, 2));
            w.rate = static_cast<int>(le(b, body + 4, 4));
            const auto byteRate = le(b, body + 8, 4);
            const auto blockAlign = le(b, body + 12, 2);
            w.bits = static_cast<int>(le(b, body + 14, 2));
            // The format states the same facts twice, and both must agree: 16-bit stereo at 44100
            // Hz needs a block of 4 bytes and 176400 bytes a second.
            if (w.channels < 1 || blockAlign != static_cast<std::uint32_t>(w.channels * w.bits / 8) ||
                byteRate != static_cast<std::uint32_t>(w.rate) * blockAlign) {
                w.problem = "inconsistent format chunk";
                return w;
            }
            haveFormat = true;
        } else if (tagAt(b, at, "data")) {
            // haveFormat has to be tested first: it guarantees at least one channel, without which
            // the remainder would divide by zero. The remainder itself rejects data that ends
            // inside a frame.
            if (!haveFormat || w.bits != 16 || size % static_cast<std::size_t>(2 * w.channels) != 0) {
                w.problem = "data without a matching 16-bit format";
                return w;
            }
            w.samples.resize(size / 2);
            for (std::size_t i = 0; i < w.samples.size(); ++i)
                w.samples[i] = static_cast<std::int16_t>(b[body + 2 * i] | (b[body + 2 * i + 1] << 8));
            return w;
        }
        // Chunks start on even offsets, so an odd one is followed by a padding byte: with its body
        // at 20 and a size of 5, the next chunk is at 26.
        at = body + size + (size % 2);
    }
    w.problem = "no data chunk";
    return w;
}

// Decodes to 16-bit samples; format 0 stands for Vorbis.
Wav decodeOgg(const fs::path& path) {
    Wav w;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        w.problem = "not an Ogg Vorbis file";
        return w;
    }
    // The -1 asks for the stream section being decoded. Channels and rate are taken once, before
    // any samples are read.
    const vorbis_info* info = ov_info(&file, -1);
    w.channels = info->channels;
    w.rate = static_cast<int>(info->rate);
    w.bits = 16;
    w.problem.clear();
    char buffer[8192];
    int section = 0;
    for (;;) {
        // The 0, 2 and 1 ask for little-endian, 16-bit, signed samples, which is the layout put
        // together below. A call may return fewer bytes than the buffer holds; 0 is the end of the
        // stream and a negative number an error, after which the samples so far are kept but
        // problem is set.
        const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got == 0) break;
        if (got < 0) {
            w.problem = "damaged stream";
            break;
        }
        // char may be signed, so each byte goes through uint8_t first; otherwise a low byte of
        // 0x80 would be widened to a negative number and overwrite the high byte with ones.
        for (long i = 0; i + 1 < got; i += 2)
            w.samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(buffer[i]) |
                                                          (static_cast<std::uint8_t>(buffer[i + 1]) << 8)));
    }
    // Also closes the file that ov_fopen opened.
    ov_clear(&file);
    return w;
}

// Opened at the end so that tellg gives the size. A file that cannot be opened comes back as no
// bytes, just like an empty one.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

// The process id keeps test processes running side by side apart, and the tag does so for the
// folders of one process.
fs::path tempDir(const std::string& tag) {
    return fs::temp_directory_path() / ("tenfall-soundgen-" + std::to_string(::getpid()) + "-" + tag);
}

// Levels as fractions of full scale over the frames [from, from + count) of all channels.
double peak(const Wav& w, std::size_t from, std::size_t count) {
    // Widened to int before abs, because -32768 has no positive counterpart in 16 bits. It yields
    // exactly 1.0, while 32767 stays just below.
    int p = 0;
    const auto ch = static_cast<std::size_t>(w.channels);
    for (std::size_t i = from * ch; i < std::min(w.samples.size(), (from + count) * ch); ++i)
        p = std::max(p, std::abs(static_cast<int>(w.samples[i])));
    return p / 32768.0;
}

// Takes the samples of all channels together and clips the range to the end of the sound; an empty
// range gives 0.
double rms(const Wav& w, std::size_t from, std::size_t count) {
    double sum = 0;
    std::size_t n = 0;
    const auto ch = static_cast<std::size_t>(w.channels);
    for (std::size_t i = from * ch; i < std::min(w.samples.size(), (from + count) * ch); ++i, ++n)
        sum += (w.samples[i] / 32768.0) * (w.samples[i] / 32768.0);
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// The floor keeps silence finite, at -240 dB instead of minus infinity. Half of full scale gives
// about -6 dB.
double dbfs(double level) {
    return 20.0 * std::log10(std::max(level, 1e-12));
}

// Rendering and decoding happen once for the suite; the tests share the results and must leave
// them unchanged.
class SoundFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = tempDir("first");
        // Clears what an earlier run with the same process id may have left, as the listing test
        // counts every file in the folder.
        fs::remove_all(dir);
        std::string error;
        ASSERT_TRUE(writeAllSounds(dir, error)) << error;
        for (const std::string& name : kNames) {
            bytes[name] = readBytes(dir / (name + ".ogg"));
            parsed[name] = decodeOgg(dir / (name + ".ogg"));
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // An unknown name makes operator[] add a default Wav, whose "not read" then fails the
    // expectation. That failure does not end the test, so the caller still goes on with the
    // returned Wav.
    static const Wav& wav(const std::string& name) {
        const Wav& w = parsed[name];
        EXPECT_EQ(w.problem, "") << name;
        return w;
    }

    static inline fs::path dir;
    static inline std::map<std::string, std::vector<std::uint8_t>> bytes;
    static inline std::map<std::string, Wav> parsed;
};

TEST_F(SoundFiles, WritesExactlyTheGamesSoundsAsOggVorbisAt44100Hz) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        found.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const std::string& name : kNames)
        expected.insert(name + ".ogg");
    EXPECT_EQ(found, expected);

    std::size_t total = 0, pcm = 0;
    for (const std::string& name : kNames) {
        const Wav& w = wav(name);
        EXPECT_EQ(w.rate, 44100) << name;
        EXPECT_TRUE(w.channels == 1 || w.channels == 2) << name;
        total += bytes[name].size();
        pcm += w.samples.size() * 2;
    }
    EXPECT_LT(total * 5, pcm) << "the sounds should ship at a fifth of their PCM size or less";
}

// Vorbis drops what the ear does not hear, so the comparison is by signal to noise over the
// whole sound, sample for sample: the stream keeps the exact length and stays close.
TEST_F(SoundFiles, TheCompressedSoundsKeepTheirLengthAndStayCloseToTheRendering) {
    for (const Sound& s : makeAllSounds()) {
        const Wav& w = wav(s.name);
        ASSERT_EQ(w.channels, s.channels) << s.name;
        // Must stop the test on a mismatch, since the loop below uses one index for both sample
        // arrays.
        ASSERT_EQ(w.frames(), s.frames()) << s.name;
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < s.samples.size(); ++i) {
            // The rendering may go beyond full scale but 16-bit samples cannot, so it is clamped
            // to keep the clipping from counting as noise.
            const double want = std::clamp(s.samples[i], -1.0f, 1.0f), got = w.samples[i] / 32768.0;
            signal += want * want;
            noise += (got - want) * (got - want);
        }
        // 12 dB means the signal carries about 16 times the energy of the error. The floor avoids
        // a division by zero for a perfect match.
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1e-12)), 12.0) << s.name;
    }
}

TEST(Ogg, RefusesWhatItCannotEncode) {
    std::string error;
    const Sound many{"Many", 3, std::vector<float>(30, 0.1f)};
    EXPECT_TRUE(encodeOgg(many, kOggQuality, error).empty());
    EXPECT_NE(error.find("Many"), std::string::npos) << error;
    const Sound empty{"Empty", 1, {}};
    error.clear();
    EXPECT_FALSE(encodeOgg(empty, kOggQuality, error).empty()) << "an empty sound is still a valid stream";
    EXPECT_EQ(error, "");
}

TEST(Wav, EncodesInterleavedClampedSamples) {
    // Covers both rounding and clamping: 0.5 * 32767 is 16383.5 and is expected as 16384, while
    // 2.0 and -3.0 end at the same values as 1.0 and -1.0. Negative full scale is -32767, not
    // -32768.
    const Sound s{"X", 2, {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f}};
    const Wav w = parseWav(encodeWav(s));
    ASSERT_EQ(w.problem, "");
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.frames(), 3u);
    EXPECT_EQ(w.samples, (std::vector<std::int16_t>{0, 32767, -32767, 16384, 32767, -32767}));
}

TEST_F(SoundFiles, LengthsSuitWhereTheyPlay) {
    struct Range {
        const char* name;
        double min;
        double max;
    };
    const std::array<Range, 10> ranges{{
        {"BgmMain", 32.0, 48.0},
        {"SeTap", 0.06, 0.09},
        {"SeFit", 0.12, 0.18},
        {"SeDecide", 0.4, 0.6},
        {"SeIncorrect", 0.9, 1.3},
        {"SeNext", 0.15, 0.25},
        // A further pass comes two seconds after the one before: each combo clear is as long as the clear.
        {"SeCombo2", 0.4, 0.6},
        {"SeCombo3", 0.4, 0.6},
        {"SeCombo4", 0.4, 0.6},
        {"SeCombo5", 0.4, 0.6},
    }};
    for (const Range& r : ranges) {
        const double seconds = wav(r.name).seconds();
        EXPECT_GE(seconds, r.min) << r.name;
        EXPECT_LE(seconds, r.max) << r.name;
    }
    EXPECT_GE(wav("BgmMain").seconds(), 30.0);
}

// The strongest frequency of [from, from + count) between 300 Hz and 4 kHz, by a plain DFT at 5 Hz steps.
double strongestHz(const Wav& w, std::size_t from, std::size_t count) {
    double best = 0, bestPower = -1;
    // Each of the 741 steps runs over the whole range again, so keep the range short.
    for (double hz = 300; hz <= 4000; hz += 5) {
        double re = 0, im = 0;
        for (std::size_t i = from; i < std::min(w.frames(), from + count); ++i) {
            // The phase counts from the start of the sound, not of the range; this turns re and im
            // together and leaves the power the same.
            const double phase = 2 * M_PI * hz * static_cast<double>(i) / w.rate;
            // Only the first channel is measured.
            const double x = w.samples[i * static_cast<std::size_t>(w.channels)];
            re += x * std::cos(phase);
            im += x * std::sin(phase);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = hz;
        }
    }
    return best;
}

// Heard one after the other, the passes of a chain climb: the clear's first chime, then each combo
// sound's, a whole tone (12 %) higher than the one before.
TEST_F(SoundFiles, TheComboSoundsClimbFromTheClear) {
    const std::array<std::string, 5> chain{"SeDecide", "SeCombo2", "SeCombo3", "SeCombo4", "SeCombo5"};
    // 2205 frames, or 50 ms, so the window closes before the second note can blur the result.
    const std::size_t firstChime = 44100 * 5 / 100; // the second note starts at 60 ms
    double last = 0;
    for (const std::string& name : chain) {
        const double hz = strongestHz(wav(name), 0, firstChime);
        if (last > 0) {
            // The expected ratio is about 1.122, so 1.092 to 1.152 passes. A semitone (1.059) or a
            // minor third (1.189) would fail.
            EXPECT_NEAR(hz / last, std::pow(2.0, 2.0 / 12.0), 0.03) << name;
        }
        last = hz;
    }
    EXPECT_NEAR(strongestHz(wav("SeDecide"), 0, firstChime), 1046.5, 15) << "the clear starts on C6";
}

TEST_F(SoundFiles, LevelsAreAudibleAndNeverClip) {
    for (const std::string& name : kNames) {
        const Wav& w = wav(name);
        const double p = peak(w, 0, w.frames());
        EXPECT_LT(p, 32767.0 / 32768.0) << name << " touches full scale";
        // -1 dB is about 0.89 of full scale, a stricter limit than the one above.
        EXPECT_LE(dbfs(p), -1.0) << name;
        EXPECT_GT(dbfs(rms(w, 0, w.frames())), -36.0) << name << " is nearly silent";
    }
    const Wav& music = wav("BgmMain");
    const double musicPeak = dbfs(peak(music, 0, music.frames()));
    EXPECT_NEAR(musicPeak, -3.0, 1.0);
}

TEST_F(SoundFiles, SoundsStartAndEndAtRestAndTheMusicLoopsWithoutAClick) {
    for (const std::string& name : kNames) {
        const Wav& w = wav(name);
        // Has to stop the test for an empty sound, as frames() - 1 below would wrap around.
        ASSERT_GT(w.frames(), 0u) << name;
        EXPECT_LT(peak(w, 0, 1), 0.01) << name << " starts with a step";
        EXPECT_LT(peak(w, w.frames() - 1, 1), 0.01) << name << " ends with a step";
    }
    const Wav& music = wav("BgmMain");
    const std::size_t tenMs = 441;
    // -40 dB is a hundredth of full scale; with both ends this quiet, the jump from the last frame
    // back to the first is too small to click.
    EXPECT_LT(dbfs(peak(music, 0, tenMs)), -40.0);
    EXPECT_LT(dbfs(peak(music, music.frames() - tenMs, tenMs)), -40.0);
}

TEST_F(SoundFiles, MusicKeepsPlayingThroughTheWholeLoop) {
    const Wav& music = wav("BgmMain");
    const std::size_t second = 44100;
    // One-second windows overlap by half, so a gap across the edge of one falls inside the next. A
    // tail shorter than half a second is left unmeasured.
    for (std::size_t from = 0; from + second <= music.frames(); from += second / 2)
        EXPECT_GT(dbfs(rms(music, from, second)), -30.0) << "drops out near " << from / 44100.0 << " s";
}

// Holds only while neither rendering nor encoding uses anything that varies between runs; a random
// Ogg stream serial number would already break it.
TEST_F(SoundFiles, RenderingAgainGivesTheSameBytes) {
    const fs::path again = tempDir("second");
    fs::remove_all(again);
    std::string error;
    ASSERT_TRUE(writeAllSounds(again, error)) << error;
    for (const std::string& name : kNames)
        EXPECT_TRUE(readBytes(again / (name + ".ogg")) == bytes[name]) << name;
    fs::remove_all(again);
}

TEST(SoundgenOutput, ReportsAFolderItCannotCreate) {
    const fs::path blocker = tempDir("blocker");
    fs::remove_all(blocker);
    // The temporary stream closes at the end of this statement, so the file is in place before a
    // folder is asked for beneath it.
    std::ofstream(blocker) << "a file, not a folder";
    std::string error;
    EXPECT_FALSE(writeAllSounds(blocker / "sounds", error));
    EXPECT_NE(error.find("sounds"), std::string::npos) << error;
    fs::remove_all(blocker);
}

TEST(BgmScore, StaysInKeyOnTheChordAndInsideTheLoop) {
    const Score& s = bgmScore();
    EXPECT_GE(s.bpm, 120.0);
    EXPECT_LE(s.bpm, 140.0);

    // The chords tile the loop exactly.
    double at = 0;
    for (const Chord& c : s.chords) {
        // Each chord must begin where the one before ended, which rules out both gaps and
        // overlaps.
        EXPECT_DOUBLE_EQ(c.beat, at);
        at += c.beats;
    }
    EXPECT_DOUBLE_EQ(at, s.totalBeats());
    // Relies on the tiling checked above to find a chord for each beat inside the loop. A beat on
    // a boundary belongs to the later chord.
    auto chordAt = [&](double beat) {
        return *std::find_if(s.chords.begin(), s.chords.end(),
                             [&](const Chord& c) { return beat >= c.beat && beat < c.beat + c.beats; });
    };

    const std::set<int> cMajor{0, 2, 4, 5, 7, 9, 11};
    double leadFree = 0;
    for (const NoteEvent& n : s.notes) {
        EXPECT_TRUE(cMajor.count(n.midi % 12)) << "note " << n.midi << " at beat " << n.beat;
        EXPECT_GE(n.beat, 0.0);
        EXPECT_LE(n.beat + n.beats, s.totalBeats()) << "note at beat " << n.beat << " rings past the loop";
        if (n.part != Part::Lead) continue;
        // Compares with the end of the previous lead note, so lead notes must be listed in order
        // of time; the other parts may overlap freely.
        EXPECT_GE(n.beat, leadFree) << "melody overlaps itself at beat " << n.beat;
        leadFree = n.beat + n.beats;
        // On the first and third beats the tune sits on a note of the chord.
        if (std::fmod(n.beat, 2.0) == 0.0) {
            const Chord c = chordAt(n.beat);
            const int third = c.minor ? 3 : 4;
            // The remainder of a negative number is negative in C++, so 12 is added before the
            // second one: a note of 64 over a root of 67 gives -3, then 9. A note of 60 over a
            // minor root of 57 gives 3, its third.
            const int rel = ((n.midi - c.root) % 12 + 12) % 12;
            EXPECT_TRUE(rel == 0 || rel == third || rel == 7) << "melody off the chord at beat " << n.beat;
        }
    }
    for (const DrumHit& d : s.drums) {
        // A note may end exactly at the loop's end, but a hit there would already belong to the
        // next round, hence the strict limit below.
        EXPECT_GE(d.beat, 0.0);
        EXPECT_LT(d.beat, s.totalBeats());
    }
}

} // namespace
