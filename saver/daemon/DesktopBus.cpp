/*
 * Reads the desktop's state from the session and system buses. Open connects to each bus where it
 * can and registers handlers and match rules: ActiveChanged from the desktop screen saver, and the
 * user's logind session. Each lock change goes to the single LockListener. OtherSaver and
 * Inhibitor are blocking queries made on demand. CMutterIdleWatch shares the session connection:
 * it asks mutter for an idle watch of the armed length, then for a one-shot user-active watch,
 * turning the two WatchFired signals into Tell(true) and Tell(false).
 */
#include "DesktopBus.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
constexpr const char* kFreedesktopSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kGnomeSaver = "org.gnome.ScreenSaver";
constexpr const char* kGnomeSession = "org.gnome.SessionManager";
constexpr const char* kPowerInhibit = "org.freedesktop.PowerManagement.Inhibit";
constexpr const char* kPower = "org.freedesktop.PowerManagement";
constexpr const char* kMutterIdle = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterIdlePath = "/org/gnome/Mutter/IdleMonitor/Core";
// GNOME's inhibitor flag for "idle".
constexpr dbus_uint32_t kGnomeInhibitIdle = 8;

// A null reply (error or timeout) and an error reply both count as failure.
bool IsMethodReturn(const BusMessage& reply) {
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

// Empty when the call failed or the single argument is not a boolean; callers treat that as no.
std::optional<bool> BoolReply(const BusMessage& reply) {
    if (!IsMethodReturn(reply)) return std::nullopt;
    return BoolArgument(reply.get());
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty when the process is gone or unreadable, which makes IsScreenSaverProgram answer false.
std::string ReadCommandLine(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's own name, or the script's when an interpreter runs one.
std::string ProgramName(const std::string& commandLine) {
    std::vector<std::string> args;
    std::istringstream in(commandLine);
    // Only the first two NUL-separated arguments are kept. Example: "/usr/bin/python3",
    // "/opt/foo-screensaver" gives "foo-screensaver"; "/usr/bin/bar" alone gives "bar".
    for (std::string arg; std::getline(in, arg, '\0') && args.size() < 2;) args.push_back(arg);
    if (args.empty()) return {};
    const std::string first = BaseName(args[0]);
    const bool interpreter = first.starts_with("python") || first.starts_with("perl") ||
                             first == "sh" || first == "bash" || first == "gjs";
    return interpreter && args.size() > 1 ? BaseName(args[1]) : first;
}

}  // namespace

bool IsScreenSaverProgram(const std::string& commandLine) {
    return ProgramName(commandLine).find("screensaver") != std::string::npos;
}

void CDesktopBus::Open(std::string& notes) {
    std::string error;
    // Each bus is optional: a failure only adds a line to notes.
    if (const auto address = SessionBusAddress()) {
        if (m_session.Open(*address, error)) {
            m_session.AddListener([this](DBusMessage* m) { return OnSessionSignal(m); });
            // Both interfaces are matched, since either may carry the desktop screen saver's
            // ActiveChanged.
            for (const char* interface : {kFreedesktopSaver, kGnomeSaver})
                m_session.AddMatch(std::string("type='signal',interface='") + interface +
                                   "',member='ActiveChanged'");
        } else {
            notes += "no session bus (" + error + ")\n";
        }
    } else {
        notes += "no session bus\n";
    }

    const auto system = SystemBusAddress();
    if (!system || !m_system.Open(*system, error)) {
        notes += "no system bus: the lock screen is seen only through the desktop's screen saver\n";
        return;
    }
    // This user's graphical session: the daemon's own, else (run as a
    // service of the user's) the one logind calls the user's display.
    const char* which = "auto";
    // Passes "auto" as GetSession's argument. The object path in the reply is kept, and every
    // later system signal is compared with it.
    const BusMessage reply = m_system.Call(kLogin, kLoginPath, kLoginManager, "GetSession",
                                           [&](DBusMessage* m) {
                                               dbus_message_append_args(m, DBUS_TYPE_STRING, &which,
                                                                        DBUS_TYPE_INVALID);
                                           });
    const char* path = nullptr;
    if (!IsMethodReturn(reply) ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &path,
                               DBUS_TYPE_INVALID)) {
        notes += "logind knows no session of this user: its Lock is not watched\n";
        return;
    }
    m_sessionPath = path;
    m_system.AddListener([this](DBusMessage* m) { return OnSystemSignal(m); });
    // The rule limits delivery to logind's signals for this one session. OnSystemSignal checks the
    // path again because its listener sees every signal on the connection.
    m_system.AddMatch(std::string("type='signal',sender='") + kLogin + "',interface='" +
                      kLoginSession + "',path='" + m_sessionPath + "'");
}

bool CDesktopBus::OnSessionSignal(DBusMessage* message) {
    if (!dbus_message_is_signal(message, kFreedesktopSaver, "ActiveChanged") &&
        !dbus_message_is_signal(message, kGnomeSaver, "ActiveChanged"))
        return false;
    // An ActiveChanged whose argument is not a boolean is still taken, but changes nothing.
    if (const auto active = BoolArgument(message)) Locked(*active);
    return true;
}

bool CDesktopBus::OnSystemSignal(DBusMessage* message) {
    const char* path = dbus_message_get_path(message);
    if (!path || m_sessionPath != path) return false;
    if (dbus_message_is_signal(message, kLoginSession, "Lock")) {
        Locked(true);
        return true;
    }
    if (dbus_message_is_signal(message, kLoginSession, "Unlock")) {
        Locked(false);
        return true;
    }
    return false;
}

void CDesktopBus::Locked(bool locked) {
    if (m_onLock) m_onLock(locked);
}

// The answer is empty if any step fails: no bus, no owner, no process id, or no "screensaver" in
// the program's name. An owner whose name lacks it is taken to be the desktop's own lock screen.
std::string CDesktopBus::OtherSaver() {
    if (!m_session.Connected()) return {};
    const std::string owner = m_session.NameOwner(kFreedesktopSaver);
    if (owner.empty()) return {};
    const std::uint32_t pid = m_session.ProcessOf(owner);
    if (pid == 0) return {};
    const std::string commandLine = ReadCommandLine(pid);
    if (!IsScreenSaverProgram(commandLine)) return {};
    return ProgramName(commandLine);
}

// Asks GNOME's session manager, then a PowerManagement service, then logind, and returns the first
// reason found. Calls that fail or time out count as no inhibitor.
std::string CDesktopBus::Inhibitor() {
    if (m_session.Connected()) {
        if (!m_session.NameOwner(kGnomeSession).empty()) {
            const BusMessage reply = m_session.Call(
                kGnomeSession, "/org/gnome/SessionManager", kGnomeSession, "IsInhibited",
                [](DBusMessage* m) {
                    dbus_uint32_t flags = kGnomeInhibitIdle;
                    dbus_message_append_args(m, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
                });
            if (BoolReply(reply).value_or(false)) return "an application inhibits the GNOME session's idleness";
        }
        // Only the first service that has an owner is asked; break stops the loop there whatever
        // it answers.
        for (const char* service : {kPowerInhibit, kPower}) {
            if (m_session.NameOwner(service).empty()) continue;
            const BusMessage reply = m_session.Call(
                service, "/org/freedesktop/PowerManagement/Inhibit", kPowerInhibit, "HasInhibit");
            if (BoolReply(reply).value_or(false))
                return "an application inhibits idleness through org.freedesktop.PowerManagement";
            break;
        }
    }
    if (m_system.Connected() && !m_sessionPath.empty()) {
        const auto blocked =
            m_system.StringProperty(kLogin, kLoginPath, kLoginManager, "BlockInhibited");
        if (blocked) {
            std::istringstream what(*blocked);
            for (std::string item; std::getline(what, item, ':');)
                if (item == "idle") return "a logind inhibitor blocks idleness";
        }
    }
    return {};
}

CMutterIdleWatch::CMutterIdleWatch(CBusConnection& session) : m_bus(session) {}

// The removals go out as messages without replies; Flush sends them before the connection's user
// is gone.
CMutterIdleWatch::~CMutterIdleWatch() {
    Remove(m_idleId);
    Remove(m_activeId);
    m_bus.Flush();
}

bool CMutterIdleWatch::Open(std::string& error) {
    if (!m_bus.Connected() || m_bus.NameOwner(kMutterIdle).empty()) {
        error = "nobody serves org.gnome.Mutter.IdleMonitor on the session bus";
        return false;
    }
    m_bus.AddListener([this](DBusMessage* m) { return OnSignal(m); });
    m_bus.AddMatch(std::string("type='signal',interface='") + kMutterIdle +
                   "',member='WatchFired',path='" + kMutterIdlePath + "'");
    return true;
}

// Id 0 means no watch. The id is cleared right after the removal is queued, so removing twice
// sends only once.
void CMutterIdleWatch::Remove(std::uint32_t& id) {
    if (id == 0) return;
    const dbus_uint32_t old = id;
    m_bus.Send(kMutterIdle, kMutterIdlePath, kMutterIdle, "RemoveWatch", [&](DBusMessage* m) {
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &old, DBUS_TYPE_INVALID);
    });
    id = 0;
}

// With withInterval false no argument is appended, which is how AddUserActiveWatch is called. A
// failed call yields 0, the value Remove treats as no watch.
std::uint32_t CMutterIdleWatch::AddWatch(const char* method, std::uint64_t interval,
                                         bool withInterval) {
    const dbus_uint64_t ms = interval;
    const BusMessage reply =
        m_bus.Call(kMutterIdle, kMutterIdlePath, kMutterIdle, method, [&](DBusMessage* m) {
            if (withInterval) dbus_message_append_args(m, DBUS_TYPE_UINT64, &ms, DBUS_TYPE_INVALID);
        });
    if (!IsMethodReturn(reply)) return 0;
    return Uint32Argument(reply.get()).value_or(0);
}

// Re-arming drops both old watches first, so the new length counts from now. Returns false when
// mutter gave no id.
bool CMutterIdleWatch::Arm(std::uint32_t ms) {
    Remove(m_idleId);
    Remove(m_activeId);
    m_idleId = AddWatch("AddIdleWatch", ms, true);
    return m_idleId != 0;
}

bool CMutterIdleWatch::OnSignal(DBusMessage* message) {
    if (!dbus_message_is_signal(message, kMutterIdle, "WatchFired")) return false;
    const auto id = Uint32Argument(message);
    if (!id) return true;
    // m_idleId stays as it is. The active watch is added only when none is pending, so repeated
    // idle fires do not stack watches.
    if (*id == m_idleId) {
        // The user-active watch fires once, at the next input.
        if (m_activeId == 0) m_activeId = AddWatch("AddUserActiveWatch", 0, false);
        Tell(true);
    } else if (*id == m_activeId) {
        // Cleared without RemoveWatch, since that watch fires only once.
        m_activeId = 0;
        Tell(false);
    }
    // Any WatchFired is taken, even one whose id is neither of these two watches.
    return true;
}
