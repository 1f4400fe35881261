#pragma once

#include <array>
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

    // Pushes one sample, limits the window around its middle and returns the oldest sample.
    float process(float sample);

private:
    // The window as a ring: logical index i (0 the oldest, 4096 the newest during a call) lives at
    // ring_[(head_ + i) % kWindow]. Between calls the slot at logical index 4096 is free.
    std::array<float, kWindow> ring_{};
    std::size_t head_ = 0;

    void scale_window(float d);
};

} // namespace quarvane
