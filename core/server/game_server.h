#pragma once

// Starting a hosted game's server inside the hosting player's process: its own simulation, the two
// fan-outs of the simulation's outputs, the server's front state, the world it starts from, and the
// threads that feed the state loop (a tick, the autosave timer, three bridges) and run it.

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/front_state/front_event.h"
#include "core/online/listing_publisher.h"
#include "core/online/matches_messages.h"
#include "core/protos/load_protos.h"
#include "core/saves/write_save.h"
#include "core/server/game_server_config.h"
#include "core/server/server_event.h"
#include "core/sim/sim_thread.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarvane::server {

struct StartedGameServer {
    AllProtosRef protos;
    sim::SimJoinHandle sim;
    // Nothing at a normal end; the message of the broken invariant that ended the state loop otherwise.
    // The hosted game ends when this thread does.
    JoinHandle<std::optional<std::string>> server;
};

// Loads the prototypes and the chosen save on the calling thread, starts every thread and returns
// without waiting for the world to load. `holepunch` is present exactly when the config publishes
// the game. A prototype set without "nothing.bldg.json" is a broken invariant: nothing is started.
StartedGameServer start_game_server(std::shared_ptr<const GameServerConfig> config, ServerEventSender events,
                                    ServerEventReceiver event_receiver, Sender<sim::SimControlMsg> control,
                                    Receiver<sim::SimControlMsg> control_receiver,
                                    std::optional<Sender<online::SocketAddr>> holepunch,
                                    Sender<saves::SaveRequest> save_requests, CancellationToken cancel);

// The listing a published server announces.
online::ListingPublishInfo listing_publish_info(const GameServerConfig& config);

// The autosave timer's period for the configured interval: autosave_period, held within what a signed
// count of seconds can state (a period that long is never reached). Prints the period's note as a
// progress line when it has one.
std::chrono::seconds autosave_timer_period(const ConfigTimeUnits& interval);

// Thread bodies. The timers also end as soon as `cancel` is, so a stopped server leaves no thread
// sleeping through a long autosave period; every timer and bridge ends quietly once the state loop
// is gone (its push fails).
void server_tick_thread(ServerEventSender events, CancellationToken cancel,
                        std::chrono::milliseconds period = std::chrono::milliseconds(200));
void autosave_timer_thread(ServerEventSender events, std::chrono::seconds period, CancellationToken cancel);
void forward_front_events_thread(Receiver<front_state::FrontEvent> front_events, ServerEventSender events);
void forward_sim_output_thread(Receiver<std::shared_ptr<const sim::SimOutputMsg>> outputs,
                               ServerEventSender events);
void forward_info_updates_thread(Receiver<std::shared_ptr<const sim::InfoUpdate>> updates,
                                 ServerEventSender events);
// Passes each address the listing publisher hands over to the endpoint's hole-punch channel.
void holepunch_request_thread(Receiver<online::SocketAddr> requests, Sender<online::SocketAddr> holepunch);

} // namespace quarvane::server
