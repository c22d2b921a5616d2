#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "Particle.h"

namespace {

// A live particle owned by a system whose ground and attraction flags the
// test sets; gravity 0 and no drift unless the test says otherwise.
class ParticleStep : public ::testing::Test {
protected:
    void SetUp() override {
        system = MakeSystem(0);
        system->m_ground = false;
        system->m_attract = false;
        p.m_system = system.get();
        p.m_age = 0.0f;
        p.m_life = 5.0f;
        p.m_gravity = 0.0f;
    }
    std::unique_ptr<CParticleSystem> system;
    CParticle p;
};

TEST_F(ParticleStep, DiesWhenAgeReachesLifeWithoutMoving) {
    p.m_age = 0.75f;
    p.m_life = 1.0f;
    p.m_pos = {1.0f, 2.0f, 3.0f};
    p.m_velocity = {10.0f, 10.0f, 10.0f};
    EXPECT_FALSE(p.Update(0.25f));  // 0.75 + 0.25 == 1.0: the comparison is >=
    EXPECT_EQ(p.m_age, -1.0f);
    EXPECT_EQ(p.m_pos, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(p.m_velocity, (Vec3{10.0f, 10.0f, 10.0f}));

    p.m_age = 0.5f;
    EXPECT_TRUE(p.Update(0.25f));
    EXPECT_EQ(p.m_age, 0.75f);
    EXPECT_EQ(p.m_pos, (Vec3{3.5f, 4.5f, 5.5f}));  // moved with the old velocity
}

TEST_F(ParticleStep, GroundRestsOrBounces) {
    struct Case {
        bool ground;
        float y, vy;
        float wantY, wantVy;
    };
    const Case cases[] = {
        {true, -24.9f, -4.9f, -25.0f, 0.0f},         // slow: comes to rest
        {true, -24.9f, -5.0f, -24.9f, 2.5f},         // -5 is not above -5: bounces
        {true, -24.9f, -40.0f, -24.9f, 20.0f},
        {true, -25.0f, 0.0f, -25.0f, 0.0f},          // exactly on the ground: left alone
        {false, -24.9f, -5.0f, -24.9f - 0.5f, -5.0f}, // no ground: falls through
    };
    for (const Case& c : cases) {
        system->m_ground = c.ground;
        p.m_age = 0.0f;
        p.m_pos = {4.0f, c.y, -3.0f};
        p.m_velocity = {1.0f, c.vy, 2.0f};
        ASSERT_TRUE(p.Update(0.1f));
        EXPECT_FLOAT_EQ(p.m_pos.y, c.wantY) << "vy " << c.vy << " ground " << c.ground;
        EXPECT_FLOAT_EQ(p.m_velocity.y, c.wantVy) << "vy " << c.vy << " ground " << c.ground;
        // x and z keep their move
        EXPECT_FLOAT_EQ(p.m_pos.x, 4.1f);
        EXPECT_FLOAT_EQ(p.m_pos.z, -2.8f);
    }
}

TEST_F(ParticleStep, GravityAndAttractionAccelerate) {
    p.m_velocity = {3.0f, -2.0f, 1.0f};
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(p.Update(0.05f));
    EXPECT_EQ(p.m_velocity, (Vec3{3.0f, -2.0f, 1.0f}));  // no gravity, no pull: unchanged

    // A gravity factor of 9.8 (a preset gravity of 1) pulls down at 96.04 per second squared.
    p.m_velocity = {};
    p.m_gravity = 9.8f;
    ASSERT_TRUE(p.Update(0.5f));
    EXPECT_FLOAT_EQ(p.m_velocity.y, -48.02f);
    EXPECT_EQ(p.m_velocity.x, 0.0f);

    // The pull has the same strength at any distance, toward the emitter.
    p.m_gravity = 0.0f;
    system->m_attract = true;
    system->m_pos = {0.0f, 10.0f, 0.0f};
    for (float distance : {1.0f, 1000.0f}) {
        p.m_pos = {distance, 10.0f, 0.0f};
        p.m_velocity = {};
        p.m_attraction = 25.0f;
        ASSERT_TRUE(p.Update(0.01f));
        EXPECT_FLOAT_EQ(p.m_velocity.x, -0.25f);
        EXPECT_FLOAT_EQ(p.m_velocity.y, 0.0f);
    }
}

TEST_F(ParticleStep, PullOnTheEmitterItselfIsSkipped) {
    system->m_attract = true;
    system->m_pos = {5.0f, 6.0f, 7.0f};
    p.m_pos = {5.0f, 6.0f, 7.0f};
    p.m_velocity = {};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.Update(0.1f));
    EXPECT_EQ(p.m_pos, (Vec3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(p.m_velocity, Vec3{});
}

TEST_F(ParticleStep, DriftsAreNotClamped) {
    p.m_color[0] = 0.9f;
    p.m_colorRate[0] = 2.0f;
    p.m_color[2] = 0.1f;
    p.m_colorRate[2] = -2.0f;
    p.m_alpha = 0.5f;
    p.m_alphaRate = -1.0f;
    p.m_size = 3.0f;
    p.m_sizeRate = 4.0f;
    p.m_gravityRate = 1.0f;
    ASSERT_TRUE(p.Update(0.25f));
    EXPECT_FLOAT_EQ(p.m_color[0], 1.4f);
    EXPECT_FLOAT_EQ(p.m_color[2], -0.4f);
    EXPECT_FLOAT_EQ(p.m_alpha, 0.25f);
    EXPECT_FLOAT_EQ(p.m_size, 4.0f);
    EXPECT_FLOAT_EQ(p.m_gravity, 0.25f);
    EXPECT_EQ(p.m_velocity.y, 0.0f);  // gravity is applied before its drift
}

}  // namespace
