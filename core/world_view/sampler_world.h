#pragma once

// The city as it stands: every building (rising while built, gray when abandoned), the decoration of
// every empty tile, and buses, trucks and cars moving along straight roads that carry traffic.

#include <cstdint>
#include <vector>

#include "core/front_state/front_state.h"
#include "core/world_view/draw_item.h"
#include "core/world_view/sprite_sets.h"
#include "core/world_view/terrain.h"
#include "core/world_view/world_seed.h"

namespace quarvane::world_view {

// The road vehicles of a world pass; the car list may be empty (no vehicles are drawn then).
struct Vehicles {
    std::vector<BldgProtoRef> cars; // in the order "sedan", "pickup-truck", "minivan", "sportscar"
    BldgProtoRef bus;
    BldgProtoRef truck;
};

// The car models, in slot order.
inline constexpr const char* kCarModels[] = {"sedan", "pickup-truck", "minivan", "sportscar"};

// "vehicles/" + model + ".bldg.json".
std::string vehicle_proto_name(const char* model);
// The vehicles of a play frame: the car models that exist (the others left out), bus and truck,
// whose absence stops the program.
Vehicles play_vehicles(const EntireProtos& sets);
// Behind the main menu: the cursor in place of every vehicle.
Vehicles menu_vehicles(const EntireProtos& sets);

// Borrows everything for one pass.
class SamplerWorld final : public Sampler {
public:
    SamplerWorld(const front_state::FrontState& front, WorldSeed& seed, const Terrain& terrain,
                 const Vehicles& vehicles, double phase, const EntireProtos& sets, std::uint64_t now,
                 const front_state::TileMap<front_state::VisualTraffic>& traffic,
                 const front_state::TileSet& car_presence)
        : front_(front), seed_(seed), terrain_(terrain), vehicles_(vehicles), phase_(phase), sets_(sets),
          now_(now), traffic_(traffic), car_presence_(car_presence) {}

    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

    // The city without vehicles, traffic or cars present: the world around a single sprite drawn
    // outside the passes.
    static SamplerWorld without_vehicles(const front_state::FrontState& front, WorldSeed& seed,
                                         const Terrain& terrain, double phase, const EntireProtos& sets);

private:
    void draw_vehicles(std::int32_t x, std::int32_t y, std::uint64_t proto_id, std::vector<DrawItem>& items);

    const front_state::FrontState& front_;
    WorldSeed& seed_;
    const Terrain& terrain_;
    const Vehicles& vehicles_;
    double phase_;
    const EntireProtos& sets_;
    std::uint64_t now_;
    const front_state::TileMap<front_state::VisualTraffic>& traffic_;
    const front_state::TileSet& car_presence_;
};

// The share of a building shown while it is built: (now − start) ÷ construct_time in single
// precision, at most 1; NaN gives 1.
float construction_fraction(std::uint64_t now, std::uint64_t start, std::uint64_t construct_time);

} // namespace quarvane::world_view
