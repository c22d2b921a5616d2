// Replaces the global allocation functions of this test program to count
// allocations and to make them fail on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "EngineTestSupport.h"

namespace {
std::atomic<long> g_allocations{0};
std::atomic<bool> g_fail{false};

void* Allocate(std::size_t size, std::size_t alignment) {
    if (g_fail.load()) throw std::bad_alloc();
    ++g_allocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        size = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, size);
    }
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

TEST(EngineMemory, ConstructionThatCannotAllocateThrows) {
    g_fail = true;
    EXPECT_THROW(CParticleSystem system, std::bad_alloc);
    g_fail = false;
}

TEST(EngineMemory, FramesAllocateNothing) {
    auto s = MakeSystem(0);
    s->SetMorphing(1, 0.5f, 1.0f);
    s->m_ground = true;
    const long before = g_allocations.load();
    for (int frame = 0; frame < 600; ++frame) {
        s->m_emissionScale = frame < 300 ? 100.0f : 1.0f;  // through a full pool and back
        s->Update(0.02f);
        s->UpdateReference(0.02f);
        (void)s->GetDrawData();
    }
    EXPECT_EQ(g_allocations.load(), before);
    EXPECT_GT(s->LiveCount(), 0);
}

}  // namespace
