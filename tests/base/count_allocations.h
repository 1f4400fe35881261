#pragma once

// Counts the bytes this thread asks of operator new while a CountAllocations is alive, for tests that
// bound what a reader allocates. It replaces the global operator new and delete, so include it in
// exactly one source file of a test program.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace quarvane::test_support {

inline thread_local bool t_counting_allocations = false;
inline thread_local std::size_t t_allocated_bytes = 0;

class CountAllocations {
public:
    CountAllocations() {
        t_allocated_bytes = 0;
        t_counting_allocations = true;
    }
    ~CountAllocations() { t_counting_allocations = false; }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    // Bytes requested since construction (freed ones included).
    std::size_t bytes() const { return t_allocated_bytes; }
};

} // namespace quarvane::test_support

// The replaced operators pair malloc with free. Once an optimised build inlines them, GCC sees a pointer
// from operator new reach free and warns of a mismatch that is not there: quiet that warning for these
// definitions only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (quarvane::test_support::t_counting_allocations) quarvane::test_support::t_allocated_bytes += n;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// The library's temporary buffers (std::stable_sort) come from the nothrow form; it must allocate
// where the replaced delete frees.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (quarvane::test_support::t_counting_allocations) quarvane::test_support::t_allocated_bytes += n;
    return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#pragma GCC diagnostic pop
