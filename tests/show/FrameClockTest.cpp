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

// The live clock in nanoseconds: 60 frames a second stay 16 to 17 ms apart
// on a machine up for 48 hours, and in a show that has run that long,
// where float seconds of the clock would step by 15.6 or 31.25 ms.
TEST(FrameClock, LiveStepsStayExactFarIntoTheClock) {
    constexpr Nanoseconds kHour = 3600LL * 1'000'000'000;
    const struct {
        const char* what;
        Nanoseconds start;  // the monotonic clock at the first frame
        Nanoseconds skip;   // frames from this long after the first are checked
    } rows[] = {
        {"machine up 48 h", 48 * kHour, 0},
        {"show running 48 h", 5'000'000'000, 48 * kHour},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CFrameClock clock;
        const FrameTime first = clock.Next(row.start);
        EXPECT_FLOAT_EQ(first.dt, CFrameClock::kMinStep);
        EXPECT_EQ(first.elapsed, 0.0f);
        clock.Next(row.start + row.skip);  // a stall, if any: one step of 0.1 s
        for (int k = 1; k <= 600; ++k) {
            const Nanoseconds now = row.start + row.skip + k * 1'000'000'000LL / 60;
            const FrameTime t = clock.Next(now);
            EXPECT_GE(t.dt, 0.016f) << k;
            EXPECT_LE(t.dt, 0.017f) << k;
        }
        EXPECT_FLOAT_EQ(clock.Elapsed(), static_cast<float>((row.skip + 10'000'000'000LL) * 1e-9));
    }
}

TEST(FrameClock, LiveStepIsClampedAndTheFirstFrameAtZeroCounts) {
    CFrameClock clock;
    EXPECT_FLOAT_EQ(clock.Next(0).dt, CFrameClock::kMinStep);
    EXPECT_TRUE(clock.Started());
    EXPECT_FLOAT_EQ(clock.Next(0).dt, CFrameClock::kMinStep);            // no time passed
    EXPECT_FLOAT_EQ(clock.Next(30'000).dt, CFrameClock::kMinStep);       // below the least step
    EXPECT_FLOAT_EQ(clock.Next(50'030'000).dt, 0.05f);
    EXPECT_FLOAT_EQ(clock.Next(7'050'030'000).dt, CFrameClock::kMaxStep);  // a stall
    EXPECT_FLOAT_EQ(clock.Elapsed(), 7.05003f);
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
