#pragma once

#include <array>
#include <cstdint>

#include "core/front_state/deps.h"
#include "core/front_state/front_data.h"

namespace quarvane::front_state {

// An index of the tiles that belong to a utility's networks, kept beside its membership table, for
// the overlay's question "which network is nearest this tile?" asked of every visible tile each frame.
// The plane is cut into aligned 8 x 8 blocks; a block holds which of its tiles are members and, for
// each of its tiles, how many members have it within reach. A tile with no member within reach (most
// of a map) is answered from its block, and a tile near a network looks members up in the blocks
// instead of searching the 29 tiles of its reach circle in the membership table.
class ReachBlocks {
public:
    static constexpr int kShift = 3;
    static constexpr int kSide = 1 << kShift;

    struct Block {
        std::uint64_t members = 0;                            // bit (x & 7) + 8 × (y & 7)
        std::array<std::uint8_t, kSide * kSide> near_count{}; // members with the tile within reach (<= 29)
        std::uint32_t refs = 0;                               // members here plus every near count

        friend bool operator==(const Block&, const Block&) = default;
    };

    // Keeps the index in step with the membership table: once per tile that joins or leaves.
    void add(TilePos member);
    void remove(TilePos member);
    // Rebuilt from a whole membership table.
    template <class Map>
    void rebuild(const Map& members) {
        blocks_.clear();
        for (const auto& entry : members)
            add(entry.first);
    }

    static TilePos block_of(TilePos tile) { return TilePos{tile.x >> kShift, tile.y >> kShift}; }
    static unsigned index_in_block(TilePos tile) {
        return (static_cast<unsigned>(tile.x) & (kSide - 1)) | (static_cast<unsigned>(tile.y) & (kSide - 1))
                                                                   << kShift;
    }
    // The block of `block_of` coordinates, or nullptr when nothing lies in or reaches into it.
    const Block* find(TilePos block) const {
        if (blocks_.empty()) return nullptr;
        const auto it = blocks_.find(block);
        return it == blocks_.end() ? nullptr : &it->second;
    }
    bool is_member(TilePos tile) const;

    // networks.network_near(tile) for the networks this index is kept with; `own` is find(block_of(tile))
    // (a caller walking neighbouring tiles keeps it between them).
    const VisualUtilNetwork* network_near(const VisualUtilNetworks& networks, TilePos tile,
                                          const Block* own) const;
    const VisualUtilNetwork* network_near(const VisualUtilNetworks& networks, TilePos tile) const {
        return network_near(networks, tile, find(block_of(tile)));
    }

    friend bool operator==(const ReachBlocks&, const ReachBlocks&) = default;

private:
    template <class Fn>
    void for_each_reached(TilePos member, Fn&& fn);

    TileMap<Block> blocks_;
};

} // namespace quarvane::front_state
