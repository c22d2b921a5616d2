#pragma once

#include <cstdint>

// Nanoseconds of the monotonic clock.
using Nanoseconds = std::int64_t;

// One frame's time as the show steps by it: the step, clamped, and the
// seconds since the first frame.
struct FrameTime {
    float dt = 0.0f;
    float elapsed = 0.0f;
};

// The show's clock: seconds since the first frame and the step of each frame.
//
// A live show reads the monotonic clock in whole nanoseconds: the step and
// the elapsed time are integer differences, turned into the show's float
// seconds only at the end, so they stay exact however long the machine (or
// the show) has been running. A recording gives each frame's time in
// seconds itself (frame k at k / fps). A clock is fed one way only.
class CFrameClock {
public:
    static constexpr float kMinStep = 0.0001f;
    static constexpr float kMaxStep = 0.1f;

    // A live frame at `now`. The step is kept within kMinStep..kMaxStep: a
    // stall advances the show by at most 0.1 s. The first frame has
    // dt = kMinStep and elapsed 0.
    FrameTime Next(Nanoseconds now);

    // A frame at a given time in seconds: the step is the difference of the
    // two times, clamped as above; returns the step.
    float Tick(float now);
    // Tick, with the elapsed time that goes with it.
    FrameTime NextAt(float now) {
        const float dt = Tick(now);
        return {dt, m_elapsed};
    }

    bool Started() const { return m_started; }
    float Elapsed() const { return m_elapsed; }

    static float Clamp(float dt) { return dt < kMinStep ? kMinStep : dt > kMaxStep ? kMaxStep : dt; }

    float m_startTime = 0.0f;  // time of the first frame (seconds, when given as seconds)
    float m_elapsed = 0.0f;    // seconds from the first frame to the current one

private:
    Nanoseconds m_startTicks = 0;  // the live clock at the first frame
    Nanoseconds m_lastTicks = 0;   // and at the last one
    // Separate from the start time: a first frame at clock value 0 is a real frame.
    bool m_started = false;
};
