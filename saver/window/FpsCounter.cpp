/*
 * Turns frame timestamps into the "FPS" text, averaging over spans of at least one second.
 */
#include "FpsCounter.h"

#include <cstdio>

void CFpsCounter::Frame(std::uint64_t milliseconds) {
    if (!m_started) {
        m_started = true;
        m_since = milliseconds;
        m_frames = 0;
        return;
    }
    ++m_frames;
    const std::uint64_t elapsed = milliseconds - m_since;
    if (elapsed < 1000) return;
    char text[48];
    const double ms = static_cast<double>(elapsed);
    // Example: 60 frames over 1000 ms give "FPS: 60.0 16.7ms".
    std::snprintf(text, sizeof text, "FPS: %.1f %.1fms", m_frames * 1000.0 / ms, ms / m_frames);
    m_text = text;
    m_since = milliseconds;
    m_frames = 0;
}
