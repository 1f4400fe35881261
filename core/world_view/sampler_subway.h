#pragma once

// The underground view's subway (rails, trains on straight stretches with vehicles, supports) and the
// shading of a reachability answer.

#include <cstdint>
#include <vector>

#include "core/front_state/front_state.h"
#include "core/world_view/draw_item.h"

namespace quarvane::world_view {

// Borrows everything for one pass.
class SamplerSubway final : public Sampler {
public:
    SamplerSubway(BldgProtoRef rail, BldgProtoRef supports, const front_state::TileSet& subway_tiles,
                  const front_state::FrontState& front, BldgProtoRef train,
                  const front_state::TileSet& car_presence, double phase)
        : rail_(std::move(rail)), supports_(std::move(supports)), subway_tiles_(subway_tiles), front_(front),
          train_(std::move(train)), car_presence_(car_presence), phase_(phase) {}

    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef rail_;
    BldgProtoRef supports_;
    const front_state::TileSet& subway_tiles_;
    const front_state::FrontState& front_;
    BldgProtoRef train_;
    const front_state::TileSet& car_presence_;
    double phase_;
};

// The tiles of a reachability answer as a set, made once per answer (the answer is a list).
front_state::TileSet reachable_tile_set(const front_state::ReachableTiles& answer);

// White at alpha 0x47 on every tile of the answer.
class SamplerReachable final : public Sampler {
public:
    SamplerReachable(BldgProtoRef square, const front_state::TileSet& tiles)
        : square_(std::move(square)), tiles_(tiles) {}

    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef square_;
    const front_state::TileSet& tiles_;
};

} // namespace quarvane::world_view
