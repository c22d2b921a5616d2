#include <gtest/gtest.h>

#include <vector>

#include "Bitmaps.h"
#include "ParticleDraw.h"
#include "Render.h"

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

// A trimmed sprite is the part of the whole diamond inside the texture
// coordinates trim .. 1 - trim: each of its vertices lies where the whole
// diamond puts that texture coordinate, so every pixel it covers shows the
// texel it showed before.
TEST(ParticleDraw, TrimmedSpritesKeepEachTexelWhereItWas) {
    FakePool pool;
    std::vector<vexa::SpriteVertex> whole(20), trimmed(20);
    ASSERT_EQ(vexa::BuildSprites(pool.Data(), whole.data()), 3);
    for (const float trim : {0.0546875f, 0.25f}) {
        SCOPED_TRACE(trim);
        ASSERT_EQ(vexa::BuildSprites(pool.Data(), trimmed.data(), trim), 3);
        for (int p = 0; p < 3; ++p) {
            // The whole diamond's mapping from texture to position: top at
            // (0, 0), left (1, 0), right (0, 1), bottom (1, 1).
            const vexa::SpriteVertex* w = &whole[p * 4];
            const float cx = (w[1].x + w[2].x) / 2, cy = (w[0].y + w[3].y) / 2;
            const float h = w[0].y - cy;
            for (int k = 0; k < 4; ++k) {
                const vexa::SpriteVertex& t = trimmed[p * 4 + k];
                SCOPED_TRACE(testing::Message() << "particle " << p << " vertex " << k);
                EXPECT_FLOAT_EQ(t.u, k == 1 || k == 3 ? 1 - trim : trim);
                EXPECT_FLOAT_EQ(t.v, k >= 2 ? 1 - trim : trim);
                const float a = t.u - 0.5f, b = t.v - 0.5f;
                EXPECT_NEAR(t.x, cx + h * (b - a), 1e-5f * h);
                EXPECT_NEAR(t.y, cy - h * (a + b), 1e-5f * h);
                EXPECT_EQ(t.z, w[k].z);
                EXPECT_EQ(t.r, w[k].r);
                EXPECT_EQ(t.a, w[k].a);
            }
        }
    }
}

// How much black border a sprite may leave out: none of the texels a linear
// sample inside the trimmed square reads may be lit.
TEST(ParticleDraw, SpriteTrimLeavesOutOnlyWhatNoSampleTakesLightFrom) {
    // An 8 x 8 24-bit bitmap (rows padded to 24 bytes) lit only at the texels
    // given, or an 8-bit one.
    auto bitmap = [](std::initializer_list<std::pair<int, int>> lit, int bits = 24) {
        vexa::DibBitmap b;
        b.width = b.height = 8;
        b.bitsPerPixel = bits;
        const int stride = bits == 24 ? 24 : 8;
        b.pixels.assign(static_cast<size_t>(stride) * 8, 0);
        for (auto [x, y] : lit) b.pixels[static_cast<size_t>(y) * stride + x * (bits / 8)] = 9;
        return b;
    };
    const struct {
        const char* what;
        vexa::DibBitmap bmp;
        float trim;
    } rows[] = {
        // trim = 0.5 - (the farthest lit centre's distance from the middle + a texel).
        {"lit middle", bitmap({{3, 3}, {4, 4}}), 0.5f - (0.5f + 1.0f) / 8},
        {"lit off centre", bitmap({{2, 4}, {4, 4}}), 0.5f - (1.5f + 1.0f) / 8},
        {"8-bit", bitmap({{3, 3}, {4, 4}}, 8), 0.5f - (0.5f + 1.0f) / 8},
        {"lit next to the edge", bitmap({{1, 4}}), 0.5f - (2.5f + 1.0f) / 8},
        {"lit at the edge", bitmap({{0, 4}}), 0.0f},
        {"all black", bitmap({}), 0.0f},
    };
    for (const auto& row : rows) EXPECT_FLOAT_EQ(vexa::SpriteTrim(row.bmp), row.trim) << row.what;

    // The particle bitmap's glow reaches 27.5 texels from its centre, of 32.
    const auto sprite = vexa::EmbeddedBitmaps().Load(155);
    ASSERT_TRUE(sprite);
    EXPECT_FLOAT_EQ(vexa::SpriteTrim(*sprite), 3.5f / 64);

    vexa::FillSavings off;
    off.trimmedSprites = false;
    vexa::SetFillSavings(off);
    EXPECT_EQ(vexa::SpriteTrim(*sprite), 0.0f);
    vexa::SetFillSavings({});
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
