#pragma once

// The tile grid and the utility conduits with the hard-elbow rule under providing buildings.

#include <cstdint>
#include <vector>

#include "core/front_state/front_state.h"
#include "core/world_view/draw_item.h"

namespace quarvane::world_view {

// The prototype on every tile, white at alpha a.
class SamplerGrid final : public Sampler {
public:
    SamplerGrid(BldgProtoRef proto, std::uint8_t alpha) : proto_(std::move(proto)), alpha_(alpha) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef proto_;
    std::uint8_t alpha_;
};

// The prototype on every conduit tile of one utility: gray at half alpha when dimmed, else white at
// alpha a. The piece under the first corner of a building that provides the utility is a hard elbow.
class SamplerConduits final : public Sampler {
public:
    SamplerConduits(const front_state::TileSet& tiles, const front_state::FrontState& front,
                    BldgProtoRef proto, UtilId util, bool dim, std::uint8_t alpha)
        : tiles_(tiles), front_(front), proto_(std::move(proto)), util_(util), dim_(dim), alpha_(alpha) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;
    bool hard_elbow_at(std::int32_t x, std::int32_t y) override;

private:
    const front_state::TileSet& tiles_;
    const front_state::FrontState& front_;
    BldgProtoRef proto_;
    UtilId util_;
    bool dim_;
    std::uint8_t alpha_;
};

// The world tile under the first corner of a footprint [w, h] placed at (bx, by) with rotation k.
TilePos first_corner_tile(std::int32_t bx, std::int32_t by, Footprint footprint, std::uint8_t rotation);

} // namespace quarvane::world_view
