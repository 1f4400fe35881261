#pragma once

#include <cstddef>
#include <memory>

namespace quarvane::front_state {

// The placed buildings' records, each with its shared count, come from this pool of cache-line blocks
// rather than from the general heap. A lookup reads the record it finds (its memos and its count): in
// a block of its own the record is one cache line, where the heap would split most of them over two,
// and the records lie side by side rather than among every other allocation of the game, so a city's
// records take fewer lines of the caches.
//
// One pool serves the whole process, since a record may outlive its set and be released on any
// thread. Its memory is kept for reuse and never given back: it stays as large as the most records
// that ever lived at once.
inline constexpr std::size_t kRecordBlockSize = 64;

// A free block of kRecordBlockSize bytes aligned to kRecordBlockSize.
void* take_record_block();
// Returns a block that take_record_block gave.
void give_back_record_block(void* block) noexcept;
// How many blocks the pool has carved so far, in use or free.
std::size_t record_blocks_carved();

// The allocator that std::allocate_shared rebinds to its record-and-count type: one object that fits
// a block takes a block, anything else comes from the heap.
template <class T>
struct RecordAllocator {
    using value_type = T;

    RecordAllocator() = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}

    static constexpr bool kFitsBlock = sizeof(T) <= kRecordBlockSize && alignof(T) <= kRecordBlockSize;

    T* allocate(std::size_t n) {
        if (kFitsBlock && n == 1) return static_cast<T*>(take_record_block());
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (kFitsBlock && n == 1) {
            give_back_record_block(p);
        } else {
            std::allocator<T>{}.deallocate(p, n);
        }
    }

    template <class U>
    bool operator==(const RecordAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace quarvane::front_state
