#pragma once
// A straightforward limiter to check the real one against: the window as one contiguous array that is
// shifted by one sample per call, scaled by one plain loop with the ramp's two index formulas.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace quarvane::test_support {

class ReferenceAgc {
public:
    float process(float sample) {
        w_[4096] = sample;
        const float p = std::fabs(w_[2048]);
        if (p > 1.0f) {
            const float d = 1.0f / p;
            for (std::size_t k = 0; k < 4097; ++k) {
                if (k == 2048) {
                    w_[k] *= d;
                } else {
                    const float t = k < 2048 ? static_cast<float>(k) * 0x1p-11f
                                             : static_cast<float>(2047 - (k - 2049)) * 0x1p-11f;
                    w_[k] *= (1.0f - t) + t * d;
                }
            }
        }
        const float out = w_[0];
        std::memmove(w_.data(), w_.data() + 1, 4096 * sizeof(float));
        return out;
    }

private:
    std::array<float, 4097> w_{};
};

} // namespace quarvane::test_support
