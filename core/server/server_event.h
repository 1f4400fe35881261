#pragma once

// The events of a game server's state loop and the outbound channel of each player. Timers, bridges,
// the endpoint's player tasks and the hosting player's bridge only ever send on the event channel;
// the loop alone receives and sends on the players' outbound channels.

#include "core/base/async_mutex.h"
#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/base/variant_alternative.h"
#include "core/front_state/meta_to_client.h"
#include "core/front_state/subscription_slots.h"
#include "core/sim/outputs.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// at its bound, so that a flooding player slows itself alone.
struct InboundBudget {
    std::atomic<std::size_t> texts{0};
    std::atomic<std::size_t> bytes{0};
};

// One text's share of its player's budget, given back when the event carrying it is destroyed
// (handled or discarded).
class InboundCredit {
public:
    InboundCredit(std::shared_ptr<InboundBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {
        budget_->texts += 1;
        budget_->bytes += bytes_;
    }
    ~InboundCredit() {
        budget_->texts -= 1;
        budget_->bytes -= bytes_;
    }
    InboundCredit(const InboundCredit&) = delete;
    InboundCredit& operator=(const InboundCredit&) = delete;

private:
    std::shared_ptr<InboundBudget> budget_;
    std::size_t bytes_;
};

struct ServerEvent {
    // A simulation output, as the simulation emitted it.
    struct SimOutput {
        sim::SimOutputMsg msg;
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
