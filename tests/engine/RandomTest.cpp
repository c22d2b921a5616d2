/*
 * Pins the engine's random generator to a fixed sequence from seed 1 and shows that SignedRandom
 * is built from two consecutive draws. Also checks that BSplinePoint returns the point itself for
 * four equal control points, and that consecutive segments sharing three points join.
 */
#include <gtest/gtest.h>

#include "Random.h"
#include "Vec3.h"

TEST(Random, FollowsTheClassicRuleFromSeedOne) {
    vexa::SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected) EXPECT_EQ(vexa::Rand(), value);
}

TEST(Random, SignedRandomTakesFirstMinusSecond) {
    vexa::SeedRandom(1);
    // 41 then 18467
    EXPECT_FLOAT_EQ(SignedRandom(), (41.0f - 18467.0f) / 32767.0f);
}

TEST(BSpline, EqualControlPointsGiveThatPoint) {
    const Vec3 p{3.5f, -2.0f, 7.25f};
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_EQ(BSplinePoint(p, p, p, p, t), p);
}

TEST(BSpline, SegmentEndsMeetAfterShift) {
    const Vec3 a{0, 0, 0}, b{6, 12, -6}, c{12, 0, 6}, d{-6, 6, 0}, e{3, 3, 3};
    const Vec3 end = BSplinePoint(a, b, c, d, 1.0f);
    const Vec3 start = BSplinePoint(b, c, d, e, 0.0f);
    EXPECT_NEAR(end.x, start.x, 1e-5f);
    EXPECT_NEAR(end.y, start.y, 1e-5f);
    EXPECT_NEAR(end.z, start.z, 1e-5f);
}
