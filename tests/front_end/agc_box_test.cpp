/*
 * Feeds one -2.0 impulse through the AGC box and expects it back, limited to -1.0, exactly 4096
 * samples later, with silence everywhere else.
 */
#include "audio/agc_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AgcBox, TheEnginesLimiterDelaysAndLimits) {
    AgcHandle* agc = new_agc_box();
    ASSERT_NE(agc, nullptr);
    std::vector<float> out;
    for (int i = 0; i < 8192; ++i)
        out.push_back(agc_process_sample(agc, i == 100 ? -2.0f : 0.0f));
    free_agc_box(agc);
    // The impulse sent at sample 100 plus the 4096-sample delay lands at 4196.
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(out[i], i == 4196 ? -1.0f : 0.0f) << i;
}

} // namespace
