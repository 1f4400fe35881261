/*
 * Checks the limiter in core/audio/agc.h sample by sample, against ReferenceAgc bit for bit or
 * against values worked out from the ramp. A sample whose magnitude is above 1 is brought to
 * magnitude 1 when it reaches the middle of a 4097-sample window, and the samples up to 2048
 * places either side of it are scaled along a linear ramp. All other samples come out unchanged,
 * 4096 calls after they went in. run and run_reference drive both limiters the same way, and
 * ramp_factor restates the reference's ramp by distance from the peak. The last test reaches the
 * same limiter through the flat handle functions.
 */
#include "core/audio/agc.h"
#include "quarvane/flat/audio.h"
#include "tests/audio/agc_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using quarvane::Agc;
using quarvane::test_support::ReferenceAgc;

// The latency: the reference writes each new sample at w[4096] and returns w[0], so input sample i
// comes out as output i + 4096.
constexpr std::size_t kDelay = 4096;

// The input followed by 4096 more samples of `tail`, so that every input sample comes out.
std::vector<float> run(const std::vector<float>& input, float tail = 0.0f) {
    Agc agc;
    std::vector<float> out;
    for (float s : input)
        out.push_back(agc.process(s));
    // The tail flushes the window, so the output holds input.size() + 4096 samples and out[i +
    // kDelay] is what became of input[i].
    for (std::size_t i = 0; i < kDelay; ++i)
        out.push_back(agc.process(tail));
    return out;
}

// Same shape as run, so both outputs line up index for index and can be compared with
// expect_bits_equal.
std::vector<float> run_reference(const std::vector<float>& input, float tail = 0.0f) {
    ReferenceAgc agc;
    std::vector<float> out;
    for (float s : input)
        out.push_back(agc.process(s));
    for (std::size_t i = 0; i < kDelay; ++i)
        out.push_back(agc.process(tail));
    return out;
}

// Compares bit patterns, so that NaNs and signed zeros count too.
void expect_bits_equal(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    std::size_t mismatches = 0;
    // Reports at most five mismatches, which keeps a wholesale difference from flooding the log;
    // -0.0 against +0.0, or two different NaNs, still count as mismatches.
    for (std::size_t i = 0; i < a.size() && mismatches < 5; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
            ADD_FAILURE() << "sample " << i << ": " << a[i] << " != " << b[i];
            ++mismatches;
        }
    }
}

// The factor of the ramp for a sample at distance m (1 to 2048) from a peak with d = 1 / |peak|.
float ramp_factor(int m, float d) {
    // Mirrors the reference's k < 2048 branch with k = 2048 - m. For m = 1, t = 2047/2048 and the
    // factor is nearly d. For m = 2048, t = 0 and the factor is exactly 1.
    const float t = static_cast<float>(2048 - m) * 0x1p-11f;
    return (1.0f - t) + t * d;
}

TEST(Agc, SignalWithinRangeLeavesUnchanged4096Late) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(3 * kDelay + 17);
    for (float& s : input)
        s = dist(rng);
    // Exactly 1 and -1 are not above 1 in magnitude and so must pass unscaled; a denormal must
    // pass unchanged too.
    input[100] = 1.0f;
    input[5000] = -1.0f;
    input[7000] = std::numeric_limits<float>::denorm_min();
    const std::vector<float> out = run(input);
    // Before the first input reaches the output, the zero-filled window yields +0.0 with all bits
    // clear.
    for (std::size_t i = 0; i < kDelay; ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), 0u) << i;
    expect_bits_equal(std::vector<float>(out.begin() + kDelay, out.end()), input);
}

TEST(Agc, LonePeakInSilenceLeavesAsExactlyOne) {
    std::vector<float> input(5000, 0.0f);
    input[1234] = 2.0f;
    const std::vector<float> out = run(input);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // With d = 1/2 the peak becomes exactly 1, and its neighbours are all 0, so the ramp
        // leaves every other output at 0.
        ASSERT_EQ(out[i], i == 1234 + kDelay ? 1.0f : 0.0f) << i;
    }
}

TEST(Agc, PeakInConstantSignalScalesAlongTheRamp) {
    const std::size_t at = 6000;
    std::vector<float> input(at + 3000, 0.5f);
    input[at] = 1.5f;
    const std::vector<float> out = run(input, 0.5f);
    expect_bits_equal(out, run_reference(input, 0.5f));

    const float d = 1.0f / 1.5f;
    // 1.5 * (1 / 1.5) is rounded in float and may miss 1 by one step, so only nearness and the
    // upper bound are checked.
    EXPECT_NEAR(out[at + kDelay], 1.0f, std::numeric_limits<float>::epsilon());
    EXPECT_LE(std::fabs(out[at + kDelay]), 1.0f + std::numeric_limits<float>::epsilon());
    for (int m : {1, 2, 1024, 2048}) {
        SCOPED_TRACE(m);
        // The ramp is symmetric: the samples m before and m after the peak are scaled by the same
        // factor.
        EXPECT_EQ(out[at + kDelay - m], 0.5f * ramp_factor(m, d));
        EXPECT_EQ(out[at + kDelay + m], 0.5f * ramp_factor(m, d));
    }
    EXPECT_EQ(ramp_factor(2048, d), 1.0f);
    // At m = 2048 the ramp meets the unscaled signal. At m = 1 the factor is 1/2048 +
    // (2047/2048)·d, which is just above d.
    EXPECT_GT(ramp_factor(1, d), d);
    // Beyond the ramp nothing changes.
    EXPECT_EQ(out[at + kDelay - 2049], 0.5f);
    EXPECT_EQ(out[at + kDelay + 2049], 0.5f);
}

TEST(Agc, OnlyMagnitudesAboveOneScale) {
    struct Case {
        float peak;
        float leaves_as;
        bool scales_neighbours;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // -3 comes out as -1, keeping its sign. NaN fails the p > 1.0f test and passes untouched. The
    // next float above 1 is scaled, and so are its neighbours.
    for (const Case& c : {Case{1.0f, 1.0f, false}, Case{-1.0f, -1.0f, false}, Case{-3.0f, -1.0f, true},
                          Case{nan, nan, false}, Case{std::nextafter(1.0f, 2.0f), 1.0f, true}}) {
        SCOPED_TRACE(c.peak);
        std::vector<float> input(6000, 0.25f);
        input[3000] = c.peak;
        const std::vector<float> out = run(input, 0.25f);
        if (std::isnan(c.leaves_as)) {
            EXPECT_TRUE(std::isnan(out[3000 + kDelay]));
        } else {
            EXPECT_EQ(out[3000 + kDelay], c.leaves_as);
        }
        // Every ramp factor is below 1 when d < 1, so a neighbour drops below 0.25 exactly when
        // scaling took place.
        EXPECT_EQ(out[3000 + kDelay - 1] < 0.25f, c.scales_neighbours);
        EXPECT_EQ(out[3000 + kDelay + 1] < 0.25f, c.scales_neighbours);
        expect_bits_equal(out, run_reference(input, 0.25f));
    }
}

TEST(Agc, OverlappingPeaksMultiply) {
    std::vector<float> input(10000, 0.5f);
    input[4000] = 2.0f;
    input[4100] = 4.0f;
    const std::vector<float> out = run(input, 0.5f);
    expect_bits_equal(out, run_reference(input, 0.5f));
    // The second peak is already lowered by the first one's ramp when it reaches the middle.
    const float d1 = 0.5f;
    // The second peak reaches the middle already lowered by the first peak's ramp at distance 100,
    // so its own d is worked out from that lowered value.
    const float d2 = 1.0f / (4.0f * ramp_factor(100, d1));
    const float between = out[4050 + kDelay];
    EXPECT_FLOAT_EQ(between, 0.5f * ramp_factor(50, d1) * ramp_factor(50, d2));
    EXPECT_LT(between, 0.5f * ramp_factor(50, d1));
    EXPECT_LT(between, 0.5f * ramp_factor(50, d2));
    // The first peak leaves the middle at 1, then falls on the second one's ramp.
    EXPECT_FLOAT_EQ(out[4000 + kDelay], ramp_factor(100, d2));
    EXPECT_NEAR(out[4100 + kDelay], 1.0f, std::numeric_limits<float>::epsilon());
}

TEST(Agc, LoudSignalMatchesReferenceAndStaysInRange) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> quiet(-0.9f, 0.9f);
    std::uniform_real_distribution<float> loud(-40.0f, 40.0f);
    std::vector<float> input(20000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = (i / 3000) % 2 == 1 ? loud(rng) : quiet(rng);
    const std::vector<float> out = run(input);
    expect_bits_equal(out, run_reference(input));
    for (float s : out)
        ASSERT_LE(std::fabs(s), 1.0f + std::numeric_limits<float>::epsilon());
}

TEST(Agc, FlatInterfaceIsTheSameLimiter) {
    std::vector<float> input(9000, -0.5f);
    input[5000] = 7.0f;
    input[5001] = -2.0f;
    AgcHandle* agc = agc_new();
    std::vector<float> out;
    for (float s : input)
        out.push_back(agc_process_sample(agc, s));
    for (std::size_t i = 0; i < kDelay; ++i)
        out.push_back(agc_process_sample(agc, -0.5f));
    agc_free(agc);
    // The test passes a null handle to agc_free and expects no fault.
    agc_free(nullptr);
    // The flat interface must give the same bits as the C++ Agc for the same input and tail.
    expect_bits_equal(out, run(input, -0.5f));
}

} // namespace
