#pragma once
// A straightforward limiter to check the real one against: the window is a contiguous run of 4097
// floats sliding along a larger array, scaled by one plain loop with the ramp's two index formulas.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace quarvane::test_support {

class ReferenceAgc {
public:
    float process(float sample) {
        float* w = buffer_.data() + start_;
        w[4096] = sample;
        const float p = std::fabs(w[2048]);
        if (p > 1.0f) {
            const float d = 1.0f / p;
            for (std::size_t k = 0; k < 4097; ++k) {
                if (k == 2048) {
                    w[k] *= d;
                } else {
                    const float t = k < 2048 ? static_cast<float>(k) * 0x1p-11f
                                             : static_cast<float>(2047 - (k - 2049)) * 0x1p-11f;
                    w[k] *= (1.0f - t) + t * d;
                }
            }
        }
        const float out = w[0];
        // Slide by one; once the window reaches the array's end, move it back to the front.
        if (++start_ + 4097 > buffer_.size()) {
            std::memmove(buffer_.data(), buffer_.data() + start_, 4096 * sizeof(float));
            start_ = 0;
        }
        return out;
    }

private:
    std::vector<float> buffer_ = std::vector<float>(8 * 4096, 0.0f);
    std::size_t start_ = 0;
};

} // namespace quarvane::test_support
