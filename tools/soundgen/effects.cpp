// The short effects. Each is mono, starts and ends at rest, and has its own peak level: the ones
// heard all the time (tap, new block) sit lower than the rewards and the game over.
#include "sounds.h"
#include "synth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tf::soundgen {

namespace {

double timeOf(std::size_t i) {
    return static_cast<double>(i) / kSampleRate;
}

Sound finish(const char* name, std::vector<float> samples, double fadeSeconds, float peak) {
    fadeOut(samples, 1, framesFor(fadeSeconds));
    master(samples, peak);
    return {name, 1, std::move(samples)};
}

// A bell-like tone: a few harmonics, the higher ones dying first.
void addChime(std::vector<float>& out, double start, double hz, double tau, float gain) {
    Oscillator p1(Wave::Sine), p2(Wave::Sine), p3(Wave::Sine);
    const std::size_t from = framesFor(start);
    for (std::size_t i = from; i < out.size(); ++i) {
        const double t = timeOf(i - from);
        const double v = p1.next(hz) * hitEnvelope(t, 0.002, tau) +
                         0.3 * p2.next(2.0 * hz) * hitEnvelope(t, 0.001, tau * 0.5) +
                         0.1 * p3.next(3.0 * hz) * hitEnvelope(t, 0.001, tau * 0.25);
        out[i] += gain * static_cast<float>(v);
    }
}

} // namespace

// A soft pop: a sine that drops quickly in pitch, with a breath of noise on its front edge.
Sound makeSeTap() {
    std::vector<float> out(framesFor(0.075));
    Oscillator tone(Wave::Sine);
    Oscillator overtone(Wave::Sine);
    Noise noise(0x7a9u);
    OnePole soften;
    soften.setCutoff(2500.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        const double f = 620.0 + 520.0 * std::exp(-t / 0.012);
        const double v = tone.next(f) * hitEnvelope(t, 0.0015, 0.016) +
                         0.2 * overtone.next(2.0 * f) * hitEnvelope(t, 0.001, 0.008) +
                         0.25 * soften.lowpass(noise.bipolar()) * hitEnvelope(t, 0.0005, 0.002);
        out[i] = static_cast<float>(v);
    }
    return finish("SeTap", std::move(out), 0.01, 0.5f); // -6 dBFS
}

// A block settling: a low body that sinks in pitch, a woody knock and a short scuff of noise.
Sound makeSeFit() {
    std::vector<float> out(framesFor(0.15));
    Oscillator body(Wave::Sine);
    Oscillator knock(Wave::Sine);
    Noise noise(0xf17u);
    Svf wood;
    wood.setCutoff(1200.0, 1.5);
    Svf soften;
    soften.setCutoff(3500.0, 0.7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        const double v =
            body.next(110.0 + 130.0 * std::exp(-t / 0.02)) * hitEnvelope(t, 0.002, 0.045) +
            0.45 * knock.next(440.0 * (1.0 + 0.1 * std::exp(-t / 0.01))) * hitEnvelope(t, 0.001, 0.018) +
            0.5 * wood.process(noise.bipolar()).band * hitEnvelope(t, 0.0005, 0.01);
        out[i] = soften.process(static_cast<float>(v)).low;
    }
    return finish("SeFit", std::move(out), 0.015, 0.63f); // -4 dBFS
}

namespace {

// A clear: a quick rising major arpeggio of chimes from C6 shifted by `transpose` semitones, then a
// scatter of glints in a small room (the glints climb with it).
Sound clearChimes(const char* name, int transpose) {
    std::vector<float> dry(framesFor(0.55), 0.0f);
    constexpr std::array<int, 4> notes{84, 88, 91, 96}; // C6 E6 G6 C7
    // A few quiet milliseconds first: the encoder's ringing before a sharp attack stays off the
    // first sample.
    constexpr double leadIn = 0.006;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const bool last = k + 1 == notes.size();
        addChime(dry, leadIn + 0.06 * static_cast<double>(k), midiToHz(notes[k] + transpose),
                 last ? 0.3 : 0.2, last ? 0.9f : 0.7f);
    }
    const double lift = std::pow(2.0, transpose / 12.0);
    Noise scatter(0xdec1deu);
    for (int g = 0; g < 14; ++g) {
        const double start = 0.16 + 0.022 * g + 0.008 * scatter.uniform();
        const double hz = (2600.0 + 2400.0 * scatter.uniform()) * lift;
        addChime(dry, start, hz, 0.02, 0.25f * static_cast<float>(1.0 - g / 16.0));
    }
    Reverb room(0.7, 0.3);
    std::vector<float> out(dry.size());
    for (std::size_t i = 0; i < dry.size(); ++i) {
        float l = 0, r = 0;
        room.process(dry[i], l, r);
        out[i] = dry[i] + 0.35f * (l + r);
    }
    return finish(name, std::move(out), 0.06, 0.708f); // -3 dBFS
}

} // namespace

// A ten: the clear in C major.
Sound makeSeDecide() {
    return clearChimes("SeDecide", 0);
}

// A further pass of the same chain: the clear a whole tone higher for every level of the combo.
Sound makeSeCombo(int level) {
    static const std::array<const char*, kComboSounds> names{"SeCombo2", "SeCombo3", "SeCombo4", "SeCombo5"};
    const int step = std::clamp(level, 2, kComboSounds + 1);
    return clearChimes(names[static_cast<std::size_t>(step - 2)], 2 * (step - 1));
}

// Game over: four falling "wah" notes, each a filter opening and closing over a brassy tone,
// the last one longer, wavering and sagging.
Sound makeSeIncorrect() {
    std::vector<float> dry(framesFor(1.2), 0.0f);
    constexpr std::array<int, 4> notes{67, 66, 65, 64}; // G4 F#4 F4 E4
    constexpr std::array<double, 4> starts{0.0, 0.26, 0.52, 0.78};
    constexpr std::array<double, 4> gates{0.22, 0.22, 0.22, 0.34};
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const bool last = k + 1 == notes.size();
        const Adsr env{0.02, 0.2, 0.85, last ? 0.07 : 0.04};
        const double hz = midiToHz(notes[k]);
        Oscillator saw(Wave::Saw);
        Oscillator pulse(Wave::Pulse, 0.4);
        Svf wah;
        const std::size_t from = framesFor(starts[k]);
        const std::size_t n = framesFor(env.length(gates[k]));
        for (std::size_t i = 0; i < n && from + i < dry.size(); ++i) {
            const double t = timeOf(i);
            const double u = std::min(1.0, t / (gates[k] * 0.8));
            const double open = std::pow(std::sin(kPi * u), 1.5);
            if (i % 16 == 0) wah.setCutoff(350.0 + 1500.0 * open, 2.5);
            double f = hz;
            if (last)
                f *= (1.0 + 0.012 * std::sin(2.0 * kPi * 5.0 * t)) * std::pow(2.0, -0.5 * t / 12.0 / 0.4);
            const float x = 0.5f * saw.next(f) + 0.3f * pulse.next(f);
            dry[from + i] += static_cast<float>(env.level(t, gates[k])) * wah.process(x).low;
        }
    }
    Reverb room(0.72, 0.4);
    std::vector<float> out(dry.size());
    for (std::size_t i = 0; i < dry.size(); ++i) {
        float l = 0, r = 0;
        room.process(dry[i], l, r);
        out[i] = dry[i] + 0.2f * (l + r);
    }
    return finish("SeIncorrect", std::move(out), 0.08, 0.708f); // -3 dBFS
}

// A new block: two quick soft blips a fifth apart, kept low since it plays for every block.
Sound makeSeNext() {
    std::vector<float> out(framesFor(0.19), 0.0f);
    constexpr std::array<int, 2> notes{81, 88}; // A5 E6
    constexpr std::array<double, 2> starts{0.0, 0.075};
    constexpr std::array<double, 2> gates{0.05, 0.06};
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const Adsr env{0.002, 0.04, 0.35, 0.05};
        const double hz = midiToHz(notes[k]);
        Oscillator tri(Wave::Triangle);
        Oscillator octave(Wave::Sine);
        OnePole soften;
        soften.setCutoff(5000.0);
        const std::size_t from = framesFor(starts[k]);
        const std::size_t n = framesFor(env.length(gates[k]));
        for (std::size_t i = 0; i < n && from + i < out.size(); ++i) {
            const double t = timeOf(i);
            const float v = soften.lowpass(tri.next(hz) + 0.3f * octave.next(2.0 * hz));
            out[from + i] += static_cast<float>(env.level(t, gates[k])) * v;
        }
    }
    return finish("SeNext", std::move(out), 0.005, 0.4f); // -8 dBFS
}

} // namespace tf::soundgen
