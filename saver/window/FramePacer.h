#pragma once

#include "FrameClock.h"

// When the next frame of a live show is due. Frames are due one period apart
// on a grid, so that the little a sleep overshoots never adds up and the
// rate stays at the cap. A frame that starts late (by more than a quarter of
// a period) is drawn at once and starts a new grid from itself: the next one
// is a whole period later, so a late frame is never followed by a run of
// short ones catching up, and the frames lost to a stall are dropped. What
// is seen is the picture at the end of a frame: one that ends late (its
// drawing held up) puts the next start off, so that the next picture does
// not come right after it either.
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
    // The frame that started last has shown its picture at `now`. The next
    // one starts no sooner than lets its picture, drawn in at least half the
    // usual time, come half a period after this one.
    void FrameEnded(Nanoseconds now);
    // The next frame is due at once.
    void Restart() { m_started = false; }
    // Whether the frames are seen (a window starts in view). Back in view,
    // the next picture is due at once, not at the hidden pace.
    void SetVisible(bool visible);

private:
    bool m_started = false;
    bool m_visible = true;
    Nanoseconds m_due = 0;
    Nanoseconds m_period = 0;     // of the frame that started last
    Nanoseconds m_start = 0;      // when it started
    Nanoseconds m_drawing = -1;   // a frame's usual time to its picture (-1: none yet)
};

// The monotonic clock (CLOCK_MONOTONIC, as std::chrono::steady_clock).
Nanoseconds MonotonicNow();

// Sleeps until `deadline` on the monotonic clock, or until `wakeFd` (when
// not -1) has something to read, or a signal arrives; returns at once when
// the deadline has passed. No busy waiting.
void SleepUntil(Nanoseconds deadline, int wakeFd = -1);
