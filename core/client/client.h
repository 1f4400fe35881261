#pragma once

// The joining player's client: in a joined game it stands where the simulation thread stands in single
// player. The front state's edits arrive on the control channel and leave as frames; the server's
// messages come back into the front state's output channels and the game's event channel.
//
// Two threads: the control bridge (control channel to the connection task's queue, detached) and the
// client thread (one io_context running the connection task and its companions). The owner ends a
// joined game by dropping its front state, cancelling the token and joining the client thread, in
// this order.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/client/client_types.h"
#include "core/client/connection_task.h"
#include "core/front_state/front_event.h"
#include "core/multiplayer/game_hello.h"
#include "core/protos/load_protos.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"

namespace quarvane::client {

struct MultiplayerClientHandle {
    AllProtosRef protos;
    // The joined game's end text: why the connection ended or could not be made (absent when the
    // player left); a failure message: the thread ended abnormally (the game shows "Any { .. }").
    JoinHandle<std::optional<std::string>> thread;
    CancellationToken cancel;
};

// Loads the prototypes through a throw-away simulation (empty seed, main menu off, 1 s), then starts
// the control bridge and the client thread and returns at once, before any connection attempt. The only
// failure is a prototype loading that ends abnormally: "Failed to load building prototypes: " and its
// message; no thread is left running then.
std::expected<MultiplayerClientHandle, std::string> start_multiplayer_client(
    JoinTarget target, Receiver<sim::SimControlMsg> control, Sender<sim::SimOutputMsg> sim_output,
    Sender<sim::InfoUpdate> info_updates, Sender<front_state::FrontEvent> front_events,
    const std::filesystem::path& prototype_dir, bool use_dev_infra, multiplayer::JwtOrUnauth authentication,
    std::optional<std::string> join_password, ClientTimings timings = {});

// The control bridge's body: forwards every control message into the queue until the control channel
// closes, or until the queue is gone ("Send failed: SendError { .. }" on standard error).
void forward_client_control_events_thread(Receiver<sim::SimControlMsg> control,
                                          Sender<sim::SimControlMsg> queue);

// The client thread's body: runs the connection task on an io_context of its own and returns the
// joined game's end text (connection_end_text, connection_failure_text), none when the player left. A
// failed attempt's error is printed on standard error as "Failed to join the game server: " and its
// text. An abnormal end of the task ends the thread abnormally.
std::optional<std::string> client_thread_main(ClientTaskInputs inputs);

} // namespace quarvane::client
