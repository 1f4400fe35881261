#pragma once

// Hosted games for the flat interface's tests: a host game on a per-user directory the test prepares
// (with its cached login), the host configuration's text, and a remote player that joins the hosted
// server over WebTransport on loopback and keeps its own copy of the city from the server's frames.

#include "tests/game_control/control_fixture.h"

#include "core/base/async_recv.h"
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/multiplayer/game_msg.h"
#include "core/net/wt_client.h"
#include "core/net/wt_message_reader.h"
#include "core/net/wt_message_writer.h"
#include "core/online/login_files.h"
#include "core/server/game_server_config.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/this_coro.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarvane::game_control::testing {

// A configuration as the host screen writes it; `port` 0 lets the system choose.
inline server::GameServerConfig host_config(std::uint16_t port = 0, bool publishing = false) {
    server::GameServerConfig config;
    config.content_path = "somewhere/else";
    config.autosave_name = "hosted";
    config.autosave_interval = server::Minutes{10};
    config.allow_unauthenticated_users = true;
    config.port_number = port;
    if (publishing) config.publishing = server::PublishingInfo{"Hill town", {"placeholder"}, true};
    return config;
}

inline void save_login_name(const std::string& pref_dir, std::string name) {
    online::save_cached_auth(pref_dir, multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)});
}

inline void save_login_token(const std::string& pref_dir, std::string token) {
    online::save_cached_auth(pref_dir, multiplayer::JwtOrUnauth::Jwt{json::SecretText{std::move(token)}});
}

// The texts control_new chooses a networked game's mode from.
struct NetworkedMode {
    std::string join_address;
    std::string join_listing_id;
    std::string host_config;
};

// A networked game behind the flat interface, its UI and sound queue, on the test's per-user directory.
class NetworkedGame : public FlatGame {
public:
    NetworkedGame(const InstallDir& install, const std::string& pref_dir, const NetworkedMode& mode,
                  bool use_dev_infra = false) {
        handle_ = control_new(install.str().c_str(), pref_dir.c_str(), sound_.sender, ui_, false,
                              mode.join_address.c_str(), mode.join_listing_id.c_str(),
                              mode.host_config.c_str(), use_dev_infra);
    }

    UiState& ui() const { return ui_of(ui_); }

    // Steps until the game ends; its end text, or nothing when it went on past the bound.
    std::optional<std::string> step_until_end(std::chrono::seconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto end = step()) return end;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    // The names the pause menu's player list shows, in order.
    std::vector<std::string> listed_players() const {
        std::vector<std::string> names;
        for (const auto& clone : core().player_list().clones())
            if (ui().tree(clone.root).shown) names.push_back(ui().text(clone.name).value_or(""));
        return names;
    }
};

// A hosted game: the host screen's configuration text.
class HostGame : public NetworkedGame {
public:
    HostGame(const InstallDir& install, const std::string& pref_dir, const std::string& config_json,
             bool use_dev_infra = false)
        : NetworkedGame(install, pref_dir, NetworkedMode{"", "", config_json}, use_dev_infra) {}
};

// A player joining the hosted server over WebTransport, with its hello, on a thread of its own. What
// the server sends it is applied, on the test's thread, to its own front state, as a joined game does.
class RemotePlayer {
public:
    RemotePlayer(AllProtosRef protos, std::uint16_t port, std::string name) : protos_(std::move(protos)) {
        auto [command_tx, command_rx] = make_channel<std::string>();
        auto [frame_tx, frame_rx] = make_channel<std::string>();
        auto [ready_tx, ready_rx] = make_channel<bool>();
        commands_.emplace(std::move(command_tx));
        frames_.emplace(std::move(frame_rx));
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [sim_tx, sim_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<front_state::FrontEvent>();
        own_control_ = std::move(ctl_rx);
        sim_tx_.emplace(std::move(sim_tx));
        info_tx_.emplace(std::move(info_tx));
        ev_tx_.emplace(std::move(ev_tx));
        events_.emplace(std::move(ev_rx));
        front_.emplace(std::move(ctl_tx), std::move(sim_rx), std::move(info_rx), protos_,
                       protos_->find("nothing.bldg.json"), std::nullopt, false);
        asio::co_spawn(
            io_, run(port, std::move(name), std::move(command_rx), std::move(frame_tx), std::move(ready_tx)),
            asio::detached);
        thread_ = std::thread([this] { io_.run(); });
        auto ready = ready_rx.recv_for(std::chrono::seconds(30));
        joined_ = ready && *ready;
    }
    ~RemotePlayer() {
        leave();
        thread_.join();
    }
    RemotePlayer(const RemotePlayer&) = delete;
    RemotePlayer& operator=(const RemotePlayer&) = delete;

    // Whether the connection and the hello went through.
    bool joined() const { return joined_; }
    void send(const multiplayer::GameMsgToServer& msg) {
        if (commands_) commands_->must_send(multiplayer::encode_game_msg_to_server(msg));
    }
    // Closes the connection; the player's thread ends once its reader has seen the close.
    void leave() { commands_.reset(); }

    // Applies the server's frames until `done` holds; false when it did not in a generous time.
    bool receive_until(const std::function<bool()>& done,
                       std::chrono::seconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            auto text = frames_->recv_for(std::chrono::milliseconds(50));
            if (!text) continue;
            multiplayer::dispatch_game_msg_to_client(*text, *protos_, *sim_tx_, *info_tx_, *ev_tx_);
            while (auto event = events_->try_recv())
                handle(std::move(*event));
            front_->drain_sim_messages();
        }
        return true;
    }

    front_state::FrontState& front() { return *front_; }
    bool loaded() const { return loaded_; }
    const std::vector<front_state::MetaToClient::PlayerJoined>& joined_players() const {
        return joined_players_;
    }
    // The tiles of the economy answers received, in order.
    const std::vector<TilePos>& econ_answers() const { return econ_answers_; }

private:
    static asio::awaitable<void> read_loop(net::WtMessageReader reader, Sender<std::string> frames,
                                           Sender<bool> done) {
        for (;;) {
            auto text = co_await reader.read_message();
            if (!text) break;
            (void)frames.send(std::move(*text));
        }
        (void)done; // dropped here: the connection's owner waits for it
    }

    static asio::awaitable<void> run(std::uint16_t port, std::string name, Receiver<std::string> commands,
                                     Sender<std::string> frames, Sender<bool> ready) {
        auto ex = co_await asio::this_coro::executor;
        net::WtClientConfig config;
        config.address = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        auto client = net::WtClient::create(ex, config);
        if (!client) {
            (void)ready.send(false);
            co_return;
        }
        auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
        if (!session) {
            (void)ready.send(false);
            co_return;
        }
        auto stream = co_await session->open_bi();
        if (!stream) {
            (void)ready.send(false);
            co_return;
        }
        net::WtMessageWriter writer(std::move(stream->send));
        auto [done_tx, done_rx] = make_channel<bool>();
        asio::co_spawn(
            ex,
            read_loop(net::WtMessageReader(std::move(stream->recv), multiplayer::kServerFrameLimit),
                      std::move(frames), std::move(done_tx)),
            asio::detached);
        const std::string hello = multiplayer::write_hello_json(
            multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{multiplayer::GameHelloV1{
                multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)}, std::nullopt}}});
        auto wrote = co_await writer.write_message(hello);
        (void)ready.send(wrote.has_value());
        while (wrote) {
            auto command = co_await commands.async_recv();
            if (!command) break;
            wrote = co_await writer.write_message(*command);
        }
        session->close(0, "");
        // The reader goes before the connection it reads from.
        (void)co_await done_rx.async_recv();
    }

    void handle(front_state::FrontEvent event) {
        using front_state::FrontEvent;
        if (auto* initial = std::get_if<FrontEvent::InitialFront>(&event.value)) {
            if (initial->data) front_->load_save(std::move(*initial->data), true, false);
            front_->mark_loaded();
            loaded_ = true;
        } else if (auto* replication = std::get_if<FrontEvent::Replication>(&event.value)) {
            front_->apply_replication(std::move(replication->replication));
        } else if (auto* meta = std::get_if<FrontEvent::Meta>(&event.value)) {
            if (auto* joined = std::get_if<front_state::MetaToClient::PlayerJoined>(&meta->msg.value))
                joined_players_.push_back(*joined);
        } else if (auto* econ = std::get_if<FrontEvent::QueriedEconInfo>(&event.value)) {
            econ_answers_.push_back(econ->tile);
        }
    }

    AllProtosRef protos_;
    asio::io_context io_;
    std::thread thread_;
    bool joined_ = false;
    bool loaded_ = false;
    std::optional<Sender<std::string>> commands_;
    std::optional<Receiver<std::string>> frames_;
    std::optional<Receiver<sim::SimControlMsg>> own_control_;
    std::optional<Sender<sim::SimOutputMsg>> sim_tx_;
    std::optional<Sender<sim::InfoUpdate>> info_tx_;
    std::optional<Sender<front_state::FrontEvent>> ev_tx_;
    std::optional<Receiver<front_state::FrontEvent>> events_;
    std::optional<front_state::FrontState> front_;
    std::vector<front_state::MetaToClient::PlayerJoined> joined_players_;
    std::vector<TilePos> econ_answers_;
};

// A UDP port nobody holds right now.
inline std::uint16_t free_udp_port() {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::udp::v6(), 0));
    return socket.local_endpoint().port();
}

// Whether this process could bind the port on every address, as the game's endpoint does.
inline bool port_free(std::uint16_t port) {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    std::error_code error;
    socket.open(asio::ip::udp::v6(), error);
    if (!error) socket.bind(asio::ip::udp::endpoint(asio::ip::udp::v6(), port), error);
    return !error;
}

} // namespace quarvane::game_control::testing
