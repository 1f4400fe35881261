#pragma once

// Which building covers each tile, in dense 64 x 64 tile chunks: the quick side of the buildings map
// for code that asks about many neighbouring tiles (the surveys), kept in step with the map by
// whoever changes it. Holds no ownership: the map keeps the buildings alive.

#include "core/base/tile_pos.h"
#include "core/transit/tile_chunks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarvane {

struct PlacedBldg;

class BuildingTiles {
    struct Chunk;

public:
    // The building covering `tile`, or null.
    const PlacedBldg* at(TilePos tile) const {
        const Chunk* c = chunk_at(chunk_key(tile.x, tile.y));
        return c == nullptr ? nullptr : c->at[chunk_offset(tile.x, tile.y)];
    }
    // Enters `building` at `tile`, replacing what was there and unmarked; null erases.
    void set(TilePos tile, const PlacedBldg* building);
    // Marks the building at `tile` (there must be one) as offering surveys no room at present (under
    // construction, or every market used to its caps, as a road always is), or clears the mark. Surveys
    // pass over a marked building without reading it, which spares them a cache miss per building; an
    // unmarked one they read and judge themselves, so only a mark must be exact.
    void mark_roomless(TilePos tile, bool roomless);
    // The number of tiles with a building.
    size_t size() const { return size_; }

    // Reads tile by tile, remembering the last chunk it found. Valid while the index is not changed.
    class Reader {
    public:
        explicit Reader(const BuildingTiles& tiles) : tiles_(&tiles) {}
        const PlacedBldg* at(TilePos tile) {
            const uint64_t key = chunk_key(tile.x, tile.y);
            if (key != key_) {
                key_ = key;
                chunk_ = tiles_->chunk_at(key);
            }
            return chunk_ == nullptr ? nullptr : chunk_->at[chunk_offset(tile.x, tile.y)];
        }
        // The building covering `tile` unless it is marked roomless; else null.
        const PlacedBldg* with_room_at(TilePos tile) {
            const PlacedBldg* b = at(tile);
            return b == nullptr || chunk_->roomless(chunk_offset(tile.x, tile.y)) ? nullptr : b;
        }

    private:
        const BuildingTiles* tiles_;
        uint64_t key_ = kNoChunk;
        const Chunk* chunk_ = nullptr;
    };

private:
    struct Chunk {
        std::array<const PlacedBldg*, kChunkTiles> at{};
        std::array<uint64_t, kChunkTiles / 64> roomless_bits{};
        // Tiles of the chunk with a building; the chunk is released when none is left.
        uint32_t count = 0;

        bool roomless(uint32_t offset) const {
            return ((roomless_bits[offset >> 6] >> (offset & 63)) & 1u) != 0;
        }
    };

    const Chunk* chunk_at(uint64_t key) const {
        auto it = dir_.find(key);
        return it == dir_.end() ? nullptr : chunks_[it->second].get();
    }

    ChunkDirectory dir_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<uint32_t> free_chunks_;
    size_t size_ = 0;
};

} // namespace quarvane
