#pragma once

// A value per (tile, mode) that a search keeps while it runs: dense blocks of 64 x 64 tiles per chunk
// and mode, so that neighbouring tiles share cache lines. Blocks are handed out again by the next
// search without being freed, so a warm table allocates nothing.

#include "core/transit/modes.h"
#include "core/transit/tile_chunks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarvane {

template <class T>
class ChunkModeTable {
public:
    struct Block {
        // Bit per tile: whether the tile has a value in this search. Values without their bit are
        // left over from an earlier search.
        std::array<uint64_t, kChunkTiles / 64> present;
        std::array<T, kChunkTiles> value;

        bool has(uint32_t offset) const { return ((present[offset >> 6] >> (offset & 63)) & 1u) != 0; }
        void mark(uint32_t offset) { present[offset >> 6] |= uint64_t{1} << (offset & 63); }
    };

    // Forgets every value; keeps the storage.
    void clear() {
        dir_.clear();
        chunks_.clear();
        keys_.clear();
        blocks_used_ = 0;
        cache_key_.fill(kNoChunk);
    }

    // The block of tile (x, y) in mode m, or null when the search has put no value there.
    const Block* find(int32_t x, int32_t y, size_t m) {
        const uint32_t c = chunk_of(chunk_key(x, y), false);
        if (c == kNone) return nullptr;
        const uint32_t b = chunks_[c][m];
        return b == kNone ? nullptr : blocks_[b].get();
    }

    // The block of tile (x, y) in mode m, made empty when the search first needs it.
    [[gnu::always_inline]] Block& get(int32_t x, int32_t y, size_t m) {
        const uint32_t c = chunk_of(chunk_key(x, y), true);
        uint32_t& b = chunks_[c][m];
        if (b == kNone) b = new_block();
        return *blocks_[b];
    }

    // The chunks the search has put values in, in the order it first did: chunk number c has the key
    // chunk_key_at(c) and per mode a block or null.
    size_t chunk_count() const { return chunks_.size(); }
    uint64_t chunk_key_at(size_t c) const { return keys_[c]; }
    const Block* block_at(size_t c, size_t m) const {
        const uint32_t b = chunks_[c][m];
        return b == kNone ? nullptr : blocks_[b].get();
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    [[gnu::noinline]] uint32_t new_block() {
        if (blocks_used_ == blocks_.size()) blocks_.push_back(std::make_unique<Block>());
        blocks_[blocks_used_]->present.fill(0);
        return static_cast<uint32_t>(blocks_used_++);
    }

    // A search works on a few chunks at a time: a small direct-mapped cache of them spares most
    // directory lookups.
    static constexpr size_t kCacheSize = 16;
    static size_t cache_index(uint64_t key) { return ((key >> 32) * 5 + key) & (kCacheSize - 1); }

    // The cache's answer inline, the directory's out of line: the searches call this for every node.
    [[gnu::always_inline]] uint32_t chunk_of(uint64_t key, bool create) {
        const size_t line = cache_index(key);
        if (cache_key_[line] == key) return cache_chunk_[line];
        return chunk_of_uncached(key, line, create);
    }

    [[gnu::noinline]] uint32_t chunk_of_uncached(uint64_t key, size_t line, bool create) {
        auto it = dir_.find(key);
        uint32_t c = kNone;
        if (it != dir_.end()) {
            c = it->second;
        } else {
            if (!create) return kNone;
            c = static_cast<uint32_t>(chunks_.size());
            std::array<uint32_t, kTransitModeCount> none;
            none.fill(kNone);
            chunks_.push_back(none);
            keys_.push_back(key);
            dir_.emplace(key, c);
        }
        cache_key_[line] = key;
        cache_chunk_[line] = c;
        return c;
    }

    ChunkDirectory dir_;
    // Per chunk of this search, its block per mode, and its key.
    std::vector<std::array<uint32_t, kTransitModeCount>> chunks_;
    std::vector<uint64_t> keys_;
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t blocks_used_ = 0;
    std::array<uint64_t, kCacheSize> cache_key_ = filled(kNoChunk);
    std::array<uint32_t, kCacheSize> cache_chunk_{};

    static std::array<uint64_t, kCacheSize> filled(uint64_t v) {
        std::array<uint64_t, kCacheSize> a;
        a.fill(v);
        return a;
    }
};

// The budget-only search's best budget with which each (tile, mode) was expanded.
using BestBudgets = ChunkModeTable<uint32_t>;

} // namespace quarvane
