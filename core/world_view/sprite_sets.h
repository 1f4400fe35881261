#pragma once

// The measured sprite images of every building prototype. A building has up to three layers of four
// views each; a network prototype (its definition named "*.x.bldg.json") has seven piece shapes, and
// the piece drawn at a tile follows from the tile's connections.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/draw/draw_queue.h"
#include "core/base/draw/image_registry.h"
#include "core/protos/bldg_def.h"
#include "core/protos/bldg_proto.h"
#include "core/protos/load_protos.h"

namespace quarvane::world_view {

// A default SpriteImage stands for a file that could not be used: it names no image and is never drawn.
struct SpriteImage {
    static constexpr std::uint64_t kNoImage = ~std::uint64_t{0};

    std::uint64_t image = kNoImage;
    std::uint64_t gray_image = kNoImage;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool drawable() const { return image != kNoImage; }
    bool operator==(const SpriteImage&) const = default;
};

// Image n shows the object turned by n quarter turns relative to the view.
struct SpriteLayer {
    std::array<SpriteImage, 4> images;
    std::uint32_t max_height() const;
};

struct BuildingSprites {
    std::optional<SpriteLayer> above;      // "above"
    std::optional<SpriteLayer> above_cars; // "above.cars"
    std::optional<SpriteLayer> under;      // "under"

    // The tallest image of `above` (surface) or `under`; 0 when the layer is absent.
    std::uint32_t max_height(bool surface) const;
    const std::optional<SpriteLayer>& layer(bool surface) const { return surface ? above : under; }
};

// Connection flags toward the view neighbours (0, -1), (0, +1), (-1, 0), (+1, 0), in that order.
using Connections = std::array<bool, 4>;

struct NetworkSprites {
    BuildingSprites t;
    BuildingSprites x;
    BuildingSprites straight;
    BuildingSprites elbow;
    BuildingSprites hard_elbow;
    BuildingSprites end;
    BuildingSprites solo;
    PuzzleBiases biases;

    // The hard-elbow piece does not count: it is drawn only in the space of an elbow.
    std::uint32_t max_height(bool surface) const;
    // The piece and view image for these connections, or none when that piece lacks the layer.
    std::optional<SpriteImage> select_image(const Connections& connections, bool surface,
                                            bool hard_elbow) const;
};

using SpriteSet = std::variant<BuildingSprites, NetworkSprites>;

enum class SpriteKind : std::uint8_t { building = 0, network = 1 };

struct ProtoSprites {
    SpriteSet sprites;
    BldgProtoRef proto;

    SpriteKind kind() const { return sprites.index() == 0 ? SpriteKind::building : SpriteKind::network; }
    std::uint32_t max_height(bool surface) const;
};

using ProtoSpritesRef = std::shared_ptr<const ProtoSprites>;

// Loads the sprite set of one base name (a definition path without ".json"). Each image is registered
// plain and then with "$gray". A layer whose image 0 is missing is absent. A missing later image, a file
// that is not a PNG or one beyond the bounds of png_header.h prints one line naming it and is never drawn; it
// is not registered, so the renderer never reads it.
SpriteSet load_sprite_set(const std::string& base_name, draw::DrawQueue& queue, draw::ImageRegistry& registry,
                          const PuzzleBiases& biases);

class EntireProtos {
public:
    // Loads every prototype's set in id order and records the tallest surface and underground images.
    static EntireProtos create(AllProtosRef prototypes, draw::DrawQueue& queue,
                               draw::ImageRegistry& registry);

    // The set of the prototype named `name` ("cursor.bldg.json"), or none.
    ProtoSpritesRef get(std::string_view name) const;
    // The set of prototype `id`; an id without a set is a broken invariant.
    const ProtoSprites& at(std::uint64_t id) const {
        if (id >= sets_.size()) [[unlikely]]
            no_set(id);
        return *sets_[id];
    }

    const std::vector<ProtoSpritesRef>& sets() const { return sets_; }
    const AllProtosRef& prototypes() const { return prototypes_; }
    std::uint32_t max_above_height() const { return max_above_height_; }
    std::uint32_t max_under_height() const { return max_under_height_; }

private:
    [[noreturn]] static void no_set(std::uint64_t id);

    std::vector<ProtoSpritesRef> sets_;
    AllProtosRef prototypes_;
    std::uint32_t max_above_height_ = 0;
    std::uint32_t max_under_height_ = 0;
};

} // namespace quarvane::world_view
