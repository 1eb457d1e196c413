/*
 * Supplies the building blocks for rendering sounds: oscillators, noise, envelopes, filters, echo,
 * reverb, and whole-buffer mixing and mastering. The generators and effects work one sample at a
 * time and carry their state between calls, so samples must be fed in order and each voice needs
 * its own object. The envelopes are pure functions of time. The buffer functions change finished
 * samples in place, with master as the last step on level.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace tf::soundgen {

std::size_t framesFor(double seconds) {
    return seconds <= 0 ? 0 : static_cast<std::size_t>(std::lround(seconds * kSampleRate));
}

double midiToHz(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// A xorshift generator: the same starting state always gives the same sequence. The state must not
// be zero, since shifts and XORs would keep it there.
double Noise::uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24);
}

float Noise::bipolar() {
    return static_cast<float>(uniform() * 2.0 - 1.0);
}

namespace {

// Correction for a unit step at phase 0, spread over one sample either side.
double polyBlep(double t, double dt) {
    // t is the phase since the step and dt the phase advance per sample. The correction is -1 just
    // after the step and nears +1 just before it, so a saw's jump from 1 to -1 meets at 0 from
    // both sides. When dt is 0 neither branch is taken, which avoids dividing by it.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

} // namespace

Oscillator::Oscillator(Wave wave, double pulseWidth, double phase)
    : wave_(wave), width_(std::clamp(pulseWidth, 0.05, 0.95)), phase_(phase - std::floor(phase)) {}

float Oscillator::next(double hz) {
    // Capping the advance below half a cycle keeps polyBlep's two zones apart and lets a single
    // subtraction wrap the phase.
    const double dt = std::clamp(hz / kSampleRate, 0.0, 0.45);
    const double t = phase_;
    double v = 0.0;
    switch (wave_) {
    case Wave::Sine:
        v = std::sin(2.0 * kPi * t);
        break;
    case Wave::Triangle:
        // Its harmonics already fall with the square of their number; no correction needed.
        v = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
        break;
    case Wave::Saw:
        v = 2.0 * t - 1.0 - polyBlep(t, dt);
        break;
    case Wave::Pulse: {
        v = t < width_ ? 1.0 : -1.0;
        v += polyBlep(t, dt);
        // Phase measured from the falling edge, wrapped into 0 to 1 so that polyBlep can treat
        // that edge like the one at 0.
        double falling = t - width_;
        if (falling < 0) falling += 1.0;
        v -= polyBlep(falling, dt);
        // At width 0.25 the raw wave averages 0.25 - 0.75 = -0.5, which is exactly what this takes
        // off.
        v -= 2.0 * width_ - 1.0; // a narrow pulse carries DC
        break;
    }
    }
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;
    return static_cast<float>(v);
}

// The attack rises along a quarter sine to 1, then the level decays exponentially towards sustain.
// Release starts from whatever level the gate time had reached, so a note let go during its attack
// does not jump. It falls as a square: halfway through, a quarter of that level is left.
double Adsr::level(double t, double gate) const {
    auto held = [this](double u) {
        if (u < 0) return 0.0;
        if (u < attack) return std::sin(0.5 * kPi * u / attack);
        return sustain + (1.0 - sustain) * std::exp(-(u - attack) / decay);
    };
    if (t < gate) return held(t);
    if (release <= 0 || t >= gate + release) return 0.0;
    const double x = 1.0 - (t - gate) / release;
    return held(gate) * x * x;
}

// For sounds with no held key: after the attack the level drops to about 0.37 of its peak in every
// tau seconds.
double hitEnvelope(double t, double attack, double tau) {
    if (t < 0) return 0.0;
    if (t < attack) return std::sin(0.5 * kPi * t / attack);
    return std::exp(-(t - attack) / tau);
}

void Svf::setCutoff(double hz, double q) {
    // The clamp keeps the tangent's argument short of half pi, where it would blow up. The
    // filter's memory is left alone, so the cutoff can move between samples.
    const double g = std::tan(kPi * std::clamp(hz, 10.0, 0.45 * kSampleRate) / kSampleRate);
    k_ = 1.0 / std::max(q, 0.1);
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
}

Svf::Out Svf::process(float x) {
    const double v3 = x - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    // Low, band and high outputs, in that order; low + k_ * band + high adds up to the input.
    return {static_cast<float>(v2), static_cast<float>(v1), static_cast<float>(x - k_ * v1 - v2)};
}

void OnePole::setCutoff(double hz) {
    coeff_ = 1.0 - std::exp(-2.0 * kPi * hz / kSampleRate);
}

float OnePole::lowpass(float x) {
    state_ += coeff_ * (x - state_);
    return static_cast<float>(state_);
}

// At least one slot, so the modulo in process never divides by zero. right_ takes its size from
// left_, so left_ has to be declared first.
Echo::Echo(double delaySeconds, double feedback, double dampHz)
    : left_(std::max<std::size_t>(1, framesFor(delaySeconds))), right_(left_.size()), feedback_(feedback) {
    dampLeft_.setCutoff(dampHz);
    dampRight_.setCutoff(dampHz);
}

void Echo::process(float in, float& outLeft, float& outRight) {
    // Both sides are read before either is written. An impulse therefore sounds on the left after
    // one delay, on the right after two and on the left again after three, quieter each time if
    // feedback is below 1.
    const float l = left_[pos_];
    const float r = right_[pos_];
    // The dry send enters on the left; each side feeds the other.
    left_[pos_] = in + dampLeft_.lowpass(static_cast<float>(r * feedback_));
    right_[pos_] = dampRight_.lowpass(static_cast<float>(l * feedback_));
    pos_ = (pos_ + 1) % left_.size();
    outLeft = l;
    outRight = r;
}

float Reverb::Comb::process(float x, float feedback, float damping) {
    const float out = buf[pos];
    // A lowpass inside the feedback loop: the higher the damping, the faster the treble dies away
    // on each trip round.
    store = out * (1.0f - damping) + store * damping;
    buf[pos] = x + store * feedback;
    pos = (pos + 1) % buf.size();
    return out;
}

float Reverb::Allpass::process(float x) {
    const float delayed = buf[pos];
    const float out = delayed - 0.5f * x;
    buf[pos] = x + 0.5f * delayed;
    pos = (pos + 1) % buf.size();
    return out;
}

Reverb::Reverb(double feedback, double damping)
    : feedback_(static_cast<float>(feedback)), damping_(static_cast<float>(damping)) {
    // Mutually prime lengths around 25 to 34 ms keep the echoes from lining up.
    constexpr std::array<std::size_t, 4> combs{1117, 1231, 1361, 1493};
    constexpr std::array<std::size_t, 2> allpasses{347, 113};
    // The right side's lines are 23 samples longer, such as 1140 against 1117, so a mono input
    // comes out different on each side.
    constexpr std::size_t spread = 23;
    for (std::size_t i = 0; i < combs.size(); ++i) {
        combsLeft_[i].buf.assign(combs[i], 0.0f);
        combsRight_[i].buf.assign(combs[i] + spread, 0.0f);
    }
    for (std::size_t i = 0; i < allpasses.size(); ++i) {
        allpassLeft_[i].buf.assign(allpasses[i], 0.0f);
        allpassRight_[i].buf.assign(allpasses[i] + spread, 0.0f);
    }
}

void Reverb::process(float in, float& outLeft, float& outRight) {
    float l = 0.0f;
    float r = 0.0f;
    // The combs run side by side and are summed; the allpasses then run one after another to
    // thicken the echoes. The final 0.25 makes up for adding four combs.
    for (std::size_t i = 0; i < combsLeft_.size(); ++i) {
        l += combsLeft_[i].process(in, feedback_, damping_);
        r += combsRight_[i].process(in, feedback_, damping_);
    }
    for (std::size_t i = 0; i < allpassLeft_.size(); ++i) {
        l = allpassLeft_[i].process(l);
        r = allpassRight_[i].process(r);
    }
    outLeft = 0.25f * l;
    outRight = 0.25f * r;
}

// Leaves samples up to the knee untouched and bends the rest towards 1. With knee 0.85 an input of
// 1 gives 0.85 + 0.15 * tanh(1), about 0.964. The slope at the knee is 1, so there is no corner.
// The knee must stay below 1, or room is no longer positive.
float softClip(float x, float knee) {
    const float a = std::fabs(x);
    if (a <= knee) return x;
    const float room = 1.0f - knee;
    const float bent = knee + room * std::tanh((a - knee) / room);
    return x < 0 ? -bent : bent;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

void scale(std::vector<float>& samples, float factor) {
    for (float& s : samples)
        s *= factor;
}

void normalisePeak(std::vector<float>& samples, float peak) {
    const float current = peakOf(samples);
    // Silence has no peak to scale by and stays as it is.
    if (current > 0.0f) scale(samples, peak / current);
}

namespace {

void ramp(std::vector<float>& samples, int channels, std::size_t frames, bool rising) {
    const std::size_t total = samples.size() / static_cast<std::size_t>(channels);
    // A fade longer than the sound shrinks to fit it. With 4 frames the gains are 0, 0.15, 0.5 and
    // 0.85.
    frames = std::min(frames, total);
    for (std::size_t i = 0; i < frames; ++i) {
        // Zero at the outer edge, one where the ramp meets the body of the sound.
        const double x = static_cast<double>(i) / static_cast<double>(frames);
        const auto g = static_cast<float>(0.5 - 0.5 * std::cos(kPi * x));
        const std::size_t frame = rising ? i : total - 1 - i;
        for (int c = 0; c < channels; ++c)
            samples[frame * static_cast<std::size_t>(channels) + c] *= g;
    }
}

} // namespace

void fadeIn(std::vector<float>& samples, int channels, std::size_t frames) {
    ramp(samples, channels, frames, true);
}

void fadeOut(std::vector<float>& samples, int channels, std::size_t frames) {
    ramp(samples, channels, frames, false);
}

void mixPanned(std::vector<float>& left, std::vector<float>& right, const std::vector<float>& source,
               std::size_t at, float gain, float pan) {
    // Maps pan from -1 to 1 onto a quarter circle, which keeps the combined power constant. The
    // factor sqrt(2) makes the centre gain 1 on both sides; hard left gives about 1.41 and 0.
    const double angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * 0.25 * kPi;
    const auto gl = static_cast<float>(gain * std::cos(angle) * std::sqrt(2.0));
    const auto gr = static_cast<float>(gain * std::sin(angle) * std::sqrt(2.0));
    // Whatever runs past the end of left is dropped. Only left is checked, so right must be at
    // least as long.
    for (std::size_t i = 0; i < source.size() && at + i < left.size(); ++i) {
        left[at + i] += gl * source[i];
        right[at + i] += gr * source[i];
    }
}

void mixMono(std::vector<float>& target, const std::vector<float>& source, std::size_t at, float gain) {
    for (std::size_t i = 0; i < source.size() && at + i < target.size(); ++i)
        target[at + i] += gain * source[i];
}

// The first pass brings the peak to 1 so the knee bites at the same relative level however loud
// the mix was. Clipping lowers that peak, so the second pass sets the one asked for.
void master(std::vector<float>& samples, float peak) {
    normalisePeak(samples, 1.0f);
    for (float& s : samples)
        s = softClip(s, 0.85f);
    normalisePeak(samples, peak);
}

} // namespace tf::soundgen
