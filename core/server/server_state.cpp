#include "core/server/server_state.h"

#include "core/base/async_recv.h"
#include "core/base/broken_invariant.h"
#include "core/base/quote_text.h"
#include "core/multiplayer/game_msg.h"
#include "core/multiplayer/sim_update.h"
#include "core/server/autosaves.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/core.h>

#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane::server {

namespace {

using front_state::FrontReplication;
using front_state::MetaToClient;
using multiplayer::ControlEventMsg;
using multiplayer::GameMsgToClient;
using multiplayer::GameMsgToServer;

OutboundText encode(const GameMsgToClient& msg) {
    return std::make_shared<const std::string>(multiplayer::encode_game_msg_to_client(msg));
}

void send_to(const OutboundSender& outbound, const OutboundText& text) {
    (void)outbound.send(text); // a player whose tasks have ended: nothing to do
}

template <class T>
void with_slot(front_state::SubscriptionSlots& slots, sim::SubType kind, T&& action) {
    switch (kind) {
    case sim::SubType::EconInfo:
        action(slots.econ_info);
        break;
    case sim::SubType::TrafficInfo:
        action(slots.traffic_info);
        break;
    case sim::SubType::UtilInfo:
        action(slots.util_info);
        break;
    case sim::SubType::PathsThru:
        action(slots.paths_thru);
        break;
    case sim::SubType::PathsEnd:
        action(slots.paths_end);
        break;
    case sim::SubType::PassengerReachable:
        action(slots.passenger_reachable);
        break;
    case sim::SubType::FreightReachable:
        action(slots.freight_reachable);
        break;
    }
}

class ServerState {
public:
    ServerState(front_state::FrontState front, Sender<saves::SaveRequest> save_requests,
                std::shared_ptr<const GameServerConfig> config, AllProtosRef protos)
        : front_(std::move(front)), save_requests_(std::move(save_requests)), config_(std::move(config)),
          protos_(std::move(protos)) {}

    asio::awaitable<void> handle(ServerEvent event) {
        if (auto* msg = std::get_if<ServerEvent::ClientMessage>(&event.value)) {
            co_await handle_client_message(std::move(*msg));
            co_return;
        }
        std::visit(
            [this](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ServerEvent::SimOutput>) {
                    handle_sim_output(e.msg);
                } else if constexpr (std::is_same_v<E, ServerEvent::InfoUpdate>) {
                    front_.drain_sim_messages();
                    broadcast(GameMsgToClient::InfoUpdate{std::move(e.update)});
                } else if constexpr (std::is_same_v<E, ServerEvent::ClientAdded>) {
                    handle_client_added(std::move(e));
                } else if constexpr (std::is_same_v<E, ServerEvent::TreasuryBalanceUpdate>) {
                    broadcast(
                        GameMsgToClient::Replication{FrontReplication::TreasuryBalanceUpdate{e.balance}});
                } else if constexpr (std::is_same_v<E, ServerEvent::Tick>) {
                    front_.drain_sim_messages();
                } else if constexpr (std::is_same_v<E, ServerEvent::AutosaveDue>) {
                    autosave();
                } else if constexpr (std::is_same_v<E, ServerEvent::ClientRemoved>) {
                    handle_client_removed(e.id);
                }
            },
            event.value);
    }

    // Releases what the loop owns in the order the players and the simulation rely on: the waiting
    // players and the table first (closing every outbound channel), the front state (and with it a
    // control sender of the simulation) after them.
    void release() {
        awaiting_initial_front_.clear();
        players_.clear();
    }

    front_state::FrontState& front() { return front_; }

private:
    void broadcast(GameMsgToClient msg) { broadcast_frame(players_, encode(msg)); }

    OutboundText initial_front_text() {
        return encode(GameMsgToClient::InitialFront{
            std::make_unique<front_state::FrontData>(front_.snapshot_front_data(true))});
    }

    void handle_sim_output(const sim::SimOutputMsg& msg) {
        front_.drain_sim_messages();
        if (std::holds_alternative<sim::SimOutputMsg::LoadDone>(msg.value)) {
            if (awaiting_initial_front_.empty()) return;
            front_.drain_sim_messages();
            const OutboundText text = initial_front_text();
            for (const OutboundSender& outbound : awaiting_initial_front_)
                send_to(outbound, text);
            awaiting_initial_front_.clear();
            return;
        }
        if (auto update = multiplayer::sim_update_from_output(msg)) {
            broadcast(GameMsgToClient::SimUpdate{std::move(*update)});
        }
    }

    void handle_client_added(ServerEvent::ClientAdded added) {
        for (const auto& [id, client] : players_) {
            send_to(added.outbound,
                    encode(GameMsgToClient::Meta{MetaToClient::PlayerJoined{id, client.display}}));
        }
        add_client(players_, added.id, added.outbound, added.display);
        broadcast(GameMsgToClient::Meta{MetaToClient::PlayerJoined{added.id, std::move(added.display)}});
        front_.drain_sim_messages();
        if (front_.loaded()) {
            send_to(added.outbound, initial_front_text());
        } else {
            awaiting_initial_front_.push_back(std::move(added.outbound));
        }
    }

    void handle_client_removed(const Uuid& id) {
        players_.erase(id);
        fmt::print("Removed client. Client count: {}\n", players_.size());
        std::fflush(stdout);
        broadcast(GameMsgToClient::Meta{MetaToClient::PlayerLeft{id}});
    }

    asio::awaitable<void> handle_client_message(ServerEvent::ClientMessage message) {
        std::optional<GameMsgToServer> decoded = multiplayer::decode_game_msg_to_server(message.text);
        if (!decoded) {
            fmt::print("Failed to decode GameMsgToServer\n");
            std::fflush(stdout);
            co_return;
        }
        if (auto* meta = std::get_if<GameMsgToServer::Meta>(&decoded->value)) {
            auto& chat = std::get<multiplayer::MetaToServer::ChatMsg>(meta->msg.value);
            fmt::print("Chat message: {}\n", quote_text(chat.text, C1Controls::Escape));
            std::fflush(stdout);
            broadcast(GameMsgToClient::Meta{MetaToClient::ChatMsg{std::move(chat.text)}});
        } else if (auto* control = std::get_if<GameMsgToServer::Control>(&decoded->value)) {
            co_await handle_control(std::move(control->msg), message.slots);
        }
    }

    asio::awaitable<void> handle_control(ControlEventMsg msg, const std::shared_ptr<SharedSlots>& slots) {
        using C = ControlEventMsg;
        using R = FrontReplication;
        if (auto* sub = std::get_if<C::Subscribe>(&msg.value)) {
            if (!slots) co_return;
            AsyncMutexGuard guard = co_await slots->mutex.lock();
            if (!guard) co_return;
            with_slot(slots->slots, sub->kind,
                      [&](auto& slot) { slot.subscribe_at(sub->tile.x, sub->tile.y); });
            co_return;
        }
        if (auto* unsub = std::get_if<C::Unsubscribe>(&msg.value)) {
            if (!slots) co_return;
            AsyncMutexGuard guard = co_await slots->mutex.lock();
            if (!guard) co_return;
            with_slot(slots->slots, unsub->kind, [](auto& slot) { slot.unsubscribe(); });
            co_return;
        }
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, C::PlaceBuilding>) {
                    BldgProtoRef proto = protos_->find(e.proto_name);
                    if (!proto) {
                        fmt::print("Can't place building as requested, proto '{}' doesn't exist!\n",
                                   e.proto_name);
                        std::fflush(stdout);
                        return;
                    }
                    front_.place_building(proto, e.tile.x, e.tile.y, e.rotation, true, true);
                    broadcast(GameMsgToClient::Replication{
                        R::PlaceBuilding{std::move(e.proto_name), e.tile, e.rotation, true}});
                } else if constexpr (std::is_same_v<E, C::DemolishBuilding>) {
                    front_.demolish_building(e.tile.x, e.tile.y, true);
                    broadcast(GameMsgToClient::Replication{R::DemolishBuilding{e.tile}});
                } else if constexpr (std::is_same_v<E, C::ZoneChange>) {
                    front_.zone_change(e.tile.x, e.tile.y, e.zone, true);
                    broadcast(GameMsgToClient::Replication{R::ZoneChange{e.tile, e.zone}});
                } else if constexpr (std::is_same_v<E, C::PlaceConduit>) {
                    front_.place_conduit(e.util, e.tile.x, e.tile.y, true);
                    broadcast(GameMsgToClient::Replication{R::PlaceConduit{e.util, e.tile}});
                } else if constexpr (std::is_same_v<E, C::DemolishConduit>) {
                    front_.demolish_conduit(e.util, e.tile.x, e.tile.y, true);
                    broadcast(GameMsgToClient::Replication{R::DemolishConduit{e.util, e.tile}});
                } else if constexpr (std::is_same_v<E, C::SetTimeScale>) {
                    front_.set_time_scale(e.scale, true);
                    broadcast(GameMsgToClient::Replication{R::SetTimeScale{e.scale}});
                } else if constexpr (std::is_same_v<E, C::PlaceSubway>) {
                    front_.place_subway(e.tile.x, e.tile.y, true);
                    broadcast(GameMsgToClient::Replication{R::PlaceSubway{e.tile}});
                } else if constexpr (std::is_same_v<E, C::DemolishSubway>) {
                    front_.demolish_subway(e.tile.x, e.tile.y, true);
                    broadcast(GameMsgToClient::Replication{R::DemolishSubway{e.tile}});
                } else if constexpr (std::is_same_v<E, C::DeductCash>) {
                    fmt::print("Received deduct cash message: {}\n", e.amount);
                    std::fflush(stdout);
                    front_.deduct_cash(e.amount);
                }
            },
            msg.value);
    }

    void autosave() {
        // No drain first: the snapshot is the world as of the last drain.
        saves::CurrentSave save{front_.snapshot_front_data(false), front_state::CameraInfo{0, 0.0, 0.0},
                                SemVer{1, 2, 0, {}, {}}};
        auto plan = select_next_autosave_path(*config_);
        if (!plan) {
            std::fputs(fmt::format("FAILURE TO DETERMINE AUTOSAVE PATH!! Config pattern: {}, Error: {}\n",
                                   quote_text(config_->autosave_name, C1Controls::Escape),
                                   plan.error().debug())
                           .c_str(),
                       stderr);
            return;
        }
        save_requests_.must_send(saves::SaveRequest{std::move(plan->next_path), std::move(save), std::nullopt,
                                                    std::move(plan->delete_after_write)});
    }

    front_state::FrontState front_;
    Sender<saves::SaveRequest> save_requests_;
    std::shared_ptr<const GameServerConfig> config_;
    AllProtosRef protos_;
    PlayerTable players_;
    std::vector<OutboundSender> awaiting_initial_front_;
};

} // namespace

void broadcast_frame(const PlayerTable& players, const OutboundText& text) {
    for (const auto& [id, client] : players)
        send_to(client.outbound, text);
}

void add_client(PlayerTable& players, Uuid id, OutboundSender outbound,
                front_state::UserDisplayInfo display) {
    players.insert_or_assign(id, ConnectedClient{std::move(display), std::move(outbound)});
    fmt::print("Added client. Client count: {}\n", players.size());
    std::fflush(stdout);
}

asio::awaitable<void> server_state_loop(front_state::FrontState front, ServerEventReceiver events,
                                        Sender<saves::SaveRequest> save_requests, CancellationToken cancel,
                                        std::shared_ptr<const GameServerConfig> config, AllProtosRef protos) {
    using namespace asio::experimental::awaitable_operators;
    std::optional<ServerState> state(std::in_place, std::move(front), std::move(save_requests),
                                     std::move(config), std::move(protos));
    for (;;) {
        auto next = co_await (cancel.async_wait() || events.async_recv());
        if (next.index() == 0) break;
        auto& received = std::get<1>(next);
        if (!received) break; // every sender is gone
        co_await state->handle(std::move(*received));
    }
    state->release();
    { auto closing = std::move(events); }
    { auto released = std::move(cancel); }
    state.reset(); // the front state, the config, the save-request sender and the prototype set
}

} // namespace quarvane::server
