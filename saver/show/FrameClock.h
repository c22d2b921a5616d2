#pragma once

// One frame's time as the show steps by it: the step, clamped, and the
// seconds since the first frame.
struct FrameTime {
    float dt = 0.0f;
    float elapsed = 0.0f;
};

// The show's clock: seconds since the first frame and the step of each frame.
class CFrameClock {
public:
    static constexpr float kMinStep = 0.0001f;
    static constexpr float kMaxStep = 0.1f;

    // Takes the time of this frame (seconds, 32-bit float) and returns the
    // step dt, kept within kMinStep..kMaxStep: a stall advances the show by
    // at most 0.1 s. The first frame has dt = kMinStep and elapsed 0.
    float Tick(float now);

    // Tick, with the elapsed time that goes with it.
    FrameTime Next(float now) {
        const float dt = Tick(now);
        return {dt, m_elapsed};
    }

    bool Started() const { return m_started; }
    float Elapsed() const { return m_elapsed; }

    // Milliseconds of a monotonic clock as the show's seconds.
    static float SecondsFromMilliseconds(unsigned long long ms);

    float m_startTime = 0.0f;  // time of the first frame
    float m_elapsed = 0.0f;    // seconds from the first frame to the current one
    // Separate from m_startTime: a first frame at clock value 0 is a real frame.
    bool m_started = false;
};
