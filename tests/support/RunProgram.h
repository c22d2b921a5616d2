#pragma once

// Runs a program as a user would, for the tests of the real binaries:
// its own environment, standard output and error captured, a time limit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// How much longer a program may take to end in a sanitizer build, whose leak
// check scans the whole heap as the program exits.
#ifdef VEXA_SANITIZER_BUILD
constexpr double kEndTimeScale = 5.0;
#else
constexpr double kEndTimeScale = 1.0;
#endif

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
    bool timedOut = false;
};

// Polls `done` every 20 ms until it holds or `seconds` pass.
inline bool WaitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

using Env = std::map<std::string, std::optional<std::string>>;

// This process's environment (or none, when `inherit` is false) with `env`
// applied: a value sets a variable, nullopt removes it.
inline std::vector<std::string> MakeEnvironment(const Env& env, bool inherit = true) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; inherit && *e; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) vars[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> strings;
    for (const auto& [name, value] : vars) strings.push_back(name + "=" + value);
    return strings;
}

struct SpawnOptions {
    Env env;
    bool inherit = true;           // start from this process's environment
    std::string outPath, errPath;  // where standard output and error go (empty: inherited)
    std::optional<std::string> argv0;
    bool ownGroup = false;         // a process group of its own
    int errFd = -1;                // standard error on this descriptor (-1: errPath)
    bool closeErr = false;         // standard error closed, as 2>&- leaves it
    std::vector<int> blocked;      // signals blocked when the program starts
};

// Starts `args[0]` without waiting, standard input from /dev/null; 0 on failure.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
    std::vector<std::string> envStrings = MakeEnvironment(options.env, options.inherit);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = args;
    if (options.argv0) argStrings[0] = *options.argv0;
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.outPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!options.errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.errFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.errFd, 2);
    if (options.closeErr) posix_spawn_file_actions_addclose(&actions, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = 0;
    if (options.ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    if (!options.blocked.empty()) {
        sigset_t mask;
        sigemptyset(&mask);
        for (const int sig : options.blocked) sigaddset(&mask, sig);
        posix_spawnattr_setsigmask(&attr, &mask);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// `args[0]` is the path started; `argv0` (when given) is what the program
// sees as its name. `env` sets (or with nullopt removes) variables.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const Env& env = {},
                                std::optional<std::string> argv0 = std::nullopt,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "vexa-run-XXXXXX").string();
    if (!mkdtemp(dir.data())) return {};
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    SpawnOptions options;
    options.env = env;
    options.outPath = outPath;
    options.errPath = errPath;
    options.argv0 = argv0;
    const pid_t pid = SpawnProgram(args, options);

    ProgramResult result;
    if (pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                result.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}
