#include "core/audio/agc.h"

namespace quarvane {

namespace {

// t for every logical index of the window: k / 2048 before the middle, (2047 - j) / 2048 for index
// 2049 + j after it, and 1 at the middle itself. Every t and 1 - t is exact in single precision, so
// (1 - t) + t * d is the ramp's factor bit for bit, and at the middle it is 0 + 1 * d = d exactly.
constexpr std::array<float, Agc::kWindow> make_ramp() {
    std::array<float, Agc::kWindow> t{};
    for (std::size_t k = 0; k < Agc::kMiddle; ++k)
        t[k] = static_cast<float>(k) * 0x1p-11f;
    t[Agc::kMiddle] = 1.0f;
    for (std::size_t j = 0; j < Agc::kMiddle; ++j) {
        t[Agc::kMiddle + 1 + j] = static_cast<float>(Agc::kMiddle - 1 - j) * 0x1p-11f;
    }
    return t;
}

constexpr std::array<float, Agc::kWindow> kRamp = make_ramp();

// Scales `n` contiguous samples by the factors of the ramp from `t` on.
void scale_run(float* x, const float* t, std::size_t n, float d) {
    for (std::size_t i = 0; i < n; ++i)
        x[i] *= (1.0f - t[i]) + t[i] * d;
}

} // namespace

void Agc::scale_window(float p) {
    const float d = 1.0f / p;
    // Logical indices 0 .. kWindow - head_ - 1 run from head_ to the end of the ring, the rest wrap
    // to its start.
    const std::size_t first = kWindow - head_;
    scale_run(ring_.data() + head_, kRamp.data(), first, d);
    scale_run(ring_.data(), kRamp.data() + first, head_, d);
}

} // namespace quarvane
