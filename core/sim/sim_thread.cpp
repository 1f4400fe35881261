#include "core/sim/sim_thread.h"

#include "core/sim/control_state.h"
#include "core/sim/profiler.h"

namespace quarvane::sim {

std::pair<std::shared_ptr<const AllProtos>, SimJoinHandle>
launch_sim_engine(const std::filesystem::path& prototype_dir, std::vector<std::uint8_t> world_seed,
                  Receiver<SimControlMsg> control, Sender<SimOutputMsg> output, Sender<InfoUpdate> info,
                  bool main_menu, Duration send_interval) {
    auto protos = std::make_shared<const AllProtos>(load_protos(prototype_dir.string(), main_menu));
    auto handle =
        start_sim_thread(protos, prototype_dir, std::move(world_seed),
                         SimChannels{std::move(control), std::move(output), std::move(info)}, send_interval);
    return {std::move(protos), std::move(handle)};
}

SimJoinHandle start_sim_thread(std::shared_ptr<const AllProtos> protos, std::filesystem::path prototype_dir,
                               std::vector<std::uint8_t> world_seed, SimChannels channels,
                               Duration send_interval) {
    // The closure owns everything the thread uses and hands it to the body, so a broken invariant
    // releases it (and closes the owner's channels) while unwinding.
    return spawn_thread([dir = std::move(prototype_dir), protos = std::move(protos),
                         seed = std::move(world_seed), ch = std::move(channels), send_interval]() mutable {
        sim_thread_main(std::move(dir), std::move(protos), std::move(seed), std::move(ch), send_interval);
    });
}

void sim_thread_main(std::filesystem::path prototype_dir, std::shared_ptr<const AllProtos> protos,
                     std::vector<std::uint8_t> world_seed, SimChannels channels, Duration send_interval) {
    SteadyTimeSource time;
    std::unique_ptr<Profiler> profiler = profiler_from_env(prototype_dir, time);
    {
        ControlState state(std::move(channels.control), std::move(channels.output), std::move(channels.info),
                           std::move(protos), std::move(world_seed), send_interval, time);
        state.run(*profiler);
    } // destroying the state drops the output senders: the owner sees both channels close
    profiler->finish();
}

} // namespace quarvane::sim
