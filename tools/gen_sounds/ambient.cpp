#include "tools/gen_sounds/ambient.h"

#include "tools/gen_sounds/rng.h"

#include <cmath>
#include <numbers>

namespace gen_sounds {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLoopSeconds = 45.0;
constexpr double kCrossfadeSeconds = 2.0;

// Adds one bird call: a few quick sweeping chirps.
void add_call(Samples& s, double start, Rng& rng) {
    const int chirps = 2 + rng.below(4);
    const double base = rng.uniform(2600.0, 4200.0);
    const double sweep = rng.uniform(-1400.0, 1400.0);
    const double level = rng.uniform(0.05, 0.14);
    double at = start;
    for (int c = 0; c < chirps; ++c) {
        const double length = rng.uniform(0.04, 0.11);
        const double f0 = base * rng.uniform(0.94, 1.06);
        const std::size_t first = frames_of(at), n = frames_of(length);
        double phase = 0.0;
        for (std::size_t i = 0; i < n && first + i < s.size(); ++i) {
            const double u = static_cast<double>(i) / n;
            const double frequency = f0 + sweep * u;
            phase += frequency / kRate;
            const double envelope = std::sin(std::numbers::pi * u) * std::sin(std::numbers::pi * u);
            const double v = std::sin(kTwoPi * phase) + 0.12 * std::sin(2.0 * kTwoPi * phase);
            s[first + i] += static_cast<float>(level * envelope * v);
        }
        at += length + rng.uniform(0.05, 0.14);
    }
}

} // namespace

Samples ambient_loop() {
    Rng rng("ambient/wind-and-birds");
    const std::size_t loop = frames_of(kLoopSeconds), fade = frames_of(kCrossfadeSeconds);
    const std::size_t total = loop + fade;
    Samples s(total);

    // Wind: noise through a low pass whose corner follows the gusts, louder when it is higher.
    const double p1 = rng.uniform(0, kTwoPi), p2 = rng.uniform(0, kTwoPi), p3 = rng.uniform(0, kTwoPi);
    Biquad gust_filter = Biquad::low_pass(1500.0, 0.6);
    double gust = 0.0;
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / kRate;
        if (i % 64 == 0) {
            gust = 0.55 + 0.22 * std::sin(kTwoPi * t / 11.3 + p1) + 0.14 * std::sin(kTwoPi * t / 6.7 + p2) +
                   0.09 * std::sin(kTwoPi * t / 3.1 + p3);
            gust_filter.set_low_pass(900.0 + 1800.0 * gust, 0.6);
        }
        s[i] = static_cast<float>(0.35 * gust * gust_filter.process(rng.noise()));
    }

    // Birds, now and then, kept clear of the crossfaded stretches.
    for (double at = kCrossfadeSeconds + rng.uniform(0.5, 2.0); at < kLoopSeconds - 1.0;
         at += rng.uniform(2.0, 6.5))
        add_call(s, at, rng);

    // Everything high-passed at 300 Hz (two stages: 24 dB per octave).
    Biquad hp1 = Biquad::high_pass(300.0, 0.5412), hp2 = Biquad::high_pass(300.0, 1.3066);
    for (float& v : s)
        v = static_cast<float>(hp2.process(hp1.process(v)));

    // The loop's start is the stretch after its end, faded in over the start's own samples, so the
    // last sample leads straight into the first. Equal power, as the two stretches are unrelated.
    Samples out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(loop));
    for (std::size_t i = 0; i < fade; ++i) {
        const double w = 0.5 * std::numbers::pi * static_cast<double>(i) / fade;
        out[i] = static_cast<float>(std::sin(w) * s[i] + std::cos(w) * s[loop + i]);
    }
    normalize(out, 0.45f);
    return out;
}

} // namespace gen_sounds
