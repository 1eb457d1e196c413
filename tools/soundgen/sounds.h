// The sounds of the game, composed and rendered in code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tf::soundgen {

struct Sound {
    std::string name;           // file stem, e.g. "SeTap"
    int channels = 1;           // 1 mono, 2 stereo
    std::vector<float> samples; // interleaved, within [-1, 1]

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    double seconds() const;
};

// The music as notes, so its harmony can be checked without listening.
enum class Part { Lead, Bell, Bass, Pad, Stab, Arp };
enum class Drum { Kick, Snare, HatClosed, HatOpen, Crash };

struct NoteEvent {
    Part part;
    double beat;  // start, in beats from the top of the loop
    double beats; // how long the key is held
    int midi;
    float velocity;
    float pan;
};

struct DrumHit {
    Drum drum;
    double beat;
    float velocity;
};

struct Chord {
    double beat;
    double beats;
    int root; // pitch class, 0 = C
    bool minor;
};

struct Score {
    double bpm = 120;
    int beatsPerBar = 4;
    int bars = 0;
    std::vector<Chord> chords;
    std::vector<NoteEvent> notes;
    std::vector<DrumHit> drums;

    double secondsPerBeat() const { return 60.0 / bpm; }
    double totalBeats() const { return static_cast<double>(bars * beatsPerBar); }
    double loopSeconds() const { return totalBeats() * secondsPerBeat(); }
};

// Silence before the first downbeat, taken back at the end so the loop keeps its length and
// the first and last samples both sit at rest.
inline constexpr double kMusicLeadIn = 0.015;

const Score& bgmScore();
Sound renderMusic(const Score& score);

Sound makeBgmMain();
Sound makeSeTap();
Sound makeSeFit();
Sound makeSeDecide();
Sound makeSeIncorrect();
Sound makeSeNext();
// The clear of a chain's second pass and on, one a level: SeCombo2 to SeCombo5, each higher.
inline constexpr int kComboSounds = 4;
Sound makeSeCombo(int level);

// All of them, in a fixed order.
std::vector<Sound> makeAllSounds();

} // namespace tf::soundgen
