/*
 * Builds the main world view's sprite items. Each tile yields either its building, with
 * construction progress and abandoned greying, or a terrain decoration. The item is flagged when
 * any footprint tile has a car presence, and network sprites also get animated vehicles from the
 * tile's traffic. Vehicle prototypes come from play_vehicles, where cars are optional and the bus
 * and truck are required, or from menu_vehicles, which uses the cursor for all of them.
 * without_vehicles supplies empty tables instead.
 */
#include "core/world_view/sampler_world.h"

#include <cmath>

#include "core/base/broken_invariant.h"
#include "core/base/tile_offset.h"
#include "core/world_view/neighbours.h"
#include "core/world_view/zone_painters.h"

namespace quarvane::world_view {

std::string vehicle_proto_name(const char* model) {
    return std::string("vehicles/") + model + ".bldg.json";
}

namespace {

BldgProtoRef required(const EntireProtos& sets, const std::string& name) {
    const ProtoSpritesRef s = sets.get(name);
    if (!s) broken_invariant("Missing prototype '" + name + "'");
    return s->proto;
}

SpriteItem vehicle(const BldgProtoRef& proto, std::int32_t x, std::int32_t y, std::uint8_t rotation) {
    SpriteItem item;
    item.proto = proto;
    item.x = x;
    item.y = y;
    item.rotation = rotation;
    return item;
}

std::uint32_t slots_of(std::uint32_t intensity) {
    // Rounds up into 0..10 slots: intensity 0 gives 0, 1 gives 1, 128 gives 6 and 255 gives 10.
    return (10u * intensity + 254u) / 255u;
}

} // namespace

Vehicles play_vehicles(const EntireProtos& sets) {
    Vehicles v;
    for (const char* model : kCarModels) {
        // Missing car models are skipped; an empty car list later turns vehicle drawing off in
        // draw.
        if (const ProtoSpritesRef s = sets.get(vehicle_proto_name(model))) v.cars.push_back(s->proto);
    }
    v.bus = required(sets, vehicle_proto_name("bus"));
    v.truck = required(sets, vehicle_proto_name("truck"));
    return v;
}

Vehicles menu_vehicles(const EntireProtos& sets) {
    const BldgProtoRef cursor = required(sets, "cursor.bldg.json");
    return Vehicles{{cursor, cursor, cursor, cursor}, cursor, cursor};
}

SamplerWorld SamplerWorld::without_vehicles(const front_state::FrontState& front, WorldSeed& seed,
                                            const Terrain& terrain, double phase, const EntireProtos& sets) {
    // These function-local statics live for the whole program, so any reference kept to them stays
    // valid after the call returns.
    static const Vehicles no_vehicles;
    static const front_state::TileMap<front_state::VisualTraffic> no_traffic;
    static const front_state::TileSet no_cars;
    return SamplerWorld(front, seed, terrain, no_vehicles, phase, sets, front.clock().tick_count(),
                        no_traffic, no_cars);
}

float construction_fraction(std::uint64_t now, std::uint64_t start, std::uint64_t construct_time) {
    const float q = static_cast<float>(now - start) / static_cast<float>(construct_time);
    // A construct time of 0 gives NaN when no time has passed, which counts as fully built, or
    // infinity, which is clamped to 1. For example, 30 ticks out of 120 gives 0.25.
    if (std::isnan(q)) return 1.0f;
    return std::min(q, 1.0f);
}

void SamplerWorld::draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) {
    SpriteItem item;
    const auto at = front_.building_at(x, y);
    if (!at) {
        // The item takes the decoration's own coordinates and rotation rather than x and y.
        TerrainDecoration d = terrain_.decoration_at(seed_, terrain_.biome_at(seed_, x, y), x, y);
        item.proto = std::move(d.proto);
        item.x = d.x;
        item.y = d.y;
        item.rotation = d.rotation;
    } else {
        const front_state::PlacedBuilding& b = *at->building;
        item.proto = b.proto;
        // A building is drawn from its origin, so every tile of its footprint emits the same item.
        item.x = b.origin.x;
        item.y = b.origin.y;
        item.rotation = b.rotation;
        if (at->construction_started)
            item.visible_fraction =
                construction_fraction(now_, *at->construction_started, b.proto->construct_time);
        item.gray = at->abandoned;
    }
    const ProtoSprites& set = sets_.at(item.proto->id);
    const RotatedSize size = rotated_footprint(*item.proto, item.rotation);
    // Scans the rotated footprint, wrapped around the map, and stops at the first tile with a car.
    if (size.w > 0 && size.h > 0 && !car_presence_.empty()) {
        for (std::int32_t dy = 0; dy < size.h && !item.cars; ++dy) {
            for (std::int32_t dx = 0; dx < size.w; ++dx) {
                if (car_presence_.contains(wrapped_offset(TilePos{item.x, item.y}, dx, dy))) {
                    item.cars = true;
                    break;
                }
            }
        }
    }
    // The id is read before the item is moved into the list.
    const std::uint64_t id = item.proto->id;
    items.emplace_back(std::move(item));
    if (set.kind() == SpriteKind::network && !vehicles_.cars.empty()) draw_vehicles(x, y, id, items);
}

void SamplerWorld::draw_vehicles(std::int32_t x, std::int32_t y, std::uint64_t proto_id,
                                 std::vector<DrawItem>& items) {
    const auto it = traffic_.find(TilePos{x, y});
    if (it == traffic_.end()) return;
    const std::uint32_t bus = it->second.bus_only_intensity;
    const std::uint32_t truck = it->second.truck_only_intensity;
    const std::uint32_t total = it->second.total_volume_intensity;
    const NeighbourFlags n = same_proto_neighbours(x, y, front_, proto_id);
    const bool along_x = straight_along_x(n);
    // Vehicles appear only where neighbours of the same prototype make a straight run.
    if (!along_x && !straight_along_y(n)) return;
    const std::uint8_t along = along_x ? 1 : 0;
    // Cars get whatever intensity is left after trucks and buses, floored at 0; for example, total
    // 200, truck 50 and bus 30 leave 120.
    std::uint32_t rest = total > truck ? total - truck : 0;
    rest = rest > bus ? rest - bus : 0;
    const std::uint32_t b = slots_of(bus);
    const std::uint32_t t = b + slots_of(truck);
    // Slots [0,b) are buses, [b,t) trucks and [t,u) cars; bus 30, truck 50 and rest 120 give b =
    // 2, t = 4 and u = 9.
    const std::uint32_t u = t + slots_of(rest);
    constexpr std::int64_t kSlots = 10;
    const std::int64_t r = wrap_mod(phase_steps(phase_, 10.0), kSlots);
    const std::int64_t d = wrap_mod(tile_diagonal(x, y), kSlots);
    // Two lanes move in opposite directions along the diagonal over ten slots. A lane draws a
    // vehicle only when its slot falls below u, so busier tiles show vehicles more often.
    const std::int64_t lanes[2] = {wrap_mod(r + d, kSlots), wrap_mod(r - d, kSlots)};
    for (int lane = 0; lane < 2; ++lane) {
        const auto s = static_cast<std::uint32_t>(lanes[lane]);
        if (s >= u) continue;
        const BldgProtoRef& proto = s < b   ? vehicles_.bus
                                    : s < t ? vehicles_.truck
                                            : vehicles_.cars[s % vehicles_.cars.size()];
        // Lane 1's rotation is two steps past lane 0's.
        items.emplace_back(vehicle(proto, x, y, static_cast<std::uint8_t>(along + 2 * lane)));
    }
}

} // namespace quarvane::world_view
