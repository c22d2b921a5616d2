#pragma once

// A PulseAudio server of a test's own: one null sink (the default output,
// whose monitor carries what is played into it) and the native protocol on
// a socket inside the test's folder. PulseAudio refuses a runtime folder it
// does not own and is not meant to run as root, so a test that runs as root
// hands the folder to an unprivileged user and runs the server, and the
// programs that play into it, as that user.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"

// A socket that takes connections and never answers them: a sound server
// that hangs. Closed with the object.
class CMuteServer {
public:
    explicit CMuteServer(const std::filesystem::path& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 4) != 0) {
            close(m_fd);
            m_fd = -1;
        }
        chmod(path.c_str(), 0777);  // for a client of another user too
    }
    ~CMuteServer() {
        if (m_fd >= 0) close(m_fd);
    }
    CMuteServer(const CMuteServer&) = delete;
    CMuteServer& operator=(const CMuteServer&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    // A connection waits to be taken.
    bool Waiting() const {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

private:
    int m_fd = -1;
};

class CTestPulseServer {
public:
    static constexpr const char* kPulseAudio = "/usr/bin/pulseaudio";
    static constexpr uid_t kUser = 65534;

    // What this machine lacks for a private server; empty when nothing.
    static std::string Missing() {
        for (const char* tool : {kPulseAudio, "/usr/bin/pactl", "/usr/bin/paplay"})
            if (access(tool, X_OK) != 0)
                return std::string("needs ") + tool + " (Debian packages pulseaudio, pulseaudio-utils)";
        if (getuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
            return "needs setpriv to run PulseAudio as an unprivileged user";
        return {};
    }

    // `args` as the server's user: through setpriv when the test runs as root.
    static std::vector<std::string> AsUser(std::vector<std::string> args) {
        if (getuid() != 0) return args;
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "--"});
        return args;
    }
    // Hands `path` and everything below it to the server's user (as root).
    static void GiveToUser(const std::filesystem::path& path) {
        if (getuid() != 0) return;
        namespace fs = std::filesystem;
        lchown(path.c_str(), kUser, kUser);
        if (!fs::is_directory(path) || fs::is_symlink(path)) return;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            lchown(entry.path().c_str(), kUser, kUser);
    }

    CTestPulseServer() = default;
    ~CTestPulseServer() { Stop(); }
    CTestPulseServer(const CTestPulseServer&) = delete;
    CTestPulseServer& operator=(const CTestPulseServer&) = delete;

    // Starts the server with `dir` (made here, 0700) as its runtime and home
    // folder; true once it answers (at most 20 s). The folders above `dir`
    // must let the server's user through (GiveToUser on the test's folder).
    bool Start(const std::filesystem::path& dir) {
        namespace fs = std::filesystem;
        m_dir = dir;
        fs::create_directories(dir);
        chmod(dir.c_str(), 0700);
        std::ofstream(dir / "server.pa")
            << "load-module module-null-sink sink_name=desktop rate=44100 channels=2\n"
            << "set-default-sink desktop\n"
            << "load-module module-native-protocol-unix auth-anonymous=1 socket="
            << (dir / "native").string() << "\n";
        GiveToUser(dir);
        SpawnOptions options;
        options.inherit = false;
        options.env = {{"HOME", dir.string()},
                       {"XDG_RUNTIME_DIR", dir.string()},
                       {"PATH", "/usr/bin:/bin"},
                       // No session bus to ask, and none to start.
                       {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
        options.outPath = options.errPath = (dir / "server.log").string();
        options.ownGroup = true;
        m_pid = SpawnProgram(AsUser({kPulseAudio, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                     "--log-target=stderr", "-F", (dir / "server.pa").string()}),
                             options);
        if (m_pid <= 0) return false;
        return WaitFor([&] { return Run({"/usr/bin/pactl", "info"}).exitCode == 0; }, 20);
    }

    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = 0;
    }

    // Waits (at most 10 s) until the output plays in step with the clock.
    // A null sink that nobody asked for a latency renders two seconds of
    // silence ahead, and a sound played then is heard only after that
    // silence: a listener's request brings it down, once it has played out.
    bool WaitInStep() const {
        return WaitFor(
            [&] {
                const std::string sinks = Run({"/usr/bin/pactl", "list", "sinks"}).out;
                const std::size_t at = sinks.find("\tLatency: ");
                return at != std::string::npos &&
                       std::stol(sinks.substr(at + 10)) < 100000;  // microseconds
            },
            10);
    }

    std::string Address() const { return "unix:" + (m_dir / "native").string(); }
    // What a client of this server needs in its environment.
    Env ClientEnv() const {
        return {{"PULSE_SERVER", Address()},
                {"HOME", m_dir.string()},
                {"XDG_RUNTIME_DIR", m_dir.string()},
                {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    }
    // Runs a client tool (pactl, paplay) against this server, as its user.
    ProgramResult Run(const std::vector<std::string>& args) const {
        return RunProgram(AsUser(args), ClientEnv());
    }
    // Starts paplay on `wav` into the default output; its pid.
    pid_t Play(const std::filesystem::path& wav) const {
        SpawnOptions options;
        options.env = ClientEnv();
        options.errPath = (m_dir / "paplay.log").string();
        return SpawnProgram(AsUser({"/usr/bin/paplay", wav.string()}), options);
    }

private:
    std::filesystem::path m_dir;
    pid_t m_pid = 0;
};
