#include "tools/gen_starter_level/town.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace gen_starter_level {

using quarvane::TilePos;
using quarvane::ZoneType;
using quarvane::saves::CurrentSave;
using quarvane::sim::SaveBuildingEntry;

namespace {

constexpr const char* kRoad = "roads/road.x.bldg.json";

// The town's extent: the main street runs along y = 0 from x = -kHalf to kHalf, the side streets
// along x = ±kSide from y = -kReach to kReach.
constexpr std::int32_t kHalf = 12;
constexpr std::int32_t kSide = 7;
constexpr std::int32_t kReach = 5;

void building(std::vector<SaveBuildingEntry>& list, std::int32_t x, std::int32_t y, std::uint8_t rotation,
              std::string name) {
    list.push_back(SaveBuildingEntry{SaveBuildingEntry::WithRotation{{x, y}, rotation, std::move(name)}});
}

void zone_block(CurrentSave& town, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                ZoneType zone) {
    for (std::int32_t y = y0; y <= y1; ++y)
        for (std::int32_t x = x0; x <= x1; ++x)
            town.front_data.zones.emplace_back(TilePos{x, y}, zone);
}

} // namespace

CurrentSave starter_town(std::optional<quarvane::SemVer> version) {
    CurrentSave town;
    town.game_semantic_version = std::move(version);
    auto& player = town.front_data.player_placed_buildings;
    auto& grown = town.front_data.sim_placed_buildings;

    // Streets: the main street, then the two side streets crossing it.
    for (std::int32_t x = -kHalf; x <= kHalf; ++x)
        building(player, x, 0, 0, kRoad);
    for (const std::int32_t x : {-kSide, kSide})
        for (std::int32_t y = -kReach; y <= kReach; ++y)
            if (y != 0) building(player, x, y, 0, kRoad);

    // The Trading Post south of the main street, its front (the -y side) to it, and a park across.
    building(player, 1, 1, 0, "civic/trading-post.bldg.json");
    building(player, 2, -1, 2, "civic/park.bldg.json");

    // Zoned blocks two tiles deep on both sides of the main street: homes to the west, shops in the
    // middle, workshops to the east. The rows touching a street face it: rotation 0 turns a front to -y
    // (the street north of it), 2 to +y.
    zone_block(town, -kHalf, -kSide - 1, -2, -1, ZoneType::Residential);
    zone_block(town, -kHalf, -kSide - 1, 1, 2, ZoneType::Residential);
    zone_block(town, -kSide + 1, -2, -2, -1, ZoneType::Commercial);
    zone_block(town, -kSide + 1, -2, 1, 2, ZoneType::Commercial);
    zone_block(town, 4, kSide - 1, 1, 2, ZoneType::Commercial);
    zone_block(town, kSide + 1, kHalf, -2, -1, ZoneType::Industrial);
    zone_block(town, kSide + 1, kHalf, 1, 2, ZoneType::Industrial);

    // The first grown buildings, on their zones along the main street: each zone's first step, which
    // needs no utilities, so none is abandoned before the player lays pipes and wires.
    for (const std::int32_t x : {-12, -11, -9})
        building(grown, x, 1, 0, "residential/cottage.bldg.json");
    for (const std::int32_t x : {-11, -10})
        building(grown, x, -1, 2, "residential/cottage.bldg.json");
    building(grown, -5, 1, 0, "commercial/corner-shop.bldg.json");
    building(grown, -3, -1, 2, "commercial/corner-shop.bldg.json");
    building(grown, 9, 1, 0, "industrial/lumber-yard.bldg.json");
    building(grown, 11, -1, 2, "industrial/lumber-yard.bldg.json");

    town.front_data.treasury_balance = 100000;
    town.front_data.seed = {0x51, 0x7A, 0x03, 0xC4, 0x2E, 0x99};
    // The camera looks at the middle of the main street.
    town.camera.rotation = 0;
    town.camera.center_x_real = 0.5;
    town.camera.center_y_real = 0.5;
    return town;
}

std::vector<std::string> town_faults(const CurrentSave& town, const quarvane::AllProtos& protos) {
    std::vector<std::string> faults;
    const auto& data = town.front_data;
    std::map<TilePos, ZoneType> zones;
    for (const auto& [tile, zone] : data.zones)
        zones.insert_or_assign(tile, zone);
    std::map<TilePos, std::string> covered; // tile -> the prototype standing on it
    std::set<TilePos> roads;
    struct Standing {
        TilePos origin;
        std::int32_t width;
        std::string name;
    };
    std::vector<Standing> standing;
    const auto enter = [&](const SaveBuildingEntry& entry, bool grown) {
        const quarvane::BldgProtoRef proto = protos.find(entry.proto_name());
        if (!proto) {
            faults.push_back(fmt::format("'{}' names no prototype", entry.proto_name()));
            return;
        }
        const auto width = static_cast<std::int32_t>(proto->footprint()[0]);
        const TilePos origin = entry.tile();
        for (std::int32_t dy = 0; dy < width; ++dy)
            for (std::int32_t dx = 0; dx < width; ++dx) {
                const TilePos t{origin.x + dx, origin.y + dy};
                if (const auto [it, fresh] = covered.emplace(t, proto->name); !fresh)
                    faults.push_back(fmt::format("'{}' at ({}, {}) overlaps '{}'", proto->name, origin.x,
                                                 origin.y, it->second));
                const auto zone = zones.find(t);
                if (grown && (!proto->zone || zone == zones.end() || zone->second != *proto->zone))
                    faults.push_back(fmt::format("grown '{}' at ({}, {}) stands off its zone", proto->name,
                                                 origin.x, origin.y));
                if (!grown && zone != zones.end())
                    faults.push_back(
                        fmt::format("'{}' at ({}, {}) covers a zoned tile", proto->name, origin.x, origin.y));
            }
        if (proto->name == kRoad)
            roads.insert(origin);
        else
            standing.push_back({origin, width, proto->name});
    };
    for (const auto& e : data.player_placed_buildings)
        enter(e, false);
    for (const auto& e : data.sim_placed_buildings)
        enter(e, true);

    // Every building and zoned tile lies beside a street: a road tile within one step of its footprint.
    const auto beside_road = [&](TilePos origin, std::int32_t width) {
        for (std::int32_t y = origin.y - 1; y <= origin.y + width; ++y)
            for (std::int32_t x = origin.x - 1; x <= origin.x + width; ++x)
                if (roads.contains({x, y})) return true;
        return false;
    };
    for (const Standing& s : standing)
        if (!beside_road(s.origin, s.width))
            faults.push_back(fmt::format("'{}' at ({}, {}) is out of reach of the streets", s.name,
                                         s.origin.x, s.origin.y));
    for (const auto& [tile, zone] : zones)
        if (!beside_road({tile.x - 1, tile.y - 1}, 3))
            faults.push_back(
                fmt::format("zoned tile ({}, {}) is out of reach of the streets", tile.x, tile.y));
    return faults;
}

} // namespace gen_starter_level
