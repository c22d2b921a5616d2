#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DesktopBus.h"
#include "IdleWatch.h"
#include "ShowProcess.h"

class CX11IdleWatch;

// The daemon's options.
struct DaemonOptions {
    std::string program;                   // vexa-saver, which runs the show
    std::optional<std::uint32_t> idleSeconds;  // --idle: instead of IdleMinutes
};

// The daemon: waits until the session has been idle long enough, then runs
// the full-screen show until the user comes back, and waits again. It steps
// aside while another screen saver (XScreenSaver, another saver daemon) runs,
// starts nothing while something inhibits idleness or the session is locked,
// and ends the show when the session locks.
class CDaemon {
public:
    explicit CDaemon(DaemonOptions options);
    ~CDaemon();
    CDaemon(const CDaemon&) = delete;
    CDaemon& operator=(const CDaemon&) = delete;

    // Runs until a stop signal or the end of the session; the exit status.
    int Run();

private:
    bool ChooseWatch();
    std::uint32_t IdleMs() const;
    void ReloadSettings();

    void OnIdle(bool idle);
    void OnLock(bool locked);
    void OnShowEnded();
    void Consider();
    std::string OtherSaver();
    std::string Inhibitor();
    void SayStepAside(const std::string& who);

    DaemonOptions m_options;
    CDesktopBus m_bus;
    std::unique_ptr<IIdleWatch> m_watch;
    CX11IdleWatch* m_x11 = nullptr;  // m_watch, when it is the X server's
    CShowProcess m_show;
    std::uint32_t m_idleMs = 0;
    bool m_idle = false;     // the watch said idle and the user has not come back
    bool m_locked = false;
    std::int64_t m_recheckAt = -1;  // monotonic ms: look again (something inhibited)
    std::string m_steppedAsideFor;
    bool m_stop = false;
};

// The daemon's command line (after --daemon): --idle SECONDS. False with
// `error` set on a usage error; `help` set for --help.
bool ParseDaemonOptions(int argc, const char* const* argv, DaemonOptions& options, bool& help,
                        std::string& error);

// The --daemon --help text.
std::string DaemonUsage();

// The longest idle time: IdleMinutes goes from 1 to 720 minutes.
constexpr std::uint32_t kMaxIdleSeconds = 720 * 60;
