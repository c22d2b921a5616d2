/*
 * Starts programs with posix_spawnp and follows each through a shared atomic state, which a
 * detached thread sets when it reaps the child. StartOpener and OpenWithDesktop build on
 * StartProgram to run xdg-open.
 */
#include "ShellOpen.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vexa {

RunState StartProgram(const std::vector<std::string>& arguments) {
    auto outcome = std::make_shared<std::atomic<OpenOutcome>>(OpenOutcome::Failed);
    if (arguments.empty()) return outcome;
    // Copied because argv needs mutable char pointers, which the const argument cannot give.
    std::vector<std::string> strings = arguments;
    std::vector<char*> argv;
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The saver ignores SIGPIPE; what it starts must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return outcome;
    // Running is stored before the thread exists, so the reaper's final store always comes after
    // it.
    outcome->store(OpenOutcome::Running);
    // Reap the program whenever it ends, so that a long-running caller leaves
    // no zombie, and note how it ended.
    std::thread([pid, outcome] {
        int status = 0;
        pid_t reaped = 0;
        // Retries only on EINTR; any other error leaves reaped negative and the outcome Failed.
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        const bool opened = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        outcome->store(opened ? OpenOutcome::Opened : OpenOutcome::Failed);
    }).detach();
    return outcome;
}

RunState StartOpener(const std::string& target) {
    if (target.empty() || target.front() == '-')
        return std::make_shared<std::atomic<OpenOutcome>>(OpenOutcome::Failed);
    return StartProgram({"xdg-open", target});
}

bool OpenWithDesktop(const std::string& target) {
    // Read at once, without waiting: Failed after a refused target or a failed spawn, or when the
    // opener has already ended badly.
    return StartOpener(target)->load() != OpenOutcome::Failed;
}

}  // namespace vexa
