// The game music: a 24-bar loop in C major at 132 bpm. A (bars 1-8) bounces on offbeat chord
// stabs, B (9-16) turns to the subdominant with an arpeggio under a more lyrical line, A' (17-24)
// brings the tune back with a bell on top and ends on the dominant so the restart resolves it.
#include "sounds.h"
#include "synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tf::soundgen {

namespace {

// At 132 beats a minute a beat lasts 60 / 132, about 0.4545 s, so an eighth is about 0.227 s.
// buildScore works in beats and renderMusic turns them into seconds, so note times need no edit
// when this changes.
constexpr double kBpm = 132.0;

// Both fields are views of string literals, which live as long as the program. The text is only
// checked when buildScore parses it, so a typing slip here shows up as an exception at run time,
// not as a compile error.
struct BarPlan {
    std::string_view chords; // one chord for the whole bar, or two for its halves
    std::string_view melody; // note:eighths, "r" for a rest; eight eighths a bar
};

// The hooks are shared by the first and last sections: kHookC alone serves bars 1, 5, 17 and 21,
// so an edit here is heard in each of them. The lengths must still add up to eight, as in
// 1+1+2+1+1+2.
constexpr std::string_view kHookC = "E5:1 G5:1 C6:2 G5:1 A5:1 G5:2";
constexpr std::string_view kHookAm = "E5:1 A5:1 C6:2 E6:1 D6:1 C6:2";
constexpr std::string_view kHookF = "A5:2 F5:1 A5:1 C6:2 A5:2";
constexpr std::string_view kHookG = "B5:1 A5:1 G5:2 D5:2 r:2";
constexpr std::string_view kAnswerAm = "E5:1 A5:1 C6:1 B5:1 C6:2 E6:2";

// The position in the table is the bar number counted from zero. sectionOf, the fills (bar % 8 ==
// 7) and the crashes (bars 8 and 16) assume three blocks of eight, so adding or removing bars
// means changing those too.
constexpr std::array<BarPlan, 24> kPlan{{
    {"C", kHookC},
    {"Am", kHookAm},
    {"F", kHookF},
    {"G", kHookG},
    {"C", kHookC},
    {"Am", kAnswerAm},
    {"F G", "C6:2 A5:1 F5:1 G5:1 B5:1 D6:2"},
    {"C", "C6:4 r:2 G5:1 A5:1"},
    {"F", "C6:3 A5:1 F5:2 A5:2"},
    {"G", "B5:3 G5:1 D5:2 G5:2"},
    {"Em", "G5:2 B5:2 E6:3 D6:1"},
    {"Am", "C6:3 B5:1 A5:2 r:2"},
    {"Dm", "A5:2 F5:1 A5:1 D6:2 C6:1 A5:1"},
    {"Em", "B5:2 G5:1 B5:1 E6:2 D6:1 B5:1"},
    {"F", "C6:2 A5:1 C6:1 A5:2 F5:2"},
    {"G", "B5:2 D6:2 G5:2 r:1 D5:1"},
    {"C", kHookC},
    {"Am", kHookAm},
    {"F", kHookF},
    {"G", kHookG},
    {"C", kHookC},
    {"Am", kAnswerAm},
    {"Dm", "F5:1 A5:1 D6:2 A5:1 C6:1 D6:2"},
    {"G", "B5:1 D6:1 B5:1 A5:1 G5:2 D5:1 r:1"},
}};

enum class Section { A, B, Reprise };

Section sectionOf(int bar) {
    return bar < 8 ? Section::A : bar < 16 ? Section::B : Section::Reprise;
}

// Splits at spaces and skips empty pieces, so doubled spaces do no harm and empty text gives an
// empty list. The results point into `text`, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // For the last word find gives npos, and the minimum turns that into the end of the text.
        // With "F G" the first pass takes "F" and moves to 2, the second takes "G" and moves to 4,
        // which ends the loop.
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Semitones above C within one octave, for natural notes only; parsePitch adds sharps and flats
// itself. An unknown letter throws, so it cannot turn into a wrong note unnoticed.
int pitchClass(char letter) {
    switch (letter) {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        throw std::invalid_argument(std::string("bad note letter ") + letter);
    }
}

// "C#5" -> 73; a rest gives -1.
int parsePitch(std::string_view name) {
    if (name == "r") return -1;
    // Two characters are the least a pitch can have, and the check also makes the read of name[1]
    // below valid.
    if (name.size() < 2) throw std::invalid_argument("bad note " + std::string(name));
    int pc = pitchClass(name[0]);
    std::size_t i = 1;
    if (name[i] == '#' || name[i] == 'b') {
        pc += name[i] == '#' ? 1 : -1;
        ++i;
    }
    // Exactly one digit must remain. The size test comes first, so for "C#", where i is already 2,
    // name[2] is not examined.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '9')
        throw std::invalid_argument("bad note " + std::string(name));
    // The octave is raised by one because MIDI counts C4 as 60: 12 * (4 + 1) + 0. A flat C leaves
    // pc at -1, so "Cb4" comes out as 59, the B just below.
    return 12 * (name[i] - '0' + 1) + pc;
}

// `root` is a pitch class from 0 to 11 with no octave; voiceLead and the bass line each choose
// their own register for it.
struct Triad {
    int root;
    bool minor;
    std::array<int, 3> intervals() const {
        return minor ? std::array<int, 3>{0, 3, 7} : std::array<int, 3>{0, 4, 7};
    }
};

Triad parseChord(std::string_view name) {
    // Accepts a single letter, with an optional "m" for minor, so "Am" gives root 9 and minor
    // true. Chords on sharps or flats are rejected.
    if (name.empty() || name.size() > 2 || (name.size() == 2 && name[1] != 'm'))
        throw std::invalid_argument("bad chord " + std::string(name));
    return {pitchClass(name[0]), name.size() == 2};
}

using Voicing = std::array<int, 3>;

// Close-position voicing with its lowest note between E3 and E4, moving the voices as little
// as possible from the previous chord.
Voicing voiceLead(const Voicing* previous, const Triad& chord) {
    // Tries each inversion at each allowed height and keeps the cheapest. The range 52 to 64 spans
    // thirteen semitones, so every inversion has at least one fitting lowest note and `best` is
    // always filled in.
    const auto iv = chord.intervals();
    Voicing best{};
    int bestCost = std::numeric_limits<int>::max();
    for (int inversion = 0; inversion < 3; ++inversion) {
        for (int low = 52; low <= 64; ++low) {
            // Keeps only heights where the lowest note is the chord tone this inversion starts on.
            // For C major in first inversion, 52 - 0 - 4 = 48 divides by 12, so E3 fits. Adding
            // 120, a multiple of 12, does not affect the remainder.
            if ((low - chord.root - iv[inversion] + 120) % 12 != 0) continue;
            Voicing v{low, 0, 0};
            for (int j = 1; j < 3; ++j) {
                const int pc = (chord.root + iv[(inversion + j) % 3]) % 12;
                // Each voice is the nearest matching chord tone strictly above the one below,
                // which keeps the notes ascending and within an octave. From E3 (52) C major goes
                // on to G3 (55) and C4 (60).
                int p = v[j - 1] + 1;
                while (p % 12 != pc)
                    ++p;
                v[j] = p;
            }
            // The cost is the total semitones moved, voice by voice. From C major at 60, 64, 67 to
            // A minor, the shape 60, 64, 69 costs 2 while 57, 60, 64 costs 10, so only the top
            // voice moves.
            int cost = 0;
            if (previous != nullptr) {
                for (int j = 0; j < 3; ++j)
                    cost += std::abs(v[j] - (*previous)[j]);
            } else {
                // With no chord to come from, prefer the middle voice nearest E4. The opening C
                // major therefore lands on 60, 64, 67 at cost 0.
                cost = std::abs(v[1] - 64);
            }
            // The strict comparison lets the first candidate win a tie, so the result depends on
            // the order of the loops and is the same on every run.
            if (cost < bestCost) {
                bestCost = cost;
                best = v;
            }
        }
    }
    return best;
}

// Turns kPlan into timed events, bar by bar: chords with pad, bass and arpeggio or stabs, then
// melody, then drums. Times are in beats from the start of the loop. Any malformed bar throws, so
// no partial score is returned.
Score buildScore() {
    Score s;
    s.bpm = kBpm;
    s.beatsPerBar = 4;
    s.bars = static_cast<int>(kPlan.size());
    const double end = s.totalBeats();
    // Small, fixed variations in loudness so repeated notes do not sound stamped.
    Noise humanise(0x5eed1234u);
    // Each call takes the next value from the one shared generator. Adding, removing or reordering
    // a varied event therefore shifts the loudness of the varied events built after it.
    auto vary = [&](float amount) { return 1.0f + amount * humanise.bipolar(); };
    // The last eighth is left to the drums so the loop's tail is clean.
    auto fits = [&](double beat, double beats) { return beat + beats <= end - 0.5 + 1e-9; };

    // Declared outside the bar loop so that voice leading carries on across bar lines; `voiced`
    // stays false only until the first chord has been placed.
    Voicing voicing{};
    bool voiced = false;
    for (int bar = 0; bar < s.bars; ++bar) {
        const BarPlan& plan = kPlan[static_cast<std::size_t>(bar)];
        const Section section = sectionOf(bar);
        const double barBeat = bar * s.beatsPerBar;

        const auto chordNames = words(plan.chords);
        if (chordNames.empty() || chordNames.size() > 2)
            throw std::logic_error("bar needs one or two chords");
        // One chord gets 4 beats and two get 2 each, so "F G" changes on beat three.
        const double chordBeats = static_cast<double>(s.beatsPerBar) / static_cast<double>(chordNames.size());
        for (std::size_t c = 0; c < chordNames.size(); ++c) {
            const Triad triad = parseChord(chordNames[c]);
            const double at = barBeat + static_cast<double>(c) * chordBeats;
            s.chords.push_back({at, chordBeats, triad.root, triad.minor});
            // The old voicing is both the input and the target. This works because voiceLead
            // returns its result by value, and the assignment happens after it has finished
            // reading.
            voicing = voiceLead(voiced ? &voicing : nullptr, triad);
            voiced = true;

            // The last chord lets go a beat early so its release is over when the loop restarts.
            constexpr std::array<float, 3> padPans{-0.4f, 0.0f, 0.4f};
            // Normally the first term wins, giving 3.9 beats for a whole-bar chord. In the last
            // bar the chord starts 4 beats before the end, so the second term cuts it to 3.
            const double padBeats = std::min(chordBeats - 0.1, end - 1.0 - at);
            for (std::size_t v = 0; v < 3; ++v)
                s.notes.push_back({Part::Pad, at, padBeats, voicing[v], 0.9f, padPans[v]});

            // Bass: root, then octave and fifth on the second beat, every half bar.
            const int bassRoot = 36 + triad.root;
            // A whole-bar chord runs the pattern twice and a half-bar chord once. The small margin
            // keeps rounding from adding a pass that belongs to the next chord.
            for (double half = at; half < at + chordBeats - 1e-9; half += 2.0) {
                const std::array<NoteEvent, 3> pattern{{
                    {Part::Bass, half, 0.7, bassRoot, 1.0f, 0.0f},
                    {Part::Bass, half + 1.0, 0.4, bassRoot + 12, 0.75f, 0.0f},
                    {Part::Bass, half + 1.5, 0.4, bassRoot + 7, 0.8f, 0.0f},
                }};
                for (NoteEvent n : pattern) {
                    // In the last half bar the hit at 1.0 ends 0.6 beats before the loop does and
                    // stays, while the one at 1.5 would end 0.1 before it and is dropped. Testing
                    // before vary means a dropped note uses up no random value.
                    if (!fits(n.beat, n.beats)) continue;
                    n.velocity *= vary(0.04f);
                    s.notes.push_back(n);
                }
            }

            if (section == Section::B) {
                // Up the chord to its octave and back down. The cycle of six restarts with each
                // chord, so a bar of eight eighths plays 0 1 2 3 2 1 0 1.
                constexpr std::array<int, 6> order{0, 1, 2, 3, 2, 1};
                const std::array<int, 4> tones{voicing[0], voicing[1], voicing[2], voicing[0] + 12};
                const int steps = static_cast<int>(std::lround(chordBeats * 2));
                for (int e = 0; e < steps; ++e) {
                    const double beat = at + 0.5 * e;
                    const int tone = tones[static_cast<std::size_t>(order[static_cast<std::size_t>(e % 6)])];
                    // No fits test is needed here, since section B ends eight bars before the loop
                    // does. Even steps go left and odd ones right.
                    s.notes.push_back({Part::Arp, beat, 0.4, tone, (e % 2 == 0 ? 0.9f : 0.7f) * vary(0.05f),
                                       e % 2 ? 0.45f : -0.45f});
                }
            } else {
                for (double off = at + 0.5; off < at + chordBeats; off += 1.0) {
                    if (!fits(off, 0.22)) continue;
                    // Offbeats fall at 0.5, 1.5, 2.5 and 3.5 beats into the bar; modulo 2 that is
                    // 0.5 or 1.5, so the ones after beats two and four are the strong ones.
                    const bool strong = std::fmod(off - barBeat, 2.0) > 1.0;
                    for (int v = 0; v < 3; ++v)
                        s.notes.push_back({Part::Stab, off, 0.22, voicing[static_cast<std::size_t>(v)],
                                           (strong ? 1.0f : 0.8f) * vary(0.05f), 0.3f});
                }
            }
        }

        int eighth = 0;
        for (std::string_view token : words(plan.melody)) {
            const std::size_t colon = token.find(':');
            // A length is exactly one digit from 1 to 8, directly after the colon and last in the
            // token. The size is tested before that digit is read, so "C6:" is rejected without
            // reading past its end.
            if (colon == std::string_view::npos || colon + 2 != token.size() || token[colon + 1] < '1' ||
                token[colon + 1] > '8')
                throw std::invalid_argument("bad melody token " + std::string(token));
            const int pitch = parsePitch(token.substr(0, colon));
            const int length = token[colon + 1] - '0';
            // A rest parses to -1 and adds no note, but its length still counts below and moves
            // the next note along.
            if (pitch >= 0) {
                const double beat = barBeat + 0.5 * eighth;
                // The 0.06 beats taken off leave a small gap, so repeated pitches are struck again
                // instead of running together. A length of 2 sounds for 0.94 beats.
                const double beats = 0.5 * length - 0.06;
                // Beats one and three get 1.0, beats two and four 0.9, and the offbeats 0.8.
                const float accent = eighth % 4 == 0 ? 1.0f : eighth % 2 == 0 ? 0.9f : 0.8f;
                s.notes.push_back({Part::Lead, beat, beats, pitch, accent * vary(0.03f), 0.0f});
                // The bell doubles the tune an octave up. It uses the plain accent, so it takes
                // nothing from the random sequence.
                if (section == Section::Reprise)
                    s.notes.push_back({Part::Bell, beat, beats, pitch + 12, accent, 0.2f});
            }
            eighth += length;
        }
        // Catches a bar whose lengths do not fill it exactly, which would otherwise leave a hole
        // or run over the next bar. The number in the message counts from 1, like the bar numbers
        // in the comments.
        if (eighth != 8)
            throw std::logic_error("melody of bar " + std::to_string(bar + 1) + " is not one bar");

        // Drums: kick on one and three (and the "and" of two every other bar), snare on two and
        // four, hats on every eighth with the offbeats leaning forward, a fill into each section.
        const bool fill = bar % 8 == 7;
        s.drums.push_back({Drum::Kick, barBeat, 1.0f});
        s.drums.push_back({Drum::Kick, barBeat + 2.0, 0.9f});
        if (bar % 2 == 1 && !fill) s.drums.push_back({Drum::Kick, barBeat + 1.5, 0.7f});
        s.drums.push_back({Drum::Snare, barBeat + 1.0, 0.9f});
        if (fill) {
            constexpr std::array<float, 4> roll{0.55f, 0.65f, 0.8f, 0.95f};
            // The four hits are a quarter beat apart: normally from 3.0 to 3.75, in the last bar
            // from 2.5 to 3.25.
            const double rollStart = bar + 1 == s.bars ? 2.5 : 3.0; // the last one leaves the tail quiet
            for (std::size_t i = 0; i < roll.size(); ++i)
                s.drums.push_back(
                    {Drum::Snare, barBeat + rollStart + 0.25 * static_cast<double>(i), roll[i]});
        } else {
            s.drums.push_back({Drum::Snare, barBeat + 3.0, 1.0f});
        }
        for (int e = 0; e < 8; ++e) {
            const double beat = barBeat + 0.5 * e;
            // Open hats fall on the last eighth of bars 10, 12, 14 and 16.
            const bool open = section == Section::B && bar % 2 == 1 && e == 7;
            s.drums.push_back(
                {open ? Drum::HatOpen : Drum::HatClosed, beat, (e % 2 ? 0.8f : 0.5f) * vary(0.08f)});
        }
        if (bar == 8 || bar == 16) s.drums.push_back({Drum::Crash, barBeat, 0.9f});
    }
    // Hits were added drum by drum within a bar, so they are out of time order. A stable sort
    // keeps hits on the same beat in the order they were added. The notes stay unsorted, which
    // renderMusic allows because it mixes each one at its own position.
    std::stable_sort(s.drums.begin(), s.drums.end(),
                     [](const DrumHit& a, const DrumHit& b) { return a.beat < b.beat; });
    return s;
}

// ---- instruments -------------------------------------------------------------------------

double timeOf(std::size_t i) {
    return static_cast<double>(i) / kSampleRate;
}

// The buffer is sized by env.length(gate), not by the gate alone, so the release after the note is
// let go has room to sound.
std::vector<float> lead(double hz, double gate) {
    const Adsr env{0.006, 0.12, 0.6, 0.07};
    std::vector<float> out(framesFor(env.length(gate)));
    Oscillator pulse(Wave::Pulse, 0.5);
    Oscillator tri(Wave::Triangle);
    Svf lp;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        // Vibrato grows in only on held notes.
        const double depth = 0.0035 * std::clamp((t - 0.15) / 0.2, 0.0, 1.0);
        // `depth` is zero for the first 0.15 s and full from 0.35 s. At full depth a 440 Hz note
        // swings by about 1.5 Hz either way, 5.5 times a second.
        const double f = hz * (1.0 + depth * std::sin(2.0 * kPi * 5.5 * t));
        // The cutoff falls from 5000 Hz towards 1600 Hz, which gives a bright attack. It is
        // updated every 32 samples; i = 0 counts, so the filter is set before its first use.
        if (i % 32 == 0) lp.setCutoff(1600.0 + 3400.0 * std::exp(-t / 0.08), 0.8);
        const float x = 0.35f * pulse.next(f) + 0.65f * tri.next(f);
        out[i] = static_cast<float>(env.level(t, gate)) * lp.process(x).low;
    }
    return out;
}

// Takes no gate: each bell rings for a fixed 0.8 s however long the melody note is. The fade at
// the end brings the cut-off tail to silence.
std::vector<float> bell(double hz) {
    std::vector<float> out(framesFor(0.8));
    Oscillator p1(Wave::Sine), p2(Wave::Sine), p3(Wave::Sine);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        const double v = p1.next(hz) * hitEnvelope(t, 0.002, 0.22) +
                         0.3 * p2.next(2 * hz) * hitEnvelope(t, 0.001, 0.1) +
                         0.1 * p3.next(3 * hz) * hitEnvelope(t, 0.001, 0.05);
        out[i] = static_cast<float>(v);
    }
    fadeOut(out, 1, framesFor(0.05));
    return out;
}

std::vector<float> bass(double hz, double gate) {
    const Adsr env{0.004, 0.15, 0.65, 0.04};
    std::vector<float> out(framesFor(env.length(gate)));
    Oscillator saw(Wave::Saw);
    Oscillator sub(Wave::Sine);
    Svf lp;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        if (i % 32 == 0) lp.setCutoff(260.0 + 1400.0 * std::exp(-t / 0.07), 1.1);
        // Only the saw passes through the filter. The sine is added after it, so the fundamental
        // keeps its weight as the cutoff sinks from 1660 Hz towards 260 Hz.
        const float x = lp.process(0.6f * saw.next(hz)).low + 0.55f * sub.next(hz);
        out[i] = static_cast<float>(env.level(t, gate)) * x;
    }
    return out;
}

std::vector<float> pad(double hz, double gate) {
    const Adsr env{0.12, 0.6, 0.75, 0.35};
    std::vector<float> out(framesFor(env.length(gate)));
    Oscillator a(Wave::Saw, 0.5, 0.0);
    Oscillator b(Wave::Saw, 0.5, 0.37);
    Oscillator c(Wave::Triangle);
    Svf lp;
    lp.setCutoff(1100.0, 0.7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        // The two saws are 0.4 percent sharp and flat, so they drift against each other: at 440 Hz
        // they differ by about 3.5 Hz, a slow shimmer. The triangle holds the true pitch.
        const float x = 0.3f * a.next(hz * 1.004) + 0.3f * b.next(hz * 0.996) + 0.5f * c.next(hz);
        out[i] = static_cast<float>(env.level(t, gate)) * lp.process(x).low;
    }
    return out;
}

// The sustain level is 0, so the note dies away by itself at the rate of `decay` even while held.
// Stabs pass 0.07 and the arpeggio 0.16 for a longer ring.
std::vector<float> pluck(double hz, double gate, double decay) {
    const Adsr env{0.002, decay, 0.0, 0.05};
    std::vector<float> out(framesFor(env.length(gate)));
    Oscillator tri(Wave::Triangle);
    Oscillator pulse(Wave::Pulse, 0.25);
    Svf lp;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        if (i % 32 == 0) lp.setCutoff(800.0 + 4200.0 * std::exp(-t / 0.04), 0.9);
        const float x = 0.65f * tri.next(hz) + 0.3f * pulse.next(hz);
        out[i] = static_cast<float>(env.level(t, gate)) * lp.process(x).low;
    }
    return out;
}

std::vector<float> kick() {
    std::vector<float> out(framesFor(0.32));
    Noise noise(0x4b1c4u);
    OnePole clickTone;
    clickTone.setCutoff(3000.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        const double f = 48.0 + 105.0 * std::exp(-t / 0.035);
        // The pitch falls from 153 Hz towards 48 Hz, so the phase is summed sample by sample.
        // Computing it as f * t would bend the pitch wrongly, because each change of f would also
        // apply to the time already gone.
        phase += f / kSampleRate;
        const double body = std::sin(2.0 * kPi * phase) * hitEnvelope(t, 0.001, 0.14);
        const double click = 0.3 * clickTone.lowpass(noise.bipolar()) * hitEnvelope(t, 0.0005, 0.003);
        // tanh rounds off the peaks where body and click add up. Dividing by tanh(1.6) maps an
        // input of 1 back to 1.
        out[i] = static_cast<float>(std::tanh(1.6 * (body + click)) / std::tanh(1.6));
    }
    fadeOut(out, 1, framesFor(0.03));
    return out;
}

std::vector<float> snare() {
    std::vector<float> out(framesFor(0.3));
    Noise noise(0x5a4e3u);
    Oscillator tone1(Wave::Sine);
    Oscillator tone2(Wave::Sine);
    Svf hp;
    hp.setCutoff(1400.0, 0.7);
    OnePole air;
    air.setCutoff(7000.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        const double body =
            0.45 * tone1.next(175.0 + 20.0 * std::exp(-t / 0.02)) * hitEnvelope(t, 0.001, 0.05) +
            0.18 * tone2.next(330.0) * hitEnvelope(t, 0.001, 0.03);
        // A high-pass at 1400 Hz followed by a low-pass at 7000 Hz leaves a band of noise, which
        // outlasts the tuned body.
        const double rattle =
            0.75 * air.lowpass(hp.process(noise.bipolar()).high) * hitEnvelope(t, 0.001, 0.085);
        out[i] = static_cast<float>(body + rattle);
    }
    fadeOut(out, 1, framesFor(0.04));
    return out;
}

// One routine serves both hats. The fade is a fifth of the length, so it scales with it: 0.018 s
// for the closed hat and 0.09 s for the open one.
std::vector<float> hat(double tau, double length, std::uint32_t seed) {
    std::vector<float> out(framesFor(length));
    Noise noise(seed);
    Svf hp;
    hp.setCutoff(7500.0, 0.7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        out[i] = static_cast<float>(hp.process(noise.bipolar()).high * hitEnvelope(t, 0.0005, tau));
    }
    fadeOut(out, 1, framesFor(length * 0.2));
    return out;
}

// 1.8 s is just under four beats at 132 bpm, so a crash rings through roughly the bar it opens.
std::vector<float> crash() {
    std::vector<float> out(framesFor(1.8));
    Noise noise(0xc4a54u);
    Svf hp;
    hp.setCutoff(4200.0, 0.6);
    OnePole soften;
    soften.setCutoff(11000.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        out[i] =
            static_cast<float>(soften.lowpass(hp.process(noise.bipolar()).high) * hitEnvelope(t, 0.002, 0.5));
    }
    fadeOut(out, 1, framesFor(0.3));
    return out;
}

} // namespace

// Built on the first call and then shared, so the reference stays valid until the program ends. If
// buildScore throws, nothing is stored and the next call tries again.
const Score& bgmScore() {
    static const Score score = buildScore();
    return score;
}

// Synthesises each note, adds it dry to the stereo mix and, scaled down, to the mono echo and
// reverb sends. Drums follow, then one pass runs the effects over the sends and joins everything.
// The score's chord list is not used here.
Sound renderMusic(const Score& score) {
    const double spb = score.secondsPerBeat();
    const std::size_t frames = framesFor(score.loopSeconds());
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    std::vector<float> echoSend(frames, 0.0f), reverbSend(frames, 0.0f);
    // Notes and drums both get their position from here, so the lead-in moves them together and
    // they stay in step.
    auto frameOf = [&](double beat) { return framesFor(beat * spb + kMusicLeadIn); };

    for (const NoteEvent& n : score.notes) {
        const double hz = midiToHz(n.midi);
        const double gate = n.beats * spb;
        std::vector<float> voice;
        // The sends start at zero, so a part that sets none stays dry, as the bass does, and the
        // mixing for that send is skipped.
        float gain = 0, echo = 0, room = 0;
        switch (n.part) {
        case Part::Lead:
            voice = lead(hz, gate);
            gain = 0.30f;
            echo = 0.22f;
            room = 0.12f;
            break;
        case Part::Bell:
            voice = bell(hz);
            gain = 0.05f;
            echo = 0.3f;
            room = 0.3f;
            break;
        case Part::Bass:
            voice = bass(hz, gate);
            gain = 0.5f;
            break;
        case Part::Pad:
            voice = pad(hz, gate);
            gain = 0.06f;
            room = 0.35f;
            break;
        case Part::Stab:
            voice = pluck(hz, gate, 0.07);
            gain = 0.075f;
            room = 0.2f;
            break;
        case Part::Arp:
            voice = pluck(hz, gate, 0.16);
            gain = 0.12f;
            echo = 0.12f;
            room = 0.25f;
            break;
        }
        // Velocity is applied before the sends are fed, so echo and reverb follow the loudness of
        // the note. The pan affects only the dry signal, since the sends are mono.
        gain *= n.velocity;
        const std::size_t at = frameOf(n.beat);
        mixPanned(left, right, voice, at, gain, n.pan);
        if (echo > 0) mixMono(echoSend, voice, at, gain * echo);
        if (room > 0) mixMono(reverbSend, voice, at, gain * room);
    }

    // Each drum is rendered once and reused for all its hits, which differ only in level and time.
    // The notes, by contrast, are synthesised one by one.
    const std::vector<float> kickSound = kick();
    const std::vector<float> snareSound = snare();
    const std::vector<float> hatClosed = hat(0.022, 0.09, 0x4a7c1u);
    const std::vector<float> hatOpen = hat(0.14, 0.45, 0x4a7c2u);
    const std::vector<float> crashSound = crash();
    for (const DrumHit& d : score.drums) {
        const std::size_t at = frameOf(d.beat);
        switch (d.drum) {
        case Drum::Kick:
            mixPanned(left, right, kickSound, at, 0.62f * d.velocity, 0.0f);
            break;
        case Drum::Snare:
            mixPanned(left, right, snareSound, at, 0.26f * d.velocity, -0.05f);
            mixMono(reverbSend, snareSound, at, 0.06f * d.velocity);
            break;
        case Drum::HatClosed:
            mixPanned(left, right, hatClosed, at, 0.12f * d.velocity, 0.3f);
            break;
        case Drum::HatOpen:
            mixPanned(left, right, hatOpen, at, 0.10f * d.velocity, 0.3f);
            break;
        case Drum::Crash:
            mixPanned(left, right, crashSound, at, 0.10f * d.velocity, -0.3f);
            break;
        }
    }

    // 0.75 of a beat is a dotted eighth, about 0.341 s at 132 bpm. Deriving it from spb keeps the
    // echo in rhythm if the tempo changes.
    Echo echo(0.75 * spb, 0.35, 3500.0);
    Reverb room(0.8, 0.35);
    // A filter remembers earlier samples, so left and right each need their own; sharing one would
    // mix the two channels.
    OnePole dcLeft, dcRight;
    dcLeft.setCutoff(20.0);
    dcRight.setCutoff(20.0);
    Sound out{"BgmMain", 2, std::vector<float>(frames * 2)};
    for (std::size_t i = 0; i < frames; ++i) {
        float el = 0, er = 0, rl = 0, rr = 0;
        echo.process(echoSend[i], el, er);
        // The echo has to run first, because part of its output feeds the reverb and the repeats
        // then sit in the same room as the notes.
        room.process(reverbSend[i] + 0.3f * (el + er), rl, rr);
        out.samples[2 * i] = dcLeft.highpass(left[i] + 0.5f * el + rl);
        out.samples[2 * i + 1] = dcRight.highpass(right[i] + 0.5f * er + rr);
    }
    master(out.samples, 0.708f); // -3 dBFS
    // The fades come after the levelling, so the ends stay at rest in the finished sound. The 2 is
    // the channel count of the interleaved samples, where the mono drums pass 1.
    fadeIn(out.samples, 2, framesFor(0.005));
    fadeOut(out.samples, 2, framesFor(0.06));
    return out;
}

Sound makeBgmMain() {
    return renderMusic(bgmScore());
}

} // namespace tf::soundgen
