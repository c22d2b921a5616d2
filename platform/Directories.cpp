/*
 * Works out the saver's home, XDG base, data and runtime directories from environment variables,
 * the password database and the program's own path. Small helpers read unset variables as empty
 * and strip trailing slashes, so the paths joined later never get doubled separators. DataDir
 * builds a candidate list in priority order and returns the first that exists as a directory.
 * RuntimeDir prefers the session's runtime directory and otherwise makes and checks a per-user
 * folder under the temporary directory.
 */
#include "Directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vexa {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A lone "/" is kept as it is: "/a//" becomes "/a", while "///" becomes "/".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Home() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return WithoutTrailingSlashes(home);
}

// The XDG rules ignore relative paths in these variables.
std::string XdgDir(const char* variable, const char* fallbackUnderHome) {
    const std::string value = Env(variable);
    if (!value.empty() && value.front() == '/') return WithoutTrailingSlashes(value);
    // When Home() comes back empty, the fallback still starts with '/', for example "/.config".
    return Home() + fallbackUnderHome;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// <program directory>/../share: the data installed with the program under
// any prefix, and the build tree's own copy. Written without "..", since the
// playlist shows and keeps these paths: the program's path has its links
// resolved, so its folder's parent is exactly what ".." would reach.
std::string ShareBesideProgram() {
    const std::filesystem::path program = ProgramPath();
    if (!program.is_absolute()) return {};
    return (program.parent_path().parent_path() / "share").string();
}

}  // namespace

std::string HomeDir() { return Home(); }

std::string ConfigHome() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }

std::string DataHome() { return XdgDir("XDG_DATA_HOME", "/.local/share"); }

std::string StateHome() { return XdgDir("XDG_STATE_HOME", "/.local/state"); }

std::string SettingsFilePath(const std::string& organisation, const std::string& application) {
    return ConfigHome() + "/" + organisation + "/" + application + ".conf";
}

std::string DataDir() {
    std::vector<std::string> candidates{DataHome()};
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    // Using start <= size means a trailing colon yields one last empty entry. For example,
    // "/a::/b/" gives "/a", "" and "/b/", and the empty entry is dropped.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') candidates.push_back(WithoutTrailingSlashes(dir));
        start = end + 1;
    }
    if (std::string beside = ShareBesideProgram(); !beside.empty()) candidates.push_back(beside);
    for (std::string& base : candidates) {
        // A base of "/" is cleared so that the suffix gives "/vexa-saver/", not "//vexa-saver/".
        if (base == "/") base.clear();
        base += "/vexa-saver/";
    }
    for (const std::string& dir : candidates)
        if (IsDirectory(dir)) return dir;
    // When no candidate exists, the result is the user's own data home, which is always first in
    // the list.
    return candidates.front();
}

std::string RuntimeDir(std::string* error) {
    const uid_t uid = geteuid();
    const std::string session = Env("XDG_RUNTIME_DIR");
    struct stat st {};
    // The session directory is used only if it is absolute, is a directory, is owned by the
    // effective uid, and is writable by neither group nor others (mode & 022).
    if (!session.empty() && session.front() == '/' && stat(session.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0)
        return WithoutTrailingSlashes(session);

    std::string base = Env("TMPDIR");
    if (base.empty() || base.front() != '/') base = "/tmp";
    base = WithoutTrailingSlashes(base);
    // With TMPDIR set to "/" and uid 1000, this gives "/vexa-saver-1000".
    const std::string dir = (base == "/" ? "" : base) + "/vexa-saver-" + std::to_string(uid);
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::string();
    };
    // An existing entry (EEXIST) is accepted here; the lstat checks below decide whether it may be
    // used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Can't make " + dir + ": " + std::strerror(errno));
    // Anyone may have made it first in a shared directory: only the user's
    // own private directory counts.
    if (lstat(dir.c_str(), &st) != 0) return fail("Can't use " + dir + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return fail(dir + " is a symbolic link: left alone");
    if (!S_ISDIR(st.st_mode)) return fail(dir + " is not a directory: left alone");
    if (st.st_uid != uid) return fail(dir + " belongs to another account: left alone");
    if ((st.st_mode & 077) != 0) return fail(dir + " is open to other accounts: left alone");
    return dir;
}

std::string ProgramPath() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace vexa
