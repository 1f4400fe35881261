#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gen_sounds {

// Every sound is mono at this rate; the engine plays channel 0 on a device of twice the rate.
inline constexpr int kRate = 48000;

using Samples = std::vector<float>;

inline std::size_t frames_of(double seconds) {
    return static_cast<std::size_t>(seconds * kRate + 0.5);
}

// A second-order filter (the usual audio-cookbook forms), run in double precision.
class Biquad {
public:
    static Biquad low_pass(double frequency, double q);
    static Biquad high_pass(double frequency, double q);
    static Biquad band_pass(double frequency, double q); // 0 dB at the centre
    // Retune without touching the state, so a sweep has no steps.
    void set_low_pass(double frequency, double q);
    void set_high_pass(double frequency, double q);
    void set_band_pass(double frequency, double q);

    double process(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_ = 0, z2_ = 0;
};

// One period of a waveform made of harmonics, read with linear interpolation: the oscillators of
// the music cost one table read per sample instead of a sine per partial.
class Wavetable {
public:
    // amplitudes[k] is the level of harmonic k + 1.
    explicit Wavetable(const std::vector<double>& amplitudes);
    // The phase is a fraction of a period in 32-bit fixed point, so it wraps by itself and costs only
    // integer steps: its top bits pick the entry, the rest interpolate.
    float at(std::uint32_t phase) const {
        const std::uint32_t i = phase >> (32 - kBits);
        const float t = static_cast<float>(phase & kFractionMask) * kFractionScale;
        return table_[i] + (table_[i + 1] - table_[i]) * t;
    }
    // The phase step of a frequency at kRate.
    static std::uint32_t step(double frequency);
    // A fraction of a period (any sign; only its fractional part counts) as a phase.
    static std::uint32_t phase(double periods);

private:
    static constexpr int kBits = 12;
    static constexpr std::size_t kSize = std::size_t{1} << kBits;
    static constexpr std::uint32_t kFractionMask = (std::uint32_t{1} << (32 - kBits)) - 1;
    static constexpr float kFractionScale = 1.0f / static_cast<float>(kFractionMask + 1);
    std::vector<float> table_; // kSize + 1 entries, the last repeating the first
};

const Wavetable& sine_table();

// Raised-cosine fades over the first and last samples, so no sound starts or ends with a step.
void fade_edges(Samples& s, double fade_in_seconds, double fade_out_seconds);
float peak(const Samples& s);
// Scales to the given peak (no change for silence).
void normalize(Samples& s, float target_peak);
// Reads `s` at `ratio` times its speed (cubic interpolation): a ratio of 2 is an octave up and half
// as long.
Samples resample(const Samples& s, double ratio);
// The frequency of a MIDI note number (69 is 440 Hz).
double midi_hz(double note);

} // namespace gen_sounds
