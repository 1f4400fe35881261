/*
 * Synthesizes the interface sounds sample by sample from sines, filtered noise and exponential
 * envelopes, each drawing its noise from its own named random stream. The click and the thud are
 * built directly, then faded and normalised. The brush is rendered at its base pitch by a helper,
 * resampled to the requested variant, and then gets its own fade and normalisation. Each sound
 * passes through a final low-pass filter inside its loop.
 */
#include "tools/gen_sounds/effects.h"

#include "tools/gen_sounds/rng.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gen_sounds {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The shared brush at its base pitch: band-passed noise swept slightly upward, a faint tone at the
// pitch, a quick swell and a soft decay.
Samples base_brush() {
    Rng rng("ui/zoning");
    const double length = 0.30;
    const std::size_t n = frames_of(length);
    Samples s(n);
    Biquad body = Biquad::band_pass(900.0, 2.2);
    Biquad air = Biquad::band_pass(2600.0, 3.0);
    Biquad soften = Biquad::low_pass(7000.0, 0.707);
    const double pitch = 523.25; // C5
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The band-pass centres are retuned only every 32 samples (about 0.67 ms), and
        // set_band_pass keeps the filter state, so the sweep from 900 to 1400 Hz over the 0.30 s
        // stays smooth.
        if (i % 32 == 0) {
            const double sweep = 900.0 + 500.0 * (t / length);
            body.set_band_pass(sweep, 2.2);
            air.set_band_pass(2.8 * sweep, 3.0);
        }
        // One noise value feeds both band-passes, so both bands come from the same source.
        const double white = rng.noise();
        // Swell over 40 ms, then decay; the bristles' noise dies a little faster than the tone.
        const double swell = t < 0.04 ? std::sin(0.5 * std::numbers::pi * t / 0.04) : 1.0;
        const double decay = std::exp(-std::max(0.0, t - 0.04) / 0.075);
        // The tone's phase is accumulated in periods rather than computed from t.
        phase += pitch / kRate;
        const double tone = 0.22 * std::sin(kTwoPi * phase) * std::exp(-std::max(0.0, t - 0.04) / 0.06);
        // Both parts share the swell; after it, the noise bands fall with a 75 ms time constant
        // and the tone with 60 ms.
        const double v = swell * (decay * (body.process(white) + 0.45 * air.process(white)) + tone);
        s[i] = static_cast<float>(soften.process(v));
    }
    return s;
}

} // namespace

Samples ui_click() {
    const std::size_t n = frames_of(0.07);
    Samples s(n);
    Rng rng("ui/ui_click");
    Biquad grain = Biquad::band_pass(3000.0, 1.5);
    Biquad soften = Biquad::low_pass(6500.0, 0.707);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The 2100 Hz body decays with a 6 ms time constant, the 3700 Hz ring with 3 ms and the
        // noise tick with 1.5 ms, so the body outlasts the other two.
        const double body = std::sin(kTwoPi * 2100.0 * t) * std::exp(-t / 0.006);
        const double ring = 0.35 * std::sin(kTwoPi * 3700.0 * t) * std::exp(-t / 0.003);
        const double tick = 0.6 * grain.process(rng.noise()) * std::exp(-t / 0.0015);
        s[i] = static_cast<float>(soften.process(body + ring + tick));
    }
    // A 0.6 ms fade-in removes any step at the first sample and a 20 ms fade-out brings the 70 ms
    // sound to zero; normalising afterwards sets the peak to 0.35.
    fade_edges(s, 0.0006, 0.02);
    normalize(s, 0.35f);
    return s;
}

Samples placement_thud() {
    const std::size_t n = frames_of(0.45);
    Samples s(n);
    Rng rng("ui/bldg_placement");
    Biquad impact = Biquad::low_pass(380.0, 0.8);
    Biquad soften = Biquad::low_pass(1500.0, 0.707);
    double phase = 0.0, overtone = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The pitch drops quickly from the knock to the body's low resonance.
        const double frequency = 52.0 + 75.0 * std::exp(-t / 0.035);
        phase += frequency / kRate;
        // The knock partial follows the falling pitch at 2.3 times its frequency, a ratio that is
        // not a whole number.
        overtone += 2.3 * frequency / kRate;
        const double body = std::sin(kTwoPi * phase) * std::exp(-t / 0.11);
        const double knock = 0.3 * std::sin(kTwoPi * overtone) * std::exp(-t / 0.04);
        const double dust = 0.8 * impact.process(rng.noise()) * std::exp(-t / 0.018);
        s[i] = static_cast<float>(soften.process(body + knock + dust));
    }
    fade_edges(s, 0.003, 0.08);
    normalize(s, 0.7f);
    return s;
}

Samples zoning_brush(int variant) {
    // Semitone offsets from the base pitch; variant 3 has offset 0 and plays the base unchanged.
    static const int semitones[8] = {-5, -3, 0, 2, 4, 7, 9, 12};
    // Out-of-range variants are clamped: 0 or below plays variant 1, and 9 or above plays variant
    // 8.
    const int k = std::clamp(variant, 1, 8) - 1;
    // A ratio of 2^(s/12) raises the pitch by s semitones and shortens the sound by the same
    // factor: variant 8 lasts about 0.15 s, and variant 1 (ratio about 0.749) about 0.40 s.
    Samples s = resample(base_brush(), std::pow(2.0, semitones[k] / 12.0));
    // Fading after resampling keeps the fade lengths in output time for every variant.
    fade_edges(s, 0.002, 0.03);
    normalize(s, 0.45f);
    return s;
}

} // namespace gen_sounds
