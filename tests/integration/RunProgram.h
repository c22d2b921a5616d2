/*
 * Starts a program with posix_spawn under an environment merged from this process's own and the
 * caller's overrides, with standard input from /dev/null and standard output and error sent to
 * files in a fresh temporary directory. It polls for the child's exit until a deadline, then kills
 * and reaps it. Both files are read back into the result and the directory is removed. If the
 * directory cannot be made, a default result comes back and nothing is started.
 */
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct ProgramResult {
    // Stays -1 when the spawn fails, the time runs out or a signal ended the program.
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
    bool timedOut = false;
};

// `args[0]` is the path started; `argv0` (when given) is what the program
// sees as its name. `env` sets (or with nullopt removes) variables.
inline ProgramResult RunProgram(const std::vector<std::string>& args,
                                const std::map<std::string, std::optional<std::string>>& env = {},
                                std::optional<std::string> argv0 = std::nullopt,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "vexa-run-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so `dir` then names the created
    // directory.
    if (!mkdtemp(dir.data())) return {};
    const std::string outPath = dir + "/out", errPath = dir + "/err";

    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        // Splitting at the first '=' keeps values that contain '=' whole.
        if (equals != std::string::npos) vars[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    // envp points into these strings, so they must outlive the spawn.
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings = args;
    // Only the name the program sees changes; the path spawned stays args[0], so `args` must not
    // be empty.
    if (argv0) argStrings[0] = *argv0;
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files rather than pipes mean nothing here has to read while the child runs.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProgramResult result;
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // WNOHANG returns 0 while the child runs; at a 5 ms nap, a 60 s limit allows about 12000
        // polls.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                result.timedOut = true;
                kill(pid, SIGKILL);
                // The blocking wait reaps the killed child.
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
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(dir, ignored);
    return result;
}
