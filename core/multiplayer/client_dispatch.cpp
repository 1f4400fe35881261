/*
 * Converts in both directions between a player's game and its server connection. Outgoing control
 * messages are mapped, alternative by alternative, onto ControlEventMsg and then encoded. Incoming
 * text is decoded into GameMsgToClient and visited by Router, which sends each alternative to one
 * of three channels: simulation outputs, info updates or front events. Simulation updates name
 * their building prototype, which is looked up in AllProtos before it becomes an output. Each
 * routing path returns false only when a send found its receiver closed.
 */
#include "core/multiplayer/client_dispatch.h"

#include "core/base/json/codec.h"
#include "core/base/log_line.h"
#include "core/multiplayer/game_msg.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace quarvane::multiplayer {
namespace {

using front_state::FrontEvent;

// How much of a meta message's debug form its line shows: a player's joining, with an honest name
// and icon address, whole.
constexpr std::size_t kMetaLineBound = 512;

// Nothing for a load or a snapshot, which never leave the player's game.
std::optional<ControlEventMsg> control_event_msg(sim::SimControlMsg&& msg) {
    using In = sim::SimControlMsg;
    using C = ControlEventMsg;
    // The visitor takes the alternative by reference so it can read members from the variant that
    // msg owns. The if constexpr chain picks one branch per type at compile time.
    return std::visit(
        [](auto& m) -> std::optional<ControlEventMsg> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, In::Load> || std::is_same_v<T, In::Snapshot>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, In::PlaceBuilding>) {
                // A building travels by prototype name; a placement without a prototype gives an
                // empty name.
                return C::PlaceBuilding{m.proto ? m.proto->name : std::string(), m.anchor, m.rotation};
            } else if constexpr (std::is_same_v<T, In::DemolishBuilding>) {
                return C::DemolishBuilding{m.tile};
            } else if constexpr (std::is_same_v<T, In::ZoneChange>) {
                return C::ZoneChange{m.tile, m.zone};
            } else if constexpr (std::is_same_v<T, In::PlaceConduit>) {
                return C::PlaceConduit{m.util, m.tile};
            } else if constexpr (std::is_same_v<T, In::DemolishConduit>) {
                return C::DemolishConduit{m.util, m.tile};
            } else if constexpr (std::is_same_v<T, In::PlaceSubway>) {
                return C::PlaceSubway{m.tile};
            } else if constexpr (std::is_same_v<T, In::DemolishSubway>) {
                return C::DemolishSubway{m.tile};
            } else if constexpr (std::is_same_v<T, In::SetTimeScale>) {
                return C::SetTimeScale{m.scale};
            } else if constexpr (std::is_same_v<T, In::Subscribe>) {
                return C::Subscribe{m.kind, m.tile};
            } else if constexpr (std::is_same_v<T, In::Unsubscribe>) {
                return C::Unsubscribe{m.kind};
            } else {
                // Every alternative not matched above must be DeductCash, so adding an alternative
                // to SimControlMsg without a branch here stops the build.
                static_assert(std::is_same_v<T, In::DeductCash>);
                return C::DeductCash{m.amount};
            }
        },
        msg.value);
}

// The message is built straight into the send's parameter: a simulation output is a 128-byte variant,
// and each move of it on the way to the queue was a visible share of relaying a frame.
template <class T, class Alternative>
bool deliver(const Sender<T>& sender, Alternative&& value) {
    // The send's result matters only as yes or no: no value means the receiving end is gone.
    return sender.send(T(std::forward<Alternative>(value))).has_value();
}

// Holds references to the caller's prototypes and senders, so it lives only within one
// dispatch_game_msg_to_client call. Its call operator has one overload per GameMsgToClient
// alternative, as std::visit requires.
struct Router {
    const AllProtos& protos;
    const Sender<sim::SimOutputMsg>& sim_output;
    const Sender<sim::InfoUpdate>& info_updates;
    const Sender<FrontEvent>& front_events;

    template <class E>
    bool event(E&& e) const {
        return deliver(front_events, std::forward<E>(e));
    }
    template <class O>
    bool output(O&& o) const {
        return deliver(sim_output, std::forward<O>(o));
    }

    // A keep-alive pulse has no content and delivers nothing; returning true keeps the receive
    // loop going.
    bool operator()(GameMsgToClient::KeepAlivePulse&) const { return true; }
    bool operator()(GameMsgToClient::Meta& m) const {
        // Chat lines and names arrive whole; the line shows their start.
        print_out("meta: {}", bounded_escaped(json::debug_string(m.msg), kMetaLineBound));
        return event(FrontEvent::Meta{std::move(m.msg)});
    }
    bool operator()(GameMsgToClient::InfoUpdate& m) const {
        return deliver(info_updates, std::move(m.update));
    }
    bool operator()(GameMsgToClient::Replication& m) const {
        return event(FrontEvent::Replication{std::move(m.replication)});
    }
    bool operator()(GameMsgToClient::InitialFront& m) const {
        return event(FrontEvent::InitialFront{std::move(m.data)});
    }
    bool operator()(GameMsgToClient::SimUpdate& m) const {
        // A second visit over the simulation update's own variant picks the matching update
        // overload.
        return std::visit([this](auto& u) { return update(u); }, m.msg.value);
    }

    bool update(SimUpdateMsg::PlaceBuilding& u) const {
        BldgProtoRef proto = protos.find(u.proto_name);
        // Returning true marks the skip as harmless, because false is reserved for a closed
        // destination.
        if (!proto) {
            // The server's prototypes may differ from ours; one unknown building must not stop the game.
            print_err("Skipping placement of unknown prototype {} from the server.",
                      bounded_debug(u.proto_name));
            return true;
        }
        return output(sim::SimOutputMsg::PlaceBuilding{std::move(proto), u.tile, u.rotation, u.grown,
                                                       u.under_construction});
    }
    bool update(SimUpdateMsg::AbandonState& u) const {
        return output(sim::SimOutputMsg::AbandonState{u.tile, u.abandoned});
    }
    bool update(SimUpdateMsg::FreezeAbandons&) const { return output(sim::SimOutputMsg::FreezeAbandons{}); }
    bool update(SimUpdateMsg::ThawAbandons&) const { return output(sim::SimOutputMsg::ThawAbandons{}); }
    bool update(SimUpdateMsg::QueriedEconInfo& u) const {
        return event(FrontEvent::QueriedEconInfo{u.tile, std::move(u.info)});
    }
    bool update(SimUpdateMsg::QueriedTrafficInfo& u) const {
        return event(FrontEvent::QueriedTrafficInfo{u.tile, std::move(u.info)});
    }
    bool update(SimUpdateMsg::QueriedUtilInfo& u) const {
        return event(FrontEvent::QueriedUtilInfo{u.tile, std::move(u.info)});
    }
    bool update(SimUpdateMsg::QueriedPathsThru& u) const {
        return event(FrontEvent::QueriedPathsThru{u.tile, std::move(u.paths)});
    }
    bool update(SimUpdateMsg::QueriedPathsEnd& u) const {
        return event(FrontEvent::QueriedPathsEnd{u.tile, std::move(u.paths)});
    }
    // Freight reachability goes to its own event; every other market type is treated as passenger.
    bool update(SimUpdateMsg::QueriedReachable& u) const {
        if (u.market == SurveyMarketType::Freight)
            return event(FrontEvent::QueriedFreightReachable{u.tile, std::move(u.tiles)});
        return event(FrontEvent::QueriedPassengerReachable{u.tile, std::move(u.tiles)});
    }
};

} // namespace

std::optional<std::string> encode_control_event(sim::SimControlMsg msg) {
    std::optional<ControlEventMsg> event = control_event_msg(std::move(msg));
    // Both loads and snapshots end here, since control_event_msg gives nothing for either.
    if (!event) {
        print_line(stderr, "ControlEvent::Load originated from client during a multiplayer session, wtf?\n");
        return std::nullopt;
    }
    return encode_game_msg_to_server(GameMsgToServer::Control{std::move(*event)});
}

bool dispatch_game_msg_to_client(std::string_view text, const AllProtos& protos,
                                 const Sender<sim::SimOutputMsg>& sim_output,
                                 const Sender<sim::InfoUpdate>& info_updates,
                                 const Sender<front_state::FrontEvent>& front_events) {
    std::optional<GameMsgToClient> msg = decode_game_msg_to_client(text);
    // An undecodable frame is logged and reported as true, so one bad frame does not end the
    // receive loop.
    if (!msg) {
        print_out("failed to decode GameMsgToClient: {}", bounded_debug(text));
        return true;
    }
    const Router router{protos, sim_output, info_updates, front_events};
    // The visited overload's result is the answer, so false appears only when a send found its
    // channel closed.
    return std::visit(router, msg->value);
}

} // namespace quarvane::multiplayer
