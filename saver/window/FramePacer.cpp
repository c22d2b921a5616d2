#include "FramePacer.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

constexpr Nanoseconds kSecond = 1'000'000'000;

timespec ToTimespec(Nanoseconds ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kSecond);
    ts.tv_nsec = static_cast<long>(ns % kSecond);
    return ts;
}

}  // namespace

Nanoseconds CFramePacer::PeriodFor(double maxFps) {
    if (!(maxFps > 0.0)) return 0;
    return static_cast<Nanoseconds>(std::llround(static_cast<double>(kSecond) / maxFps));
}

void CFramePacer::SetVisible(bool visible) {
    if (visible && !m_visible) Restart();
    m_visible = visible;
}

void CFramePacer::FrameStarted(Nanoseconds now, Nanoseconds period) {
    if (!m_visible) period = HiddenPeriod(period);
    if (period <= 0) {
        m_due = now;
    } else if (!m_started || now - m_due > period / 4) {
        m_due = now + period;
    } else {
        m_due += period;
    }
    m_started = true;
    m_period = period;
    m_start = now;
}

void CFramePacer::FrameEnded(Nanoseconds now) {
    if (!m_started || m_period <= 0 || now < m_start) return;
    const Nanoseconds drawing = now - m_start;
    // Before any usual time is known (the first frame), none is counted on;
    // after it, half of it, as the next frame may well draw quicker than
    // the usual time (which only follows the quickest frames slowly).
    const Nanoseconds usual = m_drawing < 0 ? 0 : std::min(m_drawing, drawing);
    m_due = std::max(m_due, now + m_period / 2 - usual / 2);
    // The usual time falls at once to a quicker frame's and rises only
    // slowly, so that held-up frames do not count as usual.
    if (m_drawing < 0 || drawing < m_drawing)
        m_drawing = drawing;
    else
        m_drawing += (drawing - m_drawing) / 16;
}

Nanoseconds MonotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanoseconds>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

void SleepUntil(Nanoseconds deadline, int wakeFd) {
    if (wakeFd < 0) {
        // An absolute deadline: a late wake-up here does not push the next one.
        const timespec until = ToTimespec(deadline);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        return;  // a signal (EINTR) returns early: the caller looks at its events
    }
    const Nanoseconds left = deadline - MonotonicNow();
    if (left <= 0) return;
    const timespec timeout = ToTimespec(left);
    pollfd fd{wakeFd, POLLIN, 0};
    ppoll(&fd, 1, &timeout, nullptr);
}
