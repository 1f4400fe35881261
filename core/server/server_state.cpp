#include "core/server/server_state.h"

#include "core/base/async_recv.h"
#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/base/quote_text.h"
#include "core/multiplayer/game_msg.h"
#include "core/multiplayer/sim_update.h"
#include "core/server/autosaves.h"
#include "core/server/player_turns.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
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

using Clock = std::chrono::steady_clock;

// What one player's chat may make the server send to every other player: a burst, then a steady
// rate, counted in lines and in bytes. A line beyond it is dropped, for its sender alone.
constexpr double kChatBurstLines = 20;
constexpr double kChatLinesPerSecond = 4;
constexpr double kChatBurstBytes = 128 * 1024;
constexpr double kChatBytesPerSecond = 32 * 1024;
// No message a player may send is longer: a chat line longer than the burst could never pass, and
// an edit is far shorter. A longer text is refused without being read.
constexpr std::size_t kLargestPlayerText = static_cast<std::size_t>(kChatBurstBytes) + 64;
// Of a player's refused frames, the first few of each interval are printed and the others counted
// into one line.
constexpr int kRefusalsShown = 3;
constexpr Clock::duration kRefusalInterval = std::chrono::seconds(10);
// Events taken off the channel between two texts at most.
constexpr int kEventsPerTurn = 1024;
// How long an autosave waits for the simulation's state. The simulation answers between two of its
// steps, within milliseconds; one busy for longer (loading a large world) leaves that autosave without
// its state rather than holding the players' texts back any longer.
constexpr std::chrono::milliseconds kSimStateWait{5000};

class ChatAllowance {
public:
    // True when a line of `bytes` fits, which it then uses up.
    bool take(std::size_t bytes, Clock::time_point now) {
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        lines_ = std::min(kChatBurstLines, lines_ + elapsed * kChatLinesPerSecond);
        bytes_ = std::min(kChatBurstBytes, bytes_ + elapsed * kChatBytesPerSecond);
        if (lines_ < 1 || bytes_ < static_cast<double>(bytes)) return false;
        lines_ -= 1;
        bytes_ -= static_cast<double>(bytes);
        return true;
    }

private:
    double lines_ = kChatBurstLines;
    double bytes_ = kChatBurstBytes;
    Clock::time_point last_ = Clock::now();
};

class RefusalLog {
public:
    // True when the lines of this refusal are to be printed; otherwise it is counted.
    bool admit(const Uuid& from, Clock::time_point now) {
        if (now - since_ >= kRefusalInterval) {
            report(from);
            since_ = now;
            shown_ = 0;
        }
        if (shown_ < kRefusalsShown) {
            ++shown_;
            return true;
        }
        ++unprinted_;
        return false;
    }
    void report_if_due(const Uuid& from, Clock::time_point now) {
        if (now - since_ >= kRefusalInterval) report(from);
    }
    // One line for the refusals counted and not printed, if any.
    void report(const Uuid& from) {
        if (unprinted_ == 0) return;
        print_out("{} more refused frames from player {} were not printed", unprinted_, from.to_string());
        unprinted_ = 0;
    }

private:
    Clock::time_point since_ = Clock::now();
    int shown_ = 0;
    std::uint64_t unprinted_ = 0;
};

// What the loop keeps of each player that sends texts.
struct SenderRecord {
    ChatAllowance chat;
    RefusalLog refusals;
};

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

    // Takes one event, in the order of arrival: a player's text waits for its turn, anything else
    // waits only for the texts that came before it.
    void accept(ServerEvent event) {
        const std::uint64_t arrival = ++arrivals_;
        if (auto* msg = std::get_if<ServerEvent::ClientMessage>(&event.value)) {
            turns_.push(std::move(*msg), arrival);
        } else {
            others_.emplace_back(arrival, std::move(event));
        }
    }

    bool idle() const { return turns_.empty() && others_.empty(); }

    // Handles the events that no earlier text waits before, then the player text next in turn.
    asio::awaitable<void> serve() {
        while (!others_.empty()) {
            const std::optional<std::uint64_t> text = turns_.earliest_arrival();
            if (text && *text < others_.front().first) break;
            ServerEvent event = std::move(others_.front().second);
            others_.pop_front();
            handle(std::move(event));
        }
        if (turns_.empty()) co_return;
        auto [message, sender] = turns_.pop();
        const Uuid from = message.from;
        co_await handle_client_message(std::move(message), *sender);
        if (!players_.contains(from)) forget_if_idle(from);
    }

    void handle(ServerEvent event) {
        if (auto* removed = std::get_if<ServerEvent::ClientRemoved>(&event.value)) {
            forget_if_idle(removed->id); // what it sent before it left has been handled
        } else if (std::holds_alternative<ServerEvent::Tick>(event.value)) {
            const Clock::time_point now = Clock::now();
            turns_.for_each(
                [&](const Uuid& id, SenderRecord& record) { record.refusals.report_if_due(id, now); });
        }
        std::visit(
            [this](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ServerEvent::SimOutput>) {
                    handle_sim_output(*e.msg);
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

    // Drops a player's record once nothing of it waits, with the line for its unprinted refusals.
    void forget_if_idle(const Uuid& id) {
        if (auto record = turns_.forget_if_idle(id)) record->refusals.report(id);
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
        print_out("Removed client. Client count: {}", players_.size());
        broadcast(GameMsgToClient::Meta{MetaToClient::PlayerLeft{id}});
    }

    asio::awaitable<void> handle_client_message(ServerEvent::ClientMessage message,
                                                PlayerTurns<SenderRecord>::Sender& sender) {
        const Clock::time_point now = Clock::now();
        if (message.text.size() > kLargestPlayerText) {
            if (sender.record.refusals.admit(message.from, now)) {
                print_out(
                    "Can't deserialize JSON. Content: {}, Error: {} bytes, more than any message to the "
                    "server holds",
                    bounded_debug(message.text), message.text.size());
                print_out("Failed to decode GameMsgToServer");
            }
            co_return;
        }
        auto decoded = multiplayer::read_game_msg_to_server(message.text);
        if (!decoded) {
            if (sender.record.refusals.admit(message.from, now)) {
                print_out("Can't deserialize JSON. Content: {}, Error: {}", bounded_debug(message.text),
                          bounded_plain(decoded.error().text()));
                print_out("Failed to decode GameMsgToServer");
            }
            co_return;
        }
        if (auto* meta = std::get_if<GameMsgToServer::Meta>(&decoded->value)) {
            auto& chat = std::get<multiplayer::MetaToServer::ChatMsg>(meta->msg.value);
            if (!sender.record.chat.take(chat.text.size(), now)) {
                if (sender.record.refusals.admit(message.from, now)) {
                    print_out("Dropping a chat line of {} bytes from player {}: over its allowance",
                              chat.text.size(), message.from.to_string());
                }
                co_return;
            }
            print_out("Chat message: {}", bounded_debug(chat.text));
            broadcast(GameMsgToClient::Meta{MetaToClient::ChatMsg{std::move(chat.text)}});
        } else if (auto* control = std::get_if<GameMsgToServer::Control>(&decoded->value)) {
            co_await handle_control(std::move(control->msg), message.slots);
        }
    }

    asio::awaitable<void> handle_control(ControlEventMsg msg, const std::shared_ptr<SharedSlots>& slots) {
        using C = ControlEventMsg;
        if (auto* sub = std::get_if<C::Subscribe>(&msg.value)) {
            if (!slots || !front_.accepts_subscription(sub->tile)) co_return;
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
        if (auto* cash = std::get_if<C::DeductCash>(&msg.value)) {
            print_out("Received deduct cash message: {}", cash->amount);
            front_.deduct_cash(cash->amount);
            co_return;
        }
        std::optional<front_state::Edit> edit = multiplayer::edit_of(std::move(msg));
        if (!edit) co_return;
        if (auto* place = std::get_if<front_state::Edit::PlaceBuilding>(&edit->value)) {
            if (!protos_->find(place->proto_name)) {
                print_out("Can't place building as requested, proto '{}' doesn't exist!",
                          bounded_plain(place->proto_name));
                co_return;
            }
        }
        // The edit is repeated as received: every player's front state judges it by the same rules.
        front_.apply_edit(*edit, true);
        broadcast(GameMsgToClient::Replication{FrontReplication(std::move(*edit))});
    }

    void autosave() {
        auto plan = select_next_autosave_path(*config_);
        if (!plan) {
            print_err("FAILURE TO DETERMINE AUTOSAVE PATH!! Config pattern: {}, Error: {}",
                      quote_text(config_->autosave_name, C1Controls::Escape), plan.error().debug());
            return;
        }
        // No drain first: the picture is the world as of the last drain. The simulation's own state
        // comes with it, as in a single-player save, so that a world continued from its autosave goes
        // on as it was rather than reconnecting every building afresh.
        auto [front_data, sim_state] = front_.snapshot_for_save(kSimStateWait);
        saves::CurrentSave save{std::move(front_data), front_state::CameraInfo{0, 0.0, 0.0},
                                SemVer{1, 2, 0, {}, {}}, std::move(sim_state)};
        save_requests_.must_send(saves::SaveRequest{std::move(plan->next_path), std::move(save), std::nullopt,
                                                    std::move(plan->delete_after_write)});
    }

    front_state::FrontState front_;
    Sender<saves::SaveRequest> save_requests_;
    std::shared_ptr<const GameServerConfig> config_;
    AllProtosRef protos_;
    PlayerTable players_;
    std::vector<OutboundSender> awaiting_initial_front_;
    PlayerTurns<SenderRecord> turns_;
    std::deque<std::pair<std::uint64_t, ServerEvent>> others_; // events other than texts, with their arrival
    std::uint64_t arrivals_ = 0;
};

} // namespace

void broadcast_frame(const PlayerTable& players, const OutboundText& text) {
    for (const auto& [id, client] : players)
        send_to(client.outbound, text);
}

void add_client(PlayerTable& players, Uuid id, OutboundSender outbound,
                front_state::UserDisplayInfo display) {
    players.insert_or_assign(id, ConnectedClient{std::move(display), std::move(outbound)});
    print_out("Added client. Client count: {}", players.size());
}

asio::awaitable<void> server_state_loop(front_state::FrontState front, ServerEventReceiver events,
                                        Sender<saves::SaveRequest> save_requests, CancellationToken cancel,
                                        std::shared_ptr<const GameServerConfig> config, AllProtosRef protos) {
    using namespace asio::experimental::awaitable_operators;
    std::optional<ServerState> state(std::in_place, std::move(front), std::move(save_requests),
                                     std::move(config), std::move(protos));
    bool open = true;
    while (!cancel.is_cancelled()) {
        if (state->idle()) {
            if (!open) break; // every sender is gone and everything is handled
            auto next = co_await (cancel.async_wait() || events.async_recv());
            if (next.index() == 0) break;
            auto& received = std::get<1>(next);
            if (!received) break;
            state->accept(std::move(*received));
        }
        // What else has come meanwhile, without waiting (a bounded batch, so that a stream of
        // events cannot hold the handling back), then what is due.
        for (int taken = 0; open && taken < kEventsPerTurn; ++taken) {
            auto more = events.try_recv();
            if (!more) {
                open = more.error() != TryRecvError::Closed;
                break;
            }
            state->accept(std::move(*more));
        }
        co_await state->serve();
    }
    state->release();
    { auto closing = std::move(events); }
    { auto released = std::move(cancel); }
    state.reset(); // the front state, the config, the save-request sender and the prototype set
}

} // namespace quarvane::server
