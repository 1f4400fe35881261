#pragma once

// The game endpoint run by a test body on its io_context, with the state loop's channels held by the
// test, and WebTransport clients that join it from loopback addresses.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/base/async_recv.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/net/wt_client.h"
#include "core/server/wt_server.h"
#include "tests/net/test_support.h"

namespace quarvane::server::testing {

using namespace asio::experimental::awaitable_operators;
using net::WtMessageReader;
using net::WtMessageWriter;
using std::chrono::milliseconds;

inline constexpr std::uint64_t kRefusedOnTheWire = 0x52e4a40fa8dd;

inline asio::awaitable<void> pause(milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

inline std::string hello(std::string name, std::optional<std::string> password = std::nullopt) {
    multiplayer::GameHelloV1 v1{multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)}, std::nullopt};
    if (password) v1.password_to_join = json::SecretText{*password};
    return multiplayer::write_hello_json(
        multiplayer::VersionedGameHello{multiplayer::VersionedGameHello::V1{std::move(v1)}});
}

inline EndpointOptions quick_options() {
    EndpointOptions options;
    options.keep_alive_interval = milliseconds(100);
    options.admission_deadline = milliseconds(1500);
    return options;
}

// One client: its session and the two frame ends of its stream.
struct Player {
    std::optional<net::WtClient> client;
    std::optional<net::WtSession> session;
    std::optional<WtMessageWriter> writer;
    std::optional<WtMessageReader> reader;
};

// One client with its stream as bytes.
struct RawPlayer {
    std::optional<net::WtClient> client;
    std::optional<net::WtSession> session;
    std::optional<net::BiStream> stream;
};

// The endpoint, run by the test body, with the state loop's channels held by the test.
struct Harness {
    GameServerConfig config;
    EndpointOptions options = quick_options();
    net::TransportSettings transport = game_transport_settings();
    std::uint16_t port = 0;
    // When set, the harness keeps a handle on the endpoint (`server`) for its load; the endpoint then
    // stays bound for as long as the harness lives.
    bool watch_load = false;
    std::optional<net::WtServer> server;
    CancellationToken cancel;
    std::optional<ServerEventReceiver> events;
    std::optional<Receiver<sim::SimControlMsg>> control_rx;
    std::optional<Sender<asio::ip::udp::endpoint>> holepunch_tx;
    bool with_holepunch = false;
    // When set, the endpoint's events go here (to a state loop) instead of to `events`.
    std::optional<ServerEventSender> loop_events;

    Harness() {
        config.port_number = 0;
        config.allow_unauthenticated_users = true;
    }

    asio::awaitable<bool> start() {
        auto ex = co_await asio::this_coro::executor;
        auto bound = bind_game_endpoint(ex, config, transport);
        if (!bound) {
            ADD_FAILURE() << net::debug_string(bound.error());
            co_return false;
        }
        port = bound->local_port();
        if (watch_load) server.emplace(*bound);
        auto [event_tx, event_rx] = make_channel<ServerEvent>();
        auto [control_tx, crx] = make_channel<sim::SimControlMsg>();
        events.emplace(std::move(event_rx));
        control_rx.emplace(std::move(crx));
        std::optional<HolepunchReceiver> holepunch_rx;
        if (with_holepunch) {
            auto [tx, rx] = make_channel<asio::ip::udp::endpoint>();
            holepunch_tx.emplace(std::move(tx));
            holepunch_rx.emplace(std::move(rx));
        }
        if (loop_events) event_tx = *loop_events;
        asio::co_spawn(ex,
                       wt_server_run(std::move(*bound), std::move(control_tx), std::move(event_tx),
                                     std::make_shared<const GameServerConfig>(config), cancel,
                                     std::move(holepunch_rx), options),
                       asio::detached);
        co_return true;
    }

    // Connects from `from` (a loopback address) and opens the stream; sends nothing.
    asio::awaitable<std::optional<RawPlayer>> connect_raw(std::string from = "127.0.0.1",
                                                          net::TransportSettings transport = {}) {
        auto ex = co_await asio::this_coro::executor;
        net::WtClientConfig client_config;
        client_config.address = asio::ip::udp::endpoint(asio::ip::make_address(from), 0);
        client_config.transport = transport;
        auto client = net::WtClient::create(ex, client_config);
        if (!client) {
            ADD_FAILURE() << net::debug_string(client.error());
            co_return std::nullopt;
        }
        RawPlayer player;
        player.client.emplace(std::move(*client));
        auto session =
            co_await player.client->connect("https://127.0.0.1:" + std::to_string(port) + "/any/path");
        if (!session) {
            ADD_FAILURE() << net::debug_string(session.error());
            co_return std::nullopt;
        }
        auto stream = co_await session->open_bi();
        if (!stream) {
            ADD_FAILURE() << net::debug_string(stream.error());
            co_return std::nullopt;
        }
        player.session.emplace(std::move(*session));
        player.stream.emplace(std::move(*stream));
        co_return player;
    }

    // The same, with the stream's frame ends.
    asio::awaitable<std::optional<Player>> connect(std::string from = "127.0.0.1",
                                                   net::TransportSettings transport = {}) {
        auto raw = co_await connect_raw(std::move(from), transport);
        if (!raw) co_return std::nullopt;
        Player player;
        player.client = std::move(raw->client);
        player.session = std::move(raw->session);
        player.writer.emplace(std::move(raw->stream->send));
        player.reader.emplace(std::move(raw->stream->recv), multiplayer::kServerFrameLimit);
        co_return player;
    }

    // The next event, or nothing after `limit`.
    asio::awaitable<std::optional<ServerEvent>> next_event(milliseconds limit = milliseconds(5000)) {
        auto raced = co_await (events->async_recv() || pause(limit));
        if (raced.index() != 0) co_return std::nullopt;
        auto event = std::move(std::get<0>(raced));
        if (!event) co_return std::nullopt;
        co_return std::move(*event);
    }
};

template <class V>
V* as(std::optional<ServerEvent>& event) {
    return event ? std::get_if<V>(&event->value) : nullptr;
}

// Every event until the channel closes (every sender gone); fails the test when it stays open past
// `limit`. Once the endpoint is cancelled and its players' connections have ended, nothing can send any
// more, so what this returns is all there will ever be: no quiet moment has to stand for "no more".
inline asio::awaitable<std::vector<ServerEvent>> events_until_closed(Harness& h, milliseconds limit) {
    std::vector<ServerEvent> all;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto raced = co_await (h.events->async_recv() || pause(milliseconds(50)));
        if (raced.index() == 0) {
            auto event = std::move(std::get<0>(raced));
            if (!event) co_return all;
            all.push_back(std::move(*event));
        } else if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the event channel stayed open";
            co_return all;
        }
    }
}

inline bool removal_of(const ServerEvent& event, const Uuid& id) {
    const auto* removed = std::get_if<ServerEvent::ClientRemoved>(&event.value);
    return removed != nullptr && removed->id == id;
}

inline int removals_of(const std::vector<ServerEvent>& events, const Uuid& id) {
    return static_cast<int>(
        std::ranges::count_if(events, [&](const ServerEvent& e) { return removal_of(e, id); }));
}

// The player's connection has ended: the events up to its removal, then, once the endpoint is cancelled,
// every later one. A removal that comes only with the cancel fails the test, so what the endpoint did
// of its own accord is told apart from what its end did.
inline asio::awaitable<std::vector<ServerEvent>> events_of_an_ended_player(Harness& h, const Uuid& id) {
    std::vector<ServerEvent> all;
    while (all.empty() || !removal_of(all.back(), id)) {
        auto event = co_await h.next_event(milliseconds(20'000));
        if (!event) {
            ADD_FAILURE() << "the player's removal did not come before the endpoint's end";
            break;
        }
        all.push_back(std::move(*event));
    }
    h.cancel.cancel();
    std::vector<ServerEvent> rest = co_await events_until_closed(h, milliseconds(10'000));
    all.insert(all.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    co_return all;
}

// A player that has sent its hello and been announced to the state loop.
struct Joined {
    Player player;
    ServerEvent::ClientAdded added;
};

inline asio::awaitable<std::optional<Joined>>
join(Harness& h, std::string name, std::string from = "127.0.0.1", net::TransportSettings transport = {}) {
    auto player = co_await h.connect(std::move(from), transport);
    if (!player) co_return std::nullopt;
    if (!co_await player->writer->write_message(hello(std::move(name)))) co_return std::nullopt;
    auto event = co_await h.next_event();
    auto* added = as<ServerEvent::ClientAdded>(event);
    if (!added) {
        ADD_FAILURE() << "no ClientAdded";
        co_return std::nullopt;
    }
    co_return Joined{std::move(*player), std::move(*added)};
}

inline asio::awaitable<std::optional<std::string>> read_frame(Player& player,
                                                              milliseconds limit = milliseconds(5000)) {
    auto raced = co_await (player.reader->read_message() || pause(limit));
    if (raced.index() != 0) co_return std::nullopt;
    auto text = std::move(std::get<0>(raced));
    if (!text) co_return std::nullopt;
    co_return std::move(*text);
}

// Joins a game whose endpoint feeds a state loop, and reads up to the world.
inline asio::awaitable<std::optional<Player>> join_game(Harness& h, std::string from, std::string name) {
    auto player = co_await h.connect(std::move(from));
    if (!player) co_return std::nullopt;
    if (!co_await player->writer->write_message(hello(std::move(name)))) co_return std::nullopt;
    for (;;) {
        auto frame = co_await read_frame(*player);
        if (!frame) co_return std::nullopt;
        if (frame->starts_with("{\"InitialFront\"")) co_return player;
    }
}

} // namespace quarvane::server::testing
