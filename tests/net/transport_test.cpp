/*
 * Tests for the WebTransport layer on loopback: error-code mapping, HTTPS URL parsing, binding,
 * sixty-four sessions at once, closing with a code and reason, the idle timeout, random datagrams
 * sent at live endpoints, certificate verification, and hole-punch payloads and bursts. Each
 * asynchronous test is a coroutine driven by run_async, with CO_ASSERT used inside it. Servers and
 * clients come from make_session_pair or LoopbackServer. The idle-timeout test places a UdpRelay
 * between the two ends so it can cut the path.
 */
#include <random>
#include <set>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "core/net/certificate.h"
#include "core/net/holepunch.h"
#include "core/net/wt_client.h"
#include "core/net/wt_server.h"
#include "tests/net/test_support.h"
#include "tests/net/udp_relay.h"

namespace quarvane::net {
namespace {

using testing::echo_first_stream;
using testing::loopback_server_config;
using testing::LoopbackServer;
using testing::make_session_pair;
using testing::run_async;

// Views the characters as bytes without copying, so the span is valid only while the text's
// storage lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

asio::awaitable<void> pause(std::chrono::milliseconds ms) {
    asio::steady_timer timer(co_await asio::this_coro::executor, ms);
    co_await timer.async_wait(asio::use_awaitable);
}

// On a failed read, the error's debug form in angle brackets comes back in place of the text, so
// the caller's comparison fails and shows the cause instead of a partial string.
asio::awaitable<std::string> read_text(RecvStream& stream, std::size_t size) {
    std::string text(size, '\0');
    auto read = co_await stream.read_exact({reinterpret_cast<std::uint8_t*>(text.data()), size});
    if (!read) co_return "<" + debug_string(read.error()) + ">";
    co_return text;
}

TEST(WebTransportCodes, MapToHttp3AndBack) {
    // The first codes map to nearby values: code 2 lands two above code 0.
    EXPECT_EQ(webtransport_code_to_http3(0), 0x52e4a40fa8dbu);
    EXPECT_EQ(webtransport_code_to_http3(2), 0x52e4a40fa8ddu);
    // The round trip covers codes on either side of 30, where the mapping skips the reserved point
    // tested below, and the largest 32-bit value.
    for (const std::uint32_t code : {0u, 1u, 2u, 29u, 30u, 31u, 1000u, 0xffffffffu}) {
        EXPECT_EQ(http3_code_to_webtransport(webtransport_code_to_http3(code)), code);
    }
    EXPECT_EQ(http3_code_to_webtransport(0x100), std::nullopt);
    EXPECT_EQ(http3_code_to_webtransport(0x52e4a40fa8db + 30), std::nullopt); // reserved code point
}

TEST(HttpsUrl, Parses) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        std::uint16_t port;
        const char* path;
    };
    // The passing cases accept an upper-case scheme, use 443 as the default port, return a
    // bracketed IPv6 host without brackets, and keep the query in a path that defaults to "/".
    // Port 99999, http, a missing scheme, an empty host and an unclosed bracket all fail with
    // InvalidUrl.
    const Case cases[] = {
        {"https://127.0.0.1:8431", true, "127.0.0.1", 8431, "/"},
        {"https://example.org", true, "example.org", 443, "/"},
        {"HTTPS://[::1]:9/x?y", true, "::1", 9, "/x?y"},
        {"https://host:99999", false, "", 0, ""},
        {"http://host:1", false, "", 0, ""},
        {"127.0.0.1:8431", false, "", 0, ""},
        {"https://:80", false, "", 0, ""},
        {"https://[::1", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto url = parse_https_url(c.url);
        // ASSERT_EQ ends the test on a mismatch, so url is never dereferenced, nor its error read,
        // in the wrong state.
        ASSERT_EQ(url.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(url.error().kind, NetErrorKind::InvalidUrl);
            continue;
        }
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
    }
}

TEST(WtServer, BindingAPortInUseFails) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto first = WtServer::bind(ex, loopback_server_config());
        CO_ASSERT(first.has_value());
        WtServerConfig config;
        // A second bind to the port the first server still holds, here on the IPv6 any address,
        // must fail with a Bind error.
        config.address = asio::ip::udp::endpoint(asio::ip::address_v6::any(), first->local_port());
        auto second = WtServer::bind(ex, config);
        CO_ASSERT(!second.has_value());
        EXPECT_EQ(second.error().kind, NetErrorKind::Bind);
    });
}

TEST(WtServer, SixtyFourConcurrentSessions) {
    run_async(
        [](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto server = LoopbackServer::start(ex, echo_first_stream);
            CO_ASSERT(server.has_value());
            const std::uint16_t port = server->port();
            constexpr int kSessions = 64;
            // Plain ints suffice as counters: every task runs on the one thread that drives
            // run_async's io_context.
            int finished = 0, succeeded = 0;
            for (int i = 0; i < kSessions; ++i) {
                asio::co_spawn(
                    ex,
                    [&, i]() -> asio::awaitable<void> {
                        auto client = WtClient::create(ex, {});
                        if (client) {
                            auto session =
                                co_await client->connect("https://127.0.0.1:" + std::to_string(port));
                            if (session) {
                                auto stream = co_await session->open_bi();
                                const std::string text = "session " + std::to_string(i);
                                if (stream && co_await stream->send.write_all(bytes_of(text))) {
                                    stream->send.finish();
                                    const std::string back = co_await read_text(stream->recv, text.size());
                                    // A task counts as a success only when its own text, and not
                                    // another session's, comes back.
                                    if (back == text) ++succeeded;
                                }
                            }
                        }
                        // Counted whether the task succeeded or not, so the wait below ends once
                        // all 64 tasks have returned.
                        ++finished;
                    },
                    asio::detached);
            }
            // The 60 s limit given to run_async bounds this wait.
            while (finished < kSessions)
                co_await pause(std::chrono::milliseconds(10));
            EXPECT_EQ(succeeded, kSessions);
            server->stop();
        },
        std::chrono::seconds(60));
}

TEST(WtSession, CloseCodeAndReasonReachThePeer) {
    struct Case {
        bool server_closes;
        std::uint32_t code;
        std::string reason;
    };
    // Two server-side closes, one of them with an empty reason, and one client-side close with
    // code 4000.
    for (const Case& c : {Case{true, 2, ""}, Case{true, 7, "server going away"}, Case{false, 4000, "bye"}}) {
        SCOPED_TRACE(c.reason);
        run_async([&c]() -> asio::awaitable<void> {
            auto pair = co_await make_session_pair();
            CO_ASSERT(pair.has_value());
            // Swapping roles with server_closes checks both directions with one body.
            WtSession& closer = c.server_closes ? *pair->server_session : *pair->client_session;
            WtSession& peer = c.server_closes ? *pair->client_session : *pair->server_session;
            closer.close(c.code, c.reason);
            const CloseInfo info = co_await peer.closed();
            EXPECT_EQ(info.kind, CloseKind::PeerApplication);
            // The peer sees the code in its HTTP/3 form in info.code, and as the number that was
            // sent through webtransport_code().
            EXPECT_EQ(info.code, webtransport_code_to_http3(c.code));
            EXPECT_EQ(info.webtransport_code(), c.code);
            EXPECT_EQ(info.reason, c.reason);
            // Reads on the peer's stream now fail rather than wait.
            std::uint8_t byte;
            auto read = co_await (c.server_closes ? pair->client_stream : pair->server_stream)
                            .recv.read_some({&byte, 1});
            CO_ASSERT(!read.has_value());
            EXPECT_EQ(read.error().kind, NetErrorKind::ConnectionClosed);
        });
    }
}

TEST(WtSession, VanishedPeerIsNoticedByTheIdleTimeout) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        WtServerConfig server_config = loopback_server_config();
        // Both ends use an 800 ms idle timeout, so the close is expected well inside the 5 s bound
        // checked below.
        server_config.transport.idle_timeout = std::chrono::milliseconds(800);
        std::optional<WtSession> server_session;
        auto server = LoopbackServer::start(
            ex,
            [&](WtSession session) -> asio::awaitable<void> {
                server_session = std::move(session);
                co_return;
            },
            server_config);
        CO_ASSERT(server.has_value());
        // The relay must be owned by a shared_ptr because start() calls shared_from_this to keep
        // it alive while it runs.
        auto relay = std::make_shared<testing::UdpRelay>(ex, server->port());
        relay->start();
        WtClientConfig client_config;
        client_config.transport.idle_timeout = std::chrono::milliseconds(800);
        auto client = WtClient::create(ex, client_config);
        CO_ASSERT(client.has_value());
        // Connecting to the relay's port routes every datagram of the session through the relay.
        auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(relay->port()));
        CO_ASSERT(session.has_value());
        // Waits for the server's handler, so server_session is set before the path is cut.
        while (!server_session)
            co_await pause(std::chrono::milliseconds(5));
        relay->blackhole = true; // both peers vanish from each other's view
        const auto started = std::chrono::steady_clock::now();
        const CloseInfo info = co_await server_session->closed();
        EXPECT_EQ(info.kind, CloseKind::IdleTimeout);
        // 5 s is far above the 800 ms timeout but well under run_async's 20 s limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        const CloseInfo client_info = co_await session->closed();
        EXPECT_EQ(client_info.kind, CloseKind::IdleTimeout);
        relay->stop();
    });
}

TEST(WtSession, JunkDatagramsDoNotDisturbALiveSession) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto pair = co_await make_session_pair();
        CO_ASSERT(pair.has_value());
        asio::ip::udp::socket junk(ex, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        const asio::ip::udp::endpoint server_at(asio::ip::address_v4::loopback(), pair->server->local_port());
        const asio::ip::udp::endpoint client_at(asio::ip::address_v4::loopback(), pair->client->local_port());
        // A fixed seed sends the same junk on every run.
        std::mt19937 rng(7);
        for (int round = 0; round < 20; ++round) {
            for (const auto& target : {server_at, client_at}) {
                // Sizes run from 1 to 1500 bytes; the 1 keeps datagram[0] in range.
                std::vector<std::uint8_t> datagram(1 + rng() % 1500);
                for (auto& b : datagram)
                    b = static_cast<std::uint8_t>(rng());
                if (round % 3 == 0) datagram[0] = 0xc0; // looks like a long-header packet
                junk.send_to(asio::buffer(datagram), target);
                // A well-formed hole-punch payload also goes to both ports each round.
                junk.send_to(asio::buffer(make_holepunch_payload("server")), target);
            }
            const std::string text = "round " + std::to_string(round);
            // After each round a text is echoed both ways, so a session disturbed by that round
            // fails a write or reads the wrong text.
            CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(text)));
            {
                const std::string back = co_await read_text(pair->server_stream.recv, text.size());
                EXPECT_EQ(back, text);
            }
            CO_ASSERT(co_await pair->server_stream.send.write_all(bytes_of(text)));
            {
                const std::string back = co_await read_text(pair->client_stream.recv, text.size());
                EXPECT_EQ(back, text);
            }
        }
        // close_info stays empty for both sessions only if none of the junk closed them.
        EXPECT_FALSE(pair->client_session->close_info().has_value());
        EXPECT_FALSE(pair->server_session->close_info().has_value());
    });
}

TEST(WtClient, VerifiesAgainstATrustedAuthorityAndRefusesOthers) {
    auto authority = generate_certificate_authority("Quarvane test authority");
    ASSERT_TRUE(authority.has_value());
    auto other_authority = generate_certificate_authority("Someone else");
    ASSERT_TRUE(other_authority.has_value());
    auto issued = issue_certificate(*authority, {"localhost", "127.0.0.1"});
    ASSERT_TRUE(issued.has_value());
    struct Case {
        const char* name;
        std::optional<CertifiedKey> server_certificate; // none: a fresh self-signed one
        const CertifiedKey* trusted;
        bool verify;
        bool accepted;
    };
    // A certificate from the trusted authority is accepted, and the same certificate is refused
    // when the client trusts another authority. A fresh self-signed one is refused with
    // verification on and accepted with it off. Every refusal must be a Tls error.
    const Case cases[] = {
        {"issued by the trusted authority", *issued, &*authority, true, true},
        {"issued by an unknown authority", *issued, &*other_authority, true, false},
        {"self-signed with verification on", std::nullopt, &*authority, true, false},
        {"self-signed with verification off", std::nullopt, nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_async([&c](asio::any_io_executor ex) -> asio::awaitable<void> {
            WtServerConfig server_config = loopback_server_config();
            server_config.certificate = c.server_certificate;
            auto server = LoopbackServer::start(
                ex, [](WtSession session) -> asio::awaitable<void> { co_await session.closed(); },
                server_config);
            CO_ASSERT(server.has_value());
            WtClientConfig client_config;
            client_config.verify_certificate = c.verify;
            if (c.trusted) client_config.extra_trusted_certificate_der = c.trusted->certificate_der;
            auto client = WtClient::create(ex, client_config);
            CO_ASSERT(client.has_value());
            auto session = co_await client->connect(server->url());
            EXPECT_EQ(session.has_value(), c.accepted);
            if (!session) {
                EXPECT_EQ(session.error().kind, NetErrorKind::Tls) << debug_string(session.error());
            } else {
                session->close(0, "");
            }
            server->stop();
        });
    }
}

// Payloads are 1200 bytes starting with 0x40, with the tag in bytes 8 to 15, padded with zero
// bytes or cut. "server" becomes server plus two zeros, and "much-too-long-tag" keeps "much-too".
// Two payloads with the same tag still differ.
TEST(Holepunch, PayloadLayout) {
    const auto a = make_holepunch_payload("server");
    const auto b = make_holepunch_payload("server");
    ASSERT_EQ(a.size(), 1200u);
    EXPECT_EQ(a[0], 0x40);
    EXPECT_EQ(std::string(a.begin() + 8, a.begin() + 16), std::string("server\0\0", 8));
    EXPECT_NE(a, b);
    const auto long_tag = make_holepunch_payload("much-too-long-tag");
    EXPECT_EQ(std::string(long_tag.begin() + 8, long_tag.begin() + 16), "much-too");
}

TEST(Holepunch, BurstLeavesFromTheEndpointPortToAnIpv4Target) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto pair = co_await make_session_pair();
        CO_ASSERT(pair.has_value());
        asio::ip::udp::socket target(ex, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        // Each burst carries 5 datagrams, so the two calls below yield the 10 that the loop waits
        // for.
        const HolepunchBurst burst{5, std::chrono::milliseconds(10)};
        pair->server->holepunch(target.local_endpoint(), burst);
        pair->server->holepunch(target.local_endpoint(), burst);
        std::vector<std::vector<std::uint8_t>> received;
        std::vector<std::uint8_t> buffer(2000);
        // A datagram that never arrives leaves this loop waiting until run_async's deadline.
        while (received.size() < 10) {
            asio::ip::udp::endpoint from;
            const std::size_t n =
                co_await target.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
            EXPECT_EQ(from.port(), pair->server->local_port());
            received.emplace_back(buffer.begin(), buffer.begin() + n);
        }
        for (const auto& d : received) {
            EXPECT_EQ(d.size(), 1200u);
            EXPECT_EQ(d[0], 0x40);
            EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), std::string("server\0\0", 8));
        }
        // Two requests, two fillings.
        std::set<std::vector<std::uint8_t>> distinct(received.begin(), received.end());
        // Ten datagrams but two contents: the five of one burst are identical, and the two bursts
        // differ.
        EXPECT_EQ(distinct.size(), 2u);
        // The session is untouched by its own endpoint's bursts.
        const std::string text = "still here";
        CO_ASSERT(co_await pair->client_stream.send.write_all(bytes_of(text)));
        {
            const std::string back = co_await read_text(pair->server_stream.recv, text.size());
            EXPECT_EQ(back, text);
        }
        // And the client's raw datagram leaves from its own port.
        CO_ASSERT(pair->client->send_datagram(make_holepunch_payload("client"), target.local_endpoint())
                      .has_value());
        asio::ip::udp::endpoint from;
        const std::size_t n =
            co_await target.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
        // The client's payload has the same 1200-byte size as the server's.
        EXPECT_EQ(n, 1200u);
        EXPECT_EQ(from.port(), pair->client->local_port());
    });
}

} // namespace
} // namespace quarvane::net
