/*
 * Implements the shared signal tools: cookbook biquad coefficients, a harmonic wavetable with
 * 32-bit phase helpers, raised-cosine edge fades, peak normalisation, Catmull-Rom resampling and
 * MIDI-to-hertz conversion. Each filter setter derives its coefficients from one shared helper and
 * divides them all by the same a0, and none of the setters touches the filter state. The wavetable
 * is built once per harmonic recipe and scaled to a peak of 1. Its step and phase helpers turn
 * frequencies and fractions of a period into the fixed-point phase that its reader consumes.
 */
#include "tools/gen_sounds/dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gen_sounds {

namespace {

struct Coefficients {
    double cos_w, alpha;
};
// Converts a frequency to the angle w per sample and returns cos w and alpha = sin w / (2q); for
// 1000 Hz at 48000 Hz, w is about 0.1309 rad, so with q = 0.707 alpha is about 0.0923.
Coefficients prepare(double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

} // namespace

Biquad Biquad::low_pass(double frequency, double q) {
    Biquad f;
    f.set_low_pass(frequency, q);
    return f;
}

Biquad Biquad::high_pass(double frequency, double q) {
    Biquad f;
    f.set_high_pass(frequency, q);
    return f;
}

Biquad Biquad::band_pass(double frequency, double q) {
    Biquad f;
    f.set_band_pass(frequency, q);
    return f;
}

void Biquad::set_low_pass(double frequency, double q) {
    const auto [c, alpha] = prepare(frequency, q);
    // Every coefficient is divided by a0, so process runs the recursion with an implied leading
    // coefficient of 1.
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 - c) / 2.0 / a0;
    b1_ = (1.0 - c) / a0;
    b2_ = b0_;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
}

void Biquad::set_high_pass(double frequency, double q) {
    const auto [c, alpha] = prepare(frequency, q);
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 + c) / 2.0 / a0;
    b1_ = -(1.0 + c) / a0;
    b2_ = b0_;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
}

void Biquad::set_band_pass(double frequency, double q) {
    const auto [c, alpha] = prepare(frequency, q);
    const double a0 = 1.0 + alpha;
    // The numerator alpha, 0, -alpha gives a gain of 1 at the centre frequency whatever q is.
    b0_ = alpha / a0;
    b1_ = 0.0;
    b2_ = -alpha / a0;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
}

// The table has one entry more than kSize so that at() can read index i + 1 without wrapping.
Wavetable::Wavetable(const std::vector<double>& amplitudes) : table_(kSize + 1) {
    double largest = 0.0;
    std::vector<double> values(kSize);
    for (std::size_t i = 0; i < kSize; ++i) {
        double v = 0.0;
        for (std::size_t k = 0; k < amplitudes.size(); ++k)
            v += amplitudes[k] * std::sin(2.0 * std::numbers::pi * static_cast<double>((k + 1) * i) / kSize);
        values[i] = v;
        largest = std::max(largest, std::abs(v));
    }
    for (std::size_t i = 0; i < kSize; ++i)
        table_[i] = static_cast<float>(largest > 0 ? values[i] / largest : 0.0);
    // The guard entry repeats entry 0, so interpolating from the last entry back to the first
    // stays continuous.
    table_[kSize] = table_[0];
}

std::uint32_t Wavetable::step(double frequency) {
    // 440 Hz is 440/48000 of a period per sample, about 39.37 million in 32-bit fixed point.
    return phase(frequency / kRate);
}

std::uint32_t Wavetable::phase(double periods) {
    // Subtracting the floor keeps the fraction in [0, 1) for negative inputs too, so -0.25 becomes
    // 0.75 of a period.
    const double fraction = periods - std::floor(periods);
    // If the product rounds up to exactly 2^32, the mask turns it into phase 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(fraction * 4294967296.0) & 0xffffffffu);
}

const Wavetable& sine_table() {
    // Built on first use from the first harmonic alone, then shared by every caller.
    static const Wavetable table({1.0});
    return table;
}

void fade_edges(Samples& s, double fade_in_seconds, double fade_out_seconds) {
    // Both lengths are capped at the buffer size, so on a short sound the two fades can overlap
    // and multiply.
    const std::size_t in = std::min(s.size(), frames_of(fade_in_seconds));
    const std::size_t out = std::min(s.size(), frames_of(fade_out_seconds));
    for (std::size_t i = 0; i < in; ++i)
        s[i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / in));
    for (std::size_t i = 0; i < out; ++i) {
        // The very last sample reaches zero.
        const double t = static_cast<double>(i) / std::max<std::size_t>(1, out - 1);
        s[s.size() - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * t));
    }
}

float peak(const Samples& s) {
    float p = 0.0f;
    for (float v : s)
        p = std::max(p, std::abs(v));
    return p;
}

void normalize(Samples& s, float target_peak) {
    const float p = peak(s);
    // An empty or silent buffer is left unchanged instead of being divided by a zero peak.
    if (p <= 0.0f) return;
    const float k = target_peak / p;
    for (float& v : s)
        v *= k;
}

Samples resample(const Samples& s, double ratio) {
    if (s.empty()) return {};
    // The output length is the input length divided by ratio, truncated: 1000 samples at ratio 2
    // give 500.
    const auto n = static_cast<std::size_t>(static_cast<double>(s.size()) / ratio);
    Samples out(n);
    const auto at = [&](std::ptrdiff_t i) {
        // Reads outside the input return zero, so the first and last outputs interpolate toward
        // silence.
        return i < 0 || i >= static_cast<std::ptrdiff_t>(s.size()) ? 0.0f : s[static_cast<std::size_t>(i)];
    };
    for (std::size_t j = 0; j < n; ++j) {
        // Output j reads the input at j·ratio; with ratio 1.5, j = 3 reads between inputs 4 and 5
        // at t = 0.5.
        const double x = static_cast<double>(j) * ratio;
        const auto i = static_cast<std::ptrdiff_t>(x);
        const float t = static_cast<float>(x - static_cast<double>(i));
        const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        // Catmull-Rom through the four neighbours.
        out[j] = p1 + 0.5f * t *
                          (p2 - p0 +
                           t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
    }
    return out;
}

double midi_hz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

} // namespace gen_sounds
