#pragma once

// The game server of a hosted game, run inside the hosting player's process. The hosting player is an
// ordinary player of it without a connection: its edits reach the state loop as the same JSON texts a
// remote player sends (through the host bridge thread), and the frames the loop addresses to it come
// back as the same texts, relayed one at a time into its front state (on the embedded runtime thread,
// which also serves the endpoint for remote players). It passes no hello, has no keep-alive and is
// never removed, so the server's client count never falls below one.
//
// The owner stops the server by dropping its front state (closing the host control channel) and then
// cancelling `cancel`; the rest ends as its channels close. Joining the runtime thread then waits until
// the endpoint's socket is closed, so the port can be bound again at once.

#include "core/base/async_mutex.h"
#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/front_state/front_event.h"
#include "core/front_state/meta_to_client.h"
#include "core/protos/load_protos.h"
#include "core/saves/write_save.h"
#include "core/server/game_server_config.h"
#include "core/server/server_event.h"
#include "core/server/wt_server.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"
#include "core/sim/sim_thread.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace quarvane::server {

struct EmbeddedServerHandle {
    // The prototype set the server's simulation loaded; the host's front state resolves names in it.
    AllProtosRef protos;
    // The server's simulation. It outlives a failed state loop (players' slots keep its input open),
    // so the owner joins it at teardown but watches `server_thread` for the game's end.
    sim::SimJoinHandle sim_thread;
    CancellationToken cancel;
    // The thread that runs the state loop: nothing at a normal end, the broken invariant's message
    // otherwise. The hosted game ends when it does.
    JoinHandle<std::optional<std::string>> server_thread;
    // The thread that serves the endpoint and relays the loop's frames to the host. It ends once
    // `cancel` is cancelled and the state loop has ended, and closes the endpoint's socket before it
    // does.
    JoinHandle<void> runtime_thread;
    // The record the server runs with: the given one, with a configured port 0 replaced by the port
    // the endpoint was bound to.
    std::shared_ptr<const GameServerConfig> config;
};

// Starts the server for the hosting player and returns once its threads run, without waiting for the
// world to load. The endpoint is bound before anything else is started: a port that cannot be bound
// is the one failure ("Failed to start server: " and the network error's debug form), and then
// nothing is left running.
std::expected<EmbeddedServerHandle, std::string>
start_embedded_server(Receiver<sim::SimControlMsg> host_control, Sender<sim::SimOutputMsg> host_output,
                      Sender<sim::InfoUpdate> host_info, Sender<front_state::FrontEvent> host_events,
                      Sender<saves::SaveRequest> save_requests,
                      std::shared_ptr<const GameServerConfig> config,
                      front_state::UserDisplayInfo host_display);

// The host bridge: turns each of the hosting player's control events into the text a remote player
// would send and hands it to the state loop with the host's slots, from the host's player id (so that
// the answers to its queries find it). A `Load` is refused by the encoder and not forwarded. Ends
// when the host control channel closes or the state loop is gone.
void forward_host_control_events_thread(Receiver<sim::SimControlMsg> host_control, ServerEventSender events,
                                        std::shared_ptr<SharedSlots> host_slots, Uuid host_id);

// Relays the loop's frames for the hosting player into its game, one at a time and in order. Ends
// when the loop drops the host's outbound channel, or when the host's game has closed a receiver
// (its teardown).
asio::awaitable<void> relay_to_host_loop(OutboundReceiver frames, AllProtosRef protos,
                                         Sender<sim::SimOutputMsg> host_output,
                                         Sender<sim::InfoUpdate> host_info,
                                         Sender<front_state::FrontEvent> host_events);

} // namespace quarvane::server
