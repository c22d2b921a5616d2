#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "BusConnection.h"
#include "IdleWatch.h"

// What the desktop says on its message buses: the lock screen coming and
// going (logind's Lock and Unlock on the system bus, a screen saver's
// ActiveChanged on the session bus), a screen-saver daemon of its own, and
// the applications that keep the session from idling.
class CDesktopBus {
public:
    CDesktopBus() = default;
    CDesktopBus(const CDesktopBus&) = delete;
    CDesktopBus& operator=(const CDesktopBus&) = delete;

    // Connects to whichever buses the session has (none is fine) and asks
    // for the lock signals. `notes` collects one line per bus that could
    // not be had.
    void Open(std::string& notes);

    // Called with true when the session locks (or the desktop's screen
    // saver starts), false when it unlocks.
    using LockListener = std::function<void(bool locked)>;
    void SetLockListener(LockListener listener) { m_onLock = std::move(listener); }

    // A screen-saver daemon other than the desktop's own lock screen owns
    // org.freedesktop.ScreenSaver (xfce4-screensaver, mate-screensaver,
    // XScreenSaver's own bus service, ...): its name, else empty.
    std::string OtherSaver();
    // What keeps the session from idling through the buses, else empty:
    // GNOME's session inhibitors, org.freedesktop.PowerManagement.Inhibit
    // (KDE, Xfce) and logind's idle inhibitors.
    std::string Inhibitor();

    CBusConnection& Session() { return m_session; }
    CBusConnection& System() { return m_system; }

private:
    bool OnSessionSignal(DBusMessage* message);
    bool OnSystemSignal(DBusMessage* message);
    void Locked(bool locked);

    CBusConnection m_session;
    CBusConnection m_system;
    std::string m_sessionPath;  // logind's object of this user's graphical session
    LockListener m_onLock;
};

// Whether the program `commandLine` (its arguments, NUL-separated as
// /proc/PID/cmdline holds them) is a screen-saver daemon: its own name, or
// that of the script an interpreter runs, says "screensaver".
bool IsScreenSaverProgram(const std::string& commandLine);

// GNOME's idle monitor, which mutter serves on the session bus; it honours
// the session's inhibitors itself.
class CMutterIdleWatch final : public IIdleWatch {
public:
    explicit CMutterIdleWatch(CBusConnection& session);
    ~CMutterIdleWatch() override;

    // False (with `error`) when nobody serves the idle monitor.
    bool Open(std::string& error);

    std::string Describe() const override { return "org.gnome.Mutter.IdleMonitor"; }
    bool Arm(std::uint32_t ms) override;

private:
    bool OnSignal(DBusMessage* message);
    void Remove(std::uint32_t& id);
    std::uint32_t AddWatch(const char* method, std::uint64_t interval, bool withInterval);

    CBusConnection& m_bus;
    std::uint32_t m_idleId = 0;
    std::uint32_t m_activeId = 0;
};
