#include "core/server/embedded_server.h"

#include "core/base/async_recv.h"
#include "core/base/spawn_or_stop.h"
#include "core/base/uuid.h"
#include "core/multiplayer/client_dispatch.h"
#include "core/net/net_error.h"
#include "core/server/game_server.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <utility>

namespace quarvane::server {

namespace {

// Rethrows a task's failure out of io_context::run(), so that it ends the thread running it.
void rethrow_failure(std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> run_wt_server_task(net::WtServer endpoint, Sender<sim::SimControlMsg> control,
                                         ServerEventSender events,
                                         std::shared_ptr<const GameServerConfig> config,
                                         CancellationToken cancel,
                                         std::optional<HolepunchReceiver> holepunch) {
    co_await wt_server_run(std::move(endpoint), std::move(control), std::move(events), std::move(config),
                           std::move(cancel), std::move(holepunch));
}

// Runs `io` until `task` has ended, then stops it (what else runs on it stays, for later), and tells
// how the task ended.
std::exception_ptr run_until_ended(asio::io_context& io, asio::awaitable<void> task) {
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(task), [&io, &failure](std::exception_ptr e) {
        failure = e;
        io.stop();
    });
    io.run();
    return failure;
}

// The WebTransport code that tells a player the game has ended: no verdict on the player, as a
// session that ends without a close capsule has.
constexpr std::uint32_t kGameEndedCode = 0;

// Tells every player still connected that the game has ended, by its session's close, and runs the
// runtime until those closes have been delivered (or their bound has passed). Dropped with the
// runtime, the connections would end at once without a session code, which a browser reports as a
// lost connection.
void close_remaining_sessions(asio::io_context& io, net::WtServer endpoint) {
    io.restart();
    rethrow_failure(run_until_ended(io, endpoint.close_sessions(kGameEndedCode, "")));
}

// What the embedded runtime thread owns.
struct EmbeddedRuntime {
    // Bound to the endpoint before the thread starts; run by that thread alone.
    std::unique_ptr<asio::io_context> io;
    net::WtServer endpoint;
    OutboundReceiver frames;
    AllProtosRef protos;
    Sender<sim::SimOutputMsg> host_output;
    Sender<sim::InfoUpdate> host_info;
    Sender<front_state::FrontEvent> host_events;
    Sender<sim::SimControlMsg> control;
    ServerEventSender events;
    std::shared_ptr<const GameServerConfig> config;
    CancellationToken cancel;
    std::optional<HolepunchReceiver> holepunch;
};

void embedded_runtime_thread(EmbeddedRuntime runtime) {
    asio::io_context& io = *runtime.io;
    net::WtServer endpoint = runtime.endpoint;
    asio::co_spawn(io,
                   relay_to_host_loop(std::move(runtime.frames), std::move(runtime.protos),
                                      std::move(runtime.host_output), std::move(runtime.host_info),
                                      std::move(runtime.host_events)),
                   rethrow_failure);
    const std::exception_ptr failure =
        run_until_ended(io, run_wt_server_task(std::move(runtime.endpoint), std::move(runtime.control),
                                               std::move(runtime.events), std::move(runtime.config),
                                               std::move(runtime.cancel), std::move(runtime.holepunch)));
    close_remaining_sessions(io, std::move(endpoint));
    // Dropping the runtime ends what still runs on it: the relay, when the state loop has not yet let
    // go of the host's channel, and the tasks of players still connected.
    runtime.io.reset();
    rethrow_failure(failure);
}

} // namespace

void forward_host_control_events_thread(Receiver<sim::SimControlMsg> host_control, ServerEventSender events,
                                        std::shared_ptr<SharedSlots> host_slots) {
    while (auto msg = host_control.recv()) {
        std::optional<std::string> text = multiplayer::encode_control_event(std::move(*msg));
        if (!text) continue;
        // A loop that has ended takes nothing more: the game is being torn down.
        if (!events.send(ServerEvent::ClientMessage{std::move(*text), host_slots, nullptr, Uuid{}})) return;
    }
}

asio::awaitable<void> relay_to_host_loop(OutboundReceiver frames, AllProtosRef protos,
                                         Sender<sim::SimOutputMsg> host_output,
                                         Sender<sim::InfoUpdate> host_info,
                                         Sender<front_state::FrontEvent> host_events) {
    // A closed receiver means the host's game is being torn down: relaying simply ends.
    const auto relay = [&](const OutboundText& text) {
        return multiplayer::dispatch_game_msg_to_client(*text, *protos, host_output, host_info, host_events);
    };
    for (;;) {
        auto text = co_await frames.async_recv();
        if (!text) co_return;
        if (!relay(*text)) co_return;
        // What is already queued is relayed without a suspension per frame: a loading city comes as a
        // burst of thousands.
        while (auto queued = frames.try_recv()) {
            if (!relay(*queued)) co_return;
        }
    }
}

std::expected<EmbeddedServerHandle, std::string>
start_embedded_server(Receiver<sim::SimControlMsg> host_control, Sender<sim::SimOutputMsg> host_output,
                      Sender<sim::InfoUpdate> host_info, Sender<front_state::FrontEvent> host_events,
                      Sender<saves::SaveRequest> save_requests,
                      std::shared_ptr<const GameServerConfig> config,
                      front_state::UserDisplayInfo host_display) {
    CancellationToken cancel;
    auto [event_tx, event_rx] = make_channel<ServerEvent>();
    std::optional<Sender<online::SocketAddr>> holepunch_tx;
    std::optional<HolepunchReceiver> holepunch_rx;
    if (config->publishing) {
        auto [tx, rx] = make_channel<online::SocketAddr>();
        holepunch_tx.emplace(std::move(tx));
        holepunch_rx.emplace(std::move(rx));
    }
    auto [frame_tx, frame_rx] = make_outbound_channel();
    const Uuid host_id = Uuid::new_v4();
    auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();

    // The endpoint is bound before the server exists, so that a port already taken fails the start
    // instead of leaving a server nobody can reach and a host whose world never arrives.
    auto io = std::make_unique<asio::io_context>();
    auto endpoint = bind_game_endpoint(io->get_executor(), *config);
    if (!endpoint) return std::unexpected("Failed to start server: " + net::debug_string(endpoint.error()));
    if (config->port_number == 0) {
        // The listing and the server's own lines name the port players can reach.
        auto bound = std::make_shared<GameServerConfig>(*config);
        bound->port_number = endpoint->local_port();
        config = std::move(bound);
    }

    StartedGameServer started =
        start_game_server(config, event_tx.clone(), std::move(event_rx), control_tx.clone(),
                          std::move(control_rx), std::move(holepunch_tx), std::move(save_requests), cancel);

    // Before either thread below exists: the loop knows the host before any message from it and
    // before any remote player can connect.
    event_tx.must_send(ServerEvent::ClientAdded{host_id, std::move(host_display), std::move(frame_tx)});

    auto host_slots = std::make_shared<SharedSlots>(control_tx.clone());

    spawn_or_stop([control = std::move(host_control), events = event_tx.clone(),
                   slots = std::move(host_slots)]() mutable {
        forward_host_control_events_thread(std::move(control), std::move(events), std::move(slots));
    }).detach();

    EmbeddedRuntime runtime{std::move(io),
                            std::move(*endpoint),
                            std::move(frame_rx),
                            started.protos,
                            std::move(host_output),
                            std::move(host_info),
                            std::move(host_events),
                            std::move(control_tx),
                            std::move(event_tx),
                            config,
                            cancel,
                            std::move(holepunch_rx)};
    JoinHandle<void> runtime_thread = spawn_or_stop(
        [runtime = std::move(runtime)]() mutable { embedded_runtime_thread(std::move(runtime)); });

    return EmbeddedServerHandle{std::move(started.protos), std::move(started.sim),    std::move(cancel),
                                std::move(started.server), std::move(runtime_thread), std::move(config)};
}

} // namespace quarvane::server
