// The server browser's frame that takes in a change of the listings: the snapshot is read, sorted and
// compared with what the entries show. Target: a frame over 5,000 listings costs at most 12x one over
// 500 (reading and sorting the snapshot dominate; the entries exist already and keep their texts). A
// burst of one change per listing, as after the service's first answer, should scale the same way.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/online_menus/server_browser_ui.h"
#include "core/ui/ui_state.h"

#include "ratio_reporter.h"
#include "tests/common/temp_dir.h"

namespace quarvane {
namespace {

// Standard output goes nowhere while it lives: the browser prints a line per change.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

online::SharedListings listings(int count) {
    auto cell = std::make_shared<online::ListingsCell>();
    for (int i = 0; i < count; ++i) {
        Uuid id = Uuid::new_v4();
        online::ListingPublicInfo info;
        info.server_name = fmt::format("City server number {}", i);
        info.server_player_count_max = 8;
        info.password_required = i % 3 == 0;
        info.created_by_user.value = online::AuthProvider::Steam{fmt::format("7656119{:010}", i)};
        cell->map.emplace(id, std::move(info));
    }
    return cell;
}

// The browser's panel shown over `count` listings, its entries made by a first change.
struct BrowserFrame {
    explicit BrowserFrame(int count)
        : ui(UiState::load(std::string(QUARVANE_SOURCE_DIR) + "/assets/ui2")), cell(listings(count)) {
        ui->set_shown(ui->index_of("server browser - panel"), true);
        online_menus::ServerBrowserOptions options;
        options.start_listings_reader = false;
        std::fflush(stderr);
        browser.emplace(*ui, "token", false, pref.path(), options);
        events.emplace(browser->reader_events());
        change();
        tick();
    }
    void change() { (void)events->send({online::ListingsReaderEvent::ListingsChanged{cell}}); }
    std::optional<Uuid> tick() { return browser->tick(*ui, pref.path(), now); }

    quarvane::test::TempDir pref;
    std::unique_ptr<UiState> ui;
    decltype(listings(0)) cell;
    std::optional<online_menus::ServerBrowserUi> browser;
    std::optional<decltype(browser->reader_events())> events;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    QuietStdout quiet;
};

void BM_ListingsChangedFrame(benchmark::State& state) {
    BrowserFrame frame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        frame.change();
        benchmark::DoNotOptimize(frame.tick());
    }
}
BENCHMARK(BM_ListingsChangedFrame)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The frame after the first answer of the service: the reader tells of each listing it applied, so a
// change per listing waits, all naming the same snapshot.
void BM_ListingsBurstFrame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BrowserFrame frame(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            frame.change();
        benchmark::DoNotOptimize(frame.tick());
    }
}
BENCHMARK(BM_ListingsBurstFrame)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    const auto print_ratio = [&](const std::string& name, const char* what, const char* target) {
        const double small = reporter.time(name + "/500");
        const double large = reporter.time(name + "/5000");
        if (small > 0 && large > 0)
            fmt::print("server browser frame taking in {}: 5,000 listings {:.2f}x 500 (target: {})\n", what,
                       large / small, target);
    };
    print_ratio("BM_ListingsChangedFrame", "a listings change", "at most 12x");
    print_ratio("BM_ListingsBurstFrame", "a change per listing", "at most 12x, as one change");
    return 0;
}
