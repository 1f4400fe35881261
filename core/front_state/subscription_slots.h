#pragma once

#include "core/base/line_gate.h"
#include "core/front_state/deps.h"
#include "core/front_state/front_event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarvane::front_state {

// The debug forms printed when a slot subscribes or unsubscribes, e.g.
// "Subscribe(TrafficInfo, TilePos { x: 10, y: 4 })".
std::string subscribe_debug(SubType kind, TilePos tile);
std::string unsubscribe_debug(SubType kind, TilePos tile);

namespace detail {

// The part of a slot that does not depend on the answer type: the subscription and its messages.
class SlotCore {
public:
    SlotCore(Sender<SimControlMsg> sender, SubType kind) : sender_(std::move(sender)), kind_(kind) {}

    // Returns true when the slot moved to a new tile (the caller then clears its answer). Its lines
    // are printed when `gate` admits them.
    bool subscribe_at(TilePos tile, LineGate* gate = nullptr);
    // Returns true when a subscription ended.
    bool unsubscribe(LineGate* gate = nullptr);
    // As unsubscribe(), for a slot being dropped: once the simulation is gone there is nobody to tell,
    // so nothing is printed or sent.
    void release();

    bool active() const { return active_; }
    TilePos tile() const { return tile_; }
    SubType kind() const { return kind_; }
    void set_joined_game(bool joined) { joined_game_ = joined; }

private:
    // A send whose receiver is gone: dropped with a line in a joined game, a broken invariant otherwise.
    void send(SimControlMsg msg) const;

    Sender<SimControlMsg> sender_;
    bool joined_game_ = false;
    bool active_ = false;
    TilePos tile_;
    SubType kind_;
};

} // namespace detail

// One tile subscription of one kind, with the latest answer for the subscribed tile.
template <class T>
class SubscriptionSlot {
public:
    SubscriptionSlot(Sender<SimControlMsg> sender, SubType kind) : core_(std::move(sender), kind) {}
    SubscriptionSlot(const SubscriptionSlot&) = delete;
    SubscriptionSlot& operator=(const SubscriptionSlot&) = delete;
    ~SubscriptionSlot() { core_.release(); }

    // Subscribing again to the subscribed tile costs nothing; another tile ends the old subscription.
    // The lines of a change are printed when `gate` admits them (a game server limits each player's).
    void subscribe_at(std::int32_t x, std::int32_t y, LineGate* gate = nullptr) {
        if (core_.subscribe_at(TilePos{x, y}, gate)) answer_.reset();
    }
    void unsubscribe(LineGate* gate = nullptr) {
        if (core_.unsubscribe(gate)) answer_.reset();
    }
    // Keeps the answer when it is for the subscribed tile; drops it otherwise.
    void accept(TilePos tile, T answer) {
        if (core_.active() && core_.tile() == tile) answer_ = std::move(answer);
    }

    const std::optional<T>& answer() const { return answer_; }
    bool active() const { return core_.active(); }
    TilePos tile() const { return core_.tile(); }
    SubType kind() const { return core_.kind(); }

    // In a joined game the control channel ends with the connection: a send that fails is dropped.
    void set_joined_game(bool joined) { core_.set_joined_game(joined); }

    // For the owner of a set of slots, which ends them in its own order.
    void release() {
        core_.release();
        answer_.reset();
    }

private:
    detail::SlotCore core_;
    std::optional<T> answer_;
};

// The seven slots of one viewer, one per kind.
class SubscriptionSlots {
public:
    // Each slot gets its own clone of the control sender.
    explicit SubscriptionSlots(Sender<SimControlMsg> control);
    SubscriptionSlots(const SubscriptionSlots&) = delete;
    SubscriptionSlots& operator=(const SubscriptionSlots&) = delete;
    // Ends the active subscriptions in the order the slots were made.
    ~SubscriptionSlots();

    // Hands a query answer (events 6 to 12) to the slot of its kind; false for any other event, which
    // is left untouched.
    bool accept(FrontEvent& event);

    // The slots of a joined game drop a subscription change they cannot send, with a line on standard
    // error, as the front state does with an edit.
    void set_joined_game(bool joined);

    SubscriptionSlot<UtilInfo> util_info;
    SubscriptionSlot<TrafficInfo> traffic_info;
    SubscriptionSlot<EconInfo> econ_info;
    SubscriptionSlot<VisualPaths> paths_thru;
    SubscriptionSlot<VisualPaths> paths_end;
    SubscriptionSlot<ReachableTiles> passenger_reachable;
    SubscriptionSlot<ReachableTiles> freight_reachable;
};

} // namespace quarvane::front_state
