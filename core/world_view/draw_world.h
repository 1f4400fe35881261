#pragma once

// One pass of the world picture: the visible tiles walked from the back of the picture to the front,
// each tile's items turned into world draw-queue commands, sprites clipped to their tile's column.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/draw/draw_queue.h"
#include "core/base/draw/text_store.h"
#include "core/world_view/camera_view.h"
#include "core/world_view/draw_item.h"
#include "core/world_view/sprite_sets.h"

namespace quarvane::world_view {

// The prototype ids the sampler yields on one row of view tiles, filled as a pass asks for them.
struct TileIdRow {
    std::vector<std::uint32_t> begin; // per column: where its ids start in `ids`; kUnknown when not asked
    std::vector<std::uint32_t> end;
    std::vector<std::uint64_t> ids;
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
};

// The lists a pass works in, kept by the caller so that passes after the first allocate nothing.
struct DrawScratch {
    std::vector<DrawItem> items; // the current tile's items
    std::vector<DrawItem> probe; // what the sampler shows at a neighbour, for network connections
    std::vector<std::uint64_t> own_ids;
    std::vector<std::uint64_t> neighbour_ids;
    // The ids on the rows above, at and below the one being drawn, so that a network piece's neighbours
    // are sampled once a pass rather than once for each piece beside them.
    std::array<TileIdRow, 3> id_rows;
};

struct PassInputs {
    const CameraView& camera;
    draw::DrawQueue& queue;
    draw::TextStore& texts;
    const EntireProtos& sets;
};

// One pass over the visible tiles. The sampler must answer alike whenever it is asked about a tile during
// the pass: what it shows beside a network piece is asked once and kept. `surface` chooses the surface layers
// ("above", or "above.cars" for items with `cars`) or the underground layer. Ends with a clip reset. Heights
// are the culling margin.
void draw_world(const PassInputs& in, Sampler& sampler, std::uint32_t max_above_height,
                std::uint32_t max_under_height, bool surface, DrawScratch& scratch);
// The same with lists of its own.
void draw_world(const PassInputs& in, Sampler& sampler, std::uint32_t max_above_height,
                std::uint32_t max_under_height, bool surface);

// One sprite outside any pass (the cursor, a tool's ghost): no clip, no lift, no partial height; a
// building uses its "above.cars" images on the surface. `connections` (world directions (0, -1),
// (0, +1), (-1, 0), (+1, 0)) are added to what the world sampler shows around a network item.
void draw_proto_at_tile(const PassInputs& in, Sampler& world, const SpriteItem& item, std::uint32_t color,
                        const std::optional<Connections>& connections, bool surface, bool hard_elbow,
                        DrawScratch& scratch);

// Connections of view tile (u, v) toward its view neighbours: a side is connected when a prototype of
// the tile (the item's, or else every sprite the sampler yields there) also stands at the neighbour.
Connections network_neighbour_flags(Sampler& sampler, const CameraView& camera, std::int64_t u,
                                    std::int64_t v, const SpriteItem* item, DrawScratch& scratch);

// The prototype ids of the sprites the sampler yields at view tile (u, v), in its order, into `out`.
void protos_at_tile(Sampler& sampler, const CameraView& camera, std::int64_t u, std::int64_t v,
                    std::vector<DrawItem>& probe, std::vector<std::uint64_t>& out);
std::vector<std::uint64_t> protos_at_tile(Sampler& sampler, const CameraView& camera, std::int64_t u,
                                          std::int64_t v);

} // namespace quarvane::world_view
