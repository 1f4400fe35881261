// The matchmaking messages' reading and writing against the JSON reader and fmt alone, and a listings
// reader applying frames the local matchmaking double sends over loopback, at two volumes.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.h"
#include "core/base/json/value.h"
#include "core/online/listings_reader.h"
#include "core/online/matches_messages.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"

namespace {

using namespace quarvane;
using namespace quarvane::online;

// A fixed listing UUID shared by the decode and encode benchmarks; the encoders dereference
// `Uuid::parse` of it without a check, so it must stay a well-formed UUID.
const std::string kListing = "0badc0de-1234-4abc-8def-0123456789ab";

// Builds a ListingAddOrUpdate frame: an object whose only key holds a two-element array, the
// listing's UUID and then its fields. Only the UUID varies, so frames built with distinct UUIDs
// name distinct listings.
std::string add_frame(const std::string& uuid) {
    return R"({"ListingAddOrUpdate":[")" + uuid +
           R"(",{"server_name":"Harbour at the bay","server_player_count_now":3,"server_player_count_max":16,)"
           R"("server_began_time":1700000000000,"password_required":false,"created_by_user":{"Steam":"7656"}}]})";
}

// Times decoding the frame into a typed message; main divides this by the plain parse below, with
// a target of at most 1.5x.
void BM_DecodeListingAddOrUpdate(benchmark::State& state) {
    const std::string frame = add_frame(kListing);
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_listings_reader_msg(frame));
}
BENCHMARK(BM_DecodeListingAddOrUpdate);

// Baseline for the decode: the same text parsed into a generic json::Value and nothing more.
void BM_ParseListingAddOrUpdateValue(benchmark::State& state) {
    const std::string frame = add_frame(kListing);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(frame));
}
BENCHMARK(BM_ParseListingAddOrUpdateValue);

// Times the library encoder on a WantToConnect with the relay wanted and no relay port; main
// compares it with the hand-formatted baseline, with a target of at most 2x.
void BM_EncodeWantToConnect(benchmark::State& state) {
    const Uuid id = *Uuid::parse(kListing);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode_listings_reader_msg(
            ListingsReaderMsgToServer{ListingsReaderMsgToServer::WantToConnect{id, true, std::nullopt}}));
    }
}
BENCHMARK(BM_EncodeWantToConnect);

// Writes the same object by hand. Doubled braces are fmt's escape for literal braces, and the
// result of about 117 characters fits the 128 reserved, so the string is not grown while
// formatting.
void BM_FormatWantToConnect(benchmark::State& state) {
    const Uuid id = *Uuid::parse(kListing);
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        fmt::format_to(
            std::back_inserter(out),
            R"({{"WantToConnect":{{"listing_uuid":"{}","client_wants_relay":{},"relay_port":null}}}})",
            id.to_string(), true);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FormatWantToConnect);

// A connected reader; each iteration the double sends `frames` additions and the owner waits for as
// many ListingsChanged events.
void BM_ReaderAppliesFrames(benchmark::State& state) {
    // The account double mints the login the reader presents, and the matchmaking double is built
    // on top of it; both must outlive the reader.
    online::testing::AccountServiceDouble accounts;
    online::testing::MatchmakingServiceDouble service(accounts);
    online::testing::ScopedEndpoints endpoints(service.endpoints());
    auto [tx, rx] = make_channel<ListingsReaderEvent>();
    auto reader = ListingsReaderClient::start(
        false,
        accounts.mint_login(AuthProvider{AuthProvider::Itch{1}},
                            UserDisplayInfo{"B", UserPlatform::Itch, ""}),
        tx, ListingsReaderTimings{std::chrono::milliseconds(10), std::chrono::seconds(5)});
    // Waits for a Status event with no text, which this loop takes as connected; any other event
    // is skipped, and 20 seconds of silence skips the benchmark.
    for (;;) {
        auto e = rx.recv_for(std::chrono::seconds(20));
        if (!e) {
            state.SkipWithError("the reader did not connect");
            return;
        }
        if (const auto* st = std::get_if<ListingsReaderEvent::Status>(&e->value); st && !st->text) break;
    }
    // Frames are built before timing, each with a fresh v4 UUID, so their construction is not
    // measured. Later iterations resend the same texts, so the same UUIDs arrive again.
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < frames; ++i)
        texts.push_back(add_frame(Uuid::new_v4().to_string()));
    for (auto _ : state) {
        for (const auto& t : texts)
            service.send_to_all(online::testing::MatchesPort::Reader, t);
        std::size_t changed = 0;
        // Only ListingsChanged events count: the bool from holds_alternative adds 1 for them and 0
        // for any other event.
        while (changed < frames) {
            auto e = rx.recv_for(std::chrono::seconds(20));
            if (!e) {
                state.SkipWithError("events stopped");
                return;
            }
            changed += std::holds_alternative<ListingsReaderEvent::ListingsChanged>(e->value);
        }
    }
}
// Real time is measured because the wait on `rx` is part of the work; this makes the runs' names
// end in "/real_time", as main expects.
BENCHMARK(BM_ReaderAppliesFrames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // Prints ta/tb only when both times are positive, so a benchmark that was skipped or filtered
    // out produces no line.
    const auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
        const double ta = reporter.time(a), tb = reporter.time(b);
        if (ta > 0 && tb > 0) fmt::print("{}: {:.2f}x (target: {})\n", what, ta / tb, target);
    };
    ratio("decode_listings_reader_msg of a ListingAddOrUpdate against a buffered json::Value",
          "BM_DecodeListingAddOrUpdate", "BM_ParseListingAddOrUpdateValue", "at most 1.5x");
    ratio("encoding WantToConnect against fmt::format into a reserved string", "BM_EncodeWantToConnect",
          "BM_FormatWantToConnect", "at most 2x");
    // The volume is ten times larger, so a target of 12x allows some growth beyond linear.
    ratio("a reader applying 10,000 ListingAddOrUpdate frames against 1,000",
          "BM_ReaderAppliesFrames/10000/real_time", "BM_ReaderAppliesFrames/1000/real_time", "at most 12x");
    return 0;
}
