/*
 * Checks how CParticleSystem emits, clamps, reuses slots and moves its emitter. Every test starts
 * from a fixed seed, either through MakeSystem or vexa::SeedRandom, so particle counts and drawn
 * values are exact. Update ages existing particles and emits whole particles into the lowest free
 * slots, carrying the fraction of the rate × scale × dt count to the next frame. It also moves the
 * emitter along a B-spline through four path points. GetDrawData and Particle expose the pool,
 * where a negative age marks a free slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "EngineTestSupport.h"

namespace {

// Length of a × b. It is zero when a lies on the line through the origin and b; dividing by |b|
// gives a's distance from that line.
float Cross(const Vec3& a, const Vec3& b) {
    const Vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return c.Length();
}

// Occupied slot indices, in ascending order, read from the draw data.
std::vector<int> LiveSlots(const CParticleSystem& s) {
    std::vector<int> slots;
    const auto d = s.GetDrawData();
    for (int i = 0; i < d.slots; ++i)
        if (d.age[i] >= 0.0f) slots.push_back(i);
    return slots;
}

TEST(ParticleSystem, ConstructionTakesItsDrawsInOrder) {
    vexa::SeedRandom(1);  // 41, 18467, then the path draws
    CParticleSystem s;
    // The first draw picks the current preset and the second the next, each modulo eight: 41 % 8 =
    // 1 and 18467 % 8 = 3.
    EXPECT_EQ(s.m_curPreset, 41 % 8);
    EXPECT_EQ(s.m_nextPreset, 18467 % 8);
    EXPECT_EQ(s.m_spread, s.Preset(1).spread);
    EXPECT_EQ(s.m_emissionRate, 50u);
    EXPECT_FALSE(s.m_attract);

    // Each coordinate is a difference of two draws over 32767, scaled and offset. z uses the
    // earliest pair and x the last, so coordinates are drawn z, y, x. The same point fills the
    // first three path slots.
    const Vec3 a{200.0f * (11478.0f - 29358.0f) / 32767.0f + 25.0f,
                 100.0f * (19169.0f - 15724.0f) / 32767.0f + 40.0f,
                 200.0f * (6334.0f - 26500.0f) / 32767.0f - 100.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s.m_path[i].x, a.x);
        EXPECT_FLOAT_EQ(s.m_path[i].y, a.y);
        EXPECT_FLOAT_EQ(s.m_path[i].z, a.z);
    }
    vexa::SeedRandom(1);
    // Skipping the eight draws used by the two presets and the first point leaves the generator
    // where the constructor drew the fourth point.
    for (int i = 0; i < 8; ++i) vexa::Rand();
    const float bz = 200.0f * SignedRandom() - 100.0f;
    const float by = 100.0f * SignedRandom() + 40.0f;
    const float bx = 200.0f * SignedRandom() + 25.0f;
    EXPECT_EQ(s.m_path[3], (Vec3{bx, by, bz}));

    // The emitter waits at the origin for its first Update; every slot is free.
    EXPECT_EQ(s.m_pos, Vec3{});
    EXPECT_EQ(s.m_oldPos, Vec3{});
    EXPECT_EQ(s.m_direction, Vec3{});
    EXPECT_EQ(s.LiveCount(), 0);
    EXPECT_EQ(s.m_presetCount, 8);
    EXPECT_EQ(s.m_morphTimer, 0.0f);
    EXPECT_EQ(s.m_emitCarry, 0.0f);
    EXPECT_TRUE(s.m_morphOn);
    EXPECT_FALSE(s.m_ground);
    EXPECT_EQ(s.m_pathTime, 2.0f);
    EXPECT_EQ(s.m_emissionScale, 1.0f);
}

TEST(ParticleSystem, EmissionCarriesTheFraction) {
    auto s = MakeSystem(0);  // 73 per second, 5.15 s of life
    // Preset 0 gives 7.3 particles per 0.1 s frame: 7 emitted with carry 0.3, then 7.6 → 7 (0.6),
    // 7.9 → 7 (0.9), 8.2 → 8 (0.2), for totals of 7, 14, 21 and 29.
    const int want[] = {7, 14, 21, 29};
    const float carry[] = {0.3f, 0.6f, 0.9f, 0.2f};
    for (int frame = 0; frame < 4; ++frame) {
        s->Update(0.1f);
        EXPECT_EQ(s->LiveCount(), want[frame]) << "frame " << frame;
        EXPECT_NEAR(s->m_emitCarry, carry[frame], 1e-5f) << "frame " << frame;
    }
    // Newest particles fill the lowest free slots, one frame after another.
    const auto slots = LiveSlots(*s);
    ASSERT_EQ(slots.size(), 29u);
    // With 29 live and the last in slot 28, slots 0 to 28 are filled without gaps; none has died,
    // since 0.4 s is far below the 5.15 s life.
    EXPECT_EQ(slots.back(), 28);
}

TEST(ParticleSystem, FullPoolDropsTheSurplus) {
    auto s = MakeSystem(0);
    s->m_emissionScale = 616.5f;  // 4500.45 particles in a frame of 0.1 s
    s->Update(0.1f);
    // The surplus is dropped, yet the 0.45 fraction is still carried.
    EXPECT_EQ(s->LiveCount(), CParticleSystem::kPoolSize);
    EXPECT_NEAR(s->m_emitCarry, 0.45f, 1e-3f);
    s->m_emissionScale = 1e30f;  // far past what an int could count
    for (int i = 0; i < 3; ++i) s->Update(0.1f);
    EXPECT_EQ(s->LiveCount(), CParticleSystem::kPoolSize);
    // Whatever count the huge scale yields, the carry must stay a fraction in [0, 1).
    EXPECT_GE(s->m_emitCarry, 0.0f);
    EXPECT_LT(s->m_emitCarry, 1.0f);
}

TEST(ParticleSystem, FreedSlotsAreReusedLowestFirstInTheSameFrame) {
    auto s = MakeSystem(0);
    s->m_lifeBase = 0.15f;
    s->Update(0.1f);  // slots 0..6, life 0.15
    s->m_lifeBase = 5.0f;
    s->Update(0.1f);  // slots 7..13
    s->Update(0.1f);  // 0..6 die in the pass and take the next seven at once
    const auto d = s->GetDrawData();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d.age[i], 0.0f) << i;
    for (int i = 7; i < 14; ++i) EXPECT_FLOAT_EQ(d.age[i], 0.1f) << i;
    // Slot 14, just past the 14 live ones, still holds the free marker -1.
    EXPECT_EQ(d.age[14], -1.0f);
    EXPECT_EQ(s->LiveCount(), 14);
}

TEST(ParticleSystem, EmissionClampsItsDraws) {
    struct Case {
        const char* what;
        std::function<void(CParticleSystem&)> set;
        std::function<float(const CParticle&)> get;
        float want;
    };
    // Expected values as worked out: speed 10 × 3 = 30, life 5.15 × 0.5 = 2.575, gravity 2 × 9.8 =
    // 19.6. 10 × 9.8 = 98 is clamped to 49, and a life of 0 is raised to 0.1.
    const Case cases[] = {
        {"speed below 0", [](auto& s) { s.m_speedBase = -10.0f; },
         [](const CParticle& p) { return p.m_velocity.Length(); }, 0.0f},
        {"speed above 250", [](auto& s) { s.m_speedBase = 1000.0f; },
         [](const CParticle& p) { return p.m_velocity.Length(); }, 250.0f},
        {"speed scaled", [](auto& s) { s.m_speedScale = 3.0f; },
         [](const CParticle& p) { return p.m_velocity.Length(); }, 30.0f},
        {"life 0", [](auto& s) { s.m_lifeBase = 0.0f; },
         [](const CParticle& p) { return p.m_life; }, 0.1f},
        {"life below 0", [](auto& s) { s.m_lifeBase = -3.0f; },
         [](const CParticle& p) { return p.m_life; }, 0.1f},
        {"life above 10", [](auto& s) { s.m_lifeScale = 3.0f; },
         [](const CParticle& p) { return p.m_life; }, 10.0f},
        {"life scaled", [](auto& s) { s.m_lifeScale = 0.5f; },
         [](const CParticle& p) { return p.m_life; }, 2.575f},
        {"size 0", [](auto& s) { s.m_sizeBase = 0.0f; },
         [](const CParticle& p) { return p.m_size; }, 0.5f},
        {"size above 10", [](auto& s) { s.m_sizeBase = 30.0f; },
         [](const CParticle& p) { return p.m_size; }, 10.0f},
        {"alpha above 1", [](auto& s) { s.m_alphaBase = 2.0f; },
         [](const CParticle& p) { return p.m_alpha; }, 1.0f},
        {"alpha below 0", [](auto& s) { s.m_alphaBase = -2.0f; },
         [](const CParticle& p) { return p.m_alpha; }, 0.0f},
        {"red above 1", [](auto& s) { s.m_colorBase[0] = 1.5f; },
         [](const CParticle& p) { return p.m_color[0]; }, 1.0f},
        {"green below 0", [](auto& s) { s.m_colorBase[1] = -0.5f; },
         [](const CParticle& p) { return p.m_color[1]; }, 0.0f},
        {"gravity in units of 9.8", [](auto& s) { s.m_gravityBase = 2.0f; },
         [](const CParticle& p) { return p.m_gravity; }, 19.6f},
        {"gravity above 49", [](auto& s) { s.m_gravityBase = 10.0f; },
         [](const CParticle& p) { return p.m_gravity; }, 49.0f},
        {"gravity below -49", [](auto& s) { s.m_gravityBase = -10.0f; },
         [](const CParticle& p) { return p.m_gravity; }, -49.0f},
    };
    for (const Case& c : cases) {
        auto s = MakeSystem(0);
        // Zeroed ranges make every drawn value equal its clamped base. Each case starts from a
        // fresh system, so no setting leaks into the next.
        s->m_alphaRange = 0.0f;
        s->m_sizeRange = 0.0f;
        s->m_colorRange[0] = s->m_colorRange[2] = 0.0f;
        c.set(*s);
        s->Update(0.1f);
        // 73 × 0.1 = 7.3, so seven particles per case.
        ASSERT_EQ(s->LiveCount(), 7) << c.what;
        for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(c.get(s->Particle(i)), c.want) << c.what;
    }
}

TEST(ParticleSystem, RatesReachTheTargetsAtTheEndOfLife) {
    auto s = MakeSystem(5);  // wide spreads, folded back by the clamps
    s->m_emissionScale = 10.0f;
    s->Update(0.1f);
    // The carry starts at 0, so 80 particles from scale 10 and dt 0.1 means a rate of 80 per
    // second.
    ASSERT_EQ(s->LiveCount(), 80);
    for (int i = 0; i < 80; ++i) {
        const CParticle p = s->Particle(i);
        EXPECT_GE(p.m_life, 0.1f);
        EXPECT_LE(p.m_life, 10.0f);
        EXPECT_GE(p.m_size, 0.5f);
        EXPECT_LE(p.m_velocity.Length(), 250.0f);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(p.m_color[c], 0.0f);
            EXPECT_LE(p.m_color[c], 1.0f);
            // Each rate is set so that the value fades linearly to exactly zero when age reaches
            // life.
            EXPECT_NEAR(p.m_color[c] + p.m_colorRate[c] * p.m_life, 0.0f, 1e-5f);
        }
        EXPECT_NEAR(p.m_alpha + p.m_alphaRate * p.m_life, 0.0f, 1e-5f);
        EXPECT_NEAR(p.m_size + p.m_sizeRate * p.m_life, 0.0f, 1e-5f);
        EXPECT_NEAR(p.m_gravity + p.m_gravityRate * p.m_life, 0.0f, 1e-5f);
        EXPECT_EQ(p.m_attraction, 25.0f);
        EXPECT_EQ(p.m_age, 0.0f);  // born this frame: first move in the next one
    }
}

TEST(ParticleSystem, DirectionsLieInTheConeAroundUp) {
    // For a spread of s degrees, every velocity lies within s of +y, so its y part is at least 50
    // cos(s). At 90° the bound is about zero.
    for (float spread : {0.0f, 45.0f, 90.0f, 180.0f}) {
        auto s = MakeSystem(3);  // speed 50, resting emitter
        s->m_spread = spread;
        s->m_emissionScale = 40.0f;
        s->Update(0.1f);
        // 50 per second × 40 × 0.1 = 200 particles.
        ASSERT_EQ(s->LiveCount(), 200);
        const float minY = std::cos(spread * 3.14159265f / 180.0f) * 50.0f;
        float lowest = 50.0f;
        for (int i = 0; i < 200; ++i) {
            const Vec3 v = s->Particle(i).m_velocity;
            EXPECT_NEAR(v.Length(), 50.0f, 1e-3f);
            EXPECT_GE(v.y, minY - 1e-3f) << "spread " << spread;
            lowest = std::min(lowest, v.y);
        }
        if (spread == 0.0f) {
            EXPECT_EQ(s->Particle(0).m_velocity, (Vec3{0.0f, 50.0f, 0.0f}));
        }
        if (spread == 180.0f) {
            EXPECT_LT(lowest, 0.0f);  // the whole sphere
        }
    }
}

TEST(ParticleSystem, RestingEmitterStaysAndEmitsFromOnePoint) {
    auto s = MakeSystem(3);  // not moving
    for (int i = 0; i < 20; ++i) s->Update(0.05f);
    EXPECT_EQ(s->m_pos, Vec3{});
    // A resting emitter never advances its path timer.
    EXPECT_EQ(s->m_pathTimer, 0.0f);

    // A moving emitter that stops stays where it is; new particles start there.
    s->m_moving = true;
    for (int i = 0; i < 5; ++i) s->Update(0.05f);
    const Vec3 stop = s->m_pos;
    EXPECT_NE(stop, Vec3{});
    // Stopping keeps the emitter where the path left it rather than sending it back.
    s->m_moving = false;
    s->Update(0.05f);
    s->Update(0.05f);
    EXPECT_EQ(s->m_pos, stop);
    const auto d = s->GetDrawData();
    int born = 0;
    for (int i = 0; i < d.slots; ++i) {
        // Age 0 picks out only the particles born in the last frame.
        if (d.age[i] != 0.0f) continue;
        ++born;
        EXPECT_EQ((Vec3{d.x[i], d.y[i], d.z[i]}), stop);
    }
    EXPECT_GT(born, 0);
}

// Before its first Update the emitter sits at the origin. The test requires every new particle to
// lie on the line through the origin and the emitter's new position, no farther from the origin
// than the emitter, with some on each side of the origin.
TEST(ParticleSystem, FirstMoveSpreadsParticlesFromTheOrigin) {
    auto s = MakeSystem(0);
    s->m_emissionScale = 20.0f;
    s->Update(0.1f);
    const Vec3 pos = s->m_pos;
    ASSERT_GT(pos.Length(), 1.0f);
    EXPECT_EQ(s->m_oldPos, pos);
    const auto d = s->GetDrawData();
    // 73 × 20 × 0.1 = 146.
    ASSERT_EQ(s->LiveCount(), 146);
    bool ahead = false, behind = false;
    for (int i = 0; i < 146; ++i) {
        const Vec3 p{d.x[i], d.y[i], d.z[i]};
        EXPECT_LE(p.Length(), pos.Length() * 1.0001f);
        EXPECT_NEAR(Cross(p, pos) / pos.Length(), 0.0f, 1e-3f);  // on the line
        const float along = p.x * pos.x + p.y * pos.y + p.z * pos.z;
        ahead |= along > 0.0f;
        behind |= along < 0.0f;
    }
    EXPECT_TRUE(ahead && behind);
}

TEST(ParticleSystem, PathSegmentsJoinWithoutAJump) {
    auto s = MakeSystem(0);
    // dt 0.25 over a segment time of 0.5 puts the first frame at t = 0.5 and the second at t = 1.
    s->m_pathTime = 0.5f;
    s->Update(0.25f);
    EXPECT_EQ(s->m_pos, BSplinePoint(s->m_path[0], s->m_path[1], s->m_path[2], s->m_path[3], 0.5f));
    const Vec3 old[4] = {s->m_path[0], s->m_path[1], s->m_path[2], s->m_path[3]};
    s->Update(0.25f);  // f reaches 1: next segment at t = 0
    EXPECT_EQ(s->m_pathTimer, 0.0f);
    EXPECT_EQ(s->m_path[0], old[1]);
    EXPECT_EQ(s->m_path[1], old[2]);
    EXPECT_EQ(s->m_path[2], old[3]);
    EXPECT_NE(s->m_path[3], old[3]);
    EXPECT_EQ(s->m_pos, BSplinePoint(old[1], old[2], old[3], s->m_path[3], 0.0f));
    // The new segment's start equals the old one's end to within 1e-3, which is why the emitter
    // doesn't jump.
    const Vec3 end = BSplinePoint(old[0], old[1], old[2], old[3], 1.0f);
    EXPECT_NEAR(s->m_pos.x, end.x, 1e-3f);
    EXPECT_NEAR(s->m_pos.y, end.y, 1e-3f);
    EXPECT_NEAR(s->m_pos.z, end.z, 1e-3f);
}

TEST(ParticleSystem, RandomPathPointsStayInTheirBox) {
    vexa::SeedRandom(3);
    // The box matches the construction formulas with a signed draw in [-1, 1]: 200s + 25 spans
    // -175 to 225, 100s + 40 spans -60 to 140, and 200s - 100 spans -300 to 100.
    for (int i = 0; i < 5000; ++i) {
        const Vec3 p = RandomPathPoint();
        ASSERT_TRUE(p.x >= -175.0f && p.x <= 225.0f);
        ASSERT_TRUE(p.y >= -60.0f && p.y <= 140.0f);
        ASSERT_TRUE(p.z >= -300.0f && p.z <= 100.0f);
    }
}

}  // namespace
