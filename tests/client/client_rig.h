#pragma once

// A client thread as the game starts it, with every channel end that a joined game holds kept here:
// the three destinations of the server's messages, the control-event queue's sender (the bridge's
// end) and the cancellation token.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/client/client.h"
#include "core/front_state/front_event.h"
#include "core/multiplayer/game_hello.h"
#include "core/protos/load_protos.h"

namespace quarvane::client::testing {

using namespace std::chrono_literals;

// The shortened waits of the tests; pulses are rare unless a test asks for them.
inline ClientTimings fast_timings() {
    ClientTimings t;
    t.listing_poll = 50ms;
    t.address_give_up = std::chrono::seconds(20);
    t.keep_alive = 60s;
    t.close_linger = 2s;
    t.listings_reader = online::ListingsReaderTimings{50ms, 200ms};
    return t;
}

// One prototype, "industrial/mill.bldg.json".
inline AllProtosRef test_protos() {
    auto protos = std::make_shared<AllProtos>();
    auto mill = std::make_shared<BldgProto>();
    mill->name = "industrial/mill.bldg.json";
    protos->by_name.emplace(mill->name, mill);
    protos->protos.push_back(mill);
    return protos;
}

inline multiplayer::JwtOrUnauth unauthenticated(std::string name = "Ada") {
    return multiplayer::JwtOrUnauth{multiplayer::JwtOrUnauth::Unauthenticated{std::move(name)}};
}
inline multiplayer::JwtOrUnauth logged_in(std::string token) {
    return multiplayer::JwtOrUnauth{multiplayer::JwtOrUnauth::Jwt{json::SecretText{std::move(token)}}};
}

struct ClientRig {
    Receiver<front_state::FrontEvent> events;
    Receiver<sim::SimOutputMsg> outputs;
    Receiver<sim::InfoUpdate> infos;
    std::optional<Sender<sim::SimControlMsg>> queue;
    CancellationToken cancel;
    JoinHandle<std::optional<std::string>> thread;

    static ClientRig start(JoinTarget target, multiplayer::JwtOrUnauth auth,
                           std::optional<std::string> password = std::nullopt,
                           ClientTimings timings = fast_timings(), bool keep_events = true) {
        auto [event_tx, event_rx] = make_channel<front_state::FrontEvent>();
        auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [queue_tx, queue_rx] = make_channel<sim::SimControlMsg>();
        CancellationToken cancel;
        std::optional<json::SecretText> secret;
        if (password) secret = json::SecretText{*password};
        ClientTaskInputs inputs{std::move(target),
                                std::move(auth),
                                std::move(event_tx),
                                std::move(output_tx),
                                std::move(info_tx),
                                std::move(secret),
                                cancel,
                                std::move(queue_rx),
                                test_protos(),
                                false,
                                timings};
        // Without a receiver the game's events have nowhere to go.
        if (!keep_events) Receiver<front_state::FrontEvent> gone = std::move(event_rx);
        auto thread = spawn_thread(
            [inputs = std::move(inputs)]() mutable { return client_thread_main(std::move(inputs)); });
        return ClientRig{std::move(event_rx), std::move(output_rx), std::move(info_rx),
                         std::move(queue_tx), std::move(cancel),    std::move(thread)};
    }

    // The thread's result: its error text (absent without one), or the message of an abnormal end.
    std::expected<std::optional<std::string>, std::string> join() { return thread.join(); }

    // Waits for the thread with a generous deadline; false when it is still running.
    bool wait_finished(std::chrono::milliseconds limit = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!thread.is_finished()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // The local port the client reported first.
    std::optional<std::uint16_t> local_port() {
        auto event = events.recv_for(20s);
        if (!event) return std::nullopt;
        const auto* port = std::get_if<front_state::FrontEvent::LocalPort>(&event->value);
        if (port == nullptr) return std::nullopt;
        return port->port;
    }
};

} // namespace quarvane::client::testing
