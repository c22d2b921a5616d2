#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "ParticlePool.h"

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
// resting on a resting emitter. Every build of the pass the processor can run.
class EngineRunWidth : public ::testing::TestWithParam<vexa::PassWidth> {
protected:
    void SetUp() override {
        if (!vexa::UsePassWidth(GetParam())) GTEST_SKIP() << "the processor lacks this width";
    }
    void TearDown() override { vexa::UsePassWidth(m_chosen); }

private:
    vexa::PassWidth m_chosen = vexa::CurrentPassWidth();
};

INSTANTIATE_TEST_SUITE_P(Widths, EngineRunWidth,
                         ::testing::Values(vexa::PassWidth::kBaseline, vexa::PassWidth::kAvx2,
                                           vexa::PassWidth::kAvx512));

// The pass on the cases where a comparison decides: each particle put into
// its own slot, stepped by the system, must come out as CParticle::Update
// leaves it.
TEST_P(EngineRunWidth, PassDecidesEdgesAsTheRecordStep) {
    auto s = MakeSystem(3);  // resting emitter
    s->m_emissionScale = 0.0f;
    s->m_ground = true;
    s->m_attract = true;
    s->m_pos = {1.0f, -20.0f, 2.0f};
    struct Case {
        Vec3 pos, velocity;
        float age, life;
    };
    const Case cases[] = {
        {{5, -24.9f, 0}, {0, -4.9f, 0}, 0, 5},     // comes to rest
        {{5, -24.9f, 0}, {0, -5.0f, 0}, 0, 5},     // bounces
        {{5, -25.0f, 0}, {0, 0, 0}, 0, 5},         // on the ground exactly
        {{5, -23.75f, 0}, {0, -5.0f, 0}, 0, 5},    // lands exactly on it: left alone
        {{5, -24.9f, 0}, {0, -30, 0}, 0, 5},       // bounces hard
        {{1, -20, 2}, {0, 0, 0}, 0, 5},            // on the emitter
        {{3, 4, 5}, {1, 1, 1}, 0.75f, 1.0f},       // dies: 0.75 + 0.25 reaches 1
        {{3, 4, 5}, {1, 1, 1}, 0.5f, 1.0f},        // lives
        {{3, 4, 5}, {1, 1, 1}, -1.0f, 1.0f},       // free
    };
    for (bool ground : {true, false}) {
        s->m_ground = ground;
        std::vector<CParticle> want;
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            CParticle p = s->Particle(100 + i);
            p.m_pos = cases[i].pos;
            p.m_velocity = cases[i].velocity;
            p.m_age = cases[i].age;
            p.m_life = cases[i].life;
            p.m_gravity = 0.5f;
            p.m_gravityRate = 0.25f;
            p.m_colorRate[0] = 0.5f;
            s->PutParticle(100 + i, p);
            if (p.m_age >= 0.0f) p.Update(0.25f);
            want.push_back(p);
        }
        s->Update(0.25f);
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            const CParticle got = s->Particle(100 + i);
            EXPECT_EQ(Bits(got.m_age), Bits(want[i].m_age)) << i;
            EXPECT_EQ(got.m_pos, want[i].m_pos) << i;
            EXPECT_EQ(got.m_velocity, want[i].m_velocity) << i;
            EXPECT_EQ(Bits(got.m_velocity.y), Bits(want[i].m_velocity.y)) << i;
            EXPECT_EQ(Bits(got.m_gravity), Bits(want[i].m_gravity)) << i;
            EXPECT_EQ(Bits(got.m_color[0]), Bits(want[i].m_color[0])) << i;
            EXPECT_TRUE(std::isfinite(got.m_velocity.x)) << i;
        }
    }
}

TEST_P(EngineRunWidth, FastPassMatchesTheRecordByRecordStep) {
    ASSERT_EQ(vexa::CurrentPassWidth(), GetParam());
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

// Five systems configured as a show configures them, run for 40 seconds of
// frames from one seed. Every frame is checked against what can be worked
// out by hand; the end state is pinned so that any change of the order of
// draws or of the arithmetic shows up.
TEST(EngineRun, FiveSystemsFromOneSeed) {
    vexa::SeedRandom(20240611);
    std::vector<std::unique_ptr<CParticleSystem>> systems;
    const float morph[] = {5.0f, 3.5f, 2.5f, 1.5f, 0.5f};
    const float power[] = {0.6f, 0.8f, 1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 5; ++i) {
        systems.push_back(std::make_unique<CParticleSystem>());
        CParticleSystem& s = *systems.back();
        s.SetMorphing(i == 2 ? 0 : 1, morph[i], 2.0f * morph[i]);
        s.m_pathTime = morph[4 - i];
        s.m_emissionScale = s.m_speedScale = power[i];
        s.m_lifeScale = power[4 - i];
        s.m_ground = i % 2 == 0;
    }
    const int firstPreset = systems[2]->m_curPreset;

    Steps steps;
    for (int frame = 0; frame < 2400; ++frame) {
        const float dt = steps.Next();
        for (auto& sp : systems) {
            CParticleSystem& s = *sp;
            const int liveBefore = s.LiveCount();
            const float carry = s.m_emitCarry;
            const float morphTimer = s.m_morphTimer;
            s.Update(dt);

            // The emission count of this frame, with the rate now in force.
            const float x =
                static_cast<float>(s.m_emissionRate) * s.m_emissionScale * dt + carry;
            const int wanted = static_cast<int>(x);
            ASSERT_FLOAT_EQ(s.m_emitCarry, x - static_cast<float>(wanted));
            const auto d = s.GetDrawData();
            int born = 0, live = 0;
            for (int i = 0; i < d.slots; ++i) {
                if (d.age[i] < 0.0f) continue;
                ++live;
                born += d.age[i] == 0.0f;
                ASSERT_GE(d.size[i], 0.0f);
            }
            ASSERT_EQ(live, s.LiveCount());
            ASSERT_LE(born, wanted);
            if (live < CParticleSystem::kPoolSize) {
                ASSERT_EQ(born, wanted) << "frame " << frame;
            }
            ASSERT_LE(live - born, liveBefore);

            // The emitter never leaves the box of its path points.
            ASSERT_TRUE(s.m_pos.x >= -175.0f && s.m_pos.x <= 225.0f);
            ASSERT_TRUE(s.m_pos.y >= -60.0f && s.m_pos.y <= 140.0f);
            ASSERT_TRUE(s.m_pos.z >= -300.0f && s.m_pos.z <= 100.0f);
            ASSERT_EQ(s.m_oldPos, s.m_pos);
            ASSERT_TRUE(s.m_morphTimer == 0.0f || s.m_morphTimer == morphTimer + dt);
        }
    }
    EXPECT_EQ(systems[2]->m_curPreset, firstPreset);  // never morphs

    struct End {
        int live, cur, next;
        float emitterX, emitterY, slot0X, slot0Y, slot0Size;
    };
    const End want[] = {
        {300, 3, 4, 60.6134415f, 58.0241051f, -6.188416f, -24.9005966f, 3.04873228f},
        {457, 7, 1, 58.3811378f, 93.7973862f, -25.000452f, 61.4494057f, 11.0080128f},
        {376, 0, 0, -4.10663843f, 34.8790512f, -38.4893265f, -10.0767174f, 3.34472775f},
        {283, 3, 6, 32.7938843f, 44.4852753f, 34.4615746f, -479.927094f, 3.00886583f},
        {233, 5, 2, 61.8000069f, 29.4087791f, 52.5821114f, 65.8104858f, 6.6935873f},
    };
    for (int i = 0; i < 5; ++i) {
        const CParticleSystem& s = *systems[i];
        const CParticle p = s.Particle(0);
        EXPECT_EQ(s.LiveCount(), want[i].live) << i;
        EXPECT_EQ(s.m_curPreset, want[i].cur) << i;
        EXPECT_EQ(s.m_nextPreset, want[i].next) << i;
        EXPECT_EQ(s.m_pos.x, want[i].emitterX) << i;
        EXPECT_EQ(s.m_pos.y, want[i].emitterY) << i;
        EXPECT_EQ(p.m_pos.x, want[i].slot0X) << i;
        EXPECT_EQ(p.m_pos.y, want[i].slot0Y) << i;
        EXPECT_EQ(p.m_size, want[i].slot0Size) << i;
    }
    EXPECT_EQ(vexa::RandomState(), 687465770u);
}

}  // namespace
