#include <gtest/gtest.h>

#include <set>

#include "Camera.h"
#include "Random.h"

namespace {

// The generator's next values, drawn from a copy of the seed.
int PickAfter(std::uint32_t seed, int skip) {
    vexa::SeedRandom(seed);
    for (int i = 0; i < skip; ++i) vexa::Rand();
    return vexa::Rand() % 8 + 1;
}

void ExpectVec(const Vec3& a, const Vec3& b) {
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.z, b.z);
}

TEST(Camera, ConstructionStartsTheFirstFlightNearTheOverview) {
    const int a = PickAfter(42, 0);
    const int b = PickAfter(42, 1);
    vexa::SeedRandom(42);
    CCamera cam;
    EXPECT_EQ(cam.m_viewCount, 9);
    EXPECT_EQ(cam.m_route[0], 1);
    EXPECT_EQ(cam.m_route[1], 0);
    EXPECT_EQ(cam.m_route[2], a);
    EXPECT_EQ(cam.m_route[3], b);
    EXPECT_EQ(cam.m_mode, CCamera::kFlyAround);
    EXPECT_FLOAT_EQ(cam.m_moveTime, 3.0f);
    EXPECT_FLOAT_EQ(cam.m_holdTime, 5.0f);
    EXPECT_FLOAT_EQ(cam.m_timer, 5.0f);
    const Vec3 expected = (cam.m_viewPos[1] + cam.m_viewPos[0] * 4.0f + cam.m_viewPos[a]) * (1 / 6.0f);
    EXPECT_NEAR(cam.m_pos.z, expected.z, 1e-3);
    EXPECT_NEAR(cam.m_pos.y, expected.y, 1e-3);
    ExpectVec(cam.m_viewPos[8], {30, 55, 160});
    ExpectVec(cam.m_viewAngles[8], {-3, -6, 0});
    for (int i = 9; i < CCamera::kViewSlots; ++i) ExpectVec(cam.m_viewPos[i], {});
}

TEST(Camera, RandomPicksAreViewsOneToEight) {
    vexa::SeedRandom(1);
    CCamera cam;
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(cam.PickRandomView());
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Camera, SetModeOutsideFlightJumpsToARandomView) {
    vexa::SeedRandom(3);
    CCamera cam;
    const std::uint32_t state = vexa::RandomState();
    const int expected = vexa::Rand() % 8 + 1;
    vexa::SeedRandom(state);
    cam.SetMode(CCamera::kSwitching, 3.5f, 7.0f);
    EXPECT_EQ(cam.m_route[1], expected);
    ExpectVec(cam.m_pos, cam.m_viewPos[expected]);
    ExpectVec(cam.m_angles, cam.m_viewAngles[expected]);
    EXPECT_FLOAT_EQ(cam.m_timer, 7.0f);

    // Fly-around keeps the camera where its flight stands and draws nothing.
    CCamera fly;
    const Vec3 before = fly.m_pos;
    const std::uint32_t s = vexa::RandomState();
    fly.SetMode(CCamera::kFlyAround, 2.5f, 5.0f);
    EXPECT_EQ(vexa::RandomState(), s);
    ExpectVec(fly.m_pos, before);
}

TEST(Camera, JumpToView) {
    vexa::SeedRandom(9);
    CCamera cam;
    cam.JumpToView(4);
    ExpectVec(cam.m_pos, {0, 40, 120});
    ExpectVec(cam.m_angles, {-4, 0, 0});
    for (int i = 0; i < 50; ++i) {
        cam.JumpToView(-1);
        EXPECT_NE(cam.m_pos.z, 1500.0f);  // never the overview
    }
    const Vec3 kept = cam.m_pos;
    cam.JumpToView(CCamera::kViewSlots);  // past the table: ignored, not read
    ExpectVec(cam.m_pos, kept);
}

TEST(Camera, SwitchingCutsAfterMoveTimeThenEveryPeriodStrictly) {
    vexa::SeedRandom(5);
    CCamera cam;
    cam.SetMode(CCamera::kSwitching, 3.5f, 7.0f);
    // 0.5 s frames keep the sums exact: 7 frames reach 3.5 s, equal to the
    // period, which does not cut yet.
    std::vector<int> cutFrames;
    for (int frame = 1; frame <= 60; ++frame) {
        const std::uint32_t before = vexa::RandomState();
        cam.Update(0.5f);
        if (vexa::RandomState() != before) {
            cutFrames.push_back(frame);
            ExpectVec(cam.m_pos, cam.m_viewPos[cam.m_route[1]]);
        }
    }
    ASSERT_GE(cutFrames.size(), 3u);
    EXPECT_EQ(cutFrames[0], 8);          // first frame after 3.5 s
    EXPECT_EQ(cutFrames[1], 8 + 22);     // then the first frame after 10.5 s more
    EXPECT_EQ(cutFrames[2], 8 + 44);
}

TEST(Camera, FixedAndUnknownModesStayPut) {
    vexa::SeedRandom(5);
    CCamera cam;
    for (int mode : {int{CCamera::kFixed}, 7, -1}) {
        cam.SetMode(mode, 1.0f, 2.0f);
        const Vec3 pos = cam.m_pos;
        const std::uint32_t state = vexa::RandomState();
        for (int i = 0; i < 100; ++i) cam.Update(0.1f);
        ExpectVec(cam.m_pos, pos);
        EXPECT_EQ(vexa::RandomState(), state);
    }
}

TEST(Camera, FlightRestsThenFliesEasedAndJoinsWithoutJump) {
    vexa::SeedRandom(21);
    CCamera cam;
    cam.SetMode(CCamera::kFlyAround, 2.0f, 4.0f);  // timer starts at the hold time
    const Vec3 start = cam.m_pos;
    // Timer exactly at the hold time: f = 0, the flight starts but does not move.
    cam.Update(0.0f);
    ExpectVec(cam.m_pos, start);
    // Half way through the segment the ease gives t = 0.5.
    cam.Update(1.0f);
    const int* r = cam.m_route;
    const Vec3 mid = BSplinePoint(cam.m_viewPos[r[0]], cam.m_viewPos[r[1]], cam.m_viewPos[r[2]],
                                  cam.m_viewPos[r[3]], 0.5f);
    ExpectVec(cam.m_pos, mid);
    // Near the end of the segment the camera is where the next one starts.
    cam.Update(0.999f);
    const Vec3 end = cam.m_pos;
    const std::uint32_t state = vexa::RandomState();
    cam.Update(0.01f);  // f reaches 1: route shifts, a new view is drawn, f = 0
    EXPECT_NE(vexa::RandomState(), state);
    EXPECT_NEAR(cam.m_pos.x, end.x, 1e-2);
    EXPECT_NEAR(cam.m_pos.y, end.y, 1e-2);
    EXPECT_NEAR(cam.m_pos.z, end.z, 1e-2);
    EXPECT_FLOAT_EQ(cam.m_timer, 0.0f);
    // Then it rests for the hold time.
    const Vec3 resting = cam.m_pos;
    cam.Update(3.9f);
    ExpectVec(cam.m_pos, resting);
}

TEST(Camera, RouteOfOneViewStaysStill) {
    vexa::SeedRandom(2);
    CCamera cam;
    cam.SetMode(CCamera::kFlyAround, 3.0f, 1.0f);
    for (int& v : cam.m_route) v = 6;
    for (int i = 0; i < 25; ++i) {
        cam.Update(0.1f);
        if (cam.m_timer == 0.0f) break;  // segment over
        if (cam.m_timer < cam.m_holdTime) continue;
        ExpectVec(cam.m_pos, cam.m_viewPos[6]);
        ExpectVec(cam.m_angles, cam.m_viewAngles[6]);
    }
}

TEST(Camera, ApplyIsTheInverseOfRotateAndPosition) {
    vexa::SeedRandom(2);
    CCamera cam;
    cam.m_angles = {-3, -6, 2};
    cam.m_pos = {30, 55, 160};
    const auto apply = cam.ApplyOps();
    using Op = CCamera::MatrixOp;
    const Op expected[4] = {{Op::kRotate, -2, 0, 0, 1},
                            {Op::kRotate, 6, 0, 1, 0},
                            {Op::kRotate, 3, 1, 0, 0},
                            {Op::kTranslate, 0, -30, -55, -160}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(apply[i].kind, expected[i].kind) << i;
        EXPECT_FLOAT_EQ(apply[i].angle, expected[i].angle) << i;
        EXPECT_FLOAT_EQ(apply[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(apply[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(apply[i].z, expected[i].z) << i;
    }
    const auto rotate = cam.RotateOps();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rotate[i].kind, Op::kRotate);
        EXPECT_FLOAT_EQ(rotate[i].angle, -expected[i].angle) << i;
        EXPECT_FLOAT_EQ(rotate[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(rotate[i].z, expected[i].z) << i;
    }
}

}  // namespace
