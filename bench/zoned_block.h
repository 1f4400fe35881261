#pragma once

// The city the growth benchmarks grow: an n x n block on a road grid (a road every 8 tiles), zoned
// residential, commercial and industrial in thirds from west to east, with the three utilities' providers
// above it, conduits along every block and the starter building in the north-west corner.

#include "core/protos/load_protos.h"
#include "core/sim/control_state.h"

namespace quarvane {

inline void lay_zoned_block(sim::ControlState& state, const AllProtos& protos, int n,
                            sim::Profiler& profiler) {
    const auto send = [&](sim::SimControlMsg msg) { state.handle_control_msg(std::move(msg), profiler); };
    // Conduits along the middle row of every block (a conduit reaches 3 tiles, a block is 7 rows deep),
    // joined by one column and a row above the block where the providers stand.
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        for (int x = 0; x < n; ++x)
            send(sim::SimControlMsg::PlaceConduit{u, TilePos{x, -3}});
        for (int y = -2; y < n; ++y)
            send(sim::SimControlMsg::PlaceConduit{u, TilePos{0, y}});
        for (int y = 4; y < n; y += 8)
            for (int x = 1; x < n; ++x)
                send(sim::SimControlMsg::PlaceConduit{u, TilePos{x, y}});
    }
    const auto place = [&](const char* name, int x, int y) {
        send(sim::SimControlMsg::PlaceBuilding{protos.find(name), TilePos{x, y}, 0, false});
    };
    // Providers above the block, far enough from homes for their pollution to matter little.
    place("utility/pumping-station.bldg.json", 0, -3);
    place("utility/treatment-plant.bldg.json", 3, -3);
    place("utility/solar-farm.bldg.json", 6, -3);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; j += 8) {
            place("roads/road.x.bldg.json", i, j);
            if (i % 8 != 0) place("roads/road.x.bldg.json", j, i);
        }
    }
    place("civic/trading-post.bldg.json", 1, 1);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (x % 8 == 0 || y % 8 == 0 || (x < 3 && y < 3)) continue;
            const ZoneType z = x < n / 3 ? ZoneType::Residential
                                         : (x < 2 * n / 3 ? ZoneType::Commercial : ZoneType::Industrial);
            send(sim::SimControlMsg::ZoneChange{TilePos{x, y}, z});
        }
    }
}

} // namespace quarvane
