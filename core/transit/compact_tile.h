#pragma once

// A lot tile laid out for the searches: every mode's record inline in one small block, so a
// lookup costs no tree walk and no pointer chase.

#include "core/transit/kernel_types.h"
#include "core/transit/placed_lot.h"

#include <array>
#include <cstdint>

namespace quarvane {

struct CompactMode {
    uint16_t time_cost = 0;
    // Open sides in lot orientation: bit 0 left, 1 up, 2 right, 3 down.
    uint8_t ingress = 0;
    uint8_t has_limit = 0;
    uint32_t limit = 0;
};

struct CompactTile {
    // Bit per mode that has a through record.
    uint16_t modes = 0;
    // Bit per mode that has mode changes.
    uint16_t transfer_modes = 0;
    std::array<CompactMode, kTransitModeCount> rec{};
    const TransitTileProto* proto = nullptr;

    static CompactTile from(const TransitTileProto& tile) {
        CompactTile c;
        c.proto = &tile;
        for (const auto& [mode, r] : tile.thru) {
            const auto i = static_cast<size_t>(mode);
            c.modes |= static_cast<uint16_t>(1u << i);
            CompactMode& m = c.rec[i];
            m.time_cost = r.time_cost;
            for (unsigned s = 0; s < 4; ++s) {
                if (r.ingress_lurd[s]) m.ingress |= static_cast<uint8_t>(1u << s);
            }
            m.has_limit = r.limit.has_value() ? 1 : 0;
            m.limit = r.limit.value_or(0);
        }
        for (const auto& [mode, list] : tile.transfers) {
            if (!list.empty()) c.transfer_modes |= static_cast<uint16_t>(1u << static_cast<size_t>(mode));
        }
        return c;
    }

    bool has(TransitMode m) const { return (modes >> static_cast<size_t>(m)) & 1u; }
    const CompactMode& at(TransitMode m) const { return rec[static_cast<size_t>(m)]; }
    // Whether mode m may cross world side s of a tile shown with rotation r.
    bool opens(TransitMode m, unsigned world_side, unsigned rotation) const {
        return has(m) && ((at(m).ingress >> lot_side(world_side, rotation)) & 1u);
    }
    std::span<const TransitTileTransferProto> transfers(TransitMode m) const {
        if (((transfer_modes >> static_cast<size_t>(m)) & 1u) == 0) return {};
        return transfers_of(*proto, m);
    }
};

} // namespace quarvane
