// The audio engine's mixer, driven by the test under SDL's device lock, over generated Ogg sounds.
#include "audio/audio_engine.h"
#include "audio/audio_errors.h"
#include "audio/audio_failure.h"
#include "audio/ogg_proto.h"
#include "audio_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quarvane::test_support;
using ::testing::HasSubstr;

bool holds(const AudioEngine& engine, const SoundInstance* instance) {
    return std::any_of(engine.playing.begin(), engine.playing.end(),
                       [&](const auto& p) { return p.get() == instance; });
}

// A sound of its own kind, to watch what the mixer does with an instance: it produces `frames` frames
// of `value` per call (none once `left` runs out, until a rewind), and counts calls, rewinds and its
// own deletion.
struct Watch {
    int mixes = 0;
    int rewinds = 0;
    bool deleted = false;
};

class WatchedInstance : public SoundInstance {
public:
    WatchedInstance(Watch* watch, int length) : watch_(watch), length_(length), left_(length) {}
    ~WatchedInstance() override { watch_->deleted = true; }
    void Mix(int* frame_count, std::vector<float>* output, int, float gain) override {
        ++watch_->mixes;
        const int n = std::min(*frame_count, left_);
        for (int j = 0; j < n; ++j)
            (*output)[static_cast<std::size_t>(j)] += gain;
        left_ -= n;
        *frame_count = n;
    }
    void Rewind() override {
        ++watch_->rewinds;
        left_ = length_;
    }

private:
    Watch* watch_;
    int length_;
    int left_;
};

class WatchedProto : public SoundProto {
public:
    WatchedProto(Watch* watch, int length) : watch_(watch), length_(length) {}
    std::unique_ptr<SoundInstance> CreateInstance() override {
        return std::make_unique<WatchedInstance>(watch_, length_);
    }

private:
    Watch* watch_;
    int length_;
};

class AudioEngineTest : public EngineFixture {
protected:
    static const Sound& ambient() {
        static const Sound s = make_sound(10000, 300, 0.25, 1);
        return s;
    }
    static const Sound& click() {
        static const Sound s = make_sound(6000, 1000, 0.2, 2);
        return s;
    }
    static const Sound& short_song() {
        static const Sound s = make_sound(1000, 500, 0.3, 3);
        return s;
    }
    static const Sound& long_song() {
        static const Sound s = make_sound(20000, 700, 0.3, 4);
        return s;
    }
};

TEST_F(AudioEngineTest, ASoundEndingMidBufferLeavesBeforeItsCallbackAndTheNextSongStartsAtFrameZero) {
    tree.write_standard(ambient(), click());
    const std::string short_path = tree.write("soundtrack/short.ogg", short_song());
    tree.write("soundtrack/long.ogg", long_song());
    StartQuietly();
    AudioEngine& engine = TakeMixer();
    ::testing::internal::CaptureStdout();
    engine.music_gain = 0.5;
    engine.sfx_gain = 0.25;

    // Start the short song by hand: NextSong plays the one after the index.
    SoundtrackState& soundtrack = engine.soundtrack;
    ASSERT_EQ(soundtrack.songs.size(), 2u);
    const int short_index = soundtrack.songs[0] == short_path ? 0 : 1;
    soundtrack.song_index = 1 - short_index;
    // As if in a callback of its own, whatever the audio thread started in its last one.
    ++engine.mix_count;
    soundtrack.NextSong();

    // An effect that ends in the same buffer, to watch the order of removal, callback and deletion.
    Watch watch;
    WatchedProto watched(&watch, 100);
    bool finished_seen = false;
    SoundInstance* effect = nullptr;
    effect = engine.Play(&watched, false, false, [&] {
        finished_seen = true;
        EXPECT_FALSE(holds(engine, effect));
        EXPECT_FALSE(watch.deleted);
    });

    const std::vector<float> raw = mix_raw(engine);
    EXPECT_TRUE(finished_seen);
    EXPECT_TRUE(watch.deleted);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Playing '" + short_path + "' (index " + std::to_string(short_index) +
                               ", of 2 songs)\n"));
    EXPECT_THAT(out, HasSubstr("' (index " + std::to_string(1 - short_index) + ", of 2 songs)\n"));

    // The short song, the watched effect and the long song, all from the buffer's first frame. The
    // order of the additions is the mixer's: the slot of a removed instance takes the last one.
    std::vector<float> expected(4096, 0.0f);
    add_part(expected, short_song().decoded, 0, 1000, 0.5f);
    for (int j = 0; j < 100; ++j)
        expected[static_cast<std::size_t>(j)] += 0.25f;
    add_part(expected, long_song().decoded, 0, 4096, 0.5f);
    EXPECT_EQ(raw, expected);
    ASSERT_EQ(engine.playing.size(), 1u);
    EXPECT_TRUE(engine.playing[0]->is_music);
}

TEST_F(AudioEngineTest, TheAmbientLoopRestartsWithinTheCallbackOverlapping) {
    tree.write_standard(ambient(), click());
    AudioEngine& engine = StartQuietly();
    DeviceLock lock(engine);
    ASSERT_EQ(engine.playing.size(), 1u);
    SoundInstance* loop = engine.playing[0].get();
    EXPECT_EQ(loop, engine.sound_queue.ambient_instance);
    EXPECT_TRUE(loop->looping);
    EXPECT_FALSE(loop->is_music);
    loop->Rewind();
    flush_limiter(engine);
    engine.master_gain = 0.5;
    engine.sfx_gain = 0.5;
    engine.music_gain = 0.0;

    const std::vector<float>& a = ambient().decoded;
    ASSERT_EQ(a.size(), 10000u);
    std::vector<float> first(4096, 0.0f), second(4096, 0.0f), third(4096, 0.0f), fourth(4096, 0.0f);
    add_part(first, a, 0, 4096, 0.25f);
    add_part(second, a, 4096, 4096, 0.25f);
    add_part(third, a, 8192, 1808, 0.25f);
    add_part(third, a, 0, 4096, 0.25f);
    add_part(fourth, a, 4096, 4096, 0.25f);
    EXPECT_EQ(mix_raw(engine), first);
    EXPECT_EQ(mix_raw(engine), second);
    EXPECT_EQ(mix_raw(engine), third);
    EXPECT_EQ(mix_raw(engine), fourth);
    EXPECT_TRUE(holds(engine, loop));
}

TEST_F(AudioEngineTest, LoopsThatEndAgainInOneCallbackAreRewoundOnceAndEmptyOnesStop) {
    tree.write_standard(ambient(), click());
    StartQuietly();
    AudioEngine& engine = TakeMixer();

    struct Case {
        int length;
        int mixes_per_callback;
        int rewinds_per_callback;
        bool stays;
    };
    const Case cases[] = {
        {4096, 2, 1, true}, // ends on the buffer's end: the next callback gets nothing, rewinds, plays on
        {100, 2, 2, true},  // shorter than a buffer: played once, rewound for the next callback
        {0, 2, 1, false},   // empty: still nothing after its one rewind, so it stops looping and leaves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Watch watch;
        WatchedProto proto(&watch, c.length);
        SoundInstance* loop = engine.Play(&proto, false, true);
        engine.Mix(4096);
        if (c.length == 4096) {
            EXPECT_EQ(watch.mixes, 1);
            watch.mixes = 0;
            engine.Mix(4096);
        }
        EXPECT_EQ(watch.mixes, c.mixes_per_callback);
        EXPECT_EQ(watch.rewinds, c.rewinds_per_callback);
        EXPECT_EQ(holds(engine, loop), c.stays);
        EXPECT_EQ(watch.deleted, !c.stays);
        engine.playing.clear();
    }
}

TEST_F(AudioEngineTest, QueuedNamesAllStartInTheNextCallbackAndUnknownOnesAreReported) {
    tree.write_standard(ambient(), click());
    tree.write("ui/zoning/8.ogg", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'o', 'g', 'g'});
    const std::string song = tree.write("soundtrack/song.ogg", long_song());
    StartQuietly();
    AudioEngine& engine = TakeMixer();
    engine.master_gain = 0.5;
    engine.sfx_gain = 0.5;
    engine.music_gain = 1.0;

    ::testing::internal::CaptureStdout();
    for (const std::string name : {"ui/ui_click.ogg", "missing.ogg", "ui/ui_click.ogg",
                                   "audio/ui/ui_click.ogg", "ui/zoning/8.ogg", song.c_str()}) {
        engine.PlaySound(name);
    }
    const std::vector<float> raw = mix_raw(engine);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Proto 'missing.ogg' not available\n"));
    EXPECT_THAT(out, HasSubstr("Proto 'audio/ui/ui_click.ogg' not available\n"));
    EXPECT_THAT(out, HasSubstr("OV_ENOTVORBIS\nSound 'ui/zoning/8.ogg' cannot be played; skipped\n"));

    // Two clicks and the song asked for by its path, as an effect, each from the first frame.
    ASSERT_EQ(engine.playing.size(), 3u);
    std::vector<float> expected(4096, 0.0f);
    add_part(expected, click().decoded, 0, 4096, 0.25f);
    add_part(expected, click().decoded, 0, 4096, 0.25f);
    add_part(expected, long_song().decoded, 0, 4096, 0.25f);
    EXPECT_EQ(raw, expected);

    // Muted, the instances advance unheard.
    engine.master_gain = 0.0;
    EXPECT_EQ(mix_raw(engine), std::vector<float>(4096, 0.0f));
    engine.master_gain = 1.0;
    expected.assign(4096, 0.0f);
    add_part(expected, long_song().decoded, 8192, 4096, 0.5f);
    EXPECT_EQ(mix_raw(engine), expected);
    EXPECT_EQ(engine.playing.size(), 1u);
}

TEST_F(AudioEngineTest, AnotherDeviceFrequencyIsResampledTo) {
    tree.write_standard(ambient(), click());
    StartQuietly();
    AudioEngine& engine = TakeMixer();
    engine.mix_frequency = 48000;
    engine.PlaySound("ui/ui_click.ogg");

    std::vector<float> expected(4096, 0.0f);
    const auto reference_proto = OggProto::FromBytes(click().bytes);
    auto reference = reference_proto->CreateInstance();
    int n = 4096;
    reference->Mix(&n, &expected, 48000, 1.0f);
    // 6000 frames of the file make 3000 at half its rate, every other decoded sample taken.
    ASSERT_EQ(n, 3000);
    // At half the file's rate every other decoded sample is taken.
    EXPECT_EQ(expected[1], click().decoded[2]);
    EXPECT_EQ(mix_raw(engine), expected);
    EXPECT_TRUE(engine.playing.empty());
}

// An instance whose mix fails with an exception.
class ThrowingInstance : public SoundInstance {
public:
    void Mix(int*, std::vector<float>*, int, float) override { throw std::runtime_error("mix failed"); }
};

TEST_F(AudioEngineTest, TheCallbackCopiesTheMixAndLetsNothingUnwindIntoSdl) {
    tree.write_standard(ambient(), click());
    StartQuietly();
    AudioEngine& engine = TakeMixer();
    engine.PlaySound("ui/ui_click.ogg");

    // Two callbacks: the second gives the first one's mix, out of the limiter.
    std::vector<float> stream(4096, -7.0f);
    AudioEngine::AudioCallback(&engine, reinterpret_cast<Uint8*>(stream.data()), 4096 * sizeof(float));
    EXPECT_EQ(stream, std::vector<float>(4096, 0.0f));
    AudioEngine::AudioCallback(&engine, reinterpret_cast<Uint8*>(stream.data()), 4096 * sizeof(float));
    std::vector<float> expected(4096, 0.0f);
    add_part(expected, click().decoded, 0, 4096, 1.0f);
    EXPECT_EQ(stream, expected);

    engine.playing.push_back(std::make_unique<ThrowingInstance>());
    stream.assign(4096, -7.0f);
    ::testing::internal::CaptureStderr();
    AudioEngine::AudioCallback(&engine, reinterpret_cast<Uint8*>(stream.data()), 4096 * sizeof(float));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "The audio mix failed; a buffer of silence was played instead\n");
    EXPECT_EQ(stream, std::vector<float>(4096, 0.0f));
    engine.playing.clear();
}

TEST_F(AudioEngineTest, ASenderFromTheEngineQueuesNamesToo) {
    tree.write_standard(ambient(), click());
    AudioEngine& engine = StartQuietly();
    SoundSenderBox* box = engine.CloneSoundSender();
    SoundSender* kept = sound_sender_clone(box->sender);
    drop_sound_sender_box(box);
    TakeMixer();
    sound_queue_send(kept, "ui/bldg_placement.ogg");
    mix_raw(engine);
    EXPECT_EQ(engine.playing.size(), 1u);
    sound_sender_free(kept);
}

TEST_F(AudioEngineTest, MissingFilesAndUnplayableSoundsFailTheConstructionWithTheirClass) {
    // A missing interface sound.
    tree.write("ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg", ambient());
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(AudioEngine engine(tree.base()), CantOpenFile);
    // An ambient loop that is not Ogg Vorbis.
    tree.write_standard(ambient(), click());
    tree.write("ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg", std::vector<std::uint8_t>(64, 7));
    EXPECT_THROW(AudioEngine engine(tree.base()), CantOpenVorbisStream);
    ::testing::internal::GetCapturedStdout();

    // main turns each of the five into a line.
    EXPECT_THAT(AudioFailureText(std::make_exception_ptr(NoDevice{})).value_or(""),
                HasSubstr("no audio output device"));
    for (const auto& failure :
         {std::make_exception_ptr(CantOpenFile{}), std::make_exception_ptr(CantSeekFile{}),
          std::make_exception_ptr(FileReadError{}), std::make_exception_ptr(CantOpenVorbisStream{})}) {
        EXPECT_THAT(AudioFailureText(failure).value_or(""), HasSubstr("a sound file below audio/"));
    }
    EXPECT_FALSE(AudioFailureText(std::make_exception_ptr(std::runtime_error("x"))).has_value());
}

// A machine without sound (a remote desktop, a headless box): the engine says so once and goes on
// silent. Nothing mixes, and the names the game keeps sending, through the engine or the core's own
// sender, are drained instead of piling up.
TEST_F(AudioEngineTest, WithoutAnAudioDeviceTheEngineGoesOnSilently) {
    tree.write_standard(ambient(), click());
    struct Case {
        const char* name;
        const char* driver;
        bool unwritable_disk_file; // the disk driver starts, but its device cannot open its file
    };
    const Case cases[] = {
        {"a driver that does not exist", "no-such-driver", false},
        {"a device that cannot open", "disk", true},
        {"the same again: told only once a run", "no-such-driver", false},
    };
    SDL_QuitSubSystem(SDL_INIT_AUDIO); // the fixture's dummy driver
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("SDL_AUDIODRIVER", c.driver, 1);
        const std::string disk_file = tree.base() + "no-such-directory/out.raw";
        if (c.unwritable_disk_file) ::setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 1);
        {
            ::testing::internal::CaptureStdout();
            AudioEngine engine(tree.base());
            ::testing::internal::GetCapturedStdout();
            EXPECT_TRUE(engine.Silent());
            for (int i = 0; i < 1000; ++i)
                engine.PlaySound("ui/ui_click.ogg");
            SoundSenderBox* core_sender = engine.CloneSoundSender();
            for (int i = 0; i < 1000; ++i)
                sound_queue_send(core_sender->sender, "ui/ui_click.ogg");
            engine.DrainWhenSilent();
            std::string left;
            EXPECT_FALSE(engine.sound_queue.PollName(&left)) << left;
            drop_sound_sender_box(core_sender);
        }
        ::unsetenv("SDL_DISKAUDIOFILE");
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("No audio output device could be opened ('", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with("'): the game plays without sound\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
}

} // namespace

namespace {

// The sounds the build lays beside the game: the engine starts on them, plays the soundtrack as music
// and a click on request.
TEST(ShippedSounds, TheEngineStartsOnThemAndPlaysAClick) {
    quarvane::test_support::SdlAudio sdl("dummy");
    ::testing::internal::CaptureStdout();
    AudioEngine engine(std::string(QUARVANE_GAME_DIR) + "/");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out,
                ::testing::HasSubstr("Playing '" + std::string(QUARVANE_GAME_DIR) + "/audio/soundtrack/"));
    quarvane::test_support::DeviceLock lock(engine);
    EXPECT_FALSE(engine.soundtrack.songs.empty());
    const auto music = std::count_if(engine.playing.begin(), engine.playing.end(),
                                     [](const auto& p) { return p->is_music; });
    EXPECT_EQ(music, 1);
    const std::size_t before = engine.playing.size();
    engine.PlaySound("ui/ui_click.ogg");
    engine.Mix(4096);
    EXPECT_EQ(engine.playing.size(), before + 1);
}

} // namespace
