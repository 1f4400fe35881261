#include "core/server/server_state.h"

#include "core/base/async_recv.h"
#include "core/base/broken_invariant.h"
#include "core/base/line_gate.h"
#include "core/base/log_line.h"
#include "core/base/quote_text.h"
#include "core/base/utf8.h"
#include "core/multiplayer/game_msg.h"
#include "core/multiplayer/sim_update.h"
#include "core/server/autosaves.h"
#include "core/server/player_turns.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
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
// What one player's edits may add to the world and to every player's stream. The burst holds a large
// zoning drag; an edit beyond the allowance is dropped, for its sender alone.
constexpr double kEditBurst = 20'000;
constexpr double kEditsPerSecond = 2'000;
// How often one player may move its tile queries. Each move makes the simulation answer every tile of
// the kind; a move beyond the allowance waits, the latest of each kind, until there is room again.
constexpr double kSubscriptionBurst = 32;
constexpr double kSubscriptionsPerSecond = 8;
// No message a player may send is longer: a chat line longer than the burst could never pass, and
// an edit is far shorter. A longer text is refused without being read.
constexpr std::size_t kLargestPlayerText = static_cast<std::size_t>(kChatBurstBytes) + 64;
// Of a player's lines of each kind, the first few of each interval are printed and the others
// counted into one line.
constexpr int kLinesShown = 3;
constexpr Clock::duration kLineInterval = std::chrono::seconds(10);
// A treasury past this either way is beyond any game: a deduction that would take it there is
// refused, so the balance never wraps.
constexpr std::int64_t kTreasuryBound = 1'000'000'000'000'000'000;
// How long a departed player's record is kept at least, for what it sent that may still arrive.
constexpr Clock::duration kDepartedGrace = std::chrono::seconds(10);
// Events taken off the channel between two texts at most.
constexpr int kEventsPerTurn = 1024;
// How long an autosave waits for the simulation's state. The simulation answers between two of its
// steps, within milliseconds; one busy for longer (loading a large world) leaves that autosave without
// its state rather than holding the players' texts back any longer.
constexpr std::chrono::milliseconds kSimStateWait{5000};

// A burst, then a steady rate.
class Allowance {
public:
    Allowance(double burst, double per_second) : burst_(burst), rate_(per_second), level_(burst) {}

    // True when `amount` fits now. Full until first asked, so refilled only from then on.
    bool covers(double amount, Clock::time_point now) {
        if (last_) {
            const double elapsed = std::chrono::duration<double>(now - *last_).count();
            level_ = std::min(burst_, level_ + elapsed * rate_);
        }
        last_ = now;
        return level_ >= amount;
    }
    void spend(double amount) { level_ -= amount; }
    // True when `amount` fits, which it then uses up.
    bool take(double amount, Clock::time_point now) {
        if (!covers(amount, now)) return false;
        spend(amount);
        return true;
    }

private:
    double burst_;
    double rate_;
    double level_;
    std::optional<Clock::time_point> last_;
};

class ChatAllowance {
public:
    // True when a line of `bytes` fits, which it then uses up.
    bool take(std::size_t bytes, Clock::time_point now) {
        const double size = static_cast<double>(bytes);
        // Both are refilled before either is judged.
        const bool line_fits = lines_.covers(1, now);
        if (!bytes_.covers(size, now) || !line_fits) return false;
        lines_.spend(1);
        bytes_.spend(size);
        return true;
    }

private:
    Allowance lines_{kChatBurstLines, kChatLinesPerSecond};
    Allowance bytes_{kChatBurstBytes, kChatBytesPerSecond};
};

// The lines of one kind about one player: the first few of each interval are printed, the others
// counted into one line.
class LineLimit {
public:
    // `what` names the lines in the summary: "{count} more {what} player {id} were not printed".
    explicit LineLimit(std::string_view what) : what_(what) {}

    // True when the line is to be printed; otherwise it is counted.
    bool admit(const Uuid& from, Clock::time_point now) {
        if (!since_ || now - *since_ >= kLineInterval) {
            report(from);
            since_ = now;
            shown_ = 0;
        }
        if (shown_ < kLinesShown) {
            ++shown_;
            return true;
        }
        ++unprinted_;
        return false;
    }
    void report_if_due(const Uuid& from, Clock::time_point now) {
        if (since_ && now - *since_ >= kLineInterval) report(from);
    }
    // One line for the lines counted and not printed, if any.
    void report(const Uuid& from) {
        if (unprinted_ == 0) return;
        print_out("{} more {} player {} were not printed", unprinted_, what_, from.to_string());
        unprinted_ = 0;
    }

private:
    std::string_view what_;
    std::optional<Clock::time_point> since_; // the start of the interval, from the first line
    int shown_ = 0;
    std::uint64_t unprinted_ = 0;
};

// A line limit as the front state and the subscription slots ask it.
class LimitGate final : public LineGate {
public:
    LimitGate(LineLimit& limit, const Uuid& from, Clock::time_point now)
        : limit_(limit), from_(from), now_(now) {}
    bool admit() override { return limit_.admit(from_, now_); }

private:
    LineLimit& limit_;
    const Uuid& from_;
    Clock::time_point now_;
};

// The front state's lines go through `gate` while this lives.
class GatedFront {
public:
    GatedFront(front_state::FrontState& front, LineGate& gate) : front_(front) {
        front_.set_line_gate(&gate);
    }
    ~GatedFront() { front_.set_line_gate(nullptr); }
    GatedFront(const GatedFront&) = delete;
    GatedFront& operator=(const GatedFront&) = delete;

private:
    front_state::FrontState& front_;
};

// What the loop keeps of each player that sends texts.
struct SenderRecord {
    ChatAllowance chat;
    Allowance edits{kEditBurst, kEditsPerSecond};
    Allowance subscriptions{kSubscriptionBurst, kSubscriptionsPerSecond};
    // Frames not handled: unreadable, or over an allowance.
    LineLimit refusals{"refused frames from"};
    // Lines about what the player's frames did.
    LineLimit lines{"lines about"};
    // Tile queries over the allowance, the latest of each kind, with the slots they are for.
    std::array<std::optional<TilePos>, sim::kSubTypeCount> deferred{};
    std::shared_ptr<SharedSlots> deferred_slots;
    // The player's slots as its texts carry them: while they live, its tasks may still send.
    std::weak_ptr<SharedSlots> slots;
    std::optional<Clock::time_point> departed;
    std::uint64_t dropped_after_departure = 0;
};

std::size_t index_of(sim::SubType kind) {
    return static_cast<std::size_t>(kind);
}

// The kind and tile of a query answer; nothing for any other output.
std::optional<std::pair<sim::SubType, TilePos>> answered_query(const sim::SimOutputMsg& msg) {
    using O = sim::SimOutputMsg;
    using K = sim::SubType;
    return std::visit(
        []<class M>(const M& m) -> std::optional<std::pair<K, TilePos>> {
            if constexpr (std::is_same_v<M, O::QueriedEconInfo>) {
                return std::pair{K::EconInfo, m.tile};
            } else if constexpr (std::is_same_v<M, O::QueriedTrafficInfo>) {
                return std::pair{K::TrafficInfo, m.tile};
            } else if constexpr (std::is_same_v<M, O::QueriedUtilInfo>) {
                return std::pair{K::UtilInfo, m.tile};
            } else if constexpr (std::is_same_v<M, O::QueriedPathsThru>) {
                return std::pair{K::PathsThru, m.tile};
            } else if constexpr (std::is_same_v<M, O::QueriedPathsEnd>) {
                return std::pair{K::PathsEnd, m.tile};
            } else if constexpr (std::is_same_v<M, O::QueriedReachable>) {
                const K kind =
                    m.market == SurveyMarketType::Freight ? K::FreightReachable : K::PassengerReachable;
                return std::pair{kind, m.tile};
            } else {
                return std::nullopt;
            }
        },
        msg.value);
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
                std::shared_ptr<const GameServerConfig> config, AllProtosRef protos, LoopClock clock)
        : front_(std::move(front)), save_requests_(std::move(save_requests)), config_(std::move(config)),
          protos_(std::move(protos)), clock_(std::move(clock)) {}

    // Takes one event, in the order of arrival: a player's text waits for its turn, anything else
    // waits only for the texts that came before it. A text of a player that has left is dropped.
    void accept(ServerEvent event) {
        const std::uint64_t arrival = ++arrivals_;
        if (auto* msg = std::get_if<ServerEvent::ClientMessage>(&event.value)) {
            if (SenderRecord* record = turns_.find(msg->from); record != nullptr && record->departed) {
                if (msg->slots) record->slots = msg->slots;
                ++record->dropped_after_departure;
                return;
            }
            turns_.push(std::move(*msg), arrival);
        } else {
            others_.emplace_back(arrival, std::move(event));
        }
    }

    bool idle() const { return turns_.empty() && others_.empty(); }

    // Handles the events that no earlier text waits before, then the player text next in turn. A tick
    // makes the deferred tile queries there is room for before the next event is handled.
    asio::awaitable<void> serve() {
        while (!others_.empty()) {
            const std::optional<std::uint64_t> text = turns_.earliest_arrival();
            if (text && *text < others_.front().first) break;
            ServerEvent event = std::move(others_.front().second);
            others_.pop_front();
            const bool tick = std::holds_alternative<ServerEvent::Tick>(event.value);
            handle(std::move(event));
            if (tick) co_await resume_deferred_subscriptions();
        }
        if (turns_.empty()) co_return;
        auto [message, sender] = turns_.pop();
        if (message.slots) sender->record.slots = message.slots;
        co_await handle_client_message(std::move(message), sender->record);
    }

    void handle(ServerEvent event) {
        std::visit(
            [this](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, ServerEvent::SimOutput>) {
                    handle_sim_output(*e.msg);
                } else if constexpr (std::is_same_v<E, ServerEvent::InfoUpdate>) {
                    drain();
                    broadcast(GameMsgToClient::InfoUpdate{std::move(e.update)});
                } else if constexpr (std::is_same_v<E, ServerEvent::ClientAdded>) {
                    handle_client_added(std::move(e));
                } else if constexpr (std::is_same_v<E, ServerEvent::TreasuryBalanceUpdate>) {
                    broadcast(
                        GameMsgToClient::Replication{FrontReplication::TreasuryBalanceUpdate{e.balance}});
                } else if constexpr (std::is_same_v<E, ServerEvent::Tick>) {
                    drain();
                    sweep_records();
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

    // Drains the front state; what it applied, or a budget's new balance, changes the world.
    void drain() {
        const std::int64_t balance = front_.treasury_balance();
        if (front_.drain_sim_messages() != 0 || front_.treasury_balance() != balance) world_changed();
    }

    // The world as a newcomer gets it, encoded once for every newcomer until the world changes.
    OutboundText initial_front_text() {
        if (!initial_front_) {
            initial_front_ = encode(GameMsgToClient::InitialFront{
                std::make_unique<front_state::FrontData>(front_.snapshot_front_data(true))});
        }
        return initial_front_;
    }
    void world_changed() { initial_front_.reset(); }

    void handle_sim_output(const sim::SimOutputMsg& msg) {
        drain();
        if (std::holds_alternative<sim::SimOutputMsg::LoadDone>(msg.value)) {
            if (awaiting_initial_front_.empty()) return;
            drain();
            const OutboundText text = initial_front_text();
            for (const OutboundSender& outbound : awaiting_initial_front_)
                send_to(outbound, text);
            awaiting_initial_front_.clear();
            return;
        }
        std::optional<multiplayer::SimUpdateMsg> update = multiplayer::sim_update_from_output(msg);
        if (!update) return;
        const std::optional<std::pair<sim::SubType, TilePos>> query = answered_query(msg);
        if (!query) {
            broadcast(GameMsgToClient::SimUpdate{std::move(*update)});
            return;
        }
        // An answer goes to the players who asked for this tile, and is encoded only when one did.
        OutboundText text;
        for (const auto& [id, client] : players_) {
            if (client.subscribed[index_of(query->first)] != query->second) continue;
            if (!text) text = encode(GameMsgToClient::SimUpdate{std::move(*update)});
            send_to(client.outbound, text);
        }
    }

    void handle_client_added(ServerEvent::ClientAdded added) {
        for (const auto& [id, client] : players_) {
            send_to(added.outbound,
                    encode(GameMsgToClient::Meta{MetaToClient::PlayerJoined{id, client.display}}));
        }
        front_state::UserDisplayInfo display = display_in_table(players_, added.id, std::move(added.display));
        add_client(players_, added.id, added.outbound, display);
        broadcast(GameMsgToClient::Meta{MetaToClient::PlayerJoined{added.id, std::move(display)}});
        drain();
        if (front_.loaded()) {
            send_to(added.outbound, initial_front_text());
        } else {
            awaiting_initial_front_.push_back(std::move(added.outbound));
        }
    }

    // What the player sent before it left has been handled: what comes from it now is dropped, and its
    // record stays, with its allowances, until nothing more of it can come.
    void handle_client_removed(const Uuid& id) {
        SenderRecord& record = turns_.record(id);
        record.departed = clock_();
        record.dropped_after_departure += turns_.discard(id);
        record.deferred = {};
        record.deferred_slots.reset();
        record.refusals.report(id);
        record.lines.report(id);
        players_.erase(id);
        print_out("Removed client. Client count: {}", players_.size());
        broadcast(GameMsgToClient::Meta{MetaToClient::PlayerLeft{id}});
    }

    // Prints the lines counted for each player whose interval is over, and forgets each departed
    // player whose tasks are gone, with a line for what it sent after it left.
    void sweep_records() {
        const Clock::time_point now = clock_();
        turns_.for_each([&](const Uuid& id, SenderRecord& record) {
            record.refusals.report_if_due(id, now);
            record.lines.report_if_due(id, now);
        });
        turns_.forget_idle_if([&](const Uuid& id, SenderRecord& record) {
            if (!record.departed || now - *record.departed < kDepartedGrace || !record.slots.expired())
                return false;
            if (record.dropped_after_departure != 0) {
                print_out("Dropped {} frames that player {} sent after it left",
                          record.dropped_after_departure, id.to_string());
            }
            return true;
        });
    }

    // Prints a refusal of the player's frame when its limit admits it.
    template <class... Args>
    void refuse(SenderRecord& record, const Uuid& from, Clock::time_point now,
                fmt::format_string<Args...> format, Args&&... args) {
        if (record.refusals.admit(from, now)) print_out(format, std::forward<Args>(args)...);
    }

    asio::awaitable<void> handle_client_message(ServerEvent::ClientMessage message, SenderRecord& record) {
        const Clock::time_point now = clock_();
        const Uuid& from = message.from;
        if (message.text.size() > kLargestPlayerText) {
            if (record.refusals.admit(from, now)) {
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
            if (record.refusals.admit(from, now)) {
                print_out("Can't deserialize JSON. Content: {}, Error: {}", bounded_debug(message.text),
                          bounded_plain(decoded.error().text()));
                print_out("Failed to decode GameMsgToServer");
            }
            co_return;
        }
        if (auto* meta = std::get_if<GameMsgToServer::Meta>(&decoded->value)) {
            auto& chat = std::get<multiplayer::MetaToServer::ChatMsg>(meta->msg.value);
            if (!record.chat.take(chat.text.size(), now)) {
                refuse(record, from, now,
                       "Dropping a chat line of {} bytes from player {}: over its allowance",
                       chat.text.size(), from.to_string());
                co_return;
            }
            print_out("Chat message: {}", bounded_debug(chat.text));
            broadcast(GameMsgToClient::Meta{MetaToClient::ChatMsg{std::move(chat.text)}});
        } else if (auto* control = std::get_if<GameMsgToServer::Control>(&decoded->value)) {
            co_await handle_control(std::move(control->msg), message.slots, from, record, now);
        }
    }

    asio::awaitable<void> handle_control(ControlEventMsg msg, const std::shared_ptr<SharedSlots>& slots,
                                         const Uuid& from, SenderRecord& record, Clock::time_point now) {
        using C = ControlEventMsg;
        LimitGate lines(record.lines, from, now);
        if (auto* sub = std::get_if<C::Subscribe>(&msg.value)) {
            if (!slots || !accepts_subscription(sub->tile, lines)) co_return;
            co_await subscribe(from, record, slots, sub->kind, sub->tile, now);
            co_return;
        }
        if (auto* unsub = std::get_if<C::Unsubscribe>(&msg.value)) {
            if (!slots) co_return;
            record.deferred[index_of(unsub->kind)].reset();
            AsyncMutexGuard guard = co_await slots->mutex.lock();
            if (!guard) co_return;
            with_slot(slots->slots, unsub->kind, [&](auto& slot) { slot.unsubscribe(&lines); });
            if (auto it = players_.find(from); it != players_.end())
                it->second.subscribed[index_of(unsub->kind)].reset();
            co_return;
        }
        // Every edit and every cash deduction reaches every player: each counts against the allowance.
        if (!record.edits.take(1, now)) {
            refuse(record, from, now, "Dropping an edit from player {}: over its allowance",
                   from.to_string());
            co_return;
        }
        if (auto* cash = std::get_if<C::DeductCash>(&msg.value)) {
            if (lines.admit()) print_out("Received deduct cash message: {}", cash->amount);
            std::int64_t after = 0;
            if (__builtin_sub_overflow(front_.treasury_balance(), cash->amount, &after) ||
                after > kTreasuryBound || after < -kTreasuryBound) {
                refuse(record, from, now,
                       "Refusing a deduct cash message of {} from player {}: the balance would pass {} "
                       "either way",
                       cash->amount, from.to_string(), kTreasuryBound);
                co_return;
            }
            front_.deduct_cash(cash->amount);
            world_changed();
            co_return;
        }
        std::optional<front_state::Edit> edit = multiplayer::edit_of(std::move(msg));
        if (!edit) co_return;
        if (auto* place = std::get_if<front_state::Edit::PlaceBuilding>(&edit->value)) {
            if (!protos_->find(place->proto_name)) {
                if (lines.admit()) {
                    print_out("Can't place building as requested, proto '{}' doesn't exist!",
                              bounded_plain(place->proto_name));
                }
                co_return;
            }
        }
        {
            GatedFront gated(front_, lines);
            // The edit is repeated as received: every player's front state judges it by the same rules.
            front_.apply_edit(*edit, true);
        }
        world_changed();
        broadcast(GameMsgToClient::Replication{FrontReplication(std::move(*edit))});
    }

    bool accepts_subscription(TilePos tile, LineGate& lines) {
        GatedFront gated(front_, lines);
        return front_.accepts_subscription(tile);
    }

    // Moves the player's query of `kind` to `tile`: at once within its allowance, else once there is
    // room again. Asking for the tile it holds costs nothing.
    asio::awaitable<void> subscribe(const Uuid& from, SenderRecord& record,
                                    const std::shared_ptr<SharedSlots>& slots, sim::SubType kind,
                                    TilePos tile, Clock::time_point now) {
        std::optional<TilePos>& deferred = record.deferred[index_of(kind)];
        AsyncMutexGuard guard = co_await slots->mutex.lock();
        if (!guard) co_return;
        bool held = false;
        with_slot(slots->slots, kind, [&](auto& slot) { held = slot.active() && slot.tile() == tile; });
        if (held) {
            deferred.reset();
            co_return;
        }
        if (!record.subscriptions.take(1, now)) {
            deferred = tile;
            record.deferred_slots = slots;
            co_return;
        }
        deferred.reset();
        LimitGate lines(record.lines, from, now);
        with_slot(slots->slots, kind, [&](auto& slot) { slot.subscribe_at(tile.x, tile.y, &lines); });
        if (auto it = players_.find(from); it != players_.end()) it->second.subscribed[index_of(kind)] = tile;
    }

    // Makes the deferred tile queries that the players' allowances have room for now.
    asio::awaitable<void> resume_deferred_subscriptions() {
        std::vector<Uuid> waiting;
        turns_.for_each([&](const Uuid& id, SenderRecord& record) {
            if (record.deferred_slots) waiting.push_back(id);
        });
        for (const Uuid& id : waiting) {
            SenderRecord* record = turns_.find(id);
            if (record == nullptr || !record->deferred_slots) continue;
            const std::shared_ptr<SharedSlots> slots = record->deferred_slots;
            for (std::size_t kind = 0; kind < sim::kSubTypeCount; ++kind) {
                const std::optional<TilePos> tile = record->deferred[kind];
                if (!tile) continue;
                const Clock::time_point now = clock_();
                if (!record->subscriptions.covers(1, now)) break;
                co_await subscribe(id, *record, slots, static_cast<sim::SubType>(kind), *tile, now);
            }
            if (std::ranges::none_of(record->deferred, [](const auto& tile) { return tile.has_value(); }))
                record->deferred_slots.reset();
        }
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
    LoopClock clock_;
    PlayerTable players_;
    std::vector<OutboundSender> awaiting_initial_front_;
    OutboundText initial_front_; // the world as of its last change, once a newcomer has needed it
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

front_state::UserDisplayInfo display_in_table(const PlayerTable& players, const Uuid& id,
                                              front_state::UserDisplayInfo display) {
    std::string base(utf8_prefix(display.name_on_platform, front_state::kMaxPlayerNameBytes));
    if (base.empty()) base = "Player";
    std::unordered_set<std::string_view> taken;
    for (const auto& [other, client] : players) {
        if (other != id && client.display.platform == display.platform)
            taken.insert(client.display.name_on_platform);
    }
    std::string name = base;
    for (std::size_t n = 2; taken.contains(name); ++n)
        name = fmt::format("{} #{}", base, n);
    display.name_on_platform = std::move(name);
    return display;
}

asio::awaitable<void> server_state_loop(front_state::FrontState front, ServerEventReceiver events,
                                        Sender<saves::SaveRequest> save_requests, CancellationToken cancel,
                                        std::shared_ptr<const GameServerConfig> config, AllProtosRef protos,
                                        LoopClock clock) {
    using namespace asio::experimental::awaitable_operators;
    std::optional<ServerState> state(std::in_place, std::move(front), std::move(save_requests),
                                     std::move(config), std::move(protos), std::move(clock));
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
