// Costs of the concurrency kernel and the UTF-8 helpers: channel hand-over between threads, the
// same receive from an Asio task, and validating or converting text.
#include "core/base/async_recv.h"
#include "core/base/channel.h"
#include "core/base/utf8.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <exception>
#include <string>
#include <thread>

namespace {

using namespace quarvane;

// One producer thread, the benchmark thread receiving: items per second through the channel.
void BM_ChannelThreadToThread(benchmark::State& state) {
    // Items sent per iteration; a new channel and producer thread are made each time.
    const auto batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto [tx, rx] = make_channel<int>();
        // The producer owns the only sender, so when its thread finishes, the sender is dropped,
        // recv returns empty and the loop ends.
        std::thread producer([tx = std::move(tx), batch] {
            for (int i = 0; i < batch; ++i)
                (void)tx.send(i);
        });
        long sum = 0;
        // The sum of 0 to 99,999 is 4,999,950,000, more than an int holds.
        while (auto v = rx.recv())
            sum += *v;
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ChannelThreadToThread)->Arg(100'000)->UseRealTime();

// The same stream received by a task on an io_context.
void BM_ChannelThreadToTask(benchmark::State& state) {
    const auto batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto [tx, rx] = make_channel<int>();
        asio::io_context context;
        long sum = 0;
        // The task adds into sum by reference; sum outlives context.run, which returns only after
        // the task ends.
        asio::co_spawn(
            context,
            [](Receiver<int> rx, long& sum) -> asio::awaitable<void> {
                while (auto v = co_await rx.async_recv())
                    sum += *v;
            }(std::move(rx), sum),
            [](std::exception_ptr e) {
                if (e) std::rethrow_exception(e);
            });
        std::thread producer([tx = std::move(tx), batch] {
            for (int i = 0; i < batch; ++i)
                (void)tx.send(i);
        });
        context.run();
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ChannelThreadToTask)->Arg(100'000)->UseRealTime();

std::string sample_text(bool with_errors) {
    std::string text;
    // Repeats the sample until the text is at least 1 MiB, so per-call overhead is small next to
    // the scan.
    while (text.size() < (1 << 20)) {
        text += "plain ascii words, caf\xC3\xA9, \xE2\x82\xAC 10, \xF0\x9F\x98\x80; ";
        // With errors, invalid sequences are added after each repetition, so the lossy conversion
        // has replacements to make all through the text.
        if (with_errors) text += "\xC3(\xED\xA0\x80";
    }
    return text;
}

void BM_Utf8Validate(benchmark::State& state) {
    const std::string text = sample_text(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(is_valid_utf8(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_Utf8Validate);

void BM_Utf8Lossy(benchmark::State& state) {
    const std::string text = sample_text(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(utf8_lossy(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_Utf8Lossy);

} // namespace

BENCHMARK_MAIN();
