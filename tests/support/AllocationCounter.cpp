/*
 * Replaces the program's global operator new and delete: every allocation, plain or over-aligned,
 * goes through Allocate, which counts it or throws std::bad_alloc while FailAllocations(true) is
 * on, and every delete form hands the pointer to std::free.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
std::atomic<bool> g_fail{false};

void* Allocate(std::size_t size, std::size_t alignment) {
    // Checked before counting, so refused allocations do not raise the count.
    if (g_fail.load()) throw std::bad_alloc();
    ++g_allocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment, so 40 bytes at alignment
        // 64 become 64.
        size = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, size);
    }
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

long AllocationCount() { return g_allocations.load(); }
void FailAllocations(bool fail) { g_fail = fail; }

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
// free takes blocks from both malloc and aligned_alloc, so the sized and aligned overloads ignore
// their extra arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
