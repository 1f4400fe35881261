// The audio engine through SDL's real audio path: the disk driver writes every buffer the callback
// fills to a file, as fast as the engine mixes.
#include "audio/audio_engine.h"
#include "audio_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace quarvane::test_support;

constexpr std::size_t kBuffer = 4096;

class AudioOutputTest : public ::testing::Test {
protected:
    AudioOutputTest() : output_(tree.path("out.raw").string()) {
        ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    }

    // Waits until the file holds at least `samples` samples (the driver flushes as it goes); a generous
    // bound only guards against a stalled driver.
    bool wait_for(std::size_t samples) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < give_up) {
            const auto size = std::filesystem::file_size(output_, ec);
            if (!ec && size >= samples * sizeof(float)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::size_t samples_now() const {
        std::error_code ec;
        const auto size = std::filesystem::file_size(output_, ec);
        return ec ? 0 : static_cast<std::size_t>(size) / sizeof(float);
    }

    // The whole file, once the device is closed.
    std::vector<float> read_output() const {
        std::ifstream in(output_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    AudioTree tree;
    std::string output_;
    SdlAudio sdl{"disk"};
};

TEST_F(AudioOutputTest, TheLimiterDelayThenTheAmbientLoopAtTheSetGains) {
    const Sound ambient = make_sound(10000, 300, 0.5, 1);
    tree.write_standard(ambient, make_sound(5000, 900, 0.1, 2));
    ::testing::internal::CaptureStdout();
    {
        AudioEngine engine(tree.base());
        std::size_t before = 0;
        {
            // Between two callbacks, so that no callback mixes with some gains old and some new.
            DeviceLock lock(engine);
            engine.sfx_gain = 0.5;
            engine.music_gain = 0.0;
            engine.master_gain = 0.8;
            before = samples_now();
        }
        ASSERT_TRUE(wait_for(before + kBuffer * 12));
    }
    ::testing::internal::GetCapturedStdout();
    const std::vector<float> out = read_output();
    ASSERT_GE(out.size(), kBuffer * 12);
    ASSERT_EQ(out.size() % kBuffer, 0u);
    // SDL's driver writes a buffer of silence, without calling the engine, for each pass of its loop
    // while the device is paused: before the device is first started, and once more when closing it
    // pauses the device while a pass is under way. So the file's blocks are the engine's callbacks
    // after an unknown number of silent ones, and perhaps one silent block last.
    const std::vector<float> silence(kBuffer, 0.0f);
    std::vector<std::vector<float>> blocks;
    for (auto at = out.begin(); at != out.end(); at += static_cast<std::ptrdiff_t>(kBuffer))
        blocks.emplace_back(at, at + static_cast<std::ptrdiff_t>(kBuffer));
    if (blocks.back() == silence) blocks.pop_back();

    // The loop as the mixer plays it from the first callback: a buffer that reaches the end restarts it
    // from its first frame, over the same buffer.
    const float gain = static_cast<float>(0.8 * 0.5);
    const std::vector<float>& a = ambient.decoded;
    std::vector<std::vector<float>> expected;
    std::size_t pos = 0;
    for (std::size_t c = 0; c < blocks.size(); ++c) {
        std::vector<float> block(kBuffer, 0.0f);
        const std::size_t got = std::min(kBuffer, a.size() - pos);
        add_part(block, a, pos, got, gain);
        pos += got;
        if (got < kBuffer) {
            add_part(block, a, 0, kBuffer, gain);
            pos = kBuffer;
        }
        expected.push_back(std::move(block));
    }

    // Silence (the paused passes, then the limiter's delay of one buffer, then callbacks before the
    // gains arrived), then the loop exactly, from some callback on, with nothing left out.
    ASSERT_EQ(blocks.front(), silence);
    const auto heard = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b != silence; });
    ASSERT_NE(heard, blocks.end()) << "nothing was heard";
    const std::size_t first = static_cast<std::size_t>(heard - blocks.begin());
    // The callback that made the first block heard: one at least a buffer earlier than that block.
    const auto callback = std::find(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(first), *heard);
    ASSERT_NE(callback, expected.begin() + static_cast<std::ptrdiff_t>(first))
        << "the first block heard is no callback of the loop at the set gains, a buffer or more before it";
    const std::size_t offset = first - static_cast<std::size_t>(callback - expected.begin());
    for (std::size_t b = first; b < blocks.size(); ++b)
        ASSERT_EQ(blocks[b], expected[b - offset]) << "block " << b << ", callback " << b - offset;
    // The file lags what was written by at most the stdio buffer, far less than the ten callbacks
    // written after the gains were set.
    EXPECT_GE(blocks.size() - first, 8u);
}

TEST_F(AudioOutputTest, ALoudMixStaysWithinFullScale) {
    const Sound loud = make_sound(40000, 440, 0.95, 2);
    tree.write_standard(make_sound(10000, 300, 0.5, 1), loud);
    ::testing::internal::CaptureStdout();
    {
        AudioEngine engine(tree.base());
        engine.master_gain = 1.0;
        for (int i = 0; i < 4; ++i)
            engine.PlaySound("ui/ui_click.ogg");
        const std::size_t seen = samples_now();
        // The clicks start at the next callback and come out one buffer later.
        ASSERT_TRUE(wait_for(seen + kBuffer * 4 + 40000));
    }
    ::testing::internal::GetCapturedStdout();
    float peak = 0.0f;
    for (float s : read_output()) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(std::fabs(s), 1.0f);
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.99f);
}

TEST_F(AudioOutputTest, MasterGainZeroGivesSilence) {
    tree.write_standard(make_sound(10000, 300, 0.5, 1), make_sound(20000, 900, 0.9, 2));
    tree.write("soundtrack/song.ogg", make_sound(30000, 600, 0.9, 3));
    ::testing::internal::CaptureStdout();
    {
        AudioEngine engine(tree.base());
        engine.PlaySound("ui/ui_click.ogg");
        ASSERT_TRUE(wait_for(kBuffer * 16));
    }
    ::testing::internal::GetCapturedStdout();
    const std::vector<float> out = read_output();
    ASSERT_GE(out.size(), kBuffer * 16);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
}

} // namespace
