/*
 * Maintains the chunks behind the tile index. `set` creates a chunk when the first building is
 * entered in it, reusing a freed slot so the indexes stored in `dir_` stay valid. It keeps
 * per-chunk and total tile counts and drops a chunk once its count reaches zero. `mark_roomless`
 * flips a single bit for a tile that holds a building.
 */
#include "core/econ/building_tiles.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

void BuildingTiles::set(TilePos tile, const PlacedBldg* building) {
    const uint64_t key = chunk_key(tile.x, tile.y);
    auto found = dir_.find(key);
    if (found == dir_.end()) {
        // Erasing a tile whose chunk does not exist does nothing and creates no chunk.
        if (building == nullptr) return;
        uint32_t c = 0;
        if (free_chunks_.empty()) {
            c = static_cast<uint32_t>(chunks_.size());
            chunks_.push_back(std::make_unique<Chunk>());
        } else {
            c = free_chunks_.back();
            free_chunks_.pop_back();
            chunks_[c] = std::make_unique<Chunk>();
        }
        found = dir_.emplace(key, c).first;
    }
    const uint32_t c = found->second;
    Chunk& chunk = *chunks_[c];
    const uint32_t offset = chunk_offset(tile.x, tile.y);
    const PlacedBldg*& slot = chunk.at[offset];
    // Counts change only when a tile goes from empty to filled or back; replacing one building
    // with another leaves them as they were.
    if (slot == nullptr && building != nullptr) {
        ++chunk.count;
        ++size_;
    } else if (slot != nullptr && building == nullptr) {
        --chunk.count;
        --size_;
    }
    slot = building;
    // offset >> 6 picks the 64-bit word and offset & 63 the bit; offset 130 is word 2, bit 2.
    // Every set clears the mark.
    chunk.roomless_bits[offset >> 6] &= ~(uint64_t{1} << (offset & 63));
    if (chunk.count == 0) {
        // An emptied chunk goes, so buildings placed and removed far apart leave no memory behind.
        dir_.erase(found);
        chunks_[c].reset();
        free_chunks_.push_back(c);
    }
}

void BuildingTiles::mark_roomless(TilePos tile, bool roomless) {
    const auto found = dir_.find(chunk_key(tile.x, tile.y));
    const uint32_t offset = chunk_offset(tile.x, tile.y);
    // A tile can only be marked when it holds a building.
    if (found == dir_.end() || chunks_[found->second]->at[offset] == nullptr)
        broken_invariant("marking a tile without a building");
    uint64_t& word = chunks_[found->second]->roomless_bits[offset >> 6];
    const uint64_t bit = uint64_t{1} << (offset & 63);
    word = roomless ? (word | bit) : (word & ~bit);
}

} // namespace quarvane
