#include "core/front_state/record_pool.h"

#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUARVANE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QUARVANE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QUARVANE_POISON(p, n) ((void)(p), (void)(n))
#define QUARVANE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quarvane::front_state {

namespace {

// Blocks are carved from slabs in address order, so records made one after another (a loaded city's)
// lie side by side; freed blocks are reused last in, first out.
class RecordPool {
public:
    void* take() {
        std::lock_guard lock(mutex_);
        void* block = nullptr;
        if (free_ != nullptr) {
            block = free_;
            QUARVANE_UNPOISON(block, kRecordBlockSize);
            free_ = free_->next;
        } else {
            if (carved_in_slab_ == kBlocksPerSlab) new_slab();
            block = slabs_.back() + carved_in_slab_ * kRecordBlockSize;
            ++carved_in_slab_;
            ++carved_;
            QUARVANE_UNPOISON(block, kRecordBlockSize);
        }
        return block;
    }

    void give_back(void* block) noexcept {
        std::lock_guard lock(mutex_);
        free_ = ::new (block) FreeBlock{free_};
        // A record used after its release reads poisoned memory (beyond the link) under the sanitizer.
        QUARVANE_POISON(static_cast<std::byte*>(block) + sizeof(FreeBlock),
                        kRecordBlockSize - sizeof(FreeBlock));
    }

    std::size_t carved() {
        std::lock_guard lock(mutex_);
        return carved_;
    }

private:
    static constexpr std::size_t kBlocksPerSlab = 1024;
    struct FreeBlock {
        FreeBlock* next;
    };

    void new_slab() {
        slabs_.reserve(slabs_.size() + 1); // so that a slab, once made, is always kept
        auto* slab = static_cast<std::byte*>(
            ::operator new (kBlocksPerSlab* kRecordBlockSize, std::align_val_t{kRecordBlockSize}));
        QUARVANE_POISON(slab, kBlocksPerSlab * kRecordBlockSize);
        slabs_.push_back(slab);
        carved_in_slab_ = 0;
    }

    std::mutex mutex_;
    std::vector<std::byte*> slabs_;
    std::size_t carved_in_slab_ = kBlocksPerSlab;
    std::size_t carved_ = 0;
    FreeBlock* free_ = nullptr;
};

// Never destroyed: records may be released by destructors that run after those of the statics.
RecordPool& pool() {
    static RecordPool* const the_pool = new RecordPool;
    return *the_pool;
}

} // namespace

void* take_record_block() {
    return pool().take();
}

void give_back_record_block(void* block) noexcept {
    pool().give_back(block);
}

std::size_t record_blocks_carved() {
    return pool().carved();
}

} // namespace quarvane::front_state
