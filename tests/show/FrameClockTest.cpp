#include <gtest/gtest.h>

#include <cmath>

#include "FrameClock.h"
#include "Scene.h"

namespace {

TEST(FrameClock, FirstFrameAtClockZeroIsARealFrame) {
    CFrameClock clock;
    EXPECT_FALSE(clock.Started());
    EXPECT_FLOAT_EQ(clock.Tick(0.0f), 0.0001f);
    EXPECT_TRUE(clock.Started());
    EXPECT_FLOAT_EQ(clock.Elapsed(), 0.0f);
    // A second frame at 0 must not restart the clock, nor a later one.
    EXPECT_FLOAT_EQ(clock.Tick(0.0f), 0.0001f);
    EXPECT_FLOAT_EQ(clock.Tick(0.05f), 0.05f);
    EXPECT_FLOAT_EQ(clock.Elapsed(), 0.05f);
    EXPECT_FLOAT_EQ(clock.m_startTime, 0.0f);
}

TEST(FrameClock, StepIsClampedBothWays) {
    struct Case {
        float next;        // clock value of the second frame; the first is at 8 s
        float dt;          // step it gives
        float elapsed;
    };
    const Case cases[] = {
        {8.0f, 0.0001f, 0.0f},                   // no time passed
        {7.5f, 0.0001f, -0.5f},                  // clock went back
        {8.0000305f, 0.0001f, 0.0000305f},       // below the least step
        {8.09375f, 0.09375f, 0.09375f},
        {8.125f, 0.1f, 0.125f},
        {15.0f, 0.1f, 7.0f},                     // a stall advances the show by exactly 0.1 s
    };
    for (const Case& c : cases) {
        CFrameClock clock;
        clock.Tick(8.0f);
        const float dt = clock.Tick(c.next);
        EXPECT_NEAR(dt, c.dt, 1e-6) << c.next;
        EXPECT_NEAR(clock.Elapsed(), c.elapsed, 1e-5) << c.next;
    }
}

TEST(FrameClock, MillisecondsBecomeFloatSeconds) {
    EXPECT_FLOAT_EQ(CFrameClock::SecondsFromMilliseconds(0), 0.0f);
    EXPECT_FLOAT_EQ(CFrameClock::SecondsFromMilliseconds(1500), 1.5f);
}

TEST(Scene, FadeAndEmblemPulse) {
    EXPECT_FLOAT_EQ(vexa::SceneFade(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(vexa::SceneFade(1.0f), 0.25f);
    EXPECT_FLOAT_EQ(vexa::SceneFade(4.0f), 1.0f);
    EXPECT_FLOAT_EQ(vexa::SceneFade(60.0f), 1.0f);
    EXPECT_FLOAT_EQ(vexa::EmblemAlpha(0.0f), 0.0f);
    // Half strength when the sine passes zero, full at its peaks, once faded in.
    EXPECT_NEAR(vexa::EmblemAlpha(2.0f * 3.14159265f), 0.5f, 1e-5);
    EXPECT_NEAR(vexa::EmblemAlpha(1.5f * 3.14159265f), 1.0f, 1e-6);
    EXPECT_NEAR(vexa::EmblemAlpha(2.0f), (std::sin(2.0f) + 1.0f) * 0.25f, 1e-6);
}

}  // namespace
