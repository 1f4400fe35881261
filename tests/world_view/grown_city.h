/*
 * Fills a FrameCity's front state with a dense, repeatable city for tests that need every kind of
 * content at once. grow_city works in a fixed order. It places roads, then each block's buildings,
 * simulation placements and zones, then calls load_done. After that come water, sewer and power
 * conduits and subway lines, and finally info updates for network usage, traffic, car presence,
 * influences and recheck queues. Every value comes from tile coordinates and the block counter, so
 * two calls with the same side build the same city.
 */
#pragma once

// A grown city built straight into the front state of a FrameCity: a street grid, every kind of
// footprint (some under construction, some abandoned), zones, the three conduits, subway lines,
// traffic and car presence, and data for every overlay. Deterministic for a given side.

#include "frame_fixture.h"

namespace quarvane::world_view::testing {

// side is the edge of the filled square, covering tiles 0 to side − 1 on both axes.
inline void grow_city(FrameCity& city, std::int32_t side = 256) {
    using front_state::InfoUpdate;
    auto& f = city.front();
    auto& h = city.harness();
    // Every 16th row and column is road, which leaves 15 × 15 blocks between them.
    const auto street = [](std::int32_t v) { return v % 16 == 0; };
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) {
            if (street(x) || street(y)) city.place("roads/road.x.bldg.json", x, y);
        }
    }
    // Each 15 × 15 block: a row of houses, a mall, a station, a pump, a polluter, an idle station,
    // a metro entrance and a depot; the rest zoned.
    std::uint32_t n = 0;
    // Blocks start one tile past a street and must fit 15 tiles before the edge. With side 256
    // that gives 16 blocks per axis, 256 in all, and n numbers them row by row.
    for (std::int32_t by = 1; by + 15 <= side; by += 16) {
        for (std::int32_t bx = 1; bx + 15 <= side; bx += 16, ++n) {
            for (std::int32_t i = 0; i < 14; i += 2)
                city.place("house.bldg.json", bx + i, by + 2, 0, (i + n) % 5 == 0);
            // n % 4 rotates the mall, pump and depot differently from block to block.
            city.place("mall.bldg.json", bx, by + 4, static_cast<std::uint8_t>(n % 4));
            city.place("fire-station.bldg.json", bx + 4, by + 4);
            city.place("pump.bldg.json", bx + 7, by + 4, static_cast<std::uint8_t>(n % 4));
            city.place("polluter.bldg.json", bx + 11, by + 4);
            city.place("idle-station.bldg.json", bx + 12, by + 4);
            city.place("metro.bldg.json", bx + 13, by + 4);
            city.place("depot.bldg.json", bx + 4, by + 8, static_cast<std::uint8_t>(n % 4));
            // This house is placed by the simulation rather than the player, and every other block
            // marks it abandoned.
            h.sim_places("house.bldg.json", TilePos{bx + 8, by + 9}, n % 3 == 0);
            h.output(front_state::SimOutputMsg::AbandonState{TilePos{bx + 8, by + 9}, n % 2 == 0});
            // Zone types cycle with (x + y) % 3 over the block's last four rows.
            for (std::int32_t y = by + 11; y < by + 15; ++y)
                for (std::int32_t x = bx; x < bx + 15; ++x)
                    f.zone_change(x, y, static_cast<ZoneType>((x + y) % 3), false);
        }
    }
    // The placements above must come before load_done; the conduits, subway and info below come
    // after it.
    h.load_done();
    // Rows 1 and 15 of every 16 carry water and power, and column 1 of every 16 carries sewer.
    // With side 256, subway lines run along rows 8, 72, 136 and 200.
    for (std::int32_t v = 0; v < side; ++v) {
        if (v % 16 == 1 || v % 16 == 15)
            for (std::int32_t x = 0; x < side; ++x)
                f.place_conduit(v % 16 == 1 ? UtilId::Water : UtilId::Power, x, v, false);
        if (v % 16 == 1)
            for (std::int32_t y = 0; y < side; ++y)
                f.place_conduit(UtilId::Sewer, v, y, false);
        if (v % 64 == 8)
            for (std::int32_t x = 0; x < side; ++x)
                f.place_subway(x, v, false);
    }
    // Overlay data.
    for (std::uint64_t id = 0; id < 16; ++id)
        for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power})
            h.info(InfoUpdate::UtilNetworkUpdate{u, id, 100 + id * 10, id * 13});
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) {
            const TilePos t{x, y};
            // Each 64 × 64 square gets one network id; with side 256 the ids run from 0 to 15,
            // matching the updates above.
            const auto net = static_cast<std::uint64_t>((x / 64) * 4 + y / 64);
            for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power})
                if (f.conduits(u).contains(t)) h.info(InfoUpdate::UtilNetworkAt{t, u, net});
            if (street(x) || street(y)) {
                // A traffic value taken from the coordinates; (16, 0) gives 112. Cars are marked
                // where the value exceeds 100, and also on every tile of a subway row.
                const auto v = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
                h.info(InfoUpdate::Traffic{t, v, static_cast<std::uint8_t>(v / 4),
                                           static_cast<std::uint8_t>(v / 5), y % 64 == 8});
                if (v > 100) h.info(InfoUpdate::AnyCarPresence{t, true});
            }
            if (y % 64 == 8) h.info(InfoUpdate::AnyCarPresence{t, true});
            // wave lies between −200 and 199; (0, 0) gives −200. Zero is skipped, and the five
            // influences get copies of it that are scaled or have their sign flipped.
            const std::int32_t wave = (x * 31 + y * 17) % 400 - 200;
            if (wave != 0) {
                h.info(InfoUpdate::Pollution{t, wave});
                h.info(InfoUpdate::FireSafety{t, -wave});
                h.info(InfoUpdate::Healthcare{t, wave / 2});
                h.info(InfoUpdate::CrimeSafety{t, wave * 3});
                h.info(InfoUpdate::Education{t, 150 - wave});
            }
            // Recheck keys follow a sparse diagonal pattern with footprint widths 1 to 3. Roots go
            // where (x · y) % 97 is 1.
            if ((x + y) % 29 == 0)
                h.info(InfoUpdate::RecheckQueue{t, Footprint{static_cast<std::uint8_t>(1 + x % 3), 1}, true});
            if ((x * y) % 97 == 1) h.info(InfoUpdate::RecheckFromQueue{t});
        }
    }
    // Applies everything the harness has queued, so the city is complete when grow_city returns.
    f.drain_sim_messages();
}

} // namespace quarvane::world_view::testing
