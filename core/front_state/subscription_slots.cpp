/*
 * Runs the viewer's tile subscriptions. Each slot core tracks whether it is subscribed, and to
 * which tile, and sends Subscribe and Unsubscribe messages to the simulation over its own control
 * sender. subscribe_at ends any old subscription before sending the new one. send treats a closed
 * channel as a dropped edit in a joined game and as a broken invariant otherwise.
 * SubscriptionSlots owns the seven slots, passes the joined-game flag to each, releases them in
 * declaration order on destruction, and routes each query answer event to the slot of its kind.
 */
#include "core/front_state/subscription_slots.h"

#include "core/base/broken_invariant.h"
#include "core/base/json/json.h"
#include "core/base/log_line.h"

#include <fmt/format.h>

#include <cstdio>
#include <type_traits>

namespace quarvane::front_state {

namespace {

std::string message_debug(std::string_view name, SubType kind, TilePos tile) {
    return fmt::format("{}({}, {})", name, sim::sub_type_name(kind), json::debug_string(tile));
}

void print_subscription(std::string_view what, const std::string& message) {
    print_out("client {} {}", what, message);
}

} // namespace

std::string subscribe_debug(SubType kind, TilePos tile) {
    return message_debug("Subscribe", kind, tile);
}

std::string unsubscribe_debug(SubType kind, TilePos tile) {
    return message_debug("Unsubscribe", kind, tile);
}

namespace detail {

bool SlotCore::subscribe_at(TilePos tile, LineGate* gate) {
    // The same tile while active sends nothing and returns false, so the caller keeps its answer.
    if (active_ && tile_ == tile) return false;
    if (admitted(gate)) print_subscription("subscribing", subscribe_debug(kind_, tile));
    // The old Unsubscribe goes out before the new Subscribe, so the simulation never holds two
    // subscriptions from this slot.
    unsubscribe(gate);
    send(SimControlMsg::Subscribe{kind_, tile});
    active_ = true;
    tile_ = tile;
    return true;
}

bool SlotCore::unsubscribe(LineGate* gate) {
    // active_ is cleared before anything is sent, so a second call returns false and sends
    // nothing.
    const bool was_active = std::exchange(active_, false);
    if (!was_active) return false;
    if (admitted(gate)) print_subscription("unsubscribing", unsubscribe_debug(kind_, tile_));
    send(SimControlMsg::Unsubscribe{kind_, tile_});
    return true;
}

void SlotCore::send(SimControlMsg msg) const {
    // The name is read before the message is moved into the sender.
    const std::string_view name = msg.name();
    if (sender_.send(std::move(msg))) return;
    if (joined_game_) {
        print_err("Dropping {} edit: the connection to the game server has ended", name);
        return;
    }
    // Outside a joined game a closed control channel is not expected, so it is reported as a
    // broken invariant.
    broken_invariant("called `Result::unwrap()` on an `Err` value");
}

void SlotCore::release() {
    const bool was_active = std::exchange(active_, false);
    // Unlike unsubscribe, the line is printed with no gate, and only while the channel is still
    // open.
    if (!was_active || sender_.is_closed()) return;
    print_subscription("unsubscribing", unsubscribe_debug(kind_, tile_));
    // The simulation may end between the check and the send; a dropped slot has nobody left to tell.
    (void)sender_.send(SimControlMsg::Unsubscribe{kind_, tile_});
}

} // namespace detail

SubscriptionSlots::SubscriptionSlots(Sender<SimControlMsg> control)
    : util_info(control.clone(), SubType::UtilInfo), traffic_info(control.clone(), SubType::TrafficInfo),
      econ_info(control.clone(), SubType::EconInfo), paths_thru(control.clone(), SubType::PathsThru),
      paths_end(control.clone(), SubType::PathsEnd),
      passenger_reachable(control.clone(), SubType::PassengerReachable),
      freight_reachable(std::move(control), SubType::FreightReachable) {}

void SubscriptionSlots::set_joined_game(bool joined) {
    util_info.set_joined_game(joined);
    traffic_info.set_joined_game(joined);
    econ_info.set_joined_game(joined);
    paths_thru.set_joined_game(joined);
    paths_end.set_joined_game(joined);
    passenger_reachable.set_joined_game(joined);
    freight_reachable.set_joined_game(joined);
}

SubscriptionSlots::~SubscriptionSlots() {
    util_info.release();
    traffic_info.release();
    econ_info.release();
    paths_thru.release();
    paths_end.release();
    passenger_reachable.release();
    freight_reachable.release();
}

bool SubscriptionSlots::accept(FrontEvent& event) {
    return std::visit(
        [&]<class E>(E& e) {
            using F = FrontEvent;
            // The answer is moved out of the event, so a handled event keeps only a moved-from
            // payload.
            if constexpr (std::is_same_v<E, F::QueriedEconInfo>) {
                econ_info.accept(e.tile, std::move(e.info));
            } else if constexpr (std::is_same_v<E, F::QueriedTrafficInfo>) {
                traffic_info.accept(e.tile, std::move(e.info));
            } else if constexpr (std::is_same_v<E, F::QueriedUtilInfo>) {
                util_info.accept(e.tile, std::move(e.info));
            } else if constexpr (std::is_same_v<E, F::QueriedPathsThru>) {
                paths_thru.accept(e.tile, std::move(e.paths));
            } else if constexpr (std::is_same_v<E, F::QueriedPathsEnd>) {
                paths_end.accept(e.tile, std::move(e.paths));
            } else if constexpr (std::is_same_v<E, F::QueriedPassengerReachable>) {
                passenger_reachable.accept(e.tile, std::move(e.tiles));
            } else if constexpr (std::is_same_v<E, F::QueriedFreightReachable>) {
                freight_reachable.accept(e.tile, std::move(e.tiles));
            } else {
                // Every other event alternative returns false without being touched.
                return false;
            }
            return true;
        },
        event.value);
}

} // namespace quarvane::front_state
