// The audio engine's mix against a baseline measured in the same run:
// - AudioEngine::Mix over 16 voices of an in-memory sound, against a plain loop that adds the same 16
//   arrays times their gains and passes the sum through a plain 4096-sample delay (target <= 1.5);
// - AudioEngine::Mix over 64 voices against 8 (target <= 9).
// The engine runs on SDL's dummy audio driver with its device locked, so only the benchmark mixes.
#include "audio/audio_engine.h"
#include "tests/front_end/vorbis_encode.h"

#include "ratio_reporter.h"
#include "tests/common/temp_dir.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures AudioEngine::Mix against hand-written arithmetic on the same samples. voices() builds
// 64 fixed random arrays once, and ArrayProto and ArrayInstance wrap one array each, so the engine
// mixes samples that are already decoded. Engine writes a tree of encoded files, starts SDL audio
// and builds the AudioEngine on that tree. with_voices then swaps in the array voices before each
// engine benchmark's timed loop. BM_PlainMix16 repeats the gain, sum and delay work by hand, and
// main prints the two ratios from the reporter's times.
constexpr int kFrames = 4096;
// 65536 samples hold 16 buffers of kFrames, so the plain loop and each ArrayInstance reach the end
// of an array after 16 calls.
constexpr std::size_t kSoundLength = std::size_t{1} << 16;

// A sound already decoded: each instance adds the next frames of the array times its gain.
class ArrayProto : public SoundProto {
public:
    // Only the pointer is kept; the vector must outlive every instance, which the static storage
    // in voices() provides.
    explicit ArrayProto(const std::vector<float>* samples) : samples_(samples) {}
    std::unique_ptr<SoundInstance> CreateInstance() override;

private:
    const std::vector<float>* samples_;
};

class ArrayInstance : public SoundInstance {
public:
    ArrayInstance(const std::vector<float>* samples, std::size_t start) : samples_(samples), pos_(start) {}
    // Adds into output without clearing it, so the caller must zero the buffer or let earlier
    // voices' sums stand. The rate argument is ignored, so there is no resampling. On return,
    // *frame_count holds the frames actually added, and a count below the request marks the end of
    // the array.
    void Mix(int* frame_count, std::vector<float>* output, int, float gain) override {
        // pos_ only grows by n, so it never passes size(). For example, at pos_ 63488 a request
        // for 4096 gives n = 2048, and the next call gives 0.
        const std::size_t n = std::min(static_cast<std::size_t>(*frame_count), samples_->size() - pos_);
        const float* in = samples_->data() + pos_;
        float* out = output->data();
        for (std::size_t j = 0; j < n; ++j)
            out[j] += in[j] * gain;
        pos_ += n;
        *frame_count = static_cast<int>(n);
    }
    void Rewind() override { pos_ = 0; }

private:
    const std::vector<float>* samples_;
    std::size_t pos_;
};

std::unique_ptr<SoundInstance> ArrayProto::CreateInstance() {
    return std::make_unique<ArrayInstance>(samples_, 0);
}

const std::vector<std::vector<float>>& voices() {
    static const std::vector<std::vector<float>> v = [] {
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> d(-0.05f, 0.05f);
        std::vector<std::vector<float>> out(64, std::vector<float>(kSoundLength));
        for (auto& voice : out)
            for (float& s : voice)
                s = d(rng);
        return out;
    }();
    return v;
}

// Only the plain loop uses these gains. For voices 0 to 15 they run from 0.50 to 0.65, and voice
// 35 gets the same 0.53 as voice 3.
float voice_gain(std::size_t v) {
    return 0.5f + 0.01f * static_cast<float>(v % 32);
}

// The engine over a temporary tree of small generated sounds, with its device locked.
class Engine {
public:
    // The files are written before the AudioEngine is built on root_. SDL_AUDIODRIVER must be set
    // before SDL_InitSubSystem so that the dummy driver is the one chosen.
    Engine() {
        using namespace quarvane::test_support;
        const auto bytes = encode_vorbis({tone(20000, 48000, 440, 0.2)}, 48000);
        const auto write = [&](const std::string& relative) {
            const auto p = root_ / "audio" / relative;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        };
        write("ambient/wind-and-birds_-_hi-pass-300-hz_-_crossfade.ogg");
        write("ui/ui_click.ogg");
        write("ui/bldg_placement.ogg");
        for (int i = 1; i <= 8; ++i)
            write(fmt::format("ui/zoning/{}.ogg", i));
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
        engine_ = std::make_unique<AudioEngine>(root_.string() + "/");
        // While the device is locked, SDL does not run the audio callback, so only the benchmark's
        // calls to Mix touch the engine's state.
        SDL_LockAudioDevice(engine_->device->id);
        engine_->master_gain = 1.0;
    }
    // The device is unlocked while the engine still exists, and the audio subsystem is shut down
    // only after the engine is gone.
    ~Engine() {
        SDL_UnlockAudioDevice(engine_->device->id);
        engine_.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Replaces what plays by `count` looping voices.
    AudioEngine& with_voices(std::size_t count) {
        // playing is cleared before protos_, so no playing entry is left from a prototype that
        // protos_ is about to destroy.
        engine_->playing.clear();
        protos_.clear();
        for (std::size_t v = 0; v < count; ++v) {
            // count must not exceed the 64 arrays in voices(); the largest argument used is 64.
            protos_.push_back(std::make_unique<ArrayProto>(&voices()[v]));
            engine_->Play(protos_.back().get(), false, true);
        }
        engine_->sfx_gain = 1.0;
        return *engine_;
    }

private:
    // temp_ is declared before root_, so it is already built when root_ is initialised from
    // temp_.path().
    quarvane::test::TempDir temp_;
    std::filesystem::path root_ = temp_.path();
    std::unique_ptr<AudioEngine> engine_;
    std::vector<std::unique_ptr<ArrayProto>> protos_;
};

// Built on first use and shared by every argument of BM_EngineMix.
Engine& engine() {
    static Engine e;
    return e;
}

void BM_PlainMix16(benchmark::State& state) {
    std::vector<float> buffer(kFrames);
    std::array<float, 4096> delay{};
    std::size_t at = 0;
    std::size_t pos = 0;
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        // After 16 buffers pos is 65536, and 65536 + 4096 exceeds kSoundLength, so the read
        // position wraps to the start.
        if (pos + kFrames > kSoundLength) pos = 0;
        for (std::size_t v = 0; v < 16; ++v) {
            const float* in = voices()[v].data() + pos;
            const float g = voice_gain(v);
            for (int j = 0; j < kFrames; ++j)
                buffer[static_cast<std::size_t>(j)] += in[j] * g;
        }
        // This is the same ring as in the engine benchmark's baseline. Each output is the sample
        // 4096 writes earlier, so the first iteration yields zeros.
        for (float& s : buffer) {
            const float out = delay[at];
            delay[at] = s;
            at = (at + 1) & 4095;
            s = out;
        }
        pos += kFrames;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

void BM_EngineMix(benchmark::State& state) {
    // The voice count comes from the argument, 8, 16 or 64, and the voices are set up before
    // timing starts.
    AudioEngine& e = engine().with_voices(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        e.Mix(kFrames);
        benchmark::DoNotOptimize(e.mix_buffer.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_PlainMix16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineMix)->Arg(8)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

using bench_support::RatioReporter;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* base, const char* what, double target) {
        const double a = reporter.time(ours), b = reporter.time(base);
        if (a > 0 && b > 0) fmt::print("{}: {:.2f} (target <= {:.1f})\n", what, a / b, target);
    };
    // Results are looked up by name; Arg(16) registers the benchmark as "BM_EngineMix/16".
    ratio("BM_EngineMix/16", "BM_PlainMix16", "AudioEngine::Mix, 16 voices / plain mix and delay", 1.5);
    ratio("BM_EngineMix/64", "BM_EngineMix/8", "AudioEngine::Mix, 64 voices / 8 voices", 9.0);
    benchmark::Shutdown();
}
