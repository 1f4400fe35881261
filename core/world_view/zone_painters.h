#pragma once

// Zone tints, footprint outlines of a tool's ghost and the tutorial's marks.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/front_state/front_state.h"
#include "core/world_view/draw_item.h"

namespace quarvane::world_view {

// The size a prototype covers at a rotation: its lot's footprint, turned for rotations 1 and 3.
struct RotatedSize {
    std::uint8_t w = 0;
    std::uint8_t h = 0;
};
RotatedSize rotated_footprint(const BldgProto& proto, std::uint8_t rotation);

// The colour of a zone with an alpha.
std::uint32_t zone_color(ZoneType zone, std::uint8_t alpha);

// "midzone.bldg.json" in the zone's colour on every zoned tile.
class SamplerZones final : public Sampler {
public:
    // With `only`, the tiles of that zone kind alone.
    SamplerZones(BldgProtoRef midzone, const front_state::TileMap<ZoneType>& zones, std::uint8_t alpha,
                 std::optional<ZoneType> only = std::nullopt)
        : midzone_(std::move(midzone)), zones_(zones), alpha_(alpha), only_(only) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef midzone_;
    const front_state::TileMap<ZoneType>& zones_;
    std::uint8_t alpha_;
    std::optional<ZoneType> only_;
};

// The yellow outline of a ghost's footprint, and in red the outline of every building it overlaps.
class SamplerFootprintEdges final : public Sampler {
public:
    SamplerFootprintEdges(BldgProtoRef edge, BldgProtoRef ghost, std::int32_t x, std::int32_t y,
                          std::uint8_t rotation, const front_state::FrontState& front)
        : edge_(std::move(edge)), ghost_(std::move(ghost)), x_(x), y_(y), rotation_(rotation), front_(front) {
    }
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef edge_;
    BldgProtoRef ghost_;
    std::int32_t x_;
    std::int32_t y_;
    std::uint8_t rotation_;
    const front_state::FrontState& front_;
};

inline constexpr const char* kCheckMark = "\u2713";
inline constexpr const char* kCrossMark = "X";

// A green check or a red cross (each a cursor and a text) on the tiles a tutorial step points out.
class SamplerTutorialMarks final : public Sampler {
public:
    SamplerTutorialMarks(BldgProtoRef cursor, const front_state::TileSet& checks,
                         const front_state::TileSet& crosses)
        : cursor_(std::move(cursor)), checks_(checks), crosses_(crosses) {}
    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    BldgProtoRef cursor_;
    const front_state::TileSet& checks_;
    const front_state::TileSet& crosses_;
};

} // namespace quarvane::world_view
