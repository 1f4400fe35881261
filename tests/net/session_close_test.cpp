#include <algorithm>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/base/utf8.h"
#include "core/net/capsule.h"
#include "core/net/h3.h"
#include "core/net/quic_connection.h"
#include "core/net/varint.h"
#include "core/net/wt_client.h"
#include "core/net/wt_server.h"
#include "tests/net/close_capsule.h"
#include "tests/net/test_support.h"
#include "tests/net/udp_relay.h"

namespace quarvane::net {
namespace {

using testing::make_session_pair;
using testing::run_async;

// A capsule as the wire has it, built here by hand rather than by the code under test.
std::vector<std::uint8_t> capsule(std::uint64_t type, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out;
    append_varint(out, type);
    append_varint(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<std::uint8_t> close_value(std::uint32_t code, std::string_view reason) {
    // Sized once and filled: GCC 12's optimiser misreads an insert after a four-byte initialiser as
    // copying out of bounds (-Warray-bounds).
    std::vector<std::uint8_t> value(4 + reason.size());
    value[0] = static_cast<std::uint8_t>(code >> 24);
    value[1] = static_cast<std::uint8_t>(code >> 16);
    value[2] = static_cast<std::uint8_t>(code >> 8);
    value[3] = static_cast<std::uint8_t>(code);
    std::copy(reason.begin(), reason.end(), value.begin() + 4);
    return value;
}

std::vector<std::uint8_t> close_capsule(std::uint32_t code, std::string_view reason) {
    return capsule(h3::kCloseSessionCapsule, close_value(code, reason));
}

std::vector<std::uint8_t> data_frame(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    append_varint(out, h3::kDataFrame);
    append_varint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CapsuleReader, ReadsCloseCapsulesWholeOrByteByByteAndRefusesBadOnes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        bool ok;
        std::uint32_t code;
        std::string reason;
    };
    const std::string longest(1024, 'r');
    const std::vector<Case> cases = {
        {"code 2, no reason", close_capsule(2, ""), true, 2, ""},
        {"code and reason", close_capsule(4343, "server going away"), true, 4343, "server going away"},
        {"largest code, longest reason", close_capsule(0xffffffff, longest), true, 0xffffffff, longest},
        {"unknown capsule skipped first", capsule(0x1234, close_value(9, "xx")) + close_capsule(5, "after"),
         true, 5, "after"},
        {"reason one byte too long", close_capsule(1, longest + "r"), false, 0, ""},
        {"reason of 2 KiB", close_capsule(1, std::string(2048, 'x')), false, 0, ""},
        {"value shorter than a code", capsule(h3::kCloseSessionCapsule, std::vector<std::uint8_t>{0, 0, 1}),
         false, 0, ""},
        {"data after the close", close_capsule(3, "bye") + std::vector<std::uint8_t>{0}, false, 0, ""},
        {"reason not UTF-8", close_capsule(3, "\xff"), false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool bytewise : {false, true}) {
            h3::CapsuleReader reader;
            std::expected<void, NetError> fed;
            if (bytewise) {
                for (std::size_t i = 0; i < c.payload.size() && fed; ++i)
                    fed = reader.feed(std::span(c.payload).subspan(i, 1));
            } else {
                fed = reader.feed(c.payload);
            }
            ASSERT_EQ(fed.has_value(), c.ok);
            if (!c.ok) {
                EXPECT_EQ(fed.error().kind, NetErrorKind::Protocol);
                continue;
            }
            ASSERT_TRUE(reader.close().has_value());
            EXPECT_EQ(reader.close()->code, c.code);
            EXPECT_EQ(reader.close()->reason, c.reason);
            EXPECT_TRUE(reader.at_boundary());
        }
    }
    // A capsule cut short is not at a boundary.
    h3::CapsuleReader partial;
    const auto cut = close_capsule(1, "half");
    ASSERT_TRUE(partial.feed(std::span(cut).first(cut.size() - 2)));
    EXPECT_FALSE(partial.at_boundary());
}

TEST(CapsuleReader, WrittenFrameReadsBackWithItsReasonClippedBetweenCharacters) {
    std::string reason = "a";
    for (int i = 0; i < 1000; ++i)
        reason += "\xc3\xa9"; // é, two bytes
    const auto frame = h3::close_session_frame(77, reason);
    const auto header = h3::parse_frame_header(frame);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->type, h3::kDataFrame);
    ASSERT_EQ(header->header_length + header->length, frame.size());
    h3::CapsuleReader reader;
    ASSERT_TRUE(reader.feed(std::span(frame).subspan(header->header_length)));
    ASSERT_TRUE(reader.close().has_value());
    EXPECT_EQ(reader.close()->code, 77u);
    EXPECT_EQ(reader.close()->reason.size(), 1023u);
    EXPECT_TRUE(is_valid_utf8(reader.close()->reason));
    EXPECT_EQ(reader.close()->reason, reason.substr(0, 1023));
}

// Serves one more session on `server`: echoes its first stream.
asio::awaitable<void> serve_one_echo(WtServer& server) {
    auto request = co_await server.next_request();
    if (!request) co_return;
    auto session = request->answer(200);
    if (session) co_await testing::echo_first_stream(std::move(*session));
}

TEST(WtSession, SessionCloseTravelsOnTheConnectStreamBothWays) {
    enum class Action { ClientCloses, ServerCloses, ClientWritesRaw };
    struct Case {
        const char* name;
        Action action;
        std::uint32_t code;
        std::string reason;
        std::vector<std::uint8_t> raw; // written on the client's CONNECT stream, then finished
        // What the side that did not close sees: its peer's code and reason, or a protocol error.
        bool protocol_error;
        std::uint32_t seen_code;
        std::string seen_reason;
    };
    const std::string long_reason(2048, 'x');
    const auto split = close_capsule(8, "split");
    const auto cut = close_capsule(1, "cut");
    const std::vector<Case> cases = {
        {"client closes with 2", Action::ClientCloses, 2, "", {}, false, 2, ""},
        {"server closes with a reason",
         Action::ServerCloses,
         4343,
         "server going away",
         {},
         false,
         4343,
         "server going away"},
        {"bare end of the CONNECT stream", Action::ClientWritesRaw, 0, "", {}, false, 0, ""},
        {"capsule alone, no connection close", Action::ClientWritesRaw, 0, "",
         data_frame(close_capsule(77, "raw close")), false, 77, "raw close"},
        {"capsule split over two DATA frames", Action::ClientWritesRaw, 0, "",
         data_frame(std::span(split).first(3)) + data_frame(std::span(split).subspan(3)), false, 8, "split"},
        {"2 KiB reason", Action::ClientWritesRaw, 0, "", data_frame(close_capsule(1, long_reason)), true, 0,
         ""},
        {"data after the capsule", Action::ClientWritesRaw, 0, "",
         data_frame(close_capsule(1, "bye")) + data_frame(std::vector<std::uint8_t>{1, 2}), true, 0, ""},
        {"stream ends inside a capsule", Action::ClientWritesRaw, 0, "", data_frame(std::span(cut).first(4)),
         true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_async([&c](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto pair = co_await make_session_pair();
            CO_ASSERT(pair.has_value());
            switch (c.action) {
            case Action::ClientCloses:
                pair->client_session->close(c.code, c.reason);
                break;
            case Action::ServerCloses:
                pair->server_session->close(c.code, c.reason);
                break;
            case Action::ClientWritesRaw: {
                auto connection = detail::session_connection(*pair->client_session);
                auto stream = connection->find_stream(static_cast<std::int64_t>(pair->client_session->id()));
                CO_ASSERT(stream != nullptr);
                connection->write(*stream, c.raw);
                connection->finish(*stream);
                break;
            }
            }
            WtSession& observer =
                c.action == Action::ServerCloses ? *pair->client_session : *pair->server_session;
            const CloseInfo info = co_await observer.closed();
            if (c.protocol_error) {
                EXPECT_EQ(info.kind, CloseKind::Local) << debug_string(info);
                EXPECT_EQ(info.code, h3::kMessageError);
                const CloseInfo client = co_await pair->client_session->closed();
                EXPECT_EQ(client.kind, CloseKind::PeerApplication) << debug_string(client);
                EXPECT_EQ(client.code, h3::kMessageError);
                // Only that connection ends: the server takes another client.
                asio::co_spawn(ex, serve_one_echo(*pair->server), asio::detached);
                auto other = WtClient::create(ex, {});
                CO_ASSERT(other.has_value());
                auto session = co_await other->connect("https://127.0.0.1:" +
                                                       std::to_string(pair->server->local_port()));
                CO_ASSERT(session.has_value());
                auto stream = co_await session->open_bi();
                CO_ASSERT(stream.has_value());
                const std::uint8_t hello[] = {'h', 'i'};
                CO_ASSERT(co_await stream->send.write_all(hello));
                std::uint8_t back[2] = {};
                CO_ASSERT(co_await stream->recv.read_exact(back));
                EXPECT_EQ(back[0], 'h');
                session->close(0, "");
                co_return;
            }
            EXPECT_EQ(info.kind, CloseKind::PeerApplication) << debug_string(info);
            EXPECT_EQ(info.webtransport_code(), c.seen_code);
            EXPECT_EQ(info.reason, c.seen_reason);
        });
    }
}

// A refusal reaches the client as one, though the server closes the connection right after it.
TEST(WtClient, RefusedRequestReportsItsStatus) {
    for (const std::uint16_t status : {std::uint16_t{404}, std::uint16_t{429}}) {
        SCOPED_TRACE(status);
        run_async([status](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto server = WtServer::bind(ex, testing::loopback_server_config());
            CO_ASSERT(server.has_value());
            asio::co_spawn(
                ex,
                [&server, status]() -> asio::awaitable<void> {
                    auto request = co_await server->next_request();
                    if (request) {
                        auto refused = request->answer(status);
                        EXPECT_FALSE(refused.has_value());
                    }
                },
                asio::detached);
            auto client = WtClient::create(ex, {});
            CO_ASSERT(client.has_value());
            auto session =
                co_await client->connect("https://127.0.0.1:" + std::to_string(server->local_port()));
            CO_ASSERT(!session.has_value());
            EXPECT_EQ(session.error().kind, NetErrorKind::Refused) << debug_string(session.error());
            EXPECT_EQ(session.error().code, status);
            server->stop_accepting();
        });
    }
}

constexpr std::uint32_t kKickCode = 4343;
constexpr std::string_view kKickReason = "server closes the session";

// Closes each session as soon as its client's first byte arrives, then lets go of every handle, as
// a server does when it turns a player away.
asio::awaitable<void> close_on_first_byte(WtSession session) {
    auto stream = co_await session.accept_bi();
    if (!stream) co_return;
    std::uint8_t byte = 0;
    auto n = co_await stream->recv.read_some({&byte, 1});
    if (n && *n == 1) session.close(kKickCode, kKickReason);
}

// What the path between a client and the server does to the datagrams the server sends from the
// moment it closes the session.
enum class ClosePath {
    Loopback,    // delivers them all
    CapsuleLost, // loses the first: the one that carries the close capsule
    QuietAWhile, // loses everything for kQuietPath, as for a peer too busy to read its socket
};

// Longer than a few probe timeouts on loopback, shorter than the time a close may wait for its
// capsule to be acknowledged.
constexpr auto kQuietPath = std::chrono::milliseconds(300);

// Through a relay, sets the path to treat what the server sends next as `path` says, once the server
// has nothing more to say: what it sends next answers what the client does then.
asio::awaitable<void> prepare_path(testing::UdpRelay* relay, ClosePath path) {
    if (!relay) co_return;
    co_await relay->wait_for_server_lull();
    if (path == ClosePath::CapsuleLost) relay->drop_next_from_server = 1;
    if (path == ClosePath::QuietAWhile)
        relay->server_silent_until = std::chrono::steady_clock::now() + kQuietPath;
}

// One client running `repeats` sessions in turn, each closed by the server once the client's first byte
// arrives, on the path `path`. Counts the sessions told by the close capsule; stops at the first that was
// not.
asio::awaitable<void> sessions_closed_by_server(std::uint16_t server_port, ClosePath path, int repeats,
                                                int& delivered) {
    auto ex = co_await asio::this_coro::executor;
    auto client = WtClient::create(ex, {});
    CO_ASSERT(client.has_value());
    std::shared_ptr<testing::UdpRelay> relay;
    if (path != ClosePath::Loopback) {
        relay = std::make_shared<testing::UdpRelay>(ex, server_port);
        relay->start();
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(relay ? relay->port() : server_port);
    for (int i = 0; i < repeats; ++i) {
        auto session = co_await client->connect(url);
        CO_ASSERT(session.has_value());
        auto stream = co_await session->open_bi();
        CO_ASSERT(stream.has_value());
        co_await prepare_path(relay.get(), path);
        const std::uint8_t byte = 1;
        CO_ASSERT(co_await stream->send.write_all({&byte, 1}));
        const CloseInfo info = co_await session->closed();
        const auto told = testing::told_by_close_capsule(*session, info, kKickCode, kKickReason);
        if (!told) {
            ADD_FAILURE() << "session " << i << ": " << told.message();
            break;
        }
        ++delivered;
    }
    if (relay) relay->stop();
}

// The server's close capsule must reach the client before the connection's close does, even when
// the packet carrying it is lost and sent again, or the path stays quiet for longer than a few probe
// timeouts: our client would take the code from the connection's close too, so the test looks at the
// capsule itself. Many sessions against one server, a few clients at a time.
TEST(WtSession, ServerCloseReachesTheClientAsItsCodeAndReason) {
    struct Case {
        const char* name;
        ClosePath path;
        int clients;
        int repeats_each;
    };
    const Case cases[] = {
        {"loopback", ClosePath::Loopback, 8, 63},
        {"the capsule's packet lost", ClosePath::CapsuleLost, 8, 63},
        {"the path quiet for a while", ClosePath::QuietAWhile, 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_async(
            [&c](asio::any_io_executor ex) -> asio::awaitable<void> {
                auto server = testing::LoopbackServer::start(ex, close_on_first_byte);
                CO_ASSERT(server.has_value());
                int delivered = 0;
                int finished = 0;
                std::exception_ptr failure;
                for (int i = 0; i < c.clients; ++i) {
                    asio::co_spawn(
                        ex, sessions_closed_by_server(server->port(), c.path, c.repeats_each, delivered),
                        [&](std::exception_ptr e) {
                            ++finished;
                            if (e && !failure) failure = e;
                        });
                }
                asio::steady_timer tick(ex);
                while (finished < c.clients) {
                    tick.expires_after(std::chrono::milliseconds(10));
                    co_await tick.async_wait(asio::use_awaitable);
                }
                server->stop();
                if (failure) std::rethrow_exception(failure);
                EXPECT_EQ(delivered, c.clients * c.repeats_each);
            },
            std::chrono::seconds(120));
    }
}

// A server whose every handle goes while its close still waits for the capsule's acknowledgement
// (the capsule's packet lost) sends the connection's close as its endpoint ends, rather than leaving
// the client to wait for the idle timeout.
TEST(WtSession, ServerGoingAwayDuringItsCloseStillTellsTheClient) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        std::optional<WtSession> server_session;
        std::optional<testing::LoopbackServer> server;
        {
            auto started =
                testing::LoopbackServer::start(ex, [&](WtSession session) -> asio::awaitable<void> {
                    server_session = std::move(session);
                    co_return;
                });
            CO_ASSERT(started.has_value());
            server.emplace(std::move(*started));
        }
        auto relay = std::make_shared<testing::UdpRelay>(ex, server->port());
        relay->start();
        auto client = WtClient::create(ex, {});
        CO_ASSERT(client.has_value());
        auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(relay->port()));
        CO_ASSERT(session.has_value());
        asio::steady_timer tick(ex);
        while (!server_session ||
               std::chrono::steady_clock::now() - relay->last_from_server < std::chrono::milliseconds(50)) {
            tick.expires_after(std::chrono::milliseconds(5));
            co_await tick.async_wait(asio::use_awaitable);
        }
        relay->drop_next_from_server = 1;
        server_session->close(kKickCode, kKickReason);
        server_session.reset();
        server.reset();
        const CloseInfo info = co_await session->closed();
        EXPECT_EQ(info.kind, CloseKind::PeerApplication) << debug_string(info);
        EXPECT_EQ(info.webtransport_code(), kKickCode);
        EXPECT_EQ(info.reason, kKickReason);
        relay->stop();
    });
}

// A server going away closes every session it still has, each by its close capsule, and waits until
// every connection has sent its close: to a peer whose path is quiet for a while as well.
TEST(WtServer, ClosingEverySessionTellsEachPeerBeforeItCompletes) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = testing::LoopbackServer::start(
            ex, [](WtSession session) -> asio::awaitable<void> { co_await session.closed(); });
        CO_ASSERT(server.has_value());
        struct Peer {
            std::shared_ptr<testing::UdpRelay> relay;
            std::optional<WtClient> client;
            std::optional<WtSession> session;
        };
        std::vector<Peer> peers(6);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            std::uint16_t port = server->port();
            if (i % 2 == 1) {
                peer.relay = std::make_shared<testing::UdpRelay>(ex, port);
                peer.relay->start();
                port = peer.relay->port();
            }
            auto client = WtClient::create(ex, {});
            CO_ASSERT(client.has_value());
            peer.client.emplace(std::move(*client));
            auto session = co_await peer.client->connect("https://127.0.0.1:" + std::to_string(port));
            CO_ASSERT(session.has_value());
            peer.session.emplace(std::move(*session));
        }
        for (Peer& peer : peers) {
            if (peer.relay) co_await prepare_path(peer.relay.get(), ClosePath::QuietAWhile);
        }
        co_await server->server().close_sessions(0, "game over");
        for (Peer& peer : peers) {
            // Each close was acknowledged before close_sessions completed: the peer has read it.
            EXPECT_TRUE(testing::received_close_capsule(*peer.session).has_value());
            const CloseInfo info = co_await peer.session->closed();
            EXPECT_TRUE(testing::told_by_close_capsule(*peer.session, info, 0, "game over"));
            if (peer.relay) peer.relay->stop();
        }
    });
}

// Two ends closing at the same time each answer the other's close with their own while they linger;
// answered one for one, the closes would bounce between them until both stop listening.
TEST(WtSession, EndsClosingAtOnceExchangeAFewClosesOnly) {
    enum class Close { Sessions, Connections };
    for (const Close how : {Close::Sessions, Close::Connections}) {
        SCOPED_TRACE(how == Close::Sessions ? "sessions" : "connections");
        run_async([how](asio::any_io_executor ex) -> asio::awaitable<void> {
            std::optional<WtSession> server_session;
            auto server = testing::LoopbackServer::start(ex, [&](WtSession session) -> asio::awaitable<void> {
                server_session = std::move(session);
                co_return;
            });
            CO_ASSERT(server.has_value());
            auto relay = std::make_shared<testing::UdpRelay>(ex, server->port());
            relay->start();
            auto client = WtClient::create(ex, {});
            CO_ASSERT(client.has_value());
            auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(relay->port()));
            CO_ASSERT(session.has_value());
            asio::steady_timer tick(ex);
            while (!server_session || std::chrono::steady_clock::now() - relay->last_from_server <
                                          std::chrono::milliseconds(50)) {
                tick.expires_after(std::chrono::milliseconds(5));
                co_await tick.async_wait(asio::use_awaitable);
            }
            const std::uint64_t before = relay->forwarded;
            if (how == Close::Sessions) {
                session->close(1, "client");
                server_session->close(2, "server");
            } else {
                detail::session_connection(*session)->close_application(h3::kNoError, "");
                detail::session_connection(*server_session)->close_application(h3::kNoError, "");
            }
            (void)co_await session->closed();
            (void)co_await server_session->closed();
            // Both have stopped listening by then.
            tick.expires_after(std::chrono::milliseconds(500));
            co_await tick.async_wait(asio::use_awaitable);
            EXPECT_LT(relay->forwarded - before, 40u) << "datagrams after the closes";
            relay->stop();
        });
    }
}

// Both ends announce HTTP/3 datagrams in SETTINGS, so each must offer DATAGRAM frames in its
// transport parameters too.
TEST(WtSession, DatagramSettingComesWithItsTransportParameter) {
    run_async([]() -> asio::awaitable<void> {
        auto pair = co_await make_session_pair();
        CO_ASSERT(pair.has_value());
        const auto preface = h3::control_stream_preface();
        const auto frame = h3::parse_frame_header(std::span(preface).subspan(1));
        CO_ASSERT(frame.has_value());
        const auto settings = h3::parse_settings(std::span(preface).subspan(1 + frame->header_length));
        CO_ASSERT(settings.has_value());
        EXPECT_EQ(settings->at(h3::kSettingH3Datagram), 1u);
        for (const WtSession* session : {&*pair->client_session, &*pair->server_session}) {
            const auto* params =
                ngtcp2_conn_get_remote_transport_params(detail::session_connection(*session)->raw());
            CO_ASSERT(params != nullptr);
            EXPECT_GE(params->max_datagram_frame_size, 1200u);
        }
    });
}

} // namespace
} // namespace quarvane::net
