// The mix allocates nothing once it runs: a replaced operator new counts what this thread asks for.
#include "audio/audio_engine.h"
#include "audio_tree.h"
#include "tests/base/count_allocations.h" // this program's operator new

#include <gtest/gtest.h>

namespace {

using namespace quarvane::test_support;

TEST(AudioAllocation, EightOggVoicesMixWithoutAllocating) {
    SdlAudio sdl("dummy");
    AudioTree tree;
    // 48 kHz files on the 96 kHz device: the usual resampling path.
    const auto song = encode_vorbis({tone(96000, 48000, 440, 0.1)}, 48000);
    tree.write_standard(make_sound(10000, 300, 0.1, 1), make_sound(5000, 900, 0.1, 2));
    tree.write("soundtrack/a.ogg", song);
    tree.write("soundtrack/b.ogg", song);
    ::testing::internal::CaptureStdout();
    AudioEngine engine(tree.base());
    ::testing::internal::GetCapturedStdout();
    DeviceLock lock(engine);
    engine.playing.clear();
    engine.master_gain = 1.0;
    for (int i = 0; i < 8; ++i) {
        engine.Play(engine.FindProto(engine.soundtrack.songs[static_cast<std::size_t>(i % 2)]), i % 2 == 0,
                    false);
    }
    // A few callbacks to reach the steady state, then none of the next may allocate.
    for (int i = 0; i < 3; ++i)
        engine.Mix(4096);
    CountAllocations count;
    for (int i = 0; i < 8; ++i)
        engine.Mix(4096);
    EXPECT_EQ(count.bytes(), 0u);
    EXPECT_EQ(engine.playing.size(), 8u);
    // The count does see the mix: starting a sound allocates its instance.
    engine.PlaySound("ui/ui_click.ogg");
    engine.Mix(4096);
    EXPECT_GT(count.bytes(), 0u);
}

} // namespace
