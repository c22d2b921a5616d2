#include <gtest/gtest.h>

#include <vector>

#include "ParticleDraw.h"

namespace {

// A pool of five slots written by hand: slots 1 and 3 are free.
struct FakePool {
    std::vector<float> x{1, 2, 3, 4, 5}, y{10, 20, 30, 40, 50}, z{-1, -2, -3, -4, -5};
    std::vector<float> r{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, g{0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    std::vector<float> b{0, 0.25f, 0.5f, 0.75f, 1}, alpha{0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    std::vector<float> size{2, 3, 0.5f, 4, 10}, age{0, -1, 1.5f, -0.001f, 0};

    CParticleSystem::DrawData Data() const {
        return {x.data(), y.data(), z.data(), r.data(), g.data(),
                b.data(), alpha.data(), size.data(), age.data(), 5};
    }
};

TEST(ParticleDraw, SpritesAreDiamondsWithTurnedTextureInSlotOrder) {
    FakePool pool;
    std::vector<vexa::SpriteVertex> v(20);
    ASSERT_EQ(vexa::BuildSprites(pool.Data(), v.data()), 3);
    const int slots[3] = {0, 2, 4};
    for (int p = 0; p < 3; ++p) {
        const int s = slots[p];
        const float h = 1.033f * pool.size[s];
        const float px = pool.x[s], py = pool.y[s], pz = pool.z[s];
        const float expected[4][5] = {{0, 0, px, py + h, pz},
                                      {1, 0, px - h, py, pz},
                                      {0, 1, px + h, py, pz},
                                      {1, 1, px, py - h, pz}};
        for (int k = 0; k < 4; ++k) {
            const vexa::SpriteVertex& vx = v[p * 4 + k];
            SCOPED_TRACE(testing::Message() << "particle " << p << " vertex " << k);
            EXPECT_EQ(vx.u, expected[k][0]);
            EXPECT_EQ(vx.v, expected[k][1]);
            EXPECT_FLOAT_EQ(vx.x, expected[k][2]);
            EXPECT_FLOAT_EQ(vx.y, expected[k][3]);
            EXPECT_FLOAT_EQ(vx.z, expected[k][4]);
            EXPECT_EQ(vx.r, pool.r[s]);
            EXPECT_EQ(vx.g, pool.g[s]);
            EXPECT_EQ(vx.b, pool.b[s]);
            EXPECT_EQ(vx.a, pool.alpha[s]);
        }
    }
}

TEST(ParticleDraw, PointsAreOnePerLiveSlotAtOneAndAHalfTimesTheSize) {
    FakePool pool;
    std::vector<vexa::PointVertex> pts(5);
    ASSERT_EQ(vexa::BuildPoints(pool.Data(), pts.data()), 3);
    const int slots[3] = {0, 2, 4};
    for (int p = 0; p < 3; ++p) {
        const int s = slots[p];
        EXPECT_FLOAT_EQ(pts[p].pointSize, 1.5f * pool.size[s]);
        EXPECT_EQ(pts[p].x, pool.x[s]);
        EXPECT_EQ(pts[p].y, pool.y[s]);
        EXPECT_EQ(pts[p].z, pool.z[s]);
        EXPECT_EQ(pts[p].r, pool.r[s]);
        EXPECT_EQ(pts[p].a, pool.alpha[s]);
    }
}

TEST(ParticleDraw, NoLiveParticleDrawsNothing) {
    FakePool pool;
    pool.age.assign(5, -1.0f);
    std::vector<vexa::SpriteVertex> v(20);
    std::vector<vexa::PointVertex> pts(5);
    EXPECT_EQ(vexa::BuildSprites(pool.Data(), v.data()), 0);
    EXPECT_EQ(vexa::BuildPoints(pool.Data(), pts.data()), 0);
}

}  // namespace
