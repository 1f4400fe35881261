/*
 * Builds Vorbis tone fixtures once per parameter set and mixes a sound instance chunk by chunk
 * until it reports a short call, checking that no call writes past the count it reports.
 */
#include "ogg_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace quarvane::test_support {

const Fixture& tone_fixture(int rate, int channels, std::size_t frames, bool small_pages) {
    // Keyed on every parameter, so each combination is encoded and decoded once per test process;
    // returned references stay valid because std::map does not move its nodes on insertion.
    static std::map<std::tuple<int, int, std::size_t, bool>, Fixture> cache;
    const auto key = std::make_tuple(rate, channels, frames, small_pages);
    auto it = cache.find(key);
    if (it == cache.end()) {
        Channels signal{tone(frames, rate, 440.0, 0.5)};
        // Any channel count but 2 gives a mono 440 Hz tone; stereo adds a 1000 Hz tone at 0.9 as
        // channel 1.
        if (channels == 2) signal.push_back(tone(frames, rate, 1000.0, 0.9));
        Fixture f;
        f.bytes = encode_vorbis(signal, rate, 0.4f, small_pages);
        f.decoded = decode_vorbis(f.bytes);
        it = cache.emplace(key, std::move(f)).first;
    }
    return it->second;
}

Mixed mix_to_end(SoundInstance& instance, int device_frequency, int chunk, std::size_t max_calls) {
    Mixed mixed;
    std::vector<float> buffer(static_cast<std::size_t>(chunk));
    for (std::size_t call = 0; call < max_calls; ++call) {
        // Zeroed before each call so the check below can see samples written past the reported
        // count.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        int n = chunk;
        instance.Mix(&n, &buffer, device_frequency, 1.0f);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, chunk);
        // Clamped so that a count the expectations above already flagged cannot index outside the
        // buffer.
        n = std::clamp(n, 0, chunk);
        mixed.counts.push_back(n);
        mixed.frames.insert(mixed.frames.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_TRUE(std::all_of(buffer.begin() + n, buffer.end(), [](float s) { return s == 0.0f; }))
            << "call " << call << " wrote past the " << n << " frames it reported";
        // A call reporting fewer than chunk frames marks the end; max_calls bounds an instance
        // that never ends.
        if (n < chunk) break;
    }
    return mixed;
}

} // namespace quarvane::test_support
