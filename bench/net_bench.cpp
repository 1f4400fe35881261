// Frames over WebTransport (QUIC on loopback) against the same bytes over TLS 1.3 on TCP (GnuTLS on
// loopback), measured in the same run: one 20 MB frame, small frames sent one at a time and
// answered (round trips), and runs of frames of 1 to 64 bytes sent back to back and echoed (frames
// per second). Prints the ratios at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <gnutls/gnutls.h>

#include "core/net/certificate.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/net/wt_server.h"
#include "tests/net/loopback_server.h"

namespace {

using namespace quarvane;

// 20,000,000 bytes (decimal megabytes).
constexpr std::size_t kLargeFrame = 20 * 1000 * 1000;
constexpr std::size_t kSmallFrame = 64;
// Round trips timed in each iteration of small_frames.
constexpr int kSmallFrames = 10'000;
// Each run sends frames of every length from 1 to 64 bytes, then reads their echoes.
constexpr std::size_t kMixedLongest = 64;
constexpr int kMixedRuns = 200;
// 64 MiB (67,108,864 bytes); read_frame and the WebTransport readers refuse longer frames, and the
// 20 MB frame fits under it.
constexpr std::uint64_t kFrameCap = 64 * 1024 * 1024;

std::map<std::string, double> g_seconds;       // mean seconds per iteration, by benchmark
std::map<std::string, double> g_first_seconds; // the first large frame on a new connection
// Frames per second from the mixed runs, read by main for the last line it prints.
std::map<std::string, double> g_frames_per_second;

// Returns 64 strings with lengths 1 to 64, each filled with 'a' + n % 26. For example, n = 1 gives
// "b", n = 26 gives "a" and n = 64 gives 'm' repeated. Neighbouring frames therefore differ in
// content, and the echo check can catch a swap.
std::vector<std::string> mixed_frames() {
    std::vector<std::string> frames;
    for (std::size_t n = 1; n <= kMixedLongest; ++n)
        frames.emplace_back(n, static_cast<char>('a' + n % 26));
    return frames;
}

// ---- WebTransport ------------------------------------------------------------------------------

// The server answers a large frame with "ok" and echoes small ones.
asio::awaitable<void> serve_frames(net::WtSession session) {
    // Serves one bidirectional stream per session and ends when none is opened.
    auto stream = co_await session.accept_bi();
    if (!stream) co_return;
    net::WtMessageReader reader(std::move(stream->recv), kFrameCap);
    net::WtMessageWriter writer(std::move(stream->send));
    for (;;) {
        auto text = co_await reader.read_message();
        if (!text) co_return;
        // Frames over 1000 bytes are answered with the 2-byte "ok", which is why large_frame
        // expects a reply of 2; the 64-byte and mixed frames fall under the limit and come back
        // whole.
        const std::string reply = text->size() > 1000 ? std::string("ok") : std::move(*text);
        if (!co_await writer.write_message(reply)) co_return;
    }
}

// Drives one WebTransport client on its own io_context. That context only turns inside `run` on
// the calling thread, while the server runs on a loopback thread.
class QuicRig {
public:
    QuicRig() {
        auto server = net::testing::LoopbackServerThread::start(serve_frames);
        if (!server) std::abort();
        server_ = std::move(*server);
        // Connects, opens one bidirectional stream and keeps its writer and reader for the rig's
        // lifetime; every exchange shares this one stream. Any failure aborts.
        run([this]() -> asio::awaitable<void> {
            auto client = net::WtClient::create(client_io_.get_executor(), {});
            if (!client) std::abort();
            client_.emplace(std::move(*client));
            auto session = co_await client_->connect(server_->url());
            if (!session) std::abort();
            auto stream = co_await session->open_bi();
            if (!stream) std::abort();
            session_.emplace(*session);
            writer_.emplace(std::move(stream->send));
            reader_.emplace(std::move(stream->recv), kFrameCap);
        });
    }
    // Releases the stream and session before the client, then turns the client context for up to
    // 50 ms so pending close handlers can run, and only then stops the server.
    ~QuicRig() {
        session_.reset();
        writer_.reset();
        reader_.reset();
        client_.reset();
        client_io_.run_for(std::chrono::milliseconds(50));
        server_->stop();
    }

    // Spawns the coroutine and pumps run_one until its completion handler sets `done`. The handler
    // also runs when the body throws, and the exception is dropped, so a thrown error leaves the
    // caller's result false.
    template <typename Body>
    void run(Body body) {
        bool done = false;
        asio::co_spawn(client_io_, body(), [&](std::exception_ptr) { done = true; });
        while (!done)
            client_io_.run_one();
    }

    // One round trip: succeeds only if the single reply has the expected length; a failed write or
    // read leaves `ok` false.
    bool exchange(const std::string& text, std::size_t expected_reply) {
        bool ok = false;
        run([&]() -> asio::awaitable<void> {
            if (!co_await writer_->write_message(text)) co_return;
            auto reply = co_await reader_->read_message();
            ok = reply && reply->size() == expected_reply;
        });
        return ok;
    }

    // Writes every frame, then reads as many echoes; true when each comes back as sent.
    bool exchange_all(const std::vector<std::string>& texts) {
        bool ok = false;
        run([&]() -> asio::awaitable<void> {
            for (const auto& text : texts) {
                if (!co_await writer_->write_message(text)) co_return;
            }
            for (const auto& text : texts) {
                auto reply = co_await reader_->read_message();
                // Stops at the first missing or differing echo, leaving `ok` false.
                if (!reply || *reply != text) co_return;
            }
            ok = true;
        });
        return ok;
    }

private:
    // The server thread is stopped last, in the destructor, after the client parts below have been
    // released.
    std::unique_ptr<net::testing::LoopbackServerThread> server_;
    asio::io_context client_io_;
    std::optional<net::WtClient> client_;
    std::optional<net::WtSession> session_;
    std::optional<net::WtMessageWriter> writer_;
    std::optional<net::WtMessageReader> reader_;
};

// ---- TLS 1.3 over TCP --------------------------------------------------------------------------

bool write_all(gnutls_session_t s, const char* data, std::size_t size) {
    // Sends records of at most 16384 bytes, TLS's largest record payload. GNUTLS_E_AGAIN and
    // GNUTLS_E_INTERRUPTED are retried, and any other error or a zero result fails.
    while (size > 0) {
        const ssize_t n = gnutls_record_send(s, data, std::min<std::size_t>(size, 16384));
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Loops until exactly `size` bytes have arrived; a closed peer (0) or an error returns false.
bool read_all(gnutls_session_t s, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = gnutls_record_recv(s, data, size);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Frames carry an 8-byte little-endian length before the bytes. For example, 64 is sent as 0x40
// followed by seven zero bytes.
bool write_frame(gnutls_session_t s, const std::string& text) {
    char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<char>(static_cast<std::uint64_t>(text.size()) >> (8 * i));
    return write_all(s, length, 8) && write_all(s, text.data(), text.size());
}

// Decodes the same prefix and refuses sizes over kFrameCap before allocating the buffer.
std::optional<std::string> read_frame(gnutls_session_t s) {
    unsigned char length[8];
    if (!read_all(s, reinterpret_cast<char*>(length), 8)) return std::nullopt;
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= std::uint64_t{length[i]} << (8 * i);
    if (size > kFrameCap) return std::nullopt;
    std::string text(size, '\0');
    if (!read_all(s, text.data(), size)) return std::nullopt;
    return text;
}

// Starts from NORMAL, removes every protocol version and then adds back TLS 1.3, so both ends
// negotiate only 1.3.
constexpr const char* kTls13 = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

class TlsRig {
public:
    // The server credentials get a freshly generated self-signed certificate and key in DER form;
    // the client credentials are left empty.
    TlsRig() {
        auto key = net::generate_self_signed(net::default_server_names());
        if (!key) std::abort();
        gnutls_certificate_allocate_credentials(&server_cred_);
        const gnutls_datum_t cert{key->certificate_der.data(),
                                  static_cast<unsigned>(key->certificate_der.size())};
        const gnutls_datum_t pkey{key->private_key_pkcs8_der.data(),
                                  static_cast<unsigned>(key->private_key_pkcs8_der.size())};
        gnutls_certificate_set_x509_key_mem2(server_cred_, &cert, &pkey, GNUTLS_X509_FMT_DER, nullptr, 0);
        gnutls_certificate_allocate_credentials(&client_cred_);

        // `addr` is zero-initialised, so the bind asks for port 0 and the kernel picks one;
        // getsockname writes that port back into `addr` for the connect below. The backlog of 1
        // serves the single connection.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 1);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);

        // The listener is already listening, so the connect below can complete while the server
        // thread is still reaching accept.
        server_thread_ = std::thread([this] { serve(); });

        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
        const int one = 1;
        // Nagle's algorithm is turned off on both ends so that small frames and length prefixes go
        // out at once instead of waiting to be coalesced.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        gnutls_init(&client_, GNUTLS_CLIENT);
        gnutls_priority_set_direct(client_, kTls13, nullptr);
        gnutls_credentials_set(client_, GNUTLS_CRD_CERTIFICATE, client_cred_);
        gnutls_transport_set_int(client_, fd);
        client_fd_ = fd;
        int rv;
        // Retries the handshake on non-fatal results such as GNUTLS_E_AGAIN; a fatal error aborts.
        do {
            rv = gnutls_handshake(client_);
        } while (rv < 0 && !gnutls_error_is_fatal(rv));
        if (rv < 0) std::abort();
    }
    // Closing the client's side makes the server's read_frame fail, which ends its loop. The join
    // must come before freeing the server credentials, which the server session uses until then.
    ~TlsRig() {
        gnutls_bye(client_, GNUTLS_SHUT_WR);
        close(client_fd_);
        server_thread_.join();
        gnutls_deinit(client_);
        close(listener_);
        gnutls_certificate_free_credentials(server_cred_);
        gnutls_certificate_free_credentials(client_cred_);
    }

    bool exchange(const std::string& text, std::size_t expected_reply) {
        if (!write_frame(client_, text)) return false;
        auto reply = read_frame(client_);
        return reply && reply->size() == expected_reply;
    }

    bool exchange_all(const std::vector<std::string>& texts) {
        for (const auto& text : texts) {
            if (!write_frame(client_, text)) return false;
        }
        for (const auto& text : texts) {
            auto reply = read_frame(client_);
            if (!reply || *reply != text) return false;
        }
        return true;
    }

private:
    // Accepts exactly one connection and echoes frames until the peer goes away. A failed
    // handshake leaves `rv` negative, so the loop is skipped.
    void serve() {
        const int fd = accept(listener_, nullptr, nullptr);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        gnutls_session_t s;
        gnutls_init(&s, GNUTLS_SERVER);
        gnutls_priority_set_direct(s, kTls13, nullptr);
        gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, server_cred_);
        gnutls_transport_set_int(s, fd);
        int rv;
        do {
            rv = gnutls_handshake(s);
        } while (rv < 0 && !gnutls_error_is_fatal(rv));
        while (rv >= 0) {
            auto text = read_frame(s);
            if (!text) break;
            // Applies the same 1000-byte rule as serve_frames, so both rigs send identical
            // replies.
            const std::string reply = text->size() > 1000 ? std::string("ok") : std::move(*text);
            if (!write_frame(s, reply)) break;
        }
        gnutls_deinit(s);
        close(fd);
    }

    // Both credential sets are owned here and freed in the destructor.
    gnutls_certificate_credentials_t server_cred_ = nullptr;
    gnutls_certificate_credentials_t client_cred_ = nullptr;
    int listener_ = -1;
    int client_fd_ = -1;
    gnutls_session_t client_ = nullptr;
    std::thread server_thread_;
};

// ---- benchmarks --------------------------------------------------------------------------------

template <typename Rig>
void large_frame(benchmark::State& state, const char* name) {
    Rig rig;
    const std::string frame(kLargeFrame, 'w');
    // The first frame on a new connection also grows the congestion window from its initial ten
    // packets (QUIC) or ten segments (TCP, 64 KiB each on loopback): it is timed on its own and
    // reported apart, and the mean is taken over frames on the warm connection.
    const auto cold_start = std::chrono::steady_clock::now();
    if (!rig.exchange(frame, 2)) {
        state.SkipWithError("exchange failed");
        return;
    }
    // The cold frame is timed apart and never enters `total` or the mean.
    const double cold = std::chrono::duration<double>(std::chrono::steady_clock::now() - cold_start).count();
    double total = 0;
    // Each iteration is timed with its own clock, and the sum is kept for g_seconds alongside the
    // library's figures.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!rig.exchange(frame, 2)) {
            state.SkipWithError("exchange failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 5 iterations record 100,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeFrame));
    state.counters["first_frame_ms"] = benchmark::Counter(cold * 1e3);
    // Not reached when an exchange fails, so main then finds no entry and prints no ratio for this
    // pair.
    g_seconds[name] = total / static_cast<double>(state.iterations());
    g_first_seconds[name] = cold;
}

template <typename Rig>
void small_frames(benchmark::State& state, const char* name) {
    Rig rig;
    const std::string frame(kSmallFrame, 's');
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSmallFrames; ++i) {
            if (!rig.exchange(frame, kSmallFrame)) {
                state.SkipWithError("exchange failed");
                return;
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 2 iterations taking 2 s in total over 10,000 round trips each give 100 µs per
    // round trip.
    state.counters["round_trip_us"] = benchmark::Counter(total / state.iterations() / kSmallFrames * 1e6);
    g_seconds[name] = total / static_cast<double>(state.iterations());
}

template <typename Rig>
void mixed_frames(benchmark::State& state, const char* name) {
    Rig rig;
    const std::vector<std::string> frames = mixed_frames();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kMixedRuns; ++i) {
            if (!rig.exchange_all(frames)) {
                state.SkipWithError("exchange failed");
                return;
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 3 iterations × 200 runs × 64 frames gives 38,400 frames.
    const double frames_sent = static_cast<double>(state.iterations()) * kMixedRuns * frames.size();
    state.counters["frames_per_second"] = benchmark::Counter(frames_sent / total);
    g_seconds[name] = total / static_cast<double>(state.iterations());
    g_frames_per_second[name] = frames_sent / total;
}

void BM_WebTransportLargeFrame(benchmark::State& state) {
    large_frame<QuicRig>(state, "wt_large");
}
void BM_TlsTcpLargeFrame(benchmark::State& state) {
    large_frame<TlsRig>(state, "tls_large");
}
void BM_WebTransportSmallFrames(benchmark::State& state) {
    small_frames<QuicRig>(state, "wt_small");
}
void BM_TlsTcpSmallFrames(benchmark::State& state) {
    small_frames<TlsRig>(state, "tls_small");
}

void BM_WebTransportMixedFrames(benchmark::State& state) {
    mixed_frames<QuicRig>(state, "wt_mixed");
}
void BM_TlsTcpMixedFrames(benchmark::State& state) {
    mixed_frames<TlsRig>(state, "tls_mixed");
}

// Fixed iteration counts keep the runs short; the 20 MB case makes 5 exchanges plus the cold one.
BENCHMARK(BM_WebTransportLargeFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TlsTcpLargeFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WebTransportSmallFrames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TlsTcpSmallFrames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WebTransportMixedFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TlsTcpMixedFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

// The library's reporter is not used: the ratios come from the globals the benchmark functions
// fill.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Gives no ratio when either entry is missing or the denominator is not positive, and the
    // caller then prints nothing for that pair.
    const auto ratio = [](const char* a, const char* b) -> std::optional<double> {
        if (!g_seconds.contains(a) || !g_seconds.contains(b) || g_seconds[b] <= 0) return std::nullopt;
        return g_seconds[a] / g_seconds[b];
    };
    if (const auto r = ratio("wt_large", "tls_large")) {
        std::printf("20 MB frame, WebTransport / TLS-over-TCP: %.2fx (target: within 3x)\n", *r);
    }
    if (g_first_seconds.contains("wt_large") && g_first_seconds.contains("tls_large")) {
        std::printf("first 20 MB frame on a new connection, WebTransport / TLS-over-TCP: %.2fx\n",
                    g_first_seconds["wt_large"] / g_first_seconds["tls_large"]);
    }
    if (const auto r = ratio("wt_small", "tls_small")) {
        std::printf("small-frame round trip, WebTransport / TLS-over-TCP: %.2fx (target: under 2x)\n", *r);
    }
    if (g_frames_per_second.contains("wt_mixed") && g_frames_per_second.contains("tls_mixed")) {
        std::printf("frames of 1 to 64 bytes, back to back: WebTransport %.0f frames/s, TLS-over-TCP %.0f "
                    "frames/s (%.2fx the time)\n",
                    g_frames_per_second["wt_mixed"], g_frames_per_second["tls_mixed"],
                    *ratio("wt_mixed", "tls_mixed"));
    }
    return 0;
}
