/*
 * Runs the daemon's single poll loop. Run picks one idle watch (Wayland, then GNOME's bus monitor,
 * then X11) and opens the buses. It then polls a signalfd, the watch, both bus connections and an
 * inotify watch on the settings file. Idle and lock reports come back as callbacks into OnIdle and
 * OnLock. Consider decides whether to start the show, and sets m_recheckAt for a later look when
 * another saver or an inhibitor is present. A SIGCHLD reaps the show; any stop signal ends the
 * loop, after which the show is stopped and waited for.
 */
#include "Daemon.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Settings.h"
#include "WaylandIdle.h"
#include "X11Idle.h"

namespace {

// Each of these ends the loop through the signalfd instead of killing the process, so the show is
// still stopped on the way out.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void Say(const std::string& text) { std::fprintf(stderr, "Vexa Saver: %s\n", text.c_str()); }

// Uses minutes only when the seconds divide evenly: 600000 ms gives "10 minutes", 60000 ms gives
// "1 minute", 90000 ms gives "90 seconds"; milliseconds below a whole second are dropped.
std::string Minutes(std::uint32_t ms) {
    const std::uint32_t seconds = ms / 1000;
    if (seconds % 60 != 0) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    const std::uint32_t minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// Notices a save of the settings file: the idle time may have changed.
class CSettingsWatch {
public:
    // Watches the folder rather than the file, so a save that writes the file anew or renames a
    // finished copy into place is still seen. If inotify_init1 fails, m_fd stays -1, Watch does
    // nothing and poll skips the negative descriptor.
    CSettingsWatch() {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const std::filesystem::path file = SettingsStorePath();
        m_dir = file.parent_path();
        m_name = file.filename();
        Watch();
    }
    ~CSettingsWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    CSettingsWatch(const CSettingsWatch&) = delete;
    CSettingsWatch& operator=(const CSettingsWatch&) = delete;

    int Fd() const { return m_fd; }

    // After poll: whether the settings file may have changed.
    bool Changed() {
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        // Reads until the non-blocking descriptor is empty (read returns -1), so one wake-up of
        // poll drains every queued event.
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Each record is the fixed header followed by len bytes of padded name; stepping
                // by both reaches the next record.
                at += sizeof(inotify_event) + event->len;
                const std::string name = event->len ? event->name : "";
                // Only events on the folder's own watch that name the settings file count; other
                // files in the same folder are ignored.
                if (event->wd == m_dirWatch && name == m_name) changed = true;
                // The settings folder appeared: watch it from now on.
                if (event->wd == m_parentWatch && (event->mask & IN_ISDIR) &&
                    name == m_dir.filename()) {
                    Watch();
                    changed = true;
                }
            }
        }
        return changed;
    }

private:
    // IN_ONLYDIR makes the folder watch fail while the folder is missing. Then, at most once, the
    // parent is watched for the folder's creation, and Changed calls Watch again when it appears.
    void Watch() {
        if (m_fd < 0) return;
        // A deletion of the settings file is reported as a change too.
        constexpr std::uint32_t kSaved = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;
        m_dirWatch = inotify_add_watch(m_fd, m_dir.c_str(), kSaved | IN_ONLYDIR);
        if (m_dirWatch < 0 && m_parentWatch < 0)
            m_parentWatch = inotify_add_watch(m_fd, m_dir.parent_path().c_str(),
                                              IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    }

    int m_fd = -1;
    int m_dirWatch = -1;
    // Stays -1 until the folder is found missing; kept afterwards so the parent is watched at most
    // once.
    int m_parentWatch = -1;
    std::filesystem::path m_dir;
    std::string m_name;
};

}  // namespace

CDaemon::CDaemon(DaemonOptions options) : m_options(std::move(options)), m_show(m_options.program) {}

CDaemon::~CDaemon() = default;

std::uint32_t CDaemon::IdleMs() const {
    // --idle wins over the settings file; its limit of 43200 s gives 43,200,000 ms, well inside 32
    // bits.
    if (m_options.idleSeconds) return *m_options.idleSeconds * 1000u;
    Settings settings;
    // The file is read afresh on every call, so a reload sees the latest save; 10 minutes becomes
    // 600000 ms.
    settings.Load(true);
    return static_cast<std::uint32_t>(DaemonIdleMinutes(settings)) * 60'000u;
}

void CDaemon::ReloadSettings() {
    const std::uint32_t ms = IdleMs();
    // A save that leaves the idle time unchanged does nothing, so the running count is not
    // restarted.
    if (ms == m_idleMs) return;
    m_idleMs = ms;
    Say("the idle time is now " + Minutes(m_idleMs));
    // A new length counts from now.
    m_watch->Arm(m_idleMs);
}

// Keeps the first watch that opens, in order of preference. Each failure's reason is appended to
// `why`, so the final message names all of them. m_x11 is set only for the X server's watch, so
// OtherSaver can ask it about XScreenSaver.
bool CDaemon::ChooseWatch() {
    std::string why;
    std::string error;
    auto wayland = std::make_unique<CWaylandIdleWatch>();
    if (wayland->Open(error)) {
        m_watch = std::move(wayland);
        return true;
    }
    why += error + "; ";
    // Reaches mutter through the session connection, which Run opens before calling this.
    auto mutter = std::make_unique<CMutterIdleWatch>(m_bus.Session());
    if (mutter->Open(error)) {
        m_watch = std::move(mutter);
        return true;
    }
    why += error + "; ";
    // On a Wayland desktop the X server is only XWayland, which sees no
    // input of the native programs: its idle time says nothing there.
    if (!std::getenv("WAYLAND_DISPLAY")) {
        auto x11 = std::make_unique<CX11IdleWatch>();
        if (x11->Open(error)) {
            m_x11 = x11.get();
            m_watch = std::move(x11);
            return true;
        }
        why += error;
    } else {
        why += "the X server of a Wayland desktop does not see its input";
    }
    Say("nothing tells the idle time here (" + why + ")");
    return false;
}

int CDaemon::Run() {
    // The buses come first because GNOME's idle monitor in ChooseWatch needs the session
    // connection. A bus that cannot be had leaves its connection closed, and the daemon goes on
    // without it.
    std::string notes;
    m_bus.Open(notes);
    if (!ChooseWatch()) return 1;
    // Listeners are set only once a watch exists; both call back into this object while the loop
    // below runs.
    m_bus.SetLockListener([this](bool locked) { OnLock(locked); });
    m_watch->SetListener([this](bool idle) { OnIdle(idle); });

    // Signals come through a descriptor, so the loop never misses one.
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : kStopSignals) sigaddset(&mask, sig);
    sigaddset(&mask, SIGCHLD);
    // Blocking the signals before creating the signalfd keeps their default action from happening;
    // they stay pending until read from the descriptor.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int signals = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    CSettingsWatch settings;

    m_idleMs = IdleMs();
    if (!m_watch->Arm(m_idleMs)) {
        Say("can't watch the idle time through " + m_watch->Describe());
        return 1;
    }
    Say("waits for " + Minutes(m_idleMs) + " of idleness (" + m_watch->Describe() + ")");
    // Reports at once a saver that already runs; later calls stay quiet until that changes.
    SayStepAside(OtherSaver());

    int status = 0;
    while (!m_stop) {
        if (!m_watch->BeforePoll()) {
            Say("the session is gone (" + m_watch->Describe() + "); the daemon ends");
            break;
        }
        // Hands out messages that were read while a call waited for its reply, which would
        // otherwise wait for the next data on the socket, and sends queued messages.
        m_bus.Session().Flush();
        m_bus.System().Flush();

        // Rebuilt every turn in a fixed order that the code after poll relies on: 1 is the watch,
        // 2 and 3 the buses, 4 the settings. A closed bus or a failed signalfd gives -1, which
        // poll ignores.
        std::vector<pollfd> fds;
        fds.push_back({signals, POLLIN, 0});
        fds.push_back({m_watch->Fd(), POLLIN, 0});
        fds.push_back({m_bus.Session().Fd(), POLLIN, 0});
        fds.push_back({m_bus.System().Fd(), POLLIN, 0});
        fds.push_back({settings.Fd(), POLLIN, 0});
        // Takes the sooner of the watch's own wake-up and the recheck. With no wake-up (-1) and a
        // recheck 3000 ms away the timeout is 3000; with 500 and 3000 it is 500; a recheck already
        // due gives 0.
        int timeout = m_watch->WakeInMs();
        if (m_recheckAt >= 0) {
            const int left = static_cast<int>(std::max<std::int64_t>(m_recheckAt - MonotonicMs(), 0));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        poll(fds.data(), fds.size(), timeout);

        signalfd_siginfo info;
        // Drains every pending signal. A SIGCHLD may not come from the show, so Reap decides
        // whether it ended; any other signal ends the loop once this turn is done.
        while (read(signals, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo == SIGCHLD) {
                if (m_show.Reap()) OnShowEnded();
            } else {
                m_stop = true;
            }
        }
        // Called every turn, even when nothing happened on the watch's descriptor.
        if (!m_watch->AfterPoll(fds[1].revents)) {
            Say("the session is gone (" + m_watch->Describe() + "); the daemon ends");
            break;
        }
        if (fds[2].revents) m_bus.Session().Dispatch();
        if (fds[3].revents) m_bus.System().Dispatch();
        // Changed is asked only when inotify woke poll, and it drains all queued events whatever
        // it answers.
        if (fds[4].revents && settings.Changed()) ReloadSettings();
        // A due recheck is cleared first, because Consider may set it again one idle time later.
        // It acts only while the user is still away.
        if (m_recheckAt >= 0 && MonotonicMs() >= m_recheckAt) {
            m_recheckAt = -1;
            if (m_idle) Consider();
        }
    }
    // The show is stopped and waited for on every way out of the loop, so it does not outlive the
    // daemon.
    m_show.StopAndWait(5000);
    if (signals >= 0) close(signals);
    return status;
}

// Called by the watch with true once the idle time has passed, and with false when the user
// returns.
void CDaemon::OnIdle(bool idle) {
    m_idle = idle;
    if (idle) {
        Consider();
        return;
    }
    // The user is back: the show goes (it ends on input itself; this also
    // covers input it cannot see, on another output).
    m_recheckAt = -1;
    m_show.Stop();
}

// Only records the state and stops the show. An unlock starts nothing by itself; a show waits for
// the next idle report or a pending recheck.
void CDaemon::OnLock(bool locked) {
    m_locked = locked;
    // The lock screen has the screen now.
    if (locked) m_show.Stop();
}

// Passes the end of the show on to the idle watch.
void CDaemon::OnShowEnded() {
    if (m_watch) m_watch->ShowEnded();
}

// Refuses while a show runs or the session is locked. Example: with an idle time of 10 minutes and
// a player inhibiting, m_recheckAt is set 600000 ms ahead. The loop then calls Consider again if
// the user is still away.
void CDaemon::Consider() {
    if (m_show.Running() || m_locked) return;
    const std::string other = OtherSaver();
    SayStepAside(other);
    // Another saver's time, or inhibited idleness (which counts as activity):
    // look again one idle time later.
    if (!other.empty() || !Inhibitor().empty()) {
        m_recheckAt = MonotonicMs() + m_idleMs;
        return;
    }
    std::string error;
    // A failed start is only reported; nothing retries until the next idle report or recheck.
    if (!m_show.Start(error)) Say(error);
}

std::string CDaemon::OtherSaver() {
    // XScreenSaver can be asked only through the X11 watch; otherwise the owner of the saver name
    // on the session bus decides.
    if (m_x11 && m_x11->XScreenSaverRuns()) return "XScreenSaver";
    return m_bus.OtherSaver();
}

std::string CDaemon::Inhibitor() {
    return m_bus.Inhibitor();
}

// Speaks only when the name changes, so a saver seen at every Consider is announced once. Going
// from empty to a name announces the step aside; going from a name to empty announces the return.
void CDaemon::SayStepAside(const std::string& who) {
    if (who == m_steppedAsideFor) return;
    if (!who.empty())
        Say(who + " runs: Vexa Saver steps aside and starts no show while it does");
    else
        Say(m_steppedAsideFor + " has gone: Vexa Saver starts the show again");
    m_steppedAsideFor = who;
}

// Reads each argument after the program name, and --daemon is accepted and skipped. A
// "--name=value" argument carries its value inline; otherwise takeValue consumes the next argument
// and advances i. --help returns at once and leaves later arguments unread.
bool ParseDaemonOptions(int argc, const char* const* argv, DaemonOptions& options, bool& help,
                        std::string& error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (name == "--help" || name == "-h" || name == "-help") {
            help = true;
            return true;
        }
        if (name == "--program") {
            const auto text = takeValue();
            if (!text || text->empty()) {
                error = "--program needs the path of vexa-saver";
                return false;
            }
            options.program = *text;
        } else if (name == "--idle") {
            const auto text = takeValue();
            std::uint32_t seconds = 0;
            const char* end = text ? text->data() + text->size() : nullptr;
            // The whole text must be a number, so "90s" is refused because from_chars stops before
            // the end. A value too big for 32 bits leaves seconds at 0, since from_chars stores
            // nothing on overflow, and the range check then refuses it, as it does 0 and 43201.
            if (!text || text->empty() ||
                std::from_chars(text->data(), end, seconds).ptr != end || seconds < 1 ||
                seconds > kMaxIdleSeconds) {
                error = "--idle needs a number of seconds from 1 to " + std::to_string(kMaxIdleSeconds);
                return false;
            }
            options.idleSeconds = seconds;
        } else if (name == "--daemon") {
            // Said once to get here; saying it again changes nothing.
        } else {
            // Anything else is a usage error, including a bare word or a single-dash option other
            // than -h and -help.
            error = "unknown option '" + name + "'";
            return false;
        }
    }
    return true;
}

std::string DaemonUsage() {
    return R"(Usage: vexa-saver --daemon [--idle SECONDS]

Waits until the session has been idle for IdleMinutes (the [Daemon] value of
the settings file, 1 to 720, default 10; read again when the file changes) or
for SECONDS (1 to 43200), then shows Vexa Saver full screen on every monitor
until a key, a click, a move of the mouse or a touch, and waits again.

It learns of idleness through the first of these that the session offers:
  Wayland   ext-idle-notify-v1 (KDE Plasma 6, sway 1.8 and later, Hyprland,
            niri, COSMIC), else org_kde_kwin_idle (Plasma 5, sway 1.7)
  GNOME     org.gnome.Mutter.IdleMonitor on the session bus
  X11       the MIT-SCREEN-SAVER extension's idle time

It also watches:
  other screen savers   while XScreenSaver, or another screen-saver daemon
                        that owns org.freedesktop.ScreenSaver, runs, it
                        starts nothing (and says so once)
  inhibitors            programs that keep the session awake (a video
                        player, a presentation): the compositor's idle
                        inhibitors on Wayland, GNOME's session inhibitors,
                        org.freedesktop.PowerManagement.Inhibit, logind's
                        idle inhibitors
  the lock screen       logind's Lock and the desktop screen saver's
                        ActiveChanged end the show and leave the screen to
                        the locker; nothing starts while the session is locked

Blanking, power saving and locking stay the desktop's: the show keeps none
of its timers from running.

Options:
  --idle SECONDS   the idle time, in place of IdleMinutes
  -h, --help       show this help and exit

Start it with the session: the autostart entry vexa-saver-daemon.desktop does
(remove it from ~/.config/autostart/ or switch it off in the desktop's
settings to stop that), or the systemd user unit:
  systemctl --user enable --now vexa-saver
Only one daemon runs per display; another one started meanwhile ends at once.
)";
}
