/*
 * Checks the sound instances made from Ogg Vorbis data against a reference decode of the same
 * bytes: an instance mixes only channel zero, one float per output frame. At the file's own rate
 * it copies samples unchanged; at other device rates each output frame repeats the nearest earlier
 * decoded sample. tone_fixture supplies each stream with its reference decode, and mix_to_end
 * calls Mix in chunks until a call reports fewer frames than it asked for. Several tests split or
 * patch streams with libogg to check that holes, a broken chained link and truncation end or skip
 * cleanly.
 */
#include "audio/audio_errors.h"
#include "audio/ogg_instance.h"
#include "audio/ogg_proto.h"
#include "ogg_fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace quarvane::test_support;

// Builds the proto straight from the fixture's in-memory bytes, so these tests never touch the
// file system.
std::unique_ptr<OggProto> proto_of(const Fixture& f) {
    return OggProto::FromBytes(f.bytes);
}

TEST(OggInstance, SameRateCopiesChannelZeroOneToOne) {
    struct Case {
        int rate;
        int channels;
    };
    // Each case plays at its file's own rate, so no sample is repeated or dropped and the output
    // must equal channel zero bit for bit.
    for (const Case c : {Case{96000, 1}, Case{96000, 2}, Case{48000, 2}, Case{44100, 1}, Case{44100, 2}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const Fixture& f = tone_fixture(c.rate, c.channels, 20000);
        ASSERT_EQ(f.decoded.size(), static_cast<std::size_t>(c.channels));
        ASSERT_EQ(f.decoded[0].size(), 20000u);
        auto proto = proto_of(f);
        auto instance = proto->CreateInstance();
        const Mixed mixed = mix_to_end(*instance, c.rate);
        EXPECT_EQ(mixed.frames, f.decoded[0]);
        if (c.channels == 2) {
            // The right channel carries a different, louder tone, so a mix equal to it would show
            // that channel one was read instead of channel zero.
            EXPECT_NE(mixed.frames, f.decoded[1]);
        }
    }
}

TEST(OggInstance, HalfRateRepeatsEachSampleTwice) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const Fixture& f = tone_fixture(48000, channels, 30000);
        auto proto = proto_of(f);
        auto instance = proto->CreateInstance();
        // A 48000 Hz file at 96000 Hz: 30000 decoded frames become 60000 output frames, with
        // output frame i taken from sample i / 2.
        const Mixed mixed = mix_to_end(*instance, 96000);
        const std::vector<float>& left = f.decoded[0];
        ASSERT_EQ(mixed.frames.size(), 2 * left.size());
        for (std::size_t i = 0; i < mixed.frames.size(); ++i)
            ASSERT_EQ(mixed.frames[i], left[i / 2]) << i;
    }
}

TEST(OggInstance, CdRateTakesNearestEarlierSamplesInOrder) {
    const Fixture& f = tone_fixture(44100, 2, 44100);
    auto proto = proto_of(f);
    auto instance = proto->CreateInstance();
    const Mixed mixed = mix_to_end(*instance, 96000);
    const std::vector<float>& left = f.decoded[0];
    // 44100 / 96000 = 0.459375, so each decoded sample covers about 2.18 output frames, and the
    // 44100-frame tone gives at most 96000 output frames.
    const double ratio = 44100.0 / 96000.0;
    // Each call drops the fraction of a frame its chunks truncate, so playback runs very slightly fast.
    EXPECT_LE(mixed.frames.size(), static_cast<std::size_t>(static_cast<double>(left.size()) / ratio));
    EXPECT_GE(mixed.frames.size(), static_cast<std::size_t>(0.99 * static_cast<double>(left.size()) / ratio));
    // Every output frame is a decoded sample, taken in order, each two or three times.
    std::size_t source = 0, run = 0;
    for (std::size_t i = 0; i < mixed.frames.size(); ++i) {
        // Moves on once the current sample differs or has already filled three frames, then
        // searches forward, since neighbouring samples may be equal.
        if (mixed.frames[i] != left[source] || run == 3) {
            ++source;
            while (source < left.size() && left[source] != mixed.frames[i])
                ++source;
            ASSERT_LT(source, left.size()) << "frame " << i << " is no later decoded sample";
            run = 0;
        }
        ++run;
    }
    // Playback must reach the last few decoded samples, not stop early in the tone.
    EXPECT_GT(source, left.size() - 10);
}

TEST(OggInstance, ShortSoundReportsItsFramesThenNothing) {
    struct Case {
        int rate;
        std::size_t frames;
        std::vector<int> counts;
    };
    // mix_to_end stops only on a count below its 4096-frame chunk: 8192 frames at 96000 Hz fill
    // two whole calls and need a third that returns 0, and 4096 frames at 48000 Hz double to the
    // same 8192.
    for (const Case& c : {Case{96000, 1000, {1000}}, Case{48000, 1000, {2000}},
                          Case{96000, 8192, {4096, 4096, 0}}, Case{48000, 4096, {4096, 4096, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate << " Hz");
        auto proto = proto_of(tone_fixture(c.rate, 1, c.frames));
        auto instance = proto->CreateInstance();
        EXPECT_EQ(mix_to_end(*instance, 96000).counts, c.counts);
        // Once ended it stays ended.
        std::vector<float> buffer(4096, 0.0f);
        int n = 4096;
        instance->Mix(&n, &buffer, 96000, 1.0f);
        EXPECT_EQ(n, 0);
    }
}

TEST(OggInstance, MixAddsScaledSamplesIntoTheBuffer) {
    const Fixture& f = tone_fixture(96000, 1, 20000);
    auto proto = proto_of(f);
    auto instance = proto->CreateInstance();
    std::vector<float> buffer(4096, 0.25f);
    int n = 4096;
    // Mix adds into what the buffer already holds: each frame becomes 0.25 plus the sample times
    // the gain of 0.5.
    instance->Mix(&n, &buffer, 96000, 0.5f);
    ASSERT_EQ(n, 4096);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0.25f + f.decoded[0][i] * 0.5f) << i;

    // A request of no frames returns at once and touches nothing.
    n = 0;
    instance->Mix(&n, &buffer, 96000, 1.0f);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buffer[0], 0.25f + f.decoded[0][0] * 0.5f);
}

TEST(OggInstance, InstancesOfOneProtoPlayIndependently) {
    const Fixture& f = tone_fixture(96000, 2, 20000);
    auto proto = proto_of(f);
    auto a = proto->CreateInstance();
    auto b = proto->CreateInstance();
    std::vector<float> from_a, from_b, buffer(1000);
    // b starts after a has played three calls; then they alternate.
    for (int call = 0; call < 25; ++call) {
        // b starts at call 3, so it gets 22 calls of 1000 frames and a gets 25; both exceed the
        // 20000 frames, so each list holds the whole sound exactly once.
        for (SoundInstance* inst : {a.get(), call >= 3 ? b.get() : nullptr}) {
            if (inst == nullptr) continue;
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            int n = 1000;
            inst->Mix(&n, &buffer, 96000, 1.0f);
            (inst == a.get() ? from_a : from_b)
                .insert((inst == a.get() ? from_a : from_b).end(), buffer.begin(), buffer.begin() + n);
        }
    }
    EXPECT_EQ(from_a, f.decoded[0]);
    EXPECT_EQ(from_b, f.decoded[0]);
}

TEST(OggInstance, RewindRestartsAtTheFirstSample) {
    const Fixture& f = tone_fixture(48000, 1, 20000);
    auto proto = proto_of(f);
    auto instance = proto->CreateInstance();
    // Three calls at double rate give 12288 output frames; after Rewind, two calls give 8192,
    // which must equal the first 8192.
    const Mixed first = mix_to_end(*instance, 96000, 4096, 3);
    instance->Rewind();
    const Mixed again = mix_to_end(*instance, 96000, 4096, 2);
    EXPECT_EQ(std::vector<float>(first.frames.begin(), first.frames.begin() + 8192), again.frames);
    // Rewinding at the end plays the whole sound again.
    mix_to_end(*instance, 96000);
    instance->Rewind();
    // Double rate, so the full replay is 2 × 20000 output frames.
    EXPECT_EQ(mix_to_end(*instance, 96000).frames.size(), 2 * f.decoded[0].size());
}

// Splits an Ogg stream into its pages.
std::vector<std::vector<std::uint8_t>> pages_of(const std::vector<std::uint8_t>& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The sync buffer is sized to the whole stream, so one write hands libogg every page at once.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::vector<std::vector<std::uint8_t>> pages;
    ogg_page page;
    // ogg_sync_pageout returns 1 for each complete page and stops at the end of the data or at a
    // partial page.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        pages.emplace_back();
        append_page(pages.back(), page);
    }
    ogg_sync_clear(&sync);
    return pages;
}

TEST(OggInstance, HoleInTheDataIsSkippedAndPlaybackGoesOn) {
    // With small pages each packet has its own page, so dropping one page removes one packet
    // rather than a long stretch of audio.
    const Fixture& f = tone_fixture(96000, 1, 96000, true);
    const auto pages = pages_of(f.bytes);
    ASSERT_GT(pages.size(), 20u);
    std::vector<std::uint8_t> holed;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Drops only the middle page; the header pages at the start stay intact.
        if (i != pages.size() / 2) holed.insert(holed.end(), pages[i].begin(), pages[i].end());
    }
    const Channels expected = decode_vorbis(holed);
    ASSERT_LT(expected[0].size(), f.decoded[0].size());
    // The reference decode of the holed stream must lose some frames but keep more than three
    // quarters, so the hole is skipped rather than ending playback.
    ASSERT_GT(expected[0].size(), f.decoded[0].size() * 3 / 4);

    auto proto = OggProto::FromBytes(holed);
    auto instance = proto->CreateInstance();
    EXPECT_EQ(mix_to_end(*instance, 96000).frames, expected[0]);
}

TEST(OggInstance, BrokenNextLinkEndsTheSoundWithTheFramesBeforeIt) {
    const Fixture& first = tone_fixture(96000, 1, 10000);
    std::vector<std::uint8_t> chained = first.bytes;
    std::vector<std::uint8_t> second =
        encode_vorbis({tone(10000, 96000, 880.0, 0.5)}, 96000, 0.4f, false, 77);
    // The second link's identification header gets a wrong packet type, under a valid page checksum.
    second[28] = 0x07;
    // The page header covers the 27 fixed bytes plus one lacing byte per segment, and the body
    // length is the sum of those lacing values.
    ogg_page header{second.data(), 27 + second[26], second.data() + 27 + second[26], 0};
    for (int s = 0; s < second[26]; ++s)
        header.body_len += second[27 + s];
    // Recomputes the CRC over the patched page so that libogg accepts the page and the broken
    // packet reaches the Vorbis decoder.
    ogg_page_checksum_set(&header);
    chained.insert(chained.end(), second.begin(), second.end());
    // A good link after the broken one is not reached.
    const std::vector<std::uint8_t> third =
        encode_vorbis({tone(10000, 96000, 660.0, 0.5)}, 96000, 0.4f, false, 78);
    chained.insert(chained.end(), third.begin(), third.end());

    long last = 0;
    const Channels expected = decode_vorbis(chained, &last);
    ASSERT_LT(last, 0) << "the decoder should report the broken link as an error";
    ASSERT_EQ(expected[0], first.decoded[0]);

    auto proto = OggProto::FromBytes(chained);
    auto instance = proto->CreateInstance();
    const Mixed mixed = mix_to_end(*instance, 96000, 3000);
    EXPECT_EQ(mixed.frames, first.decoded[0]);
    // 10000 frames in chunks of 3000: three full calls, then 1000 frames, which ends the sound.
    EXPECT_EQ(mixed.counts, (std::vector<int>{3000, 3000, 3000, 1000}));
}

TEST(OggInstance, TruncatedStreamEndsWithTheFramesDecoded) {
    const Fixture& f = tone_fixture(48000, 2, 4 * 48000, true);
    // Cuts at three quarters of the stream and by only the final byte, each with a reference
    // decode of the same cut bytes.
    for (std::size_t keep : {f.bytes.size() * 3 / 4, f.bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const std::vector<std::uint8_t> cut(f.bytes.begin(),
                                            f.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        const Channels expected = decode_vorbis(cut);
        auto proto = OggProto::FromBytes(cut);
        auto instance = proto->CreateInstance();
        const Mixed mixed = mix_to_end(*instance, 96000);
        // Played at double rate, the output is twice whatever the reference decoder got from the
        // cut stream.
        ASSERT_EQ(mixed.frames.size(), 2 * expected[0].size());
        EXPECT_LT(mixed.frames.size(), 2 * f.decoded[0].size());
    }
}

TEST(OggInstance, ExtremeDeviceFrequenciesStayDefined) {
    // A frequency far below or above the file's turns the request and the produced count into values
    // beyond int; they are clamped, and every call still advances.
    const Fixture& f = tone_fixture(96000, 1, 3000);
    for (int device : {1, 7, INT_MAX, 0, -48000}) {
        SCOPED_TRACE(device);
        auto proto = proto_of(f);
        auto instance = proto->CreateInstance();
        // The 5000-call limit bounds the loop; a last count below 4096 shows the sound ended
        // within it instead of running out of calls.
        const Mixed mixed = mix_to_end(*instance, device, 4096, 5000);
        EXPECT_LT(mixed.counts.back(), 4096) << "never ended";
        for (float s : mixed.frames)
            ASSERT_TRUE(std::isfinite(s));
    }
}

} // namespace
