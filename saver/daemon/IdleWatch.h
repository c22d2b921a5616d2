#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Milliseconds of the monotonic clock.
inline std::int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What tells the daemon that the session has been idle: the compositor, the
// desktop's idle monitor or the X server. One watch at a time, armed for a
// length of idleness; it says "idle" once that much time passes without
// input, and "active" at the first input after that.
class IIdleWatch {
public:
    virtual ~IIdleWatch() = default;

    // What it watches through, for the user ("org_kde_kwin_idle on wayland-1").
    virtual std::string Describe() const = 0;

    // Called with true when the idle time is reached, false when the user is back.
    using Listener = std::function<void(bool idle)>;
    void SetListener(Listener listener) { m_listener = std::move(listener); }

    // Idle after `ms` milliseconds without input, counted from now or from
    // the last input, whichever is later. Arming again replaces the watch.
    virtual bool Arm(std::uint32_t ms) = 0;

    // The descriptor the daemon polls for this watch (-1: none of its own,
    // its news comes with a bus the daemon polls anyway).
    virtual int Fd() const { return -1; }
    // Before poll: what must go out is sent. False when the connection is lost.
    virtual bool BeforePoll() { return true; }
    // After poll, with the events on Fd(); the listener hears what happened.
    // False when the connection is lost.
    virtual bool AfterPoll(short /*revents*/) { return true; }
    // Milliseconds until the watch wants to look again (-1: only on events).
    virtual int WakeInMs() const { return -1; }
    // A show started by the daemon has ended: idleness counts again from now.
    virtual void ShowEnded() {}

protected:
    void Tell(bool idle) {
        if (m_listener) m_listener(idle);
    }

private:
    Listener m_listener;
};
