#pragma once

#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/protos/load_protos.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"
#include "core/sim/sim_clock.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace quarvane::sim {

using SimJoinHandle = JoinHandle<void>;

struct SimChannels {
    Receiver<SimControlMsg> control;
    Sender<SimOutputMsg> output;
    Sender<InfoUpdate> info;
};

// Loads the prototypes on the calling thread, then starts the simulation thread on them. Returns the
// caller's handle on the prototypes and the thread's join handle, which yields the message of the broken
// invariant that ended the thread, if one did.
std::pair<std::shared_ptr<const AllProtos>, SimJoinHandle>
launch_sim_engine(const std::filesystem::path& prototype_dir, std::vector<std::uint8_t> world_seed,
                  Receiver<SimControlMsg> control, Sender<SimOutputMsg> output, Sender<InfoUpdate> info,
                  bool main_menu, Duration send_interval);

// The same on an already loaded prototype set.
SimJoinHandle start_sim_thread(std::shared_ptr<const AllProtos> protos, std::filesystem::path prototype_dir,
                               std::vector<std::uint8_t> world_seed, SimChannels channels,
                               Duration send_interval);

// The body of the simulation thread: profiler, control state, loop until the control channel closes.
void sim_thread_main(std::filesystem::path prototype_dir, std::shared_ptr<const AllProtos> protos,
                     std::vector<std::uint8_t> world_seed, SimChannels channels, Duration send_interval);

} // namespace quarvane::sim
