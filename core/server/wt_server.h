#pragma once

// The game server's network face: one WebTransport endpoint through which remote players join. Each
// request is admitted by its hello (hello_enforcement.h); an admitted player is then served by four
// tasks that move texts between its stream and the state loop's channels. Everything here runs on one
// io_context run by one thread and meets the state loop only through channels.
//
// Admission is bounded against peers that never finish it. Every request is answered at once and has
// a deadline from its answer to its verdict; a session that sends nothing costs little and holds no
// place (the transport bounds the connections overall and per address, gives a peer little room
// before its hello is accepted, and closes a connection that never asks for a session). Once its
// first bytes arrive, its hello waits for one of kMaxAdmissions places, at most
// kMaxAdmissionsPerAddress of them from one peer address, taken in arrival order; a session that
// finds no free place by its deadline is closed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/multiplayer/frame_limits.h"
#include "core/net/holepunch.h"
#include "core/net/net_error.h"
#include "core/net/transport_settings.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/net/wt_server.h"
#include "core/net/wt_session.h"
#include "core/server/game_server_config.h"
#include "core/server/hello_enforcement.h"
#include "core/server/server_event.h"

namespace quarvane::server {

// What a peer may have sent that the server has not read: before its hello is accepted, room for a
// hello (a longer one takes a few more round trips) on its one stream, and for its request's headers
// whole on the request's stream; after it, room for the largest frame a player may send. A player's
// texts are read as they come, within its allowance, so a wider window would only let a flooder park
// more bytes in the server.
inline constexpr std::uint64_t kHelloStreamWindow = 32 * 1024;
inline constexpr std::uint64_t kHelloConnectionWindow = 64 * 1024;
inline constexpr std::uint64_t kPlayerStreamWindow = multiplayer::kPlayerFrameLimit;
inline constexpr std::uint64_t kPlayerConnectionWindow = 2 * kPlayerStreamWindow;

// Hellos being checked at once.
inline constexpr std::size_t kMaxAdmissions = 16;
inline constexpr std::size_t kMaxAdmissionsPerAddress = 4;
inline constexpr std::chrono::milliseconds kAdmissionDeadline{10'000};
inline constexpr std::chrono::milliseconds kKeepAliveInterval{5'000};
// A player whose unwritten texts pass max(this, twice its largest text) is disconnected.
inline constexpr std::size_t kOutboundBudgetBytes = std::size_t{64} << 20;
// Texts a player has sent that the state loop has not yet handled.
inline constexpr std::size_t kInboundBudgetTexts = 1024;
inline constexpr std::size_t kInboundBudgetBytes = std::size_t{4} << 20;
// What a player may send: a burst, then a steady rate. Past it the player's stream is not read for a
// while, so that QUIC flow control slows that sender alone and a flood costs the endpoint little.
inline constexpr double kInboundBurstBytes = 4.0 * 1024 * 1024;
inline constexpr double kInboundBytesPerSecond = 1.0 * 1024 * 1024;

// What the endpoint's behaviour leaves open to the caller; tests lower the bounds and shorten the
// times.
struct EndpointOptions {
    std::size_t max_admissions = kMaxAdmissions;
    std::size_t max_admissions_per_address = kMaxAdmissionsPerAddress;
    std::chrono::milliseconds admission_deadline = kAdmissionDeadline;
    std::chrono::milliseconds keep_alive_interval = kKeepAliveInterval;
    std::size_t outbound_budget_bytes = kOutboundBudgetBytes;
    std::size_t inbound_budget_texts = kInboundBudgetTexts;
    std::size_t inbound_budget_bytes = kInboundBudgetBytes;
    net::HolepunchBurst holepunch_burst{};
    WallClock clock = &online::UnixTime::now; // for the lifetime of identity proofs
};

// One item of the endpoint's inbox.
struct AcceptLoopInput {
    struct HolePunchRequest {
        asio::ip::udp::endpoint address;
    };
    struct IncomingRequest {
        net::WtRequest request;
    };
    std::variant<HolePunchRequest, IncomingRequest> value;
};

using HolepunchReceiver = Receiver<asio::ip::udp::endpoint>;

// The QUIC transport of the game endpoint: the windows above, and a connection that has not asked
// for its session within the admission deadline is closed.
net::TransportSettings game_transport_settings();

// Binds the endpoint on `::` and the configured port with a fresh self-signed certificate; prints
// "Listening on port {}..." once bound. Nothing is printed when it fails.
std::expected<net::WtServer, net::NetError>
bind_game_endpoint(const asio::any_io_executor& executor, const GameServerConfig& config,
                   const net::TransportSettings& transport = game_transport_settings());

// Serves the bound endpoint until the token is cancelled and the hole-punch channel (if any) has
// closed, and the requests already queued have been taken. Admitted players' tasks outlive it.
asio::awaitable<void> wt_server_run(net::WtServer server, Sender<sim::SimControlMsg> control,
                                    ServerEventSender events, std::shared_ptr<const GameServerConfig> config,
                                    CancellationToken cancel, std::optional<HolepunchReceiver> holepunch,
                                    EndpointOptions options = {});

// The player tasks, started by the admission once a hello is accepted.

// Pushes one ClientRemoved when the connection has ended; quietly nothing when the loop is gone.
asio::awaitable<void> session_close_watch(Uuid id, net::WtSession session, ServerEventSender events);

// A KeepAlivePulse frame at once, then one `interval` after each write ends; ends quietly when a
// write fails.
asio::awaitable<void> session_keep_alive_loop(net::WtMessageWriter writer,
                                              std::chrono::milliseconds interval);

// Writes the state loop's texts in order. Texts are taken off the channel as they come: past a quarter
// of `budget_bytes` not yet written, chat lines to the player are dropped; when the bytes not yet
// written pass max(`budget_bytes`, twice the largest text), the player is disconnected.
asio::awaitable<void> session_send_loop(Uuid id, net::WtSession session, OutboundReceiver outbound,
                                        net::WtMessageWriter writer, std::size_t budget_bytes);

// Hands every frame to the state loop as a ClientMessage from `id`, in order, until the token is
// cancelled, a read fails or the session closes (whatever its stream still holds then is dropped).
// Reading pauses while the texts not yet handled by the loop are at the bound, until the loop hands
// one back. A read that fails on what the player sent (a frame over the limit, not UTF-8 or cut
// short, a reset stream) closes the session with code 2; a stream finished between frames leaves it
// open.
asio::awaitable<void> session_receive_loop(Uuid id, net::WtSession session, net::WtMessageReader reader,
                                           CancellationToken cancel, ServerEventSender events,
                                           std::shared_ptr<SharedSlots> slots, std::size_t budget_texts,
                                           std::size_t budget_bytes);

} // namespace quarvane::server
