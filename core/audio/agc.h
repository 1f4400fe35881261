#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace quarvane {

// Look-ahead peak limiter. It delays the signal by 4096 samples; whenever the sample halfway
// through that delay exceeds 1 in magnitude it is scaled down to 1, and the 2048 samples on each side
// of it are scaled along a linear ramp, so the reduction fades in before the peak and out after it.
class Agc {
public:
    static constexpr std::size_t kDelay = 4096;
    static constexpr std::size_t kWindow = kDelay + 1;
    static constexpr std::size_t kMiddle = kDelay / 2;

    // The window holds 4096 zeros, so the first 4096 outputs are 0.
    Agc() = default;

    // Pushes one sample, limits the window around its middle and returns the oldest sample. Defined
    // here so that the common case, one comparison, is inlined; the arithmetic stays in agc.cpp.
    float process(float sample) {
        // Logical index 4096 is (head_ + 4096) % 4097, the slot just before the oldest.
        ring_[head_ == 0 ? kWindow - 1 : head_ - 1] = sample;
        const float p =
            std::fabs(ring_[head_ < kWindow - kMiddle ? head_ + kMiddle : head_ - (kWindow - kMiddle)]);
        // Strictly greater: 1.0 itself and a NaN leave the window alone.
        if (p > 1.0f) scale_window(p);
        const float out = ring_[head_];
        head_ = head_ == kWindow - 1 ? 0 : head_ + 1;
        return out;
    }

private:
    // The window as a ring: logical index i (0 the oldest, 4096 the newest during a call) lives at
    // ring_[(head_ + i) % kWindow]. Between calls the slot at logical index 4096 is free.
    std::array<float, kWindow> ring_{};
    std::size_t head_ = 0;

    // Multiplies the window by the ramp of a peak of magnitude p.
    void scale_window(float p);
};

} // namespace quarvane
