/*
 * Builds the preview items the tools queue for the world view. Each looks its prototype up by
 * index, where an index outside the table is a broken invariant. A ghost fills every field from
 * its arguments and decodes its piece flags. An outline sets only position and rotation, keeping
 * the defaults for color, flags and surface.
 */
#include "core/game_control/previews.h"

#include "core/game_control/proto_queries.h"

namespace quarvane::game_control {

namespace {

BldgProtoRef proto_ref(const AllProtos& protos, std::uint64_t index) {
    // The reference returned is discarded; the call is made only for its range check.
    proto_at(protos, index); // stops on an index outside the table
    return protos.protos[index];
}

} // namespace

std::optional<std::array<bool, 4>> piece_flags_of(std::uint8_t piece_code) {
    // Bit 0x10 says whether flags are present. For example, 0x1A (16 + 8 + 2) gives {true, false,
    // true, false}, while 0x0A gives none.
    if ((piece_code & 0x10) == 0) return std::nullopt;
    return std::array<bool, 4>{(piece_code & 8) != 0, (piece_code & 4) != 0, (piece_code & 2) != 0,
                               (piece_code & 1) != 0};
}

PreviewItem ghost_preview(const AllProtos& protos, std::uint64_t index, std::int32_t x, std::int32_t y,
                          std::uint8_t rotation, std::uint8_t surface, std::uint32_t color,
                          std::uint8_t piece_code, std::uint8_t kind) {
    // Positional initialisation, so the arguments must follow PreviewItem's field order: proto, x,
    // y, rotation, color, flags, surface, kind.
    return PreviewItem{proto_ref(protos, index),   x,       y,   rotation, color,
                       piece_flags_of(piece_code), surface, kind};
}

PreviewItem outline_preview(const AllProtos& protos, std::uint64_t index, std::int32_t x, std::int32_t y,
                            std::uint8_t rotation) {
    // Value-initialised, so color stays 0xFFFFFFFF, flags none and surface 1.
    PreviewItem item;
    item.proto = proto_ref(protos, index);
    item.x = x;
    item.y = y;
    item.rotation = rotation;
    item.kind = kPreviewOutline;
    return item;
}

} // namespace quarvane::game_control
