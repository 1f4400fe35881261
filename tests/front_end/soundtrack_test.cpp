// The soundtrack playlist inside the audio engine, mixed by the test under SDL's device lock.
#include "audio/audio_engine.h"
#include "audio_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quarvane::test_support;
using ::testing::HasSubstr;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class SoundtrackTest : public EngineFixture {
protected:
    SoundtrackTest() { tree.write_standard(make_sound(5000, 300, 0.1, 1), make_sound(5000, 900, 0.1, 2)); }
};

TEST_F(SoundtrackTest, OneSongRepeatsAsIndexZeroOfOne) {
    const Sound song = make_sound(1000, 500, 0.3, 3);
    const std::string path = tree.write("soundtrack/only.ogg", song);
    ::testing::internal::CaptureStdout();
    Start();
    AudioEngine& engine = TakeMixer();
    // The audio thread may have left the next start waiting (a whole round started in its last
    // callback) or not: from a fresh callback on, start the song once either way.
    ++engine.mix_count;
    engine.soundtrack.StartDeferred();
    if (engine.playing.empty()) engine.soundtrack.NextSong();
    ASSERT_EQ(engine.playing.size(), 1u);
    // The song ends within the buffer and starts again from the first frame; it ends again, and the
    // third start waits for the next callback instead of spinning in this one.
    std::vector<float> twice(4096, 0.0f);
    add_part(twice, song.decoded, 0, 1000, 1.0f);
    add_part(twice, song.decoded, 0, 1000, 1.0f);
    EXPECT_EQ(mix_raw(engine), twice);
    EXPECT_TRUE(engine.playing.empty());
    std::vector<float> once(4096, 0.0f);
    add_part(once, song.decoded, 0, 1000, 1.0f);
    EXPECT_EQ(mix_raw(engine), once);
    EXPECT_EQ(mix_raw(engine), once);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Songs: [\n    \"" + path + "\",\n]\n"));
    const std::string line = "Playing '" + path + "' (index 0, of 1 songs)\n";
    EXPECT_GE(count_of(out, line), 4u);
    EXPECT_EQ(count_of(out, "Playing '"), count_of(out, line));
}

TEST_F(SoundtrackTest, SeveralSkipsBetweenCallbacksSkipOneSong) {
    const Sound first = make_sound(20000, 500, 0.3, 3);
    const Sound second = make_sound(20000, 800, 0.3, 4);
    const std::string first_path = tree.write("soundtrack/first.ogg", first);
    tree.write("soundtrack/sub/second.ogg", second);
    ::testing::internal::CaptureStdout();
    Start();
    AudioEngine& engine = TakeMixer();
    engine.sfx_gain = 0.0;
    const int first_index = engine.soundtrack.songs[0] == first_path ? 0 : 1;
    engine.soundtrack.song_index = 1 - first_index;
    // As if in a callback of its own, whatever the audio thread started in its last one.
    ++engine.mix_count;
    engine.soundtrack.NextSong();

    engine.SkipSong();
    engine.SkipSong();
    engine.SkipSong();
    // The first song's full buffer, then the second from the first frame; the flag is spent.
    std::vector<float> expected(4096, 0.0f);
    add_part(expected, first.decoded, 0, 4096, 1.0f);
    add_part(expected, second.decoded, 0, 4096, 1.0f);
    EXPECT_EQ(mix_raw(engine), expected);
    expected.assign(4096, 0.0f);
    add_part(expected, second.decoded, 4096, 4096, 1.0f);
    EXPECT_EQ(mix_raw(engine), expected);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(SoundtrackTest, WithoutSongsNothingPlaysAndASkipStaysRaised) {
    ::testing::internal::CaptureStdout();
    AudioEngine engine(tree.base());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Failed to read directory '" + tree.base() +
                       "audio/soundtrack' for soundtrack scan\nSongs: []\n");
    DeviceLock lock(engine);
    EXPECT_TRUE(engine.soundtrack.songs.empty());
    ASSERT_EQ(engine.playing.size(), 1u);
    EXPECT_FALSE(engine.playing[0]->is_music);
    engine.SkipSong();
    engine.soundtrack.NextSong();
    engine.Mix(4096);
    EXPECT_EQ(engine.playing.size(), 1u);
    EXPECT_TRUE(engine.soundtrack.skip_requested);
}

TEST_F(SoundtrackTest, UnplayableSongsPassToTheNextAndAWholeRoundOfThemStopsThePlaylist) {
    const std::vector<std::uint8_t> junk(100, 'j');
    tree.write("soundtrack/a.ogg", junk);
    tree.write("soundtrack/b.ogg", junk);
    ::testing::internal::CaptureStdout();
    {
        AudioEngine engine(tree.base());
        DeviceLock lock(engine);
        EXPECT_EQ(engine.playing.size(), 1u); // the ambient loop only
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "Playing '"), 2u);
    EXPECT_EQ(count_of(out, "' cannot be played; passing to the next\n"), 2u);
    EXPECT_THAT(out, HasSubstr("No song of the soundtrack can be played; the soundtrack stops\n"));

    // With one good song among them, the good one plays whatever the drawn start.
    const Sound good = make_sound(20000, 500, 0.3, 3);
    const std::string good_path = tree.write("soundtrack/good.ogg", good);
    ::testing::internal::CaptureStdout();
    AudioEngine engine(tree.base());
    DeviceLock lock(engine);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Playing '" + good_path + "'"));
    EXPECT_EQ(count_of(out, "No song"), 0u);
    EXPECT_EQ(engine.playing.size(), 2u);
}

} // namespace
