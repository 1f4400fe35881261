#pragma once

// The events of a game server's state loop and the outbound channel of each player. Timers, bridges,
// the endpoint's player tasks and the hosting player's bridge only ever send on the event channel;
// the loop alone receives and sends on the players' outbound channels.

#include "core/base/async_mutex.h"
#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/base/variant_alternative.h"
#include "core/base/waker.h"
#include "core/front_state/meta_to_client.h"
#include "core/front_state/subscription_slots.h"
#include "core/sim/outputs.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarvane::server {

// One encoded `GameMsgToClient`. A broadcast encodes a message once and every player's channel
// carries a reference to the same text.
using OutboundText = std::shared_ptr<const std::string>;
using OutboundSender = Sender<OutboundText>;
using OutboundReceiver = Receiver<OutboundText>;

inline std::pair<OutboundSender, OutboundReceiver> make_outbound_channel() {
    return make_channel<OutboundText>();
}

// A player's subscription slots, shared between its receive task and the state loop, which locks
// them to subscribe or unsubscribe on the player's behalf.
struct SharedSlots {
    explicit SharedSlots(Sender<sim::SimControlMsg> control) : slots(std::move(control)) {}

    AsyncMutex mutex;
    front_state::SubscriptionSlots slots;
};

// What one player has sent that the state loop has not yet handled: the receive task stops reading
// at its bound, so that a flooding player slows itself alone. The task parks until the loop hands
// credit back, rather than looking again and again.
class InboundBudget {
public:
    InboundBudget(std::size_t max_texts, std::size_t max_bytes)
        : max_texts_(max_texts), max_bytes_(max_bytes) {}
    InboundBudget(const InboundBudget&) = delete;
    InboundBudget& operator=(const InboundBudget&) = delete;

    bool has_room();
    // Completes once the texts not yet handled are below the bound (at once when they are), or when
    // the awaiting task is cancelled. One waiter at a time.
    asio::awaitable<void> wait_for_room();

    void take(std::size_t bytes);
    // Wakes the waiting task when this makes room.
    void give_back(std::size_t bytes);

private:
    bool full_locked() const { return texts_ >= max_texts_ || bytes_ >= max_bytes_; }

    const std::size_t max_texts_;
    const std::size_t max_bytes_;
    std::mutex mutex_;
    std::size_t texts_ = 0;
    std::size_t bytes_ = 0;
    detail::Waker* waiter_ = nullptr;
};

// One text's share of its player's budget, given back when the event carrying it is destroyed
// (handled or discarded).
class InboundCredit {
public:
    InboundCredit(std::shared_ptr<InboundBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {
        budget_->take(bytes_);
    }
    ~InboundCredit() { budget_->give_back(bytes_); }
    InboundCredit(const InboundCredit&) = delete;
    InboundCredit& operator=(const InboundCredit&) = delete;

private:
    std::shared_ptr<InboundBudget> budget_;
    std::size_t bytes_;
};

struct ServerEvent {
    // A simulation output, as the simulation emitted it; shared with the server's front state.
    struct SimOutput {
        std::shared_ptr<const sim::SimOutputMsg> msg;
    };
    // An overlay update; never one of the three recheck variants.
    struct InfoUpdate {
        sim::InfoUpdate update;
    };
    // One frame a player sent after its hello.
    struct ClientMessage {
        std::string text;
        std::shared_ptr<SharedSlots> slots;
        std::shared_ptr<const InboundCredit> credit; // none for the hosting player
        // The sender, whose texts are served in turn with the other players' and whose queries'
        // answers go to it alone.
        Uuid from{};
    };
    struct ClientAdded {
        Uuid id;
        front_state::UserDisplayInfo display;
        OutboundSender outbound;
    };
    // The treasury's new balance, reported by the server's front state.
    struct TreasuryBalanceUpdate {
        std::int64_t balance = 0;
    };
    struct Tick {};
    struct AutosaveDue {};
    struct ClientRemoved {
        Uuid id;
    };

    using Variant = std::variant<SimOutput, InfoUpdate, ClientMessage, ClientAdded, TreasuryBalanceUpdate,
                                 Tick, AutosaveDue, ClientRemoved>;
    Variant value;

    template <AlternativeOf<decltype(value)> V>
    ServerEvent(V v) : value(std::move(v)) {}
};

using ServerEventSender = Sender<ServerEvent>;
using ServerEventReceiver = Receiver<ServerEvent>;

} // namespace quarvane::server
