/*
 * Builds a deterministic FrontData for save tests. Entries are laid out in 12-by-12 blocks on a
 * grid 64 blocks wide, with up to 32 entries per block. Each entry adds one building and one zone,
 * each block adds a 12-tile conduit row, and every fifth block adds a subway tile. With the
 * overlay flag it also fills a MultiplayerOnlyFrontData with small maps, empty maps and extreme
 * 32-bit values.
 */
#pragma once

// A grown city as a save holds it: buildings placed by the player and grown by the simulation on
// zoned blocks, conduits under the streets, subway lines, and optionally the overlay part.
// Deterministic for a given size.

#include "core/front_state/front_data.h"

#include <cstdint>
#include <random>
#include <string>

namespace quarvane::saves::testing {

inline front_state::FrontData grown_city(int buildings, bool with_overlay = false) {
    using sim::SaveBuildingEntry;
    front_state::FrontData city;
    // The fixed seed makes every call with the same arguments return the same city. So does the
    // fixed order of the two rng() calls per building: rotation first, then name.
    std::mt19937 rng(20240611u);
    static const char* const kNames[] = {"residential/small_house_1.bldg.json", "commercial/shop_2.bldg.json",
                                         "industrial/workshop.bldg.json", "roads/road.bldg.json",
                                         "service/school_east.bldg.json"};
    const int side = 1;
    int placed = 0;
    for (int block = 0; placed < buildings; ++block) {
        // Block 65 sits in column 1, row 1, so bx = 1 * 12 - 384 = -372 and by = 1 * 12 - 384 =
        // -372. Block 0 starts at (-384, -384).
        const int bx = (block % 64) * 12 - 384;
        const int by = (block / 64) * 12 - 384;
        // placed counts across all blocks, so the last block may hold fewer than 32 entries. A
        // count of 0 or less fails the outer condition at once and yields a city with no blocks.
        for (int i = 0; i < 32 && placed < buildings; ++i, ++placed) {
            const TilePos tile{bx + (i % 8) * side, by + (i / 8) * 2};
            const auto rotation = static_cast<std::uint8_t>(rng() % 4);
            std::string name = kNames[rng() % 5];
            SaveBuildingEntry entry{SaveBuildingEntry::WithRotation{tile, rotation, std::move(name)}};
            // In a full block, entries 0, 7, 14, 21 and 28 (five of 32) go to the player list, and
            // the rest go to the simulation list.
            if (i % 7 == 0)
                city.player_placed_buildings.push_back(std::move(entry));
            else
                city.sim_placed_buildings.push_back(std::move(entry));
            city.zones.emplace_back(tile, static_cast<ZoneType>(block % 3));
        }
        for (int x = 0; x < 12; ++x)
            city.conduits[static_cast<UtilId>(block % 3)].push_back({bx + x, by + 11});
        if (block % 5 == 0) city.subway_tiles.push_back({bx, by});
    }
    city.treasury_balance = -1234567;
    city.seed = {12, 250, 3, 0, 77, 9};
    if (with_overlay) {
        front_state::MultiplayerOnlyFrontData overlay;
        overlay.time_scale = 2;
        front_state::VisualUtilNetworks power;
        power.networks = {{500, 120}, {0, 0}, {7, 7}};
        power.by_tile[{3, 4}] = 0;
        power.by_tile[{3, 5}] = 2;
        power.by_tile[{9, 9}] = 17;
        overlay.visual_util_networks[UtilId::Power] = power;
        overlay.visual_util_networks[UtilId::Water] = {};
        overlay.any_car_presence = {{5, 5}, {6, 5}};
        overlay.abandonment = {{-1, -2}};
        overlay.traffic = {{{5, 5}, {40, 0, 3}}, {{6, 5}, {255, 1, 2}}};
        // Pollution and crime safety hold INT32_MAX and INT32_MIN, the two ends of the 32-bit
        // range.
        overlay.pollution = {{{6, 2}, -15}, {{7, 2}, 2147483647}};
        overlay.fire_safety = {{{1, 1}, 3}};
        overlay.healthcare = {};
        overlay.crime_safety = {{{0, 0}, -2147483647 - 1}};
        overlay.education = {{{2, 2}, 9}};
        city.multiplayer_only = std::move(overlay);
    }
    return city;
}

} // namespace quarvane::saves::testing
