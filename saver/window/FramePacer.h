#pragma once

#include "FrameClock.h"

// When the next frame of a live show is due. Frames are due one period apart
// on a grid, so that the little a sleep overshoots never adds up and the
// rate stays at the cap. A frame that starts late (by more than a quarter of
// a period) is drawn at once and starts a new grid from itself: the next one
// is a whole period later, so a late frame is never followed by a run of
// short ones catching up, and the frames lost to a stall are dropped.
class CFramePacer {
public:
    // A period of 0 sets no cap: every frame is due at once.
    static Nanoseconds PeriodFor(double maxFps);
    // Nobody sees the frames of a hidden window: they come at most this
    // often, a little more often than the show's largest step (0.1 s), so
    // that the simulation still keeps real time.
    static constexpr Nanoseconds kHiddenPeriod = 80'000'000;
    static Nanoseconds HiddenPeriod(Nanoseconds period) {
        return period > kHiddenPeriod ? period : kHiddenPeriod;
    }

    // Whether a frame may start at `now`.
    bool IsDue(Nanoseconds now) const { return !m_started || now >= m_due; }
    // When the next frame may start (meaningful once a frame has started).
    Nanoseconds Due() const { return m_due; }
    // A frame starts at `now`; the next is due `period` later on the grid,
    // or `period` after `now` when this one is late; out of view
    // HiddenPeriod(period) later.
    void FrameStarted(Nanoseconds now, Nanoseconds period);
    // The next frame is due at once.
    void Restart() { m_started = false; }
    // Whether the frames are seen (a window starts in view). Back in view,
    // the next picture is due at once, not at the hidden pace.
    void SetVisible(bool visible);

private:
    bool m_started = false;
    bool m_visible = true;
    Nanoseconds m_due = 0;
};

// The monotonic clock (CLOCK_MONOTONIC, as std::chrono::steady_clock).
Nanoseconds MonotonicNow();

// Sleeps until `deadline` on the monotonic clock, or until `wakeFd` (when
// not -1) has something to read, or a signal arrives; returns at once when
// the deadline has passed. No busy waiting.
void SleepUntil(Nanoseconds deadline, int wakeFd = -1);
