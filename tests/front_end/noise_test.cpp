#include "audio/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(Noise, WritesValuesWithinAFifthOfTheGain) {
    NoiseProto proto;
    auto instance = proto.CreateInstance();
    for (float gain : {1.0f, 0.5f}) {
        std::vector<float> buffer(4096, 7.0f); // overwritten, not added to
        int n = 4096;
        instance->Mix(&n, &buffer, 96000, gain);
        ASSERT_EQ(n, 4096);
        const auto [lo, hi] = std::minmax_element(buffer.begin(), buffer.end());
        EXPECT_GE(*lo, -0.2f * gain);
        EXPECT_LE(*hi, 0.2f * gain);
        // Noise, not a constant: both signs well represented.
        EXPECT_LT(*lo, -0.1f * gain);
        EXPECT_GT(*hi, 0.1f * gain);
    }
}

TEST(Noise, EndsAfterMoreThan99999Frames) {
    NoiseProto proto;
    auto instance = proto.CreateInstance();
    std::vector<float> buffer(4096);
    std::vector<int> counts;
    for (int call = 0; call < 26; ++call) {
        int n = 4096;
        instance->Mix(&n, &buffer, 96000, 1.0f);
        counts.push_back(n);
    }
    // 24 calls make 98304 frames; the 25th passes 99999 and reports 0, as does every later one.
    std::vector<int> expected(24, 4096);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(counts, expected);
    // Rewinding noise does nothing.
    instance->Rewind();
    int n = 4096;
    instance->Mix(&n, &buffer, 96000, 1.0f);
    EXPECT_EQ(n, 0);
}

} // namespace
