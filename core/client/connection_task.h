#pragma once

// One attempt to join a game server and, once joined, the whole life of that connection: find the
// server (typed address, or the matchmaking service's answer for a listing), connect, prove who the
// player is, send the hello, then feed every frame of the server into the player's game while two
// companions forward the player's edits and keep the connection alive.
//
// Every wait of the task is raced against the client's cancellation token, so that leaving the game
// never waits on a silent peer. A cancellation after the session opened closes it with the close code
// and ends the task without an error.
//
// Failures the player cannot cause by typing (no UDP socket, the game's event receiver gone, the
// listing road without a login, a failed identity proof) end the task abnormally: a broken invariant,
// which ends the client thread and reaches its join handle, never the program.

#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/client/client_types.h"
#include "core/front_state/front_event.h"
#include "core/multiplayer/game_hello.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/protos/load_protos.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"

namespace quarvane::client {

// What the client thread moves into the connection task.
struct ClientTaskInputs {
    JoinTarget target;
    multiplayer::JwtOrUnauth authentication;
    Sender<front_state::FrontEvent> front_events;
    Sender<sim::SimOutputMsg> sim_output;
    Sender<sim::InfoUpdate> info_updates;
    std::optional<json::SecretText> join_password;
    CancellationToken cancel;
    // The control bridge's queue of the player's edits.
    Receiver<sim::SimControlMsg> control_events;
    AllProtosRef protos;
    bool use_dev_infra = false;
    ClientTimings timings;
};

// Must run on an executor that runs one handler at a time. A connection that was made ends without an
// error, telling how it ended.
asio::awaitable<std::expected<ConnectionEnd, ClientConnectionError>>
client_connection_task(ClientTaskInputs inputs);

// Hands every frame of the server to the dispatcher, one at a time in arrival order, until the token is
// cancelled or a read fails ("Failed to get server message: {}"). A destination that is gone only drops
// that frame. `frame_limit` ends the loop after that many frames, for measurements. The number of frames
// read, or none when the token ended the loop.
asio::awaitable<std::optional<std::size_t>>
client_receive_loop(net::WtMessageReader& reader, const CancellationToken& cancel, const AllProtos& protos,
                    const Sender<sim::SimOutputMsg>& sim_output, const Sender<sim::InfoUpdate>& info_updates,
                    const Sender<front_state::FrontEvent>& front_events,
                    std::optional<std::size_t> frame_limit = std::nullopt);

// Forwards the player's edits as frames until the queue closes (then cancels the client token) or a
// write fails (then ends with SendError and leaves the token alone).
asio::awaitable<std::expected<void, ClientConnectionError>>
control_event_sender_task(Receiver<sim::SimControlMsg> queue, net::WtMessageWriter writer,
                          CancellationToken cancel);

// A pulse at once and then every `period`, until a write fails.
asio::awaitable<void> client_keep_alive_loop(net::WtMessageWriter writer, std::chrono::milliseconds period);

} // namespace quarvane::client
