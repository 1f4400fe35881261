// Every sound the audio engine loads is in the tree and decodes the way the engine decodes it: from
// memory, through libvorbisfile with a read function only.
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quarvane::content {
namespace {

namespace fs = std::filesystem;

const fs::path kAmbient = "ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg";

struct Decoded {
    int channels = 0;
    long rate = 0;
    std::vector<float> samples; // channel 0
};

struct Cursor {
    const std::vector<char>* bytes;
    std::size_t at = 0;
};

std::size_t read_from_memory(void* destination, std::size_t size, std::size_t count, void* source) {
    auto* cursor = static_cast<Cursor*>(source);
    if (size == 0) return 0;
    const std::size_t n = std::min(count, (cursor->bytes->size() - cursor->at) / size);
    std::memcpy(destination, cursor->bytes->data() + cursor->at, n * size);
    cursor->at += n * size;
    return n;
}

// Reads the file whole and decodes it; nullopt when it is missing or not Ogg Vorbis.
std::optional<Decoded> decode(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Cursor cursor{&bytes};
    OggVorbis_File file;
    if (ov_open_callbacks(&cursor, &file, nullptr, 0, {read_from_memory, nullptr, nullptr, nullptr}) != 0)
        return std::nullopt;
    Decoded out;
    out.channels = ov_info(&file, -1)->channels;
    out.rate = ov_info(&file, -1)->rate;
    int bitstream = 0;
    for (;;) {
        float** pcm = nullptr;
        const long n = ov_read_float(&file, &pcm, 4096, &bitstream);
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        out.samples.insert(out.samples.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&file);
    return out;
}

float peak_of(const std::vector<float>& s, std::size_t from, std::size_t to) {
    float p = 0;
    for (std::size_t i = from; i < to; ++i)
        p = std::max(p, std::abs(s[i]));
    return p;
}

double rms_of(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

fs::path audio_dir() {
    return game_dir() / "audio";
}

std::vector<fs::path> interface_sounds() {
    std::vector<fs::path> names = {"ui/ui_click.ogg", "ui/bldg_placement.ogg"};
    for (int n = 1; n <= 8; ++n)
        names.push_back("ui/zoning/" + std::to_string(n) + ".ogg");
    return names;
}

std::vector<fs::path> soundtrack() {
    std::vector<fs::path> songs;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(audio_dir() / "soundtrack", ec))
        if (entry.path().extension() == ".ogg") songs.push_back(fs::relative(entry.path(), audio_dir()));
    std::sort(songs.begin(), songs.end());
    return songs;
}

// What the engine needs of every sound, and what keeps it pleasant: mono at 48 kHz, long enough to
// hear, audible but below full scale.
void expect_sound(const fs::path& name, const Decoded& d) {
    SCOPED_TRACE(name.string());
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_GE(d.samples.size(), 2400u) << "shorter than 50 ms";
    const float p = peak_of(d.samples, 0, d.samples.size());
    EXPECT_GT(p, 0.05f);
    EXPECT_LT(p, 1.0f);
}

TEST(SoundFiles, InterfaceSoundsAndSongsDecodeAsMono48kHzBelowFullScaleWithoutEdgeClicks) {
    std::vector<fs::path> names = interface_sounds();
    const std::vector<fs::path> songs = soundtrack();
    EXPECT_GE(songs.size(), 2u);
    names.insert(names.end(), songs.begin(), songs.end());
    for (const fs::path& name : names) {
        const auto d = decode(audio_dir() / name);
        ASSERT_TRUE(d.has_value()) << name << " is missing or not Ogg Vorbis";
        expect_sound(name, *d);
        if (d->samples.empty()) continue;
        // These start from and fall back to silence: a step from or to silence at either end clicks.
        EXPECT_LT(std::abs(d->samples.front()), 0.02f) << name << " starts with a click";
        EXPECT_LT(std::abs(d->samples.back()), 0.02f) << name << " ends with a click";
    }
    // Songs are pieces of a few minutes, not sketches.
    for (const fs::path& song : songs)
        EXPECT_GT(decode(audio_dir() / song)->samples.size(), 48000u * 120) << song;
}

TEST(SoundFiles, TheEightZoningSoundsArePitchedVariantsRisingFromOneToEight) {
    // Each variant is the same brush played faster, so a higher pitch is also a shorter sound.
    std::size_t previous = SIZE_MAX;
    for (int n = 1; n <= 8; ++n) {
        const auto d = decode(audio_dir() / "ui" / "zoning" / (std::to_string(n) + ".ogg"));
        ASSERT_TRUE(d.has_value()) << n;
        EXPECT_LT(d->samples.size(), previous) << "variant " << n;
        previous = d->samples.size();
    }
}

TEST(SoundFiles, TheAmbientLoopDecodesAndJoinsItsEndToItsStartWithoutASeam) {
    // The engine cannot start without it.
    const auto d = decode(audio_dir() / kAmbient);
    ASSERT_TRUE(d.has_value()) << "the ambient loop is missing or not Ogg Vorbis";
    expect_sound(kAmbient, *d);
    const std::vector<float>& s = d->samples;
    ASSERT_GT(s.size(), 48000u * 10) << "a loop this short would be heard repeating";
    // Level: the first and the last 20 ms are equally loud, so the wind does not jump at the seam.
    const std::size_t window = 960;
    const double first = rms_of(s, 0, window), last = rms_of(s, s.size() - window, s.size());
    EXPECT_GT(first, 0.005);
    EXPECT_LT(std::abs(first - last), 0.35 * std::max(first, last)) << first << " vs " << last;
    // Waveform: the step from the last sample to the first is no larger than the steps the wind takes
    // on either side of the seam; two unrelated stretches put end to end would jump.
    float largest_step = 0;
    for (std::size_t i = 1; i < window; ++i) {
        largest_step = std::max(largest_step, std::abs(s[i] - s[i - 1]));
        largest_step = std::max(largest_step, std::abs(s[s.size() - i] - s[s.size() - i - 1]));
    }
    EXPECT_LE(std::abs(s.front() - s.back()), largest_step);
}

} // namespace
} // namespace quarvane::content
