// Account tokens, the account service's requests and the login files, each against a baseline of the
// same run: the signature check alone, the payload's JSON alone, a bare GET from the same local
// service, and a tenth of the blocked users.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.h"
#include "core/base/json/codec.h"
#include "core/online/account_requests.h"
#include "core/online/login_files.h"
#include "core/online/tokens.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"

namespace quarvane::online {
namespace {

// Serves as the token's issue time and also as the time of validation, so validation always checks
// a fresh token.
constexpr std::uint64_t kIssued = 1'700'000'000;

// A login token of about 1 KiB, most of it the player's name.
struct KiloToken {
    testing::Ed25519Signer signer;
    // The public key comes from the same signer's PEM, so the token verifies.
    net::Ed25519PublicKey key = *net::Ed25519PublicKey::from_pem(signer.public_key_pem());
    std::string payload = json::encode_message(VersionedToken{VersionedToken::V1{TokenV1{
        kIssued,
        TokenContent{TokenContent::TormuvaleAuth{TormuvaleAuthClaims{
            AuthProvider{AuthProvider::Steam{"76561190000000001"}},
            UserDisplayInfo{std::string(560, 'n'), UserPlatform::Steam, "https://icons.invalid/a.png"}}}}}}});
    std::string token = testing::sign_token(signer, payload);
    // The signed part is everything before the last '.' of the token.
    std::string signing_input = token.substr(0, token.rfind('.'));
    // Signed again over that same input, so the verify-only benchmark checks exactly the bytes
    // validate_token checks.
    std::string signature = signer.sign(signing_input);
};

const KiloToken& kilo_token() {
    // Built once on first use and shared, so key generation and signing stay out of every timed
    // loop.
    static const KiloToken t;
    return t;
}

void BM_ValidateToken(benchmark::State& state) {
    const auto& t = kilo_token();
    for (auto _ : state)
        benchmark::DoNotOptimize(validate_token(t.token, t.key, UnixTime{kIssued, 0}));
    state.counters["token_bytes"] = static_cast<double>(t.token.size());
}
BENCHMARK(BM_ValidateToken)->Unit(benchmark::kMicrosecond);

void BM_Ed25519VerifyOnly(benchmark::State& state) {
    const auto& t = kilo_token();
    const auto* input = reinterpret_cast<const std::uint8_t*>(t.signing_input.data());
    const auto* sig = reinterpret_cast<const std::uint8_t*>(t.signature.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(t.key.verify({input, t.signing_input.size()}, {sig, t.signature.size()}));
}
BENCHMARK(BM_Ed25519VerifyOnly)->Unit(benchmark::kMicrosecond);

void BM_DecodeTokenUnverified(benchmark::State& state) {
    const auto& t = kilo_token();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_token_unverified(t.token));
}
BENCHMARK(BM_DecodeTokenUnverified)->Unit(benchmark::kMicrosecond);

void BM_PayloadJsonOnly(benchmark::State& state) {
    const auto& t = kilo_token();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::decode<VersionedToken>(t.payload));
}
BENCHMARK(BM_PayloadJsonOnly)->Unit(benchmark::kMicrosecond);

struct LocalService {
    testing::AccountServiceDouble service;
    // Held for as long as the service, which lives in a function-local static.
    testing::ScopedEndpoints endpoints{service.endpoints()};
    std::string login = service.mint_login(AuthProvider{AuthProvider::Itch{7}},
                                           UserDisplayInfo{"Ann", UserPlatform::Itch, {}});
    // The public key route answers 200 with an empty body, which is what the bare GET baseline
    // fetches.
    LocalService() { service.set_switch(testing::Route::JwtPubkey, testing::RouteSwitch{200, ""}); }
};

LocalService& local_service() {
    static LocalService s;
    return s;
}

void BM_MintOverLoopback(benchmark::State& state) {
    auto& s = local_service();
    for (auto _ : state) {
        // Only the request itself is timed, because the login was minted when the service was
        // built.
        auto token = mint_game_server_publishing_token(false, s.login, 2592000);
        if (!token) state.SkipWithError("the mint failed");
        benchmark::DoNotOptimize(token);
    }
}
// Real time, because most of a request is spent waiting on the loopback service and not on the
// calling thread's processor.
BENCHMARK(BM_MintOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*) {
    // A write callback must report every byte as handled, or curl aborts the transfer.
    return size * count;
}

// A new handle per request, as each account request makes its own.
void BM_BareCurlGetEmpty(benchmark::State& state) {
    auto& s = local_service();
    const std::string url = s.service.base_url() + std::string(kJwtPubkeyPath);
    for (auto _ : state) {
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Trusts the service's own authority, so TLS verification succeeds against its
        // certificate.
        curl_easy_setopt(c, CURLOPT_CAINFO, s.service.authority_pem_file().c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
        // Keeps curl from using signals, as on any thread other than one that owns them.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("the GET failed");
        // The handle is freed whether or not the GET succeeded.
        curl_easy_cleanup(c);
    }
}
BENCHMARK(BM_BareCurlGetEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadBlockedUsers(benchmark::State& state) {
    const test::TempDir dir;
    LocallyBlockedUsers users;
    // Even indexes become Itch ids and odd ones Steam ids, and all of them are distinct, so the
    // set holds exactly range(0) entries.
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        if (i % 2 == 0) {
            users.blocked_users.insert(
                AuthProvider{AuthProvider::Itch{static_cast<std::uint64_t>(i) * 7919}});
        } else {
            users.blocked_users.insert(
                AuthProvider{AuthProvider::Steam{std::to_string(76561190000000000 + i)}});
        }
    }
    // Saved once outside the loop, so only the load is timed.
    save_locally_blocked_users(dir.path().string(), users);
    for (auto _ : state) {
        auto loaded = load_locally_blocked_users(dir.path().string());
        if (!loaded) state.SkipWithError("the load failed");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadBlockedUsers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarvane::online

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    // Prints a ratio only when both benchmarks ran and reported a time, so filtering out either
    // one skips that line.
    const auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
        const double ta = reporter.time(a), tb = reporter.time(b);
        if (ta > 0 && tb > 0) fmt::print("{}: {:.2f}x (target: {})\n", what, ta / tb, target);
    };
    ratio("validate_token of a 1 KiB token against one Ed25519 verification", "BM_ValidateToken",
          "BM_Ed25519VerifyOnly", "at most 1.5x");
    ratio("decode_token_unverified against its payload's JSON alone", "BM_DecodeTokenUnverified",
          "BM_PayloadJsonOnly", "at most 3x");
    ratio("a mint request to the local service against a bare GET of an empty body",
          "BM_MintOverLoopback/real_time", "BM_BareCurlGetEmpty/real_time", "at most 2x");
    ratio("load_locally_blocked_users of 10,000 ids against 1,000", "BM_LoadBlockedUsers/10000",
          "BM_LoadBlockedUsers/1000", "at most 12x");
    return 0;
}
