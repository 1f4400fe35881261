#pragma once

// The answer of a path query: per transit mode a coloured line toward each side paths leave a tile
// through, a marker where paths end, and arrows for the entrances of the queried lot. Each mode has
// its own height, and a tile's items are drawn from the lowest to the highest.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/base/transit_mode.h"
#include "core/front_state/front_state.h"
#include "core/world_view/draw_item.h"

namespace quarvane::world_view {

struct PathStyle {
    std::uint32_t color = 0; // alpha 0xBF
    float lift = 0.0f;
};
PathStyle path_style(TransitMode mode);

// A path answer indexed by tile, made once per answer (the answer holds lists).
struct PathsIndex {
    front_state::TileMap<const sim::VisualPathsTile*> lines;
    front_state::TileMap<const std::set<TransitMode>*> ends;
};
// The index borrows from `paths`, which must outlive it.
PathsIndex index_paths(const front_state::VisualPaths& paths);

// Sorts by lift, keeping the order of equal lifts; a NaN lift is a broken invariant. Allocates nothing.
void sort_by_lift(std::vector<DrawItem>& items);

// Borrows everything for one pass; `scratch` is a list of the caller's, reused for every tile.
class SamplerPaths final : public Sampler {
public:
    SamplerPaths(BldgProtoRef line, BldgProtoRef end, BldgProtoRef arrow,
                 const front_state::FrontState& front, const PathsIndex* paths, std::optional<TilePos> query,
                 std::vector<DrawItem>& scratch)
        : line_(std::move(line)), end_(std::move(end)), arrow_(std::move(arrow)), front_(front),
          paths_(paths), query_(query), scratch_(scratch) {}

    void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) override;

private:
    void arrows(std::int32_t x, std::int32_t y);

    BldgProtoRef line_;
    BldgProtoRef end_;
    BldgProtoRef arrow_;
    const front_state::FrontState& front_;
    const PathsIndex* paths_;
    std::optional<TilePos> query_;
    std::vector<DrawItem>& scratch_;
};

} // namespace quarvane::world_view
