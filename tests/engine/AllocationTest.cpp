// Allocations counted, and made to fail on demand, by the support library's
// replacement of the global allocation functions.
#include <gtest/gtest.h>

#include <new>

#include "AllocationCounter.h"
#include "EngineTestSupport.h"

namespace {

TEST(EngineMemory, ConstructionThatCannotAllocateThrows) {
    FailAllocations(true);
    EXPECT_THROW(CParticleSystem system, std::bad_alloc);
    FailAllocations(false);
}

TEST(EngineMemory, FramesAllocateNothing) {
    auto s = MakeSystem(0);
    s->SetMorphing(1, 0.5f, 1.0f);
    s->m_ground = true;
    const long before = AllocationCount();
    for (int frame = 0; frame < 600; ++frame) {
        s->m_emissionScale = frame < 300 ? 100.0f : 1.0f;  // through a full pool and back
        s->Update(0.02f);
        s->UpdateReference(0.02f);
        (void)s->GetDrawData();
    }
    EXPECT_EQ(AllocationCount(), before);
    EXPECT_GT(s->LiveCount(), 0);
}

}  // namespace
