/*
 * Turns each frame's time into a clamped step and the seconds since the first frame, either from
 * monotonic nanoseconds (Next) or from seconds the caller gives (Tick); the first call only
 * records the start.
 */
#include "FrameClock.h"

namespace {

float Seconds(Nanoseconds ticks) { return static_cast<float>(static_cast<double>(ticks) * 1e-9); }

}  // namespace

FrameTime CFrameClock::Next(Nanoseconds now) {
    if (!m_started) {
        m_started = true;
        m_startTicks = m_lastTicks = now;
        m_elapsed = 0.0f;
        return {kMinStep, 0.0f};
    }
    // The difference is taken in integer nanoseconds before it becomes a float.
    const float dt = Clamp(Seconds(now - m_lastTicks));
    m_lastTicks = now;
    m_elapsed = Seconds(now - m_startTicks);
    return {dt, m_elapsed};
}

float CFrameClock::Tick(float now) {
    if (!m_started) {
        m_started = true;
        m_elapsed = 0.0f;
        m_startTime = now;
        return kMinStep;
    }
    const float t = now - m_startTime;
    const float dt = t - m_elapsed;
    m_elapsed = t;
    return Clamp(dt);
}
