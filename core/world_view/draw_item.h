#pragma once

// What a per-tile painter yields for one tile: pictures of prototypes and texts, in drawing order.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/protos/bldg_proto.h"

namespace quarvane::world_view {

struct SpriteItem {
    BldgProtoRef proto;
    std::int32_t x = 0; // world tile of the footprint's first corner (lowest x)
    std::int32_t y = 0; // and lowest y
    std::uint8_t rotation = 0;
    std::uint32_t color = 0xFFFFFFFF; // red in the low byte, alpha in the top byte
    float visible_fraction = 1.0f;    // share of the height shown, from the bottom
    float lift = 0.0f;                // upward shift in units of 114 pixels at scale 1
    bool gray = false;
    bool cars = false;
};

// A text written on the tile where it was produced.
struct TextItem {
    std::string text;
};

using DrawItem = std::variant<SpriteItem, TextItem>;

// A per-tile painter of the world view.
class Sampler {
public:
    virtual ~Sampler() = default;
    // Appends the items of world tile (x, y) in drawing order; never touches items already there.
    virtual void draw(std::int32_t x, std::int32_t y, std::vector<DrawItem>& items) = 0;
    // Whether network pieces at the tile use the hard-elbow piece.
    virtual bool hard_elbow_at(std::int32_t, std::int32_t) { return false; }
};

} // namespace quarvane::world_view
