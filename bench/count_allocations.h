#pragma once

// Replaces the global operator new and delete with counting ones, for benchmarks that show a warm
// pass allocates nothing. Include it in exactly one translation unit of a benchmark program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_support {
inline std::atomic<std::uint64_t> g_allocations{0};
} // namespace bench_support

// The replaced global operators pair malloc with free; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The library's temporary buffers (std::stable_sort's) come from the nothrow forms and go back through
// the plain delete above, so these must allocate where it frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
