#pragma once

// The tools' previews for the next world frame: a ghost of a building or network piece, or the
// outline of a footprint with the buildings a placement would replace. They queue between two play
// frames and the next play frame draws and empties the queue.

#include <array>
#include <cstdint>
#include <optional>

#include "core/protos/load_protos.h"

namespace quarvane::game_control {

// Kinds of a preview: a sprite, a sprite asking for the hard-elbow piece, a footprint outline.
inline constexpr std::uint8_t kPreviewSprite = 0;
inline constexpr std::uint8_t kPreviewOutline = 2;

struct PreviewItem {
    BldgProtoRef proto;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t rotation = 0;
    std::uint32_t color = 0xFFFFFFFF; // alpha in the top byte, red in the low byte
    // The four world-direction neighbour flags (0, −1), (0, +1), (−1, 0), (+1, 0) of a network piece;
    // none lets the world view choose the piece from the neighbours.
    std::optional<std::array<bool, 4>> piece_flags;
    std::uint8_t surface = 1; // 1: the above-ground layers; 0: the underground layer
    std::uint8_t kind = kPreviewSprite;
};

// The piece flags of a piece code: present when bit 0x10 is set, then bits 3, 2, 1, 0.
std::optional<std::array<bool, 4>> piece_flags_of(std::uint8_t piece_code);

// The preview of a ghost: prototype `index` (outside the table: a broken invariant) at (x, y).
PreviewItem ghost_preview(const AllProtos& protos, std::uint64_t index, std::int32_t x, std::int32_t y,
                          std::uint8_t rotation, std::uint8_t surface, std::uint32_t color,
                          std::uint8_t piece_code, std::uint8_t kind);

// The footprint outline of a placement of prototype `index` at (x, y) and `rotation`.
PreviewItem outline_preview(const AllProtos& protos, std::uint64_t index, std::int32_t x, std::int32_t y,
                            std::uint8_t rotation);

} // namespace quarvane::game_control
