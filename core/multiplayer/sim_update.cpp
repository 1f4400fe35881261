/*
 * Converts one simulation output into the update sent to players by visiting its variant and
 * building the alternative of the same name, field for field. Prototype handles become names, and
 * the end-of-load notice yields nothing.
 */
#include "core/multiplayer/sim_update.h"

namespace quarvane::multiplayer {

std::optional<SimUpdateMsg> sim_update_from_output(const sim::SimOutputMsg& output) {
    using Out = sim::SimOutputMsg;
    using Up = SimUpdateMsg;
    // Each branch is chosen at compile time, and the final static_assert makes any output
    // alternative without a branch of its own fail to build.
    return std::visit(
        [](const auto& o) -> std::optional<SimUpdateMsg> {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Out::PlaceBuilding>) {
                // A null prototype gives an empty name, and the output's sim_placed flag becomes
                // grown.
                return Up::PlaceBuilding{o.proto ? o.proto->name : std::string(), o.anchor, o.rotation,
                                         o.sim_placed, o.under_construction};
            } else if constexpr (std::is_same_v<T, Out::AbandonState>) {
                // The output's abandoning flag travels as abandoned.
                return Up::AbandonState{o.anchor, o.abandoning};
            } else if constexpr (std::is_same_v<T, Out::QueriedUtilInfo>) {
                return Up::QueriedUtilInfo{o.tile, o.info};
            } else if constexpr (std::is_same_v<T, Out::QueriedTrafficInfo>) {
                return Up::QueriedTrafficInfo{o.tile, o.info};
            } else if constexpr (std::is_same_v<T, Out::QueriedEconInfo>) {
                return Up::QueriedEconInfo{o.tile, o.info};
            } else if constexpr (std::is_same_v<T, Out::QueriedReachable>) {
                return Up::QueriedReachable{o.tile, o.market, o.tiles};
            } else if constexpr (std::is_same_v<T, Out::QueriedPathsThru>) {
                return Up::QueriedPathsThru{o.tile, o.paths};
            } else if constexpr (std::is_same_v<T, Out::QueriedPathsEnd>) {
                return Up::QueriedPathsEnd{o.tile, o.paths};
            } else if constexpr (std::is_same_v<T, Out::FreezeAbandons>) {
                return Up::FreezeAbandons{};
            } else if constexpr (std::is_same_v<T, Out::ThawAbandons>) {
                return Up::ThawAbandons{};
            } else {
                static_assert(std::is_same_v<T, Out::LoadDone>);
                // LoadDone stays on the server: an empty result tells the caller there is nothing
                // to send.
                return std::nullopt;
            }
        },
        output.value);
}

} // namespace quarvane::multiplayer
