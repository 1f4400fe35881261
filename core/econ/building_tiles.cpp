#include "core/econ/building_tiles.h"

namespace quarvane {

void BuildingTiles::set(TilePos tile, const PlacedBldg* building, bool roomless) {
    const uint64_t key = chunk_key(tile.x, tile.y);
    auto found = dir_.find(key);
    if (found == dir_.end()) {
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
    if (slot == nullptr && building != nullptr) {
        ++chunk.count;
        ++size_;
    } else if (slot != nullptr && building == nullptr) {
        --chunk.count;
        --size_;
    }
    slot = building;
    const uint64_t bit = uint64_t{1} << (offset & 63);
    if (building != nullptr && roomless)
        chunk.roomless_bits[offset >> 6] |= bit;
    else
        chunk.roomless_bits[offset >> 6] &= ~bit;
    if (chunk.count == 0) {
        // An emptied chunk goes, so buildings placed and removed far apart leave no memory behind.
        dir_.erase(found);
        chunks_[c].reset();
        free_chunks_.push_back(c);
    }
}

} // namespace quarvane
