#include "core/client/client.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/sim/sim_thread.h"

namespace quarvane::client {

namespace {

// A simulation that is fed nothing: its control channel is closed before it starts, so it ends as
// soon as it has loaded the prototypes, which are all this wants of it.
AllProtosRef load_protos_through_simulation(const std::filesystem::path& prototype_dir) {
    auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
    auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
    auto [protos, thread] =
        sim::launch_sim_engine(prototype_dir, {}, std::move(control_rx), std::move(output_tx),
                               std::move(info_tx), false, std::chrono::seconds(1));
    {
        // The three ends kept here go at once.
        auto dropped_control = std::move(control_tx);
        auto dropped_output = std::move(output_rx);
        auto dropped_info = std::move(info_rx);
    }
    auto ended = thread.join();
    if (!ended) broken_invariant(std::move(ended.error()));
    return protos;
}

} // namespace

std::expected<MultiplayerClientHandle, std::string> start_multiplayer_client(
    JoinTarget target, Receiver<sim::SimControlMsg> control, Sender<sim::SimOutputMsg> sim_output,
    Sender<sim::InfoUpdate> info_updates, Sender<front_state::FrontEvent> front_events,
    const std::filesystem::path& prototype_dir, bool use_dev_infra, multiplayer::JwtOrUnauth authentication,
    std::optional<std::string> join_password, ClientTimings timings) {
    // Loaded on a thread of its own, so that a prototype set that cannot be loaded ends that thread and
    // not the caller's.
    auto loaded = spawn_thread([dir = prototype_dir] { return load_protos_through_simulation(dir); }).join();
    if (!loaded) return std::unexpected("Failed to load building prototypes: " + loaded.error());
    AllProtosRef protos = std::move(*loaded);

    auto [queue_tx, queue_rx] = make_channel<sim::SimControlMsg>();
    spawn_thread([control = std::move(control), queue = std::move(queue_tx)]() mutable {
        forward_client_control_events_thread(std::move(control), std::move(queue));
    }).detach();

    CancellationToken cancel;
    std::optional<json::SecretText> password;
    if (join_password) password = json::SecretText{std::move(*join_password)};
    ClientTaskInputs inputs{std::move(target),
                            std::move(authentication),
                            std::move(front_events),
                            std::move(sim_output),
                            std::move(info_updates),
                            std::move(password),
                            cancel,
                            std::move(queue_rx),
                            protos,
                            use_dev_infra,
                            std::move(timings)};
    auto thread = spawn_thread(
        [inputs = std::move(inputs)]() mutable { return client_thread_main(std::move(inputs)); });
    return MultiplayerClientHandle{std::move(protos), std::move(thread), std::move(cancel)};
}

void forward_client_control_events_thread(Receiver<sim::SimControlMsg> control,
                                          Sender<sim::SimControlMsg> queue) {
    print_line(stdout, "sender activated\n");
    for (;;) {
        auto msg = control.recv();
        if (!msg) return;
        if (!queue.send(std::move(*msg))) {
            print_line(stderr, "Send failed: SendError { .. }\n");
            return;
        }
    }
}

std::optional<std::string> client_thread_main(ClientTaskInputs inputs) {
    const JoinTarget target = inputs.target;
    std::optional<std::expected<ConnectionEnd, ClientConnectionError>> outcome;
    {
        asio::io_context context(1);
        asio::co_spawn(
            context, client_connection_task(std::move(inputs)),
            [&](std::exception_ptr failure, std::expected<ConnectionEnd, ClientConnectionError> result) {
                // The companions end with the runtime, whatever they were doing.
                context.stop();
                if (failure) std::rethrow_exception(failure);
                outcome = std::move(result);
            });
        context.run();
    }
    if (!outcome) broken_invariant("the client's connection task did not finish");
    if (*outcome) return connection_end_text(**outcome);
    // The player reads what to check; the error itself is for whoever reads the log.
    print_err("Failed to join the game server: {}", outcome->error().text());
    return connection_failure_text(outcome->error(), target);
}

} // namespace quarvane::client
