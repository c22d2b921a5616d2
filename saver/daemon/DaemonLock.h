#pragma once

#include <string>

// One daemon per display and user: a lock file in the user's runtime
// directory, held while the daemon runs (an autostart entry and the systemd
// unit may both start one).
class CDaemonLock {
public:
    CDaemonLock() = default;
    ~CDaemonLock();
    CDaemonLock(const CDaemonLock&) = delete;
    CDaemonLock& operator=(const CDaemonLock&) = delete;

    enum class Result { Taken, Held, Failed };
    // Never waits; `message` says why when the lock is not taken.
    Result Take(std::string& message);

    // The lock file for the display the environment names.
    static std::string Path(std::string& error);

private:
    int m_fd = -1;
};
