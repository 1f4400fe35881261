#pragma once

// The renderer's own blends work on four pixels of four bytes at once: the sixteen bytes are widened to
// sixteen bits each, two pixels a vector, so that every product of two bytes fits its lane.

#include <cstdint>
#include <cstring>

namespace pixel_lanes {

using Lanes = std::uint16_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using HalfBytes = std::uint8_t __attribute__((vector_size(8)));

// x / 255 rounded down for every x in 0 ..= 255 * 255, without a division.
template <class T>
[[gnu::always_inline]] inline T Div255(T x) {
    return (x + 1 + (x >> 8)) >> 8;
}

// `out[0..4)` is `blend_two(s, d)` of the lanes of `src[0..4)` and `dst[0..4)`, two pixels at a time;
// `out` may be `dst`.
template <class BlendTwo>
[[gnu::always_inline]] inline void BlendFour(const std::uint32_t* src, const std::uint32_t* dst,
                                             std::uint32_t* out, BlendTwo blend_two) {
    Bytes s, d;
    std::memcpy(&s, src, sizeof s);
    std::memcpy(&d, dst, sizeof d);
    const HalfBytes s_lo = __builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7);
    const HalfBytes s_hi = __builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15);
    const HalfBytes d_lo = __builtin_shufflevector(d, d, 0, 1, 2, 3, 4, 5, 6, 7);
    const HalfBytes d_hi = __builtin_shufflevector(d, d, 8, 9, 10, 11, 12, 13, 14, 15);
    const Lanes lo = blend_two(__builtin_convertvector(s_lo, Lanes), __builtin_convertvector(d_lo, Lanes));
    const Lanes hi = blend_two(__builtin_convertvector(s_hi, Lanes), __builtin_convertvector(d_hi, Lanes));
    const Bytes o = __builtin_shufflevector(__builtin_convertvector(lo, HalfBytes),
                                            __builtin_convertvector(hi, HalfBytes), 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                            9, 10, 11, 12, 13, 14, 15);
    std::memcpy(out, &o, sizeof o);
}

} // namespace pixel_lanes
