#pragma once
// The tests' Ogg Vorbis fixtures, encoded once per run, and a helper that mixes an instance to its end.

#include "audio/sound_proto.h"
#include "vorbis_encode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvane::test_support {

struct Fixture {
    std::vector<std::uint8_t> bytes;
    Channels decoded; // what a direct ov_read_float loop gets from `bytes`
};

// A tone of `frames` frames at `rate`: 440 Hz on the left (or only) channel, 1000 Hz louder on the right.
// With `small_pages` each audio packet has a page of its own.
const Fixture& tone_fixture(int rate, int channels, std::size_t frames, bool small_pages = false);

struct Mixed {
    std::vector<float> frames; // every frame produced, in order
    std::vector<int> counts;   // the frame count each call returned
};

// Mixes `instance` in calls of `chunk` frames at `gain` 1 until it reports fewer than `chunk`, or for at
// most `max_calls` calls. Fails the test when a call writes past the frames it reports.
Mixed mix_to_end(SoundInstance& instance, int device_frequency, int chunk = 4096,
                 std::size_t max_calls = 2000);

} // namespace quarvane::test_support
