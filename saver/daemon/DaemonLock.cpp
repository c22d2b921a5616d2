/*
 * Lets only one daemon run per user and display. Take opens a lock file named after the display in
 * the runtime directory and takes an exclusive, non-blocking flock on it. Keeping that descriptor
 * open in m_fd holds the lock; the destructor's close, or the process ending, releases it.
 */
#include "DaemonLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Directories.h"

namespace {

std::string DisplayKey() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    // WAYLAND_DISPLAY wins over DISPLAY. Characters other than letters, digits, '.' and '-' become
    // '_', so DISPLAY ":0" gives "_0" and the key stays a single path component.
    std::string name = wayland && *wayland ? wayland : (x && *x ? x : "none");
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain) c = '_';
    }
    return name;
}

}  // namespace

CDaemonLock::~CDaemonLock() {
    if (m_fd >= 0) close(m_fd);
}

std::string CDaemonLock::Path(std::string& error) {
    // Where no other account can take the lock first.
    const std::string dir = vexa::RuntimeDir(&error);
    if (dir.empty()) return {};
    return dir + "/vexa-saver-daemon-" + DisplayKey() + ".lock";
}

CDaemonLock::Result CDaemonLock::Take(std::string& message) {
    const std::string path = Path(message);
    if (path.empty()) return Result::Failed;
    // O_NOFOLLOW makes the open fail if a symbolic link sits at the path.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = "can't open " + path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        // Only EWOULDBLOCK means another daemon holds the lock; any other flock error is a
        // failure.
        if (error == EWOULDBLOCK) {
            message = "a daemon already runs for this display; this one ends";
            return Result::Held;
        }
        message = "can't lock " + path + ": " + std::strerror(error);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}
