#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IdleWatch.h"

// The X server's own idle time (the MIT-SCREEN-SAVER extension), for X11
// desktops that run no screen-saver daemon. The server sends no news of
// idleness, so the watch looks at the idle time when it is due, never more
// often than once a second while it waits.
class CX11IdleWatch final : public IIdleWatch {
public:
    CX11IdleWatch();
    ~CX11IdleWatch() override;

    // Opens the display DISPLAY names. False (with `error`) when there is
    // none or it lacks the extension.
    bool Open(std::string& error);

    std::string Describe() const override;
    bool Arm(std::uint32_t ms) override;
    int Fd() const override;
    bool AfterPoll(short revents) override;
    int WakeInMs() const override;
    void ShowEnded() override;

    // Whether XScreenSaver runs on this display (it marks the root window).
    bool XScreenSaverRuns() const;

    // How often the watch looks whether the user is back, once idle.
    static constexpr int kBackCheckMs = 2000;
    static constexpr int kMinWakeMs = 1000;

private:
    void Look();
    std::uint64_t IdleMs() const;

    struct Display;
    std::unique_ptr<Display> m_x;
    std::uint32_t m_threshold = 0;
    std::int64_t m_countFrom = 0;  // monotonic ms: idleness counts from here at the earliest
    std::int64_t m_idleSince = 0;  // monotonic ms the session went idle (while reported)
    bool m_reported = false;
    bool m_armed = false;
    int m_wakeMs = -1;
};
