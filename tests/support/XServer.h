#pragma once

// An X server of a test's own (Xvfb), so that a full-screen window, focus
// and pointer moves meet no other test's windows, and a test may run a
// screen-saver daemon on it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "RunProgram.h"

extern char** environ;

class CTestXServer {
public:
    CTestXServer() = default;
    ~CTestXServer() { Stop(); }
    CTestXServer(const CTestXServer&) = delete;
    CTestXServer& operator=(const CTestXServer&) = delete;

    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    static bool Available() { return access(kXvfb, X_OK) == 0; }

    // Starts Xvfb with one screen of `geometry` (WxHxD), open to every local
    // user (-ac) and never reset when its last client leaves. False when it
    // did not come up within 20 s.
    bool Start(const std::string& geometry = "1024x768x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // Xvfb writes its display number to this descriptor once it is ready.
        constexpr int kReadyFd = 3;
        std::vector<std::string> args = {kXvfb,     "-displayfd", std::to_string(kReadyFd),
                                         "-screen", "0",          geometry,
                                         "-ac",     "-noreset",   "-nolisten",
                                         "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);  // keeps a terminal's Ctrl+C for the test
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        const int spawned = posix_spawn(&m_pid, kXvfb, &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(fds[0]);
            return false;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return false;
        }
        m_display = ":" + number;
        return true;
    }

    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// The id of the first shown window of process `pid` titled exactly `title`
// on `display`, once there is one (within `seconds`); empty when none came.
inline std::string WaitForWindowOf(pid_t pid, const std::string& display, const std::string& title,
                                   double seconds = 30) {
    std::string id;
    WaitFor(
        [&] {
            const ProgramResult r =
                RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid",
                            std::to_string(pid), "--name", "^" + title + "$"},
                           {{"DISPLAY", display}});
            id = r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
            return !id.empty();
        },
        seconds);
    return id;
}
