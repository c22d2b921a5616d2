#include "FrameClock.h"

float CFrameClock::Tick(float now) {
    if (!m_started) {
        m_started = true;
        m_elapsed = 0.0f;
        m_startTime = now;
        return kMinStep;
    }
    const float t = now - m_startTime;
    float dt = t - m_elapsed;
    m_elapsed = t;
    if (dt < kMinStep)
        dt = kMinStep;
    else if (dt > kMaxStep)
        dt = kMaxStep;
    return dt;
}

float CFrameClock::SecondsFromMilliseconds(unsigned long long ms) {
    return static_cast<float>(ms) / 1000.0f;
}
