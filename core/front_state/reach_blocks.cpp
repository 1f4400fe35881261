#include "core/front_state/reach_blocks.h"

#include "core/utilities/reach.h"

namespace quarvane::front_state {

// Calls fn(block, tile) for every tile in the member's reach circle, one block at a time. The circle's
// bounding square is 2 × 3 + 1 = 7 tiles wide, no wider than a block, and blocks are aligned to the
// wrapping period: along each axis it touches the block of its first tile and that of its last.
template <class Fn>
void ReachBlocks::for_each_reached(TilePos member, Fn&& fn) {
    static_assert(2 * reach_radius + 1 <= kSide, "a reach square spans at most two blocks");
    const TilePos lo = block_of(wrapped_offset(member, -reach_radius, -reach_radius));
    const TilePos hi = block_of(wrapped_offset(member, reach_radius, reach_radius));
    const std::array<TilePos, 4> corners{lo, TilePos{hi.x, lo.y}, TilePos{lo.x, hi.y}, hi};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const TilePos key = corners[i];
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || corners[j] == key;
        if (seen) continue;
        // The circle may miss a corner block of its square: no block is made for nothing.
        Block* block = nullptr;
        for (const ReachOffset& o : reach_list) {
            const TilePos t = reach_tile(member, o);
            if (block_of(t) != key) continue;
            // One reference per block: inserting the next block may move this one.
            if (block == nullptr) block = &blocks_[key];
            fn(*block, t);
        }
    }
}

void ReachBlocks::add(TilePos member) {
    for_each_reached(member, [](Block& block, TilePos t) {
        ++block.near_count[index_in_block(t)];
        ++block.refs;
    });
    Block& own = blocks_[block_of(member)];
    own.members |= std::uint64_t{1} << index_in_block(member);
    ++own.refs;
}

void ReachBlocks::remove(TilePos member) {
    for_each_reached(member, [](Block& block, TilePos t) {
        --block.near_count[index_in_block(t)];
        --block.refs;
    });
    Block& own = blocks_[block_of(member)];
    own.members &= ~(std::uint64_t{1} << index_in_block(member));
    --own.refs;
    // Emptied blocks go last: erasing during the walk would move the block being walked. The member's
    // own block is one of the four.
    const TilePos lo = block_of(wrapped_offset(member, -reach_radius, -reach_radius));
    const TilePos hi = block_of(wrapped_offset(member, reach_radius, reach_radius));
    for (const TilePos key : {lo, TilePos{hi.x, lo.y}, TilePos{lo.x, hi.y}, hi}) {
        const auto it = blocks_.find(key);
        if (it != blocks_.end() && it->second.refs == 0) blocks_.erase(it);
    }
}

bool ReachBlocks::is_member(TilePos tile) const {
    const Block* block = find(block_of(tile));
    return block != nullptr && (block->members >> index_in_block(tile) & 1u) != 0;
}

const VisualUtilNetwork* ReachBlocks::network_near(const VisualUtilNetworks& networks, TilePos tile,
                                                   const Block* own) const {
    if (own == nullptr || own->near_count[index_in_block(tile)] == 0) return nullptr;
    // The reach circle lies in at most four blocks; each is looked up once.
    TilePos keys[4];
    const Block* found[4];
    int known = 0;
    keys[known] = block_of(tile);
    found[known++] = own;
    for (const ReachOffset& o : reach_list) {
        const TilePos t = reach_tile(tile, o);
        const TilePos key = block_of(t);
        const Block* block = nullptr;
        int k = 0;
        while (k < known && keys[k] != key)
            ++k;
        if (k < known) {
            block = found[k];
        } else {
            block = find(key);
            if (known < 4) {
                keys[known] = key;
                found[known++] = block;
            }
        }
        if (block == nullptr || (block->members >> index_in_block(t) & 1u) == 0) continue;
        if (const VisualUtilNetwork* network = networks.network_at(t)) return network;
    }
    return nullptr;
}

} // namespace quarvane::front_state
