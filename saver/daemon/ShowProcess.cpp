/*
 * Starts the show as a child process with posix_spawn and keeps its pid in m_pid, where 0 means no
 * show. The child's environment merges this process's variables with ShowEnvironment's entries,
 * and those entries win when a name is in both. Stop only sends a signal, and Reap, run after
 * SIGCHLD, clears m_pid once the child has ended. StopAndWait puts the two together with a
 * deadline and SIGKILL, and the destructor uses it with 5000 ms.
 */
#include "ShowProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "BusConnection.h"
#include "IdleWatch.h"

extern char** environ;

CShowProcess::~CShowProcess() { StopAndWait(5000); }

std::vector<std::string> CShowProcess::ShowEnvironment() {
    std::vector<std::string> env = {"VEXA_MESSAGES=stderr", "SDL_VIDEO_ALLOW_SCREENSAVER=1"};
    // Without a session bus, a library that asks for one would start one
    // (dbus-launch) that outlives the show: an address that leads nowhere.
    if (!SessionBusAddress()) env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    return env;
}

bool CShowProcess::Start(std::string& error) {
    // A show that is already running is kept, and the call counts as a success.
    if (m_pid > 0) return true;
    std::map<std::string, std::string> vars;
    // The map keys on the name, so a later assignment replaces an earlier one: ShowEnvironment's
    // entries override the daemon's own. Entries without '=' are dropped.
    for (char** e = environ; *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        if (equals) vars[std::string(*e, static_cast<std::size_t>(equals - *e))] = equals + 1;
    }
    for (const std::string& entry : ShowEnvironment()) {
        const std::size_t equals = entry.find('=');
        vars[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // envp points into these strings' buffers, so they must live until posix_spawn has returned.
    std::vector<std::string> strings;
    for (const auto& [name, value] : vars) strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // Copies, because argv needs non-const char pointers.
    std::string program = m_program;
    std::string mode = "/s";
    char* argv[] = {program.data(), mode.data(), nullptr};

    // The show starts with the signals as a fresh program has them: the
    // daemon's blocked set (kept for its signal descriptor) is not inherited.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // If the daemon ignores any of these, the show would keep ignoring them after exec; setting
    // them back to default lets SIGTERM from Stop end it.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard input is replaced; standard output and error are inherited, so the show's
    // messages go where the daemon's go.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself rather than setting errno.
    if (result != 0) {
        error = "can't start " + m_program + ": " + std::strerror(result);
        return false;
    }
    m_pid = pid;
    return true;
}

void CShowProcess::Stop() {
    // m_pid stays set until Reap sees the exit.
    if (m_pid > 0) kill(m_pid, SIGTERM);
}

bool CShowProcess::Reap() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    // A return of 0 means the child still runs. ECHILD means there is no such child to wait for,
    // and that also counts as ended, so m_pid cannot stay stuck.
    if (done == m_pid || (done < 0 && errno == ECHILD)) {
        m_pid = 0;
        return true;
    }
    return false;
}

void CShowProcess::StopAndWait(int graceMs) {
    if (m_pid <= 0) return;
    Stop();
    // Example: graceMs 5000 at monotonic 1000 gives deadline 6000; Reap is tried every 10 ms, and
    // after 6000 comes SIGKILL and a blocking wait.
    const std::int64_t deadline = MonotonicMs() + graceMs;
    while (!Reap()) {
        if (MonotonicMs() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
