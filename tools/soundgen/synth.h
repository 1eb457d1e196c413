// Building blocks of the sound generator: oscillators, envelopes, filters, effects and the
// master stage. Everything is plain arithmetic with fixed seeds, so a build always renders the
// same samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tf::soundgen {

inline constexpr int kSampleRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;

// Frames covering the given number of seconds, rounded to the nearest frame.
std::size_t framesFor(double seconds);

double midiToHz(double midi);

// xorshift32: tiny, and unlike the standard distributions it gives the same numbers everywhere.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed != 0 ? seed : 0x9e3779b9u) {}
    double uniform(); // [0, 1)
    float bipolar();  // [-1, 1)

  private:
    std::uint32_t state_;
};

enum class Wave { Sine, Triangle, Saw, Pulse };

// Phase-accumulating oscillator. Saw and pulse are band-limited with polynomial steps at their
// edges, so high notes do not fold back into harsh aliases.
class Oscillator {
  public:
    explicit Oscillator(Wave wave, double pulseWidth = 0.5, double phase = 0.0);
    float next(double hz);

  private:
    Wave wave_;
    double width_;
    double phase_;
};

// Attack-decay-sustain-release. The decay falls exponentially towards the sustain level (decay
// is its time constant); the release runs from wherever the note was when the gate closed.
struct Adsr {
    double attack = 0.005;
    double decay = 0.1;
    double sustain = 0.7;
    double release = 0.05;

    double level(double t, double gate) const;
    double length(double gate) const { return gate + release; }
};

// A hit: a short rise, then an exponential fall with time constant tau.
double hitEnvelope(double t, double attack, double tau);

// Topology-preserving state-variable filter: stable while its cutoff moves every sample.
class Svf {
  public:
    struct Out {
        float low;
        float band;
        float high;
    };
    void setCutoff(double hz, double q);
    Out process(float x);

  private:
    double a1_ = 0, a2_ = 0, a3_ = 0, k_ = 1;
    double ic1_ = 0, ic2_ = 0;
};

class OnePole {
  public:
    void setCutoff(double hz);
    float lowpass(float x);
    float highpass(float x) { return x - lowpass(x); }

  private:
    double coeff_ = 1.0;
    double state_ = 0.0;
};

// Ping-pong echo: the left and right taps take turns, each repeat a little darker.
class Echo {
  public:
    Echo(double delaySeconds, double feedback, double dampHz);
    void process(float in, float& outLeft, float& outRight);

  private:
    std::vector<float> left_, right_;
    std::size_t pos_ = 0;
    double feedback_;
    OnePole dampLeft_, dampRight_;
};

// Small room: four damped feedback combs in parallel into two allpasses, per side, with the
// right side's delays slightly longer so the tail is wide.
class Reverb {
  public:
    Reverb(double feedback, double damping);
    void process(float in, float& outLeft, float& outRight);

  private:
    struct Comb {
        std::vector<float> buf;
        std::size_t pos = 0;
        float store = 0;
        float process(float x, float feedback, float damping);
    };
    struct Allpass {
        std::vector<float> buf;
        std::size_t pos = 0;
        float process(float x);
    };
    std::array<Comb, 4> combsLeft_, combsRight_;
    std::array<Allpass, 2> allpassLeft_, allpassRight_;
    float feedback_;
    float damping_;
};

// Linear below the knee, then bends smoothly towards 1 without ever reaching it.
float softClip(float x, float knee);

float peakOf(const std::vector<float>& samples);
void scale(std::vector<float>& samples, float factor);
void normalisePeak(std::vector<float>& samples, float peak);

// Raised-cosine ramps over the first or last frames of an interleaved buffer.
void fadeIn(std::vector<float>& samples, int channels, std::size_t frames);
void fadeOut(std::vector<float>& samples, int channels, std::size_t frames);

// Mixes the mono source into a stereo pair at the given frame with a constant-power pan
// (-1 left, 0 centre, 1 right); whatever falls outside the pair is dropped.
void mixPanned(std::vector<float>& left, std::vector<float>& right, const std::vector<float>& source,
               std::size_t at, float gain, float pan);
void mixMono(std::vector<float>& target, const std::vector<float>& source, std::size_t at, float gain);

// Soft-clipped master stage: level the mix, round off its loudest peaks, settle at the peak.
void master(std::vector<float>& samples, float peak);

} // namespace tf::soundgen
