/*
 * Builds and runs the server of a hosted game. start_game_server sets up fan-outs of the
 * simulation's outputs and info updates, with the front state subscribed first. It then loads the
 * prototypes and the chosen save, starts the simulation and spawns detached threads. Those threads
 * turn a tick, the autosave timer, front events, simulation outputs and info updates into
 * ServerEvents on one sender. game_server_thread optionally starts a listing publisher and then
 * runs the state loop on its own io_context. The loop's result is nothing, or the message of the
 * broken invariant that ended it.
 */
#include "core/server/game_server.h"

#include "core/base/broken_invariant.h"
#include "core/base/fan_out.h"
#include "core/base/log_line.h"
#include "core/base/spawn_or_stop.h"
#include "core/front_state/front_state.h"
#include "core/server/server_state.h"
#include "core/server/world_choice.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace quarvane::server {

namespace {

// subscribe_fan_out is handed the held lock, so each new receiver is added under the list's mutex.
template <class T>
Receiver<std::shared_ptr<const T>> subscribe(const SubscriberList<T>& list) {
    std::unique_lock lock(list->mutex);
    return subscribe_fan_out(*list, lock);
}

std::optional<std::string> game_server_thread(front_state::FrontState front, ServerEventReceiver events,
                                              Sender<saves::SaveRequest> save_requests,
                                              CancellationToken cancel,
                                              std::optional<Sender<online::SocketAddr>> holepunch,
                                              std::shared_ptr<const GameServerConfig> config,
                                              AllProtosRef protos) {
    std::optional<online::ListingPublisher> publisher;
    if (config->publishing) {
        // A published server must come with a hole-punch sender; a missing one is reported as a
        // broken invariant before any thread or publisher starts.
        if (!holepunch) broken_invariant("a published game server without a hole-punch channel");
        auto [request_tx, request_rx] = make_channel<online::SocketAddr>();
        // The publisher's hole-punch requests go to a relay thread that owns the endpoint's sender
        // from here on.
        spawn_or_stop([rx = std::move(request_rx), tx = std::move(*holepunch)]() mutable {
            holepunch_request_thread(std::move(rx), std::move(tx));
        }).detach();
        // In both branches the optional ends up empty, so this thread keeps no hole-punch sender
        // alive while the loop runs.
        holepunch.reset();
        publisher.emplace(online::ListingPublisher::start(
            config->use_dev_infra, config->publishing->server_owner_jwt.text, std::move(request_tx)));
        publisher->publish(listing_publish_info(*config));
    } else {
        holepunch.reset();
    }

    // The loop's awaits need an executor that runs one handler at a time: this thread alone runs it.
    std::exception_ptr failure;
    {
        // run() returns once the spawned loop has completed. The handler stores its exception,
        // which is null at a normal end.
        asio::io_context io;
        asio::co_spawn(io,
                       server_state_loop(std::move(front), std::move(events), std::move(save_requests),
                                         std::move(cancel), std::move(config), std::move(protos)),
                       [&failure](std::exception_ptr e) { failure = e; });
        io.run();
    }
    // The publisher is dropped only after the loop has ended, so a listing exists for exactly as
    // long as the loop runs.
    publisher.reset();
    if (!failure) return std::nullopt;
    // Only a BrokenInvariant is turned into a result; any other exception type leaves this
    // function through the rethrow.
    try {
        std::rethrow_exception(failure);
    } catch (const BrokenInvariant& e) {
        detail::report_broken_invariant(e.message());
        return e.message();
    }
}

} // namespace

online::ListingPublishInfo listing_publish_info(const GameServerConfig& config) {
    online::ListingPublishInfo info;
    if (config.publishing) {
        info.name = config.publishing->server_name;
        info.server_wants_relay = config.publishing->use_udp_relay;
    }
    // An empty password is still a password the joining player must give.
    info.password_required = config.require_password.has_value();
    // This is the configured port as given; with port 0 the listing shows 0 unless the caller has
    // already put the bound port in the config.
    info.listening_port_number = config.port_number;
    return info;
}

void server_tick_thread(ServerEventSender events, CancellationToken cancel,
                        std::chrono::milliseconds period) {
    // Sends a Tick every period until cancelled; with the default of 200 ms that is about five
    // ticks a second. A failed send means the loop's receiver is gone.
    while (!cancel.wait_for(period)) {
        if (!events.send(ServerEvent::Tick{})) return;
    }
}

std::chrono::seconds autosave_timer_period(const ConfigTimeUnits& interval) {
    // Seconds{0} prints the note and gives a 1 s period.
    if (std::optional<std::string> note = autosave_period_note(interval)) {
        print_out("{}", *note);
    }
    const std::uint64_t seconds = autosave_period(interval);
    // The signed maximum is positive, so the cast keeps its value. The comparison is then made
    // between two unsigned values.
    constexpr auto longest = static_cast<std::uint64_t>(std::chrono::seconds::max().count());
    // A saturated period of 2^64−1 seconds is clamped to the largest count the signed rep can
    // hold, so the cast back cannot wrap negative.
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, longest)));
}

void autosave_timer_thread(ServerEventSender events, std::chrono::seconds period, CancellationToken cancel) {
    // The first autosave comes after one full period, not at start-up.
    while (!cancel.wait_for(period)) {
        if (!events.send(ServerEvent::AutosaveDue{})) return;
    }
}

void forward_front_events_thread(Receiver<front_state::FrontEvent> front_events, ServerEventSender events) {
    // Only treasury balance replications reach the loop; every other front event is dropped. The
    // thread ends when the front state's event sender closes.
    while (auto event = front_events.recv()) {
        auto* replication = std::get_if<front_state::FrontEvent::Replication>(&event->value);
        if (replication == nullptr) continue;
        auto* balance = std::get_if<front_state::FrontReplication::TreasuryBalanceUpdate>(
            &replication->replication.value);
        if (balance == nullptr) continue;
        if (!events.send(ServerEvent::TreasuryBalanceUpdate{balance->balance})) return;
    }
}

void forward_sim_output_thread(Receiver<std::shared_ptr<const sim::SimOutputMsg>> outputs,
                               ServerEventSender events) {
    while (auto msg = outputs.recv()) {
        // A null output is skipped instead of being forwarded.
        if (!*msg) continue;
        if (!events.send(ServerEvent::SimOutput{std::move(*msg)})) return;
    }
}

void forward_info_updates_thread(Receiver<std::shared_ptr<const sim::InfoUpdate>> updates,
                                 ServerEventSender events) {
    while (auto shared = updates.recv()) {
        const sim::InfoUpdate* update = shared->get();
        // Recheck bookkeeping stays with the simulation's owner; players never see it.
        if (update == nullptr || std::holds_alternative<sim::InfoUpdate::RecheckQueue>(update->value) ||
            std::holds_alternative<sim::InfoUpdate::RecheckFromQueue>(update->value) ||
            std::holds_alternative<sim::InfoUpdate::RecheckFromsFlush>(update->value)) {
            continue;
        }
        // An overlay update is a few fields: the event takes a copy of its own.
        if (!events.send(ServerEvent::InfoUpdate{*update})) return;
    }
}

void holepunch_request_thread(Receiver<online::SocketAddr> requests, Sender<online::SocketAddr> holepunch) {
    while (auto address = requests.recv()) {
        // A failed send is ignored. The loop ends when the publisher drops its request sender.
        print_out("Received hole punching request for player address {}", online::socket_addr_text(*address));
        (void)holepunch.send(*address); // an endpoint that is gone: the game is stopping
    }
    print_err("dropping holepunch_tx");
}

StartedGameServer start_game_server(std::shared_ptr<const GameServerConfig> config, ServerEventSender events,
                                    ServerEventReceiver event_receiver, Sender<sim::SimControlMsg> control,
                                    Receiver<sim::SimControlMsg> control_receiver,
                                    std::optional<Sender<online::SocketAddr>> holepunch,
                                    Sender<saves::SaveRequest> save_requests, CancellationToken cancel) {
    // The fan-outs run and the front state holds the first place in both lists before the simulation
    // starts: an output that found a list empty would end its fan-out for good.
    auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
    // Two separate channels feed two fan-outs, so outputs and info updates reach each subscriber
    // through their own receivers.
    auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
    SubscriberList<sim::SimOutputMsg> outputs = start_fan_out(std::move(output_rx));
    SubscriberList<sim::InfoUpdate> infos = start_fan_out(std::move(info_rx));
    // The front state takes the first place in both lists here; the forwarding threads subscribe
    // later.
    Receiver<std::shared_ptr<const sim::SimOutputMsg>> front_outputs = subscribe(outputs);
    Receiver<std::shared_ptr<const sim::InfoUpdate>> front_infos = subscribe(infos);

    auto protos = std::make_shared<const AllProtos>(load_protos(config->content_path, false));
    // The prototype set must have "nothing.bldg.json"; without it a broken invariant is raised
    // before the simulation starts.
    BldgProtoRef nothing = protos->find("nothing.bldg.json");
    if (!nothing) broken_invariant("no entry found for key");
    sim::SimJoinHandle sim = sim::start_sim_thread(
        protos, config->content_path, {},
        sim::SimChannels{std::move(control_receiver), std::move(output_tx), std::move(info_tx)},
        std::chrono::duration_cast<sim::Duration>(std::chrono::seconds(3)));

    auto [front_event_tx, front_event_rx] = make_channel<front_state::FrontEvent>();
    // The front state gets a copy of the control sender; `control` is still needed below to send
    // the Load.
    front_state::FrontState front(control, std::move(front_outputs), std::move(front_infos), protos, nothing,
                                  std::move(front_event_tx), true);

    if (std::optional<saves::CurrentSave> save = choose_start_world(*config)) {
        // The clone must be taken before front_data is moved into load_save on the next line.
        sim::SimControlMsg::Load load = front_state::sim_save_data_clone(save->front_data);
        load.data.state = std::move(save->sim_state);
        front.load_save(std::move(save->front_data), true, true);
        // The front state has loaded the save before the simulation is told to load the same
        // world.
        control.must_send(sim::SimControlMsg(std::move(load)));
    } else {
        // With no save chosen, no Load is sent and the front state counts as loaded at once.
        front.mark_loaded();
    }

    // The tick thread runs with its default period.
    spawn_or_stop([tx = events, cancel]() mutable {
        server_tick_thread(std::move(tx), std::move(cancel));
    }).detach();
    const std::chrono::seconds period = autosave_timer_period(config->autosave_interval);
    spawn_or_stop([tx = events, period, cancel]() mutable {
        autosave_timer_thread(std::move(tx), period, std::move(cancel));
    }).detach();
    spawn_or_stop([rx = std::move(front_event_rx), tx = events]() mutable {
        forward_front_events_thread(std::move(rx), std::move(tx));
    }).detach();
    // The forwarders subscribe after the front state, each getting its own receiver of every later
    // message.
    spawn_or_stop([rx = subscribe(outputs), tx = events]() mutable {
        forward_sim_output_thread(std::move(rx), std::move(tx));
    }).detach();
    // This is the last use of `events`, so it is moved instead of copied.
    spawn_or_stop([rx = subscribe(infos), tx = std::move(events)]() mutable {
        forward_info_updates_thread(std::move(rx), std::move(tx));
    }).detach();
    JoinHandle<std::optional<std::string>> server = spawn_or_stop(
        [front = std::move(front), rx = std::move(event_receiver), saves = std::move(save_requests),
         cancel = std::move(cancel), holepunch = std::move(holepunch), config, protos]() mutable {
            return game_server_thread(std::move(front), std::move(rx), std::move(saves), std::move(cancel),
                                      std::move(holepunch), std::move(config), std::move(protos));
        });
    // Only the simulation and the loop thread are handed back; the detached threads end by
    // themselves once the loop or their inputs are gone.
    return StartedGameServer{std::move(protos), std::move(sim), std::move(server)};
}

} // namespace quarvane::server
