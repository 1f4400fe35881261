// Sound decoding and the peak limiter, each against a baseline measured in the same run:
// - a 48 kHz song decoded and resampled to 96 kHz through OggInstance::Mix in 4096-frame calls,
//   against libvorbisfile's own ov_read_float loop over the same bytes (target <= 1.5);
// - Agc::process on a signal within range, against a plain 4096-sample ring delay (target <= 3);
// - Agc::process on a signal above 1 everywhere, against the tests' reference limiter, which makes the
//   same products in one plain loop over a contiguous array (target <= 1.5).
#include "audio/ogg_proto.h"
#include "core/audio/agc.h"
#include "tests/audio/agc_reference.h"
#include "tests/front_end/vorbis_encode.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quarvane::test_support;

// Twenty seconds of a stereo 48 kHz "song": a changing chord over a little noise.
const std::vector<std::uint8_t>& song() {
    static const std::vector<std::uint8_t> bytes = [] {
        constexpr int rate = 48000;
        constexpr std::size_t frames = 20 * rate;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        Channels c(2, std::vector<float>(frames));
        const double chords[4][3] = {
            {261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double* chord = chords[(i / rate) % 4];
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += 0.2 * std::sin(2 * std::numbers::pi * chord[k] * t);
            c[0][i] = static_cast<float>(s) + noise(rng);
            c[1][i] = static_cast<float>(0.8 * s) + noise(rng);
        }
        return encode_vorbis(c, rate, 0.5f);
    }();
    return bytes;
}

void BM_OvReadFloatLoop(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = song();
    std::int64_t samples = 0;
    for (auto _ : state) {
        MemoryReader reader{&bytes};
        OggVorbis_File vf;
        ov_open_callbacks(&reader, &vf, nullptr, 0, {MemoryReader::read, nullptr, nullptr, nullptr});
        int bitstream = 0;
        float** pcm = nullptr;
        for (long n; (n = ov_read_float(&vf, &pcm, 4096, &bitstream)) != 0;) {
            if (n < 0) continue;
            benchmark::DoNotOptimize(pcm[0][0]);
            samples += n;
        }
        ov_clear(&vf);
    }
    state.counters["samples"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kAvgIterations);
}

void BM_OggInstanceMix(benchmark::State& state) {
    auto proto = OggProto::FromBytes(song());
    std::vector<float> buffer(4096);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto instance = proto->CreateInstance();
        int n = 4096;
        while (n == 4096) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            instance->Mix(&n, &buffer, 96000, 0.8f);
            benchmark::DoNotOptimize(buffer.data());
            frames += n;
        }
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

constexpr std::size_t kSignal = 1 << 16;

const std::vector<float>& quiet_signal() {
    static const std::vector<float> s = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        std::vector<float> v(kSignal);
        for (float& x : v)
            x = d(rng);
        return v;
    }();
    return s;
}

// Every sample 1.5 in magnitude. Past the first 2048 samples each one still exceeds 1 when it reaches
// the middle, after the ramps of all the peaks before it, so every call scales the whole window: the
// limiter's worst case. (Magnitudes that vary from sample to sample scale far less often.)
const std::vector<float>& loud_signal() {
    static const std::vector<float> s = [] {
        std::vector<float> v(kSignal);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = i % 2 == 0 ? 1.5f : -1.5f;
        return v;
    }();
    return s;
}

// The delay alone: what any limiter with a 4096-sample look-ahead must at least do.
class RingDelay {
public:
    float process(float sample) {
        const float out = ring_[at_];
        ring_[at_] = sample;
        at_ = (at_ + 1) & 4095;
        return out;
    }

private:
    std::array<float, 4096> ring_{};
    std::size_t at_ = 0;
};

template <typename Limiter>
void run_limiter(benchmark::State& state, const std::vector<float>& signal) {
    Limiter limiter;
    for (auto _ : state) {
        float sum = 0.0f;
        for (float s : signal)
            sum += limiter.process(s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * signal.size()));
}

void BM_RingDelayWithinRange(benchmark::State& state) {
    run_limiter<RingDelay>(state, quiet_signal());
}
void BM_AgcWithinRange(benchmark::State& state) {
    run_limiter<quarvane::Agc>(state, quiet_signal());
}
void BM_ReferenceAbove1(benchmark::State& state) {
    run_limiter<ReferenceAgc>(state, loud_signal());
}
void BM_AgcAbove1(benchmark::State& state) {
    run_limiter<quarvane::Agc>(state, loud_signal());
}

BENCHMARK(BM_OvReadFloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggInstanceMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingDelayWithinRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AgcWithinRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceAbove1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgcAbove1)->Unit(benchmark::kMillisecond);

using bench_support::RatioReporter;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fmt::print("song: {} bytes\n", song().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* base, const char* what, double target) {
        const double a = reporter.time(ours), b = reporter.time(base);
        if (a > 0 && b > 0) fmt::print("{}: {:.2f} (target <= {:.1f})\n", what, a / b, target);
    };
    ratio("BM_OggInstanceMix", "BM_OvReadFloatLoop", "OggInstance::Mix to 96 kHz / ov_read_float loop", 1.5);
    ratio("BM_AgcWithinRange", "BM_RingDelayWithinRange", "Agc within range / ring delay", 3.0);
    ratio("BM_AgcAbove1", "BM_ReferenceAbove1", "Agc above 1 / reference loop", 1.5);
    benchmark::Shutdown();
}
