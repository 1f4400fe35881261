#pragma once

#include <cstdint>
#include <string_view>

namespace tools {

// The generators' one source of variation: a SplitMix64 stream started from a fixed seed mixed with a
// name, so each generated file is the same whatever else a run makes, and no clock is ever read.
class SeededRng {
public:
    SeededRng(std::uint64_t seed, std::string_view name) : state_(seed) {
        for (unsigned char c : name)
            state_ = (state_ ^ c) * 0x100000001B3ULL;
    }

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // White noise in [-1, 1).
    float noise() { return static_cast<float>(static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0); }

private:
    std::uint64_t state_;
};

} // namespace tools
