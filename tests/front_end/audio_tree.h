#pragma once
// An installation tree of generated sounds for the audio engine's tests, and SDL's audio subsystem
// under a chosen driver.

#include "audio/audio_engine.h"
#include "tests/common/temp_dir.h"
#include "vorbis_encode.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quarvane::test_support {

// A mono tone at 96000 Hz, the device's own rate, so that the mixer copies decoded samples one to one.
struct Sound {
    std::vector<std::uint8_t> bytes;
    std::vector<float> decoded; // channel 0 as libvorbisfile decodes it
};

inline Sound make_sound(std::size_t frames, double frequency, double amplitude, int serial = 0x5eed) {
    Sound s;
    s.bytes = encode_vorbis({tone(frames, 96000, frequency, amplitude)}, 96000, 0.4f, false, serial);
    s.decoded = decode_vorbis(s.bytes).at(0);
    return s;
}

// A temporary base path ("…/") with audio/ below it.
class AudioTree {
public:
    AudioTree() { std::filesystem::create_directories(root_ / "audio"); }
    AudioTree(const AudioTree&) = delete;
    AudioTree& operator=(const AudioTree&) = delete;

    // base path + "audio/" + relative
    std::string write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        const std::filesystem::path p = root_ / "audio" / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string write(const std::string& relative, const Sound& sound) const {
        return write(relative, sound.bytes);
    }

    // The ambient loop and the ten interface sounds, each one of `ui` or `ambient`.
    void write_standard(const Sound& ambient, const Sound& ui) const {
        write("ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg", ambient);
        write("ui/ui_click.ogg", ui);
        write("ui/bldg_placement.ogg", ui);
        for (int i = 1; i <= 8; ++i)
            write("ui/zoning/" + std::to_string(i) + ".ogg", ui);
    }

    std::string base() const { return root_.string() + "/"; }
    std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

private:
    test::TempDir temp_;
    std::filesystem::path root_ = temp_.path();
};

// SDL's audio subsystem under `driver` for the life of the object.
class SdlAudio {
public:
    explicit SdlAudio(const char* driver) {
        ::setenv("SDL_AUDIODRIVER", driver, 1);
        ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        EXPECT_TRUE(ok_) << SDL_GetError();
    }
    ~SdlAudio() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

private:
    bool ok_ = false;
};

// Holds the engine's device lock: the audio thread's callbacks wait, and the test mixes itself.
class DeviceLock {
public:
    explicit DeviceLock(const AudioEngine& engine) : id_(engine.device->id) { SDL_LockAudioDevice(id_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(id_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID id_;
};

// With the device lock held: one mix of 4096 frames, and the mix as it was before the limiter. The
// limiter delays by exactly one buffer, so pushing one buffer of zeros through it returns that mix and
// leaves the limiter as new; the test checks that the limiter's own output was the zeros of the last
// flush.
inline std::vector<float> mix_raw(AudioEngine& engine) {
    engine.Mix(4096);
    for (float s : engine.mix_buffer) {
        if (s != 0.0f) {
            ADD_FAILURE() << "the limiter gave out something other than the zeros of the last flush";
            break;
        }
    }
    std::vector<float> raw(4096);
    for (float& s : raw)
        s = agc_process_sample(engine.limiter.get(), 0.0f);
    return raw;
}

// With the device lock held: empties the limiter of what the audio thread pushed through it.
inline void flush_limiter(AudioEngine& engine) {
    for (int i = 0; i < 4096; ++i)
        agc_process_sample(engine.limiter.get(), 0.0f);
}

// SDL's dummy audio driver, a tree of sounds, and the engine a test starts on the tree.
class EngineFixture : public ::testing::Test {
protected:
    // Starts the engine on the tree as written so far; its start-up lines go to stdout.
    AudioEngine& Start() { return engine_.emplace(tree.base()); }
    // The same, with the start-up lines swallowed.
    AudioEngine& StartQuietly() {
        ::testing::internal::CaptureStdout();
        Start();
        ::testing::internal::GetCapturedStdout();
        return *engine_;
    }
    // After a start: holds the device lock for the rest of the test and leaves the test the mixer to
    // itself, with nothing playing, the limiter emptied of what the audio thread pushed through it, and
    // full master gain.
    AudioEngine& TakeMixer() {
        lock_.emplace(engine_.value());
        engine_->playing.clear();
        flush_limiter(*engine_);
        engine_->master_gain = 1.0;
        return *engine_;
    }

    SdlAudio sdl{"dummy"};
    AudioTree tree;

private:
    // Declared in this order so the lock goes first, then the engine, then the tree and SDL.
    std::optional<AudioEngine> engine_;
    std::optional<DeviceLock> lock_;
};

// Adds decoded[from, from + count) times `gain` into out[0, count), as the instances do.
inline void add_part(std::vector<float>& out, const std::vector<float>& decoded, std::size_t from,
                     std::size_t count, float gain) {
    for (std::size_t j = 0; j < count; ++j)
        out[j] += decoded[from + j] * gain;
}

} // namespace quarvane::test_support
