// When the frames of a live show are due, on a clock the test holds: a fixed
// grid at the cap, a late frame followed at once and then a whole period
// later, a stall never made up.
#include <gtest/gtest.h>

#include <vector>

#include "FramePacer.h"

namespace {

constexpr Nanoseconds kMs = 1'000'000;

// Drives the pacer as the message loop does: a frame starts at the first
// moment it is due, and takes `work` (per frame) before the loop looks again.
std::vector<Nanoseconds> Starts(CFramePacer& pacer, Nanoseconds period,
                                const std::vector<Nanoseconds>& work, Nanoseconds wake = 0) {
    std::vector<Nanoseconds> starts;
    Nanoseconds now = 1000 * kMs;
    for (Nanoseconds w : work) {
        // The sleep ends at the due time, `wake` late as a loaded system's does.
        if (!pacer.IsDue(now)) now = pacer.Due() + wake;
        pacer.FrameStarted(now, period);
        starts.push_back(now);
        now += w;
    }
    return starts;
}

TEST(FramePacer, PeriodOfACap) {
    EXPECT_EQ(CFramePacer::PeriodFor(20.0), 50 * kMs);
    EXPECT_EQ(CFramePacer::PeriodFor(1e6 / 30000), 30 * kMs);  // -delay 30000
    EXPECT_EQ(CFramePacer::PeriodFor(0.0), 0);                 // no cap
    // Hidden, no faster than 12.5 frames a second, nor faster than the cap.
    EXPECT_EQ(CFramePacer::HiddenPeriod(0), 80 * kMs);
    EXPECT_EQ(CFramePacer::HiddenPeriod(50 * kMs), 80 * kMs);
    EXPECT_EQ(CFramePacer::HiddenPeriod(100 * kMs), 100 * kMs);
}

TEST(FramePacer, FirstFrameAtOnceThenOnAFixedGrid) {
    CFramePacer pacer;
    EXPECT_TRUE(pacer.IsDue(0));
    // Each sleep wakes 2 ms late: the grid holds, so 20 frames take 19 periods.
    const std::vector<Nanoseconds> starts =
        Starts(pacer, 50 * kMs, std::vector<Nanoseconds>(20, 5 * kMs), 2 * kMs);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i], starts[0] + static_cast<Nanoseconds>(i) * 50 * kMs + 2 * kMs) << i;
    EXPECT_FALSE(pacer.IsDue(starts.back() + 5 * kMs));
    EXPECT_TRUE(pacer.IsDue(starts.back() + 48 * kMs));
}

TEST(FramePacer, LateFrameStartsTheNextAtOnceWithoutCatchingUp) {
    const struct {
        const char* what;
        Nanoseconds work;        // of the second frame; the others take 5 ms
        Nanoseconds thirdAfter;  // the third frame's start after the second's
        Nanoseconds fourthAfter;
    } rows[] = {
        // 20 ms late: the third at once, the fourth a whole period after it.
        {"slow frame", 70 * kMs, 70 * kMs, 50 * kMs},
        // 2 ms late, within a quarter period: the grid holds.
        {"a little late", 52 * kMs, 52 * kMs, 48 * kMs},
        // 330 ms late: the third at once, then a full period; the six frames
        // missed are dropped, not drawn in a burst.
        {"stall", 380 * kMs, 380 * kMs, 50 * kMs},
        // Exactly a period late counts as missed.
        {"one period", 100 * kMs, 100 * kMs, 50 * kMs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CFramePacer pacer;
        const std::vector<Nanoseconds> s =
            Starts(pacer, 50 * kMs, {5 * kMs, row.work, 5 * kMs, 5 * kMs, 5 * kMs});
        EXPECT_EQ(s[1] - s[0], 50 * kMs);
        EXPECT_EQ(s[2] - s[1], row.thirdAfter);
        EXPECT_EQ(s[3] - s[2], row.fourthAfter);
        EXPECT_EQ(s[4] - s[3], 50 * kMs);
    }
}

// Frames that run late by every amount up to two periods, between frames
// on time, each sleep waking a little late: after a late frame no interval
// is under half the period (no catch-up burst), and frames on time keep the
// cap's rate.
TEST(FramePacer, NoBurstAfterALateFrame) {
    constexpr Nanoseconds period = 16'666'667;  // 60 frames a second
    std::vector<Nanoseconds> work;
    for (Nanoseconds late = 0; late <= 2 * period; late += kMs / 2) {
        work.push_back(period + late);
        work.insert(work.end(), {5 * kMs, 5 * kMs, 5 * kMs});
    }
    CFramePacer pacer;
    const std::vector<Nanoseconds> s = Starts(pacer, period, work, kMs / 10);
    int onTime = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        EXPECT_GE(s[i] - s[i - 1], period / 2) << "interval " << i;
        if (work[i - 1] == 5 * kMs) {
            EXPECT_GE(s[i] - s[i - 1], period - period / 4) << "interval " << i;
            EXPECT_LE(s[i] - s[i - 1], period + kMs / 10) << "interval " << i;
            ++onTime;
        }
    }
    EXPECT_EQ(onTime, 200);  // every frame on time was checked
}

// Drives the pacer as the message loop does, ending each frame too: a frame
// starts when due (the sleep waking `wake` late) and shows its picture
// `drawing` later. Returns when each picture was shown.
std::vector<Nanoseconds> Pictures(CFramePacer& pacer, Nanoseconds period,
                                  const std::vector<Nanoseconds>& drawing, Nanoseconds wake) {
    std::vector<Nanoseconds> shown;
    Nanoseconds now = 1000 * kMs;
    for (Nanoseconds d : drawing) {
        if (!pacer.IsDue(now)) now = pacer.Due() + wake;
        pacer.FrameStarted(now, period);
        now += d;
        pacer.FrameEnded(now);
        shown.push_back(now);
    }
    return shown;
}

// What is seen is the picture: a frame whose drawing is held up (the
// process waits for a core) by any amount up to two periods, between frames
// drawn in the usual time, is not followed by a picture within half a
// period; frames drawn in the usual time keep the cap's rate, also when the
// drawing takes most of a period, and a slow first frame changes nothing.
TEST(FramePacer, NoPictureHurriedAfterALateOne) {
    constexpr Nanoseconds period = 33'333'333;  // 30 frames a second
    const struct {
        const char* what;
        Nanoseconds usual;  // the drawing time of the frames on time
        Nanoseconds first;  // of the first frame
    } rows[] = {
        {"quick drawing", 5 * kMs, 5 * kMs},
        {"drawing most of a period", 25 * kMs, 25 * kMs},
        {"slow first frame", 5 * kMs, 300 * kMs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Nanoseconds> drawing(20, row.usual);
        drawing[0] = row.first;
        std::vector<bool> late(drawing.size(), false);
        for (Nanoseconds extra = kMs / 2; extra <= 2 * period; extra += kMs / 2) {
            late.push_back(true);
            drawing.push_back(row.usual + extra);
            for (int i = 0; i < 4; ++i) {
                late.push_back(false);
                drawing.push_back(row.usual);
            }
        }
        CFramePacer pacer;
        const std::vector<Nanoseconds> shown = Pictures(pacer, period, drawing, kMs / 10);
        int steady = 0;
        for (size_t i = 1; i < shown.size(); ++i) {
            const Nanoseconds interval = shown[i] - shown[i - 1];
            EXPECT_GE(interval, period / 2) << "picture " << i;
            // Two frames on time after two more: at the cap's rate.
            if (i >= 20 && !late[i] && !late[i - 1] && !late[i - 2]) {
                EXPECT_GE(interval, period - kMs / 10) << "picture " << i;
                EXPECT_LE(interval, period + kMs / 10) << "picture " << i;
                ++steady;
            }
        }
        EXPECT_GT(steady, 200);  // the rate was checked all along
    }
}

TEST(FramePacer, NoCapOrRestartMakesTheNextFrameDueAtOnce) {
    CFramePacer pacer;
    pacer.FrameStarted(10 * kMs, 0);
    EXPECT_TRUE(pacer.IsDue(10 * kMs));
    pacer.FrameStarted(10 * kMs, 80 * kMs);  // hidden: a slow pace
    EXPECT_FALSE(pacer.IsDue(50 * kMs));
    pacer.Restart();  // shown again
    EXPECT_TRUE(pacer.IsDue(50 * kMs));
    pacer.FrameStarted(50 * kMs, 50 * kMs);
    EXPECT_EQ(pacer.Due(), 100 * kMs);
}

// Out of view the frames come at the hidden pace; back in view the next
// picture is due the moment the window shows, however far the hidden pace's
// next frame is, and the cap's grid goes on from it. The window shows 10 ms
// after a hidden frame, 70 ms before the hidden pace would draw again.
TEST(FramePacer, BackInViewTheNextPictureIsDueAtOnce) {
    const Nanoseconds cap = 20 * kMs;  // 50 frames a second
    const struct {
        const char* what;
        bool hidden;             // the frame at 100 ms is drawn out of view
        bool shown;              // in view at 110 ms
        Nanoseconds dueAfter;    // the next frame is due at
        Nanoseconds nextAfter;   // then, after one at that moment
    } rows[] = {
        {"shown again", true, true, 110 * kMs, 130 * kMs},
        {"still hidden", true, false, 180 * kMs, 260 * kMs},
        {"hidden now", false, false, 120 * kMs, 200 * kMs},
        {"in view throughout", false, true, 120 * kMs, 140 * kMs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CFramePacer pacer;
        pacer.FrameStarted(80 * kMs, cap);
        pacer.SetVisible(!row.hidden);
        pacer.FrameStarted(100 * kMs, cap);
        pacer.SetVisible(row.shown);
        const Nanoseconds due = pacer.IsDue(110 * kMs) ? 110 * kMs : pacer.Due();
        EXPECT_EQ(due, row.dueAfter);
        pacer.FrameStarted(due, cap);
        EXPECT_EQ(pacer.Due(), row.nextAfter);
    }
}

// The real sleep ends at the deadline, not before it.
TEST(FramePacer, SleepUntilWakesAtTheDeadline) {
    const Nanoseconds start = MonotonicNow();
    SleepUntil(start + 20 * kMs);
    EXPECT_GE(MonotonicNow(), start + 20 * kMs);
    SleepUntil(start - kMs);  // a deadline passed: no wait at all
}

}  // namespace
