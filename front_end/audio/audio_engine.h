#pragma once

#include "audio/audio_device.h"
#include "audio/sound_player.h"
#include "audio/sound_proto.h"
#include "audio/sound_queue.h"
#include "audio/sound_sink.h"
#include "audio/soundtrack_state.h"

#include "quarvane/flat/audio.h"

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The game's sound output: interface sounds asked for by name, the ambient loop and the soundtrack,
// mixed on SDL's audio thread with three gains and passed through the core's peak limiter.
//
// Threads: construction, destruction, PlaySound, SkipSong, CloneSoundSender and the gains belong to the
// main thread. Once the device runs, SDL's audio thread alone touches `playing`, `mix_buffer`, the
// limiter and the instances; `protos` is only read. The gains and the skip flag are atomic; no lock is
// taken. Tests that call Mix themselves hold SDL_LockAudioDevice.
class AudioEngine : public SoundSink, public SoundPlayer {
    // Declared first: the members below read it while they are built.
    std::string base_path_;

public:
    // Reads every sound below SDL's base path (the program's directory) + "audio/". When no output
    // device can be opened it prints one line (once per run) and goes on silent.
    AudioEngine();
    // Reads every sound below `base_path` + "audio/"; `base_path` ends in "/" or is empty.
    explicit AudioEngine(std::string base_path);
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
    // Closes the device first, so no callback runs while the rest goes.
    ~AudioEngine() override;

    // Starts one playing of `proto`, appended to `playing`. Throws CantOpenVorbisStream. Main thread
    // during construction only, the audio thread afterwards.
    SoundInstance* Play(
        SoundProto* proto, bool is_music, bool looping, std::function<void()> on_finished = [] {},
        std::function<bool()> should_stop = [] { return false; }) override;
    // Main thread: queues `name`; it starts at the next callback.
    void PlaySound(const std::string& name) override;
    // True when no device could be opened: the engine then mixes nothing and the game plays silently.
    bool Silent() const { return device == nullptr; }
    // Main thread, once a frame: without a device no callback drains the name queue, so the names sent
    // meanwhile (here or by the game's core) are dropped unplayed. Does nothing while a device runs.
    void DrainWhenSilent();
    // Main thread: the playing song ends after its next full buffer.
    void SkipSong();
    // A new holder of a sender of the name queue, for the game's core object; released with
    // drop_sound_sender_box.
    SoundSenderBox* CloneSoundSender();
    // The prototype stored under `name` exactly, or null.
    SoundProto* FindProto(const std::string& name) const override;
    // Reads the file at `path` whole and stores it under `key`, replacing what was there. Throws
    // CantOpenFile, CantSeekFile or FileReadError.
    void LoadProto(const std::string& key, const std::string& path) override;

    // Mixes `frames` frames into `mix_buffer` and passes them through the limiter.
    void Mix(int frames);
    // SDL's callback: mixes len / 4 frames and copies them into the stream. Nothing leaves it.
    static void AudioCallback(void* user_data, Uint8* stream, int len);
    // Replaces every sample of `mix_buffer`, in order, by the limiter's output.
    void ApplyAgc();

    const std::string& BasePath() const override { return base_path_; }
    std::uint64_t MixCount() const override { return mix_count; }

    // The rate the mix is made at: the device's, written by the device before its callback first runs.
    // The audio thread reads this and never `device`, which the main thread is still assigning while the
    // first callbacks run, and clears before the closing device has stopped them.
    int mix_frequency = AudioDevice::kFrequency;
    // In construction order. The device is created last and destroyed first.
    std::unique_ptr<AudioDevice> device;
    std::unordered_map<std::string, std::unique_ptr<SoundProto>> protos;
    // Removing an instance moves the last one into its slot.
    std::vector<std::unique_ptr<SoundInstance>> playing;
    std::vector<float> mix_buffer;
    // Audio thread: the number of mixes so far (declared before the soundtrack, which reads it).
    std::uint64_t mix_count = 0;
    SoundQueue sound_queue;
    SoundtrackState soundtrack;
    struct AgcDeleter {
        void operator()(AgcHandle* agc) const;
    };
    std::unique_ptr<AgcHandle, AgcDeleter> limiter;
    // Plain factors, neither clamped nor smoothed; a new value counts from the next callback. The master
    // gain starts at 0, so what starts during construction plays unheard until the game sets it.
    std::atomic<double> master_gain{0.0};
    std::atomic<double> music_gain{1.0};
    std::atomic<double> sfx_gain{1.0};

private:
    // Mixes the instance at `index` and applies what its end calls for; answers whether the walk moves
    // on to the next index (false when another instance now stands at `index`).
    bool MixOne(std::size_t index, int frames, int frequency);
};
