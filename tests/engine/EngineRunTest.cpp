#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineTestSupport.h"

namespace {

// The frame steps of a show: mostly around 60 frames a second, with the odd
// stall clamped to 0.1 and the odd burst at the 0.0001 floor.
class Steps {
public:
    float Next() {
        m_state = m_state * 1103515245u + 12345u;
        const std::uint32_t r = (m_state >> 8) % 1000u;
        if (r < 10) return 0.1f;
        if (r < 20) return 0.0001f;
        return 0.008f + static_cast<float>(r) * 0.00002f;
    }

private:
    std::uint32_t m_state = 99;
};

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Every field of every slot, live or free, bit for bit.
void ExpectSamePools(const CParticleSystem& a, const CParticleSystem& b, int frame) {
    for (int i = 0; i < CParticleSystem::kPoolSize; ++i) {
        const CParticle p = a.Particle(i);
        const CParticle q = b.Particle(i);
        const float pf[] = {p.m_pos.x, p.m_pos.y, p.m_pos.z, p.m_velocity.x, p.m_velocity.y,
                            p.m_velocity.z, p.m_color[0], p.m_color[1], p.m_color[2],
                            p.m_colorRate[0], p.m_colorRate[1], p.m_colorRate[2], p.m_age,
                            p.m_life, p.m_size, p.m_sizeRate, p.m_alpha, p.m_alphaRate,
                            p.m_gravity, p.m_gravityRate, p.m_attraction};
        const float qf[] = {q.m_pos.x, q.m_pos.y, q.m_pos.z, q.m_velocity.x, q.m_velocity.y,
                            q.m_velocity.z, q.m_color[0], q.m_color[1], q.m_color[2],
                            q.m_colorRate[0], q.m_colorRate[1], q.m_colorRate[2], q.m_age,
                            q.m_life, q.m_size, q.m_sizeRate, q.m_alpha, q.m_alphaRate,
                            q.m_gravity, q.m_gravityRate, q.m_attraction};
        for (std::size_t f = 0; f < std::size(pf); ++f)
            ASSERT_EQ(Bits(pf[f]), Bits(qf[f])) << "frame " << frame << " slot " << i
                                                << " field " << f;
    }
}

// The fast pass against the one-record-at-a-time reading, same seed, same
// steps: through morphs, a full pool, ground bounces, gravity, and particles
// resting on a resting emitter.
TEST(EngineRun, FastPassMatchesTheRecordByRecordStep) {
    vexa::SeedRandom(2718);
    CParticleSystem fast;
    vexa::SeedRandom(2718);
    CParticleSystem slow;
    for (CParticleSystem* s : {&fast, &slow}) {
        s->SetMorphing(1, 1.5f, 3.0f);
        s->m_ground = true;
        s->m_pathTime = 1.5f;
    }
    Steps steps;
    int full = 0, resting = 0;
    for (int frame = 0; frame < 2400; ++frame) {
        for (CParticleSystem* s : {&fast, &slow}) {
            if (frame < 1000) {
                // A music-driven scale, as the sound step writes it.
                const float level = 0.5f + 0.5f * std::sin(frame * 0.05f);
                s->m_emissionScale = level * level * level * 1.02f * 4.0f;
                s->m_lifeScale = level * level * 0.6f + 0.3f;
                s->m_speedScale = level * 1.5f + 0.7f;
            } else if (frame == 1000) {
                s->m_emissionScale = 80.0f;
                s->m_lifeScale = 3.0f;
            } else if (frame == 1800) {
                // Resting emitter, particles without speed or gravity: they
                // sit on the emitter itself, where the pull has no direction.
                s->SetMorphing(0, 1.5f, 3.0f);
                s->ApplyPreset(3);
                s->m_speedBase = s->m_speedRange = 0.0f;
                s->m_gravityBase = s->m_gravityTarget = 0.0f;
                s->m_lifeScale = 1.0f;
            }
        }
        const float dt = steps.Next();
        const std::uint32_t before = vexa::RandomState();
        fast.Update(dt);
        const std::uint32_t after = vexa::RandomState();
        vexa::SeedRandom(before);
        slow.UpdateReference(dt);
        ASSERT_EQ(vexa::RandomState(), after) << "frame " << frame;
        ASSERT_EQ(fast.m_pos, slow.m_pos) << "frame " << frame;
        ASSERT_EQ(fast.m_curPreset, slow.m_curPreset);
        ASSERT_EQ(fast.m_emitCarry, slow.m_emitCarry);
        ASSERT_EQ(fast.LiveCount(), slow.LiveCount()) << "frame " << frame;
        full += fast.LiveCount() == CParticleSystem::kPoolSize;
        if (frame % 50 == 0 || frame == 2399) ExpectSamePools(fast, slow, frame);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(full, 300);
    for (int i = 0; i < CParticleSystem::kPoolSize; ++i) {
        const CParticle p = fast.Particle(i);
        if (p.m_age < 0.0f || p.m_pos != fast.m_pos) continue;
        ++resting;
        EXPECT_TRUE(std::isfinite(p.m_velocity.x) && std::isfinite(p.m_velocity.y));
    }
    EXPECT_GT(resting, 100);
    EXPECT_EQ(fast.m_direction, Vec3{});
}

}  // namespace
