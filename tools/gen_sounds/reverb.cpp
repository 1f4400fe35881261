#include "tools/gen_sounds/reverb.h"

#include <array>
#include <iterator>

namespace gen_sounds {

namespace {
// Mutually prime delays (in samples at 48 kHz), spread so the echoes do not pile up.
constexpr std::size_t kCombDelays[] = {1214, 1293, 1390, 1476, 1548, 1623, 1695, 1760};
constexpr std::size_t kAllpassDelays[] = {605, 480, 371, 245};
constexpr float kInputGain = 0.015f;
} // namespace

Samples Reverb::apply(const Samples& in, double tail) const {
    const std::size_t n = in.size() + frames_of(tail);
    Samples out(n, 0.0f);
    // The eight combs advance together, so their independent feedback loops overlap in the processor.
    constexpr std::size_t kCombs = std::size(kCombDelays);
    std::array<std::vector<float>, kCombs> lines;
    std::array<std::size_t, kCombs> at{};
    std::array<float, kCombs> memory{};
    for (std::size_t c = 0; c < kCombs; ++c)
        lines[c].assign(kCombDelays[c], 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = i < in.size() ? in[i] * kInputGain : 0.0f;
        float sum = 0.0f;
        for (std::size_t c = 0; c < kCombs; ++c) {
            const float y = lines[c][at[c]];
            memory[c] = y * (1.0f - damping_) + memory[c] * damping_;
            lines[c][at[c]] = x + memory[c] * feedback_;
            at[c] = at[c] + 1 == kCombDelays[c] ? 0 : at[c] + 1;
            sum += y;
        }
        out[i] = sum;
    }
    for (std::size_t delay : kAllpassDelays) {
        std::vector<float> line(delay, 0.0f);
        std::size_t k = 0;
        for (float& v : out) {
            const float delayed = line[k];
            line[k] = v + delayed * 0.5f;
            if (++k == delay) k = 0;
            v = delayed - v;
        }
    }
    return out;
}

} // namespace gen_sounds
