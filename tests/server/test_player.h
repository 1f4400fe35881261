#pragma once

// An in-process player of a game server: the receiving end of its outbound channel, its own
// subscription slots for the `ClientMessage`s it sends, and a front state that it feeds only from the
// server's texts, as a joining player's game does.

#include "core/base/channel.h"
#include "core/base/uuid.h"
#include "core/front_state/front_state.h"
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/game_msg.h"
#include "core/server/server_event.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarvane::server::testing {

class TestPlayer {
public:
    // `control` is the server's simulation control sender, which the player's slots subscribe on.
    TestPlayer(std::string name, ServerEventSender events, Sender<sim::SimControlMsg> control,
               AllProtosRef protos)
        : id_(Uuid::new_v4()), display_{std::move(name), front_state::UserPlatform::Unauthenticated,
                                        std::nullopt},
          events_(std::move(events)), slots_(std::make_shared<SharedSlots>(std::move(control))),
          protos_(std::move(protos)) {
        auto [out_tx, out_rx] = make_outbound_channel();
        outbound_.emplace(std::move(out_tx));
        inbox_.emplace(std::move(out_rx));
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [sim_tx, sim_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<front_state::FrontEvent>();
        own_control_ = std::move(ctl_rx);
        sim_tx_ = std::move(sim_tx);
        info_tx_ = std::move(info_tx);
        front_events_ = std::move(ev_rx);
        front_.emplace(std::move(ctl_tx), std::move(sim_rx), std::move(info_rx), protos_,
                       protos_->find("nothing.bldg.json"), std::nullopt, false);
        ev_tx_ = std::move(ev_tx);
    }

    const Uuid& id() const { return id_; }
    const front_state::UserDisplayInfo& display() const { return display_; }

    // Joins the server; only once. The server then holds the only sender of the player's channel.
    void join() {
        events_.must_send(ServerEvent::ClientAdded{id_, display_, std::move(*outbound_)});
        outbound_.reset();
    }
    void leave() { events_.must_send(ServerEvent::ClientRemoved{id_}); }
    void send(std::string text) {
        events_.must_send(ServerEvent::ClientMessage{std::move(text), slots_, nullptr, id_});
    }
    void send(const multiplayer::GameMsgToServer& msg) { send(multiplayer::encode_game_msg_to_server(msg)); }

    // The next text the server sent, shared with every other recipient; nothing when none came in
    // time or the channel closed.
    OutboundText next(std::chrono::seconds timeout = std::chrono::seconds(20)) {
        auto text = inbox_->recv_for(timeout);
        if (!text) return nullptr;
        received_.push_back(*text);
        return *text;
    }
    // Receives until nothing more comes for `quiet`; the texts stay in `received()`.
    void receive_until_quiet(std::chrono::milliseconds quiet) {
        while (auto text = inbox_->recv_for(quiet))
            received_.push_back(*text);
    }
    // True once the server has closed this player's channel (after what is queued).
    bool closed_after_queue() {
        while (true) {
            auto text = inbox_->recv_for(std::chrono::seconds(20));
            if (!text) return text.error() == RecvTimeoutError::Closed;
            received_.push_back(*text);
        }
    }
    // Drops the receiving end, as a player whose tasks have ended.
    void drop_inbox() { inbox_.reset(); }

    // Applies every text received so far to the player's front state, as a joining game does.
    void apply_received() {
        for (const OutboundText& text : received_) {
            multiplayer::dispatch_game_msg_to_client(*text, *protos_, sim_tx_, info_tx_, ev_tx_);
            while (auto event = front_events_.try_recv())
                handle(std::move(*event));
            front_->drain_sim_messages();
        }
        received_.clear();
    }

    front_state::FrontState& front() { return *front_; }
    std::vector<OutboundText>& received() { return received_; }

private:
    void handle(front_state::FrontEvent event) {
        if (auto* initial = std::get_if<front_state::FrontEvent::InitialFront>(&event.value)) {
            if (initial->data) front_->load_save(std::move(*initial->data), true, false);
            front_->mark_loaded();
        } else if (auto* replication = std::get_if<front_state::FrontEvent::Replication>(&event.value)) {
            front_->apply_replication(std::move(replication->replication));
        }
    }

    Uuid id_;
    front_state::UserDisplayInfo display_;
    ServerEventSender events_;
    std::shared_ptr<SharedSlots> slots_;
    AllProtosRef protos_;
    std::optional<OutboundSender> outbound_;
    std::optional<OutboundReceiver> inbox_;
    std::vector<OutboundText> received_;
    Receiver<sim::SimControlMsg> own_control_ = make_channel<sim::SimControlMsg>().second;
    Sender<sim::SimOutputMsg> sim_tx_ = make_channel<sim::SimOutputMsg>().first;
    Sender<sim::InfoUpdate> info_tx_ = make_channel<sim::InfoUpdate>().first;
    Sender<front_state::FrontEvent> ev_tx_ = make_channel<front_state::FrontEvent>().first;
    Receiver<front_state::FrontEvent> front_events_ = make_channel<front_state::FrontEvent>().second;
    std::optional<front_state::FrontState> front_;
};

} // namespace quarvane::server::testing
