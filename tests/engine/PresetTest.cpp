/*
 * Checks the particle system's preset table and the three ways a look comes into force:
 * ApplyPreset copies one record, BlendPresets mixes two by a factor, and Update drives a morph
 * that holds, blends, then switches to a randomly drawn next look. InForce gathers the system's
 * live emission fields into a SystemPreset, so every check compares whole records through
 * SamePreset. The morph tests also read and reseed the shared random state, so the draw a switch
 * makes can be recomputed.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

// Uses SystemPreset's own equality, so a check fails if any field that operator compares differs.
bool SamePreset(const SystemPreset& a, const SystemPreset& b) { return a == b; }

// The emission parameters of a system as a preset record, to compare them whole.
SystemPreset InForce(const CParticleSystem& s) {
    // Value-initialised, so any field not copied below starts at zero.
    SystemPreset p{};
    // Only three colour channels are copied; the fourth is checked on its own in
    // ApplyPutsEveryFieldIntoForce.
    for (int c = 0; c < 3; ++c) {
        p.colorBase[c] = s.m_colorBase[c];
        p.colorRange[c] = s.m_colorRange[c];
        p.colorTarget[c] = s.m_colorTarget[c];
    }
    p.alphaBase = s.m_alphaBase;
    p.alphaRange = s.m_alphaRange;
    p.alphaTarget = s.m_alphaTarget;
    p.sizeBase = s.m_sizeBase;
    p.sizeRange = s.m_sizeRange;
    p.sizeTarget = s.m_sizeTarget;
    p.speedBase = s.m_speedBase;
    p.speedRange = s.m_speedRange;
    p.spread = s.m_spread;
    p.lifeBase = s.m_lifeBase;
    p.lifeRange = s.m_lifeRange;
    p.attraction = s.m_attraction;
    p.gravityBase = s.m_gravityBase;
    p.gravityRange = s.m_gravityRange;
    p.gravityTarget = s.m_gravityTarget;
    p.emissionRate = s.m_emissionRate;
    p.moving = s.m_moving;
    p.attract = s.m_attract;
    return p;
}

// Slots from 8 up to kPresetSlots must equal preset 0, while slots 1 to 7 must each differ from
// it.
TEST(Presets, TableHoldsEightLooksAndCopiesOfTheFirst) {
    auto s = MakeSystem(0);
    EXPECT_EQ(s->m_presetCount, 8);
    for (int i = 8; i < CParticleSystem::kPresetSlots; ++i)
        EXPECT_TRUE(SamePreset(s->Preset(i), s->Preset(0))) << i;
    for (int i = 1; i < 8; ++i) EXPECT_FALSE(SamePreset(s->Preset(i), s->Preset(0))) << i;
    // A few values that set the looks apart.
    EXPECT_EQ(s->Preset(0).colorRange[2], -0.1f);
    EXPECT_EQ(s->Preset(0).spread, 31.77f);
    EXPECT_FALSE(s->Preset(1).attract);
    EXPECT_FALSE(s->Preset(3).moving);
    EXPECT_EQ(s->Preset(3).attraction, 55.0f);
    EXPECT_EQ(s->Preset(5).sizeRange, 20.0f);
    EXPECT_EQ(s->Preset(6).sizeBase, 20.0f);
    EXPECT_EQ(s->Preset(7).emissionRate, 44u);
}

// Out-of-range indexes (-1 and kPresetSlots for ApplyPreset, 99 for BlendPresets) must leave
// preset 2 in force.
TEST(Presets, ApplyPutsEveryFieldIntoForce) {
    auto s = MakeSystem(0);
    for (int i = 0; i < 8; ++i) {
        s->ApplyPreset(i);
        EXPECT_TRUE(SamePreset(InForce(*s), s->Preset(i))) << i;
        EXPECT_EQ(s->m_colorBase[3], 0.0f);
    }
    s->ApplyPreset(2);
    s->ApplyPreset(-1);  // outside the table: ignored
    s->ApplyPreset(CParticleSystem::kPresetSlots);
    // Preset 0 is a valid index here, so a partly applied blend would already change the fields in
    // force.
    s->BlendPresets(0, 99, 0.5f);
    EXPECT_TRUE(SamePreset(InForce(*s), s->Preset(2)));
}

TEST(Presets, BlendOfTheFirstTwoHalfway) {
    auto s = MakeSystem(3);
    s->BlendPresets(0, 1, 0.5f);
    EXPECT_EQ(s->m_emissionRate, 61u);  // 61.5 truncated
    EXPECT_FLOAT_EQ(s->m_spread, 60.885f);
    EXPECT_FLOAT_EQ(s->m_gravityBase, 1.005f);
    EXPECT_FLOAT_EQ(s->m_colorBase[0], 0.65f);
    EXPECT_FLOAT_EQ(s->m_colorRange[2], -0.05f);
    EXPECT_TRUE(s->m_moving);
    EXPECT_TRUE(s->m_attract);  // preset 0's, though preset 1 does not attract

    // Booleans are not mixed: they come from the first preset named, so swapping the order flips
    // m_attract.
    s->BlendPresets(1, 0, 0.25f);
    EXPECT_EQ(s->m_emissionRate, 55u);  // 73 * 0.25 + 50 * 0.75 = 55.75
    EXPECT_FALSE(s->m_attract);
}

// Blending a preset with itself must reproduce it exactly at any factor, with no float drift.
TEST(Presets, BlendOfEqualLooksChangesNothing) {
    auto s = MakeSystem(0);
    for (int i = 0; i < 8; ++i) {
        s->ApplyPreset(i);
        for (float f : {0.1f, 0.3f, 0.7f, 0.999f}) {
            s->BlendPresets(i, i, f);
            EXPECT_TRUE(SamePreset(InForce(*s), s->Preset(i))) << i << " at " << f;
        }
    }
    // Presets 2 and 4 share a rate of 80: no blend factor may round it down.
    for (int k = 1; k < 1000; ++k) {
        s->BlendPresets(2, 4, k / 1000.0f);
        ASSERT_EQ(s->m_emissionRate, 80u) << k;
    }
}

// The timings below read SetMorphing's arguments as on, blend time and hold time: here 1.0 s of
// hold, then 0.5 s of blend.
TEST(Presets, MorphHoldsBlendsThenSwitches) {
    auto s = MakeSystem(0);
    s->SetMorphing(1, 0.5f, 1.0f);
    s->m_curPreset = 0;
    s->m_nextPreset = 1;
    s->m_morphTimer = 0.0f;

    // 0.25 is exact in binary, so four steps land on exactly 1.0.
    for (int i = 0; i < 4; ++i) s->Update(0.25f);
    EXPECT_EQ(s->m_morphTimer, 1.0f);  // equal to the hold time: still holding
    EXPECT_TRUE(SamePreset(InForce(*s), s->Preset(0)));

    s->Update(0.25f);  // 1.25: halfway through the blend
    // (1.25 - 1.0) / 0.5 = 0.5 gives the same halfway mix as BlendOfTheFirstTwoHalfway, so the
    // rate and spread are the same.
    EXPECT_EQ(s->m_emissionRate, 61u);
    EXPECT_FLOAT_EQ(s->m_spread, 60.885f);
    EXPECT_TRUE(s->m_attract);
    EXPECT_EQ(s->m_curPreset, 0);

    // The switch draws the next look first thing in the frame.
    const std::uint32_t state = vexa::RandomState();
    // At 1.5 the blend is complete: the timer resets, the next preset becomes current and a new
    // next one is drawn as Rand() % 8.
    s->Update(0.25f);
    const std::uint32_t after = vexa::RandomState();
    // Rewinding to the saved state and drawing once reproduces that draw. The later state is then
    // restored, so the random sequence goes on as the system left it.
    vexa::SeedRandom(state);
    const int next = vexa::Rand() % 8;
    vexa::SeedRandom(after);
    EXPECT_EQ(s->m_morphTimer, 0.0f);
    EXPECT_EQ(s->m_curPreset, 1);
    EXPECT_EQ(s->m_nextPreset, next);
    EXPECT_TRUE(SamePreset(InForce(*s), s->Preset(1)));
    EXPECT_FALSE(s->m_attract);
}

TEST(Presets, SwitchingMorphingOffFreezesTheBlend) {
    auto s = MakeSystem(0);
    // Hold 0.5 and blend 1.0: two frames of 0.4 reach 0.8, which is (0.8 - 0.5) / 1.0 = 0.3 into
    // the blend.
    s->SetMorphing(1, 1.0f, 0.5f);
    s->m_curPreset = 2;
    s->m_nextPreset = 6;
    s->Update(0.4f);
    s->Update(0.4f);  // 0.8: blend at f = 0.3
    const SystemPreset halfway = InForce(*s);
    EXPECT_FALSE(SamePreset(halfway, s->Preset(2)));
    s->SetMorphing(0, 1.0f, 0.5f);
    EXPECT_EQ(s->m_morphTimer, 0.8f);  // the timer is not reset
    // With morphing on, these twenty frames would finish the blend and switch.
    for (int i = 0; i < 20; ++i) s->Update(0.1f);
    EXPECT_TRUE(SamePreset(InForce(*s), halfway));
    EXPECT_EQ(s->m_curPreset, 2);
    // Twenty float additions of 0.1 do not sum to exactly 2.8, hence the tolerance.
    EXPECT_NEAR(s->m_morphTimer, 2.8f, 1e-4f);  // it keeps running while off
    EXPECT_FALSE(s->m_morphOn);
}

// Each cycle is 0.5 s of hold plus 0.25 s of blend, so at 0.25 s a frame it takes three frames and
// ends in a switch.
TEST(Presets, LongMorphingPicksOnlyTheEightLooks) {
    auto s = MakeSystem(0, 4242);
    s->SetMorphing(1, 0.25f, 0.5f);
    int seen[8] = {};
    int switches = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        s->Update(0.25f);
        ASSERT_GE(s->m_nextPreset, 0);
        ASSERT_LT(s->m_nextPreset, 8);
        ++seen[s->m_curPreset];
        // A timer of exactly 0 after Update marks a frame that switched.
        if (s->m_morphTimer == 0.0f) ++switches;
    }
    EXPECT_EQ(switches, 1000);  // hold 0.5, blend 0.25, switch: three frames a cycle
    // Every look must be current at some point, so the draw reaches all eight.
    for (int i = 0; i < 8; ++i) EXPECT_GT(seen[i], 0) << i;
}

}  // namespace
