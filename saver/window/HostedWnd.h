#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "FpsCounter.h"
#include "SaverWnd.h"

// The show inside a window a screen-saver daemon gives it (XScreenSaver's
// --root, --window-id): no input of its own, the host decides when it ends
// (by a signal); optionally with a frame-rate counter.
class CHostedWnd : public CSaverWnd {
public:
    CHostedWnd(const ShowConfig& config, bool showFps);

    void HandleEvent(const SDL_Event& event) override;

protected:
    void DrawOverlay(int width, int height) override;

private:
    bool m_showFps;
    CFpsCounter m_fps;
};

// Where the user's session keeps its sockets: XDG_RUNTIME_DIR, or when a
// host stripped it from the environment, /run/user/<uid> if that is the
// user's own private directory. Empty when there is none.
std::string UserRuntimeDir(const char* xdgRuntimeDir, uid_t uid,
                           const std::string& systemBase = "/run/user");

// The lock file that lets only one show per display play sound: in the
// runtime directory, else in /tmp under the user's id. `display` is the X
// display name; its screen number does not count (one display, one sound).
std::string SoundLockPath(const std::string& runtimeDir, const char* display, uid_t uid);

// One show per display plays sound: XScreenSaver starts one per monitor.
class CSoundLock {
public:
    CSoundLock() = default;
    ~CSoundLock();
    CSoundLock(const CSoundLock&) = delete;
    CSoundLock& operator=(const CSoundLock&) = delete;

    enum class Result { Taken, HeldByAnother, Failed };
    // Never waits: another show holding the lock gives HeldByAnother.
    Result TryLock(const std::string& path);

private:
    int m_fd = -1;
};

// Whether `window` is the root window of one of the display's screens.
bool IsRootWindow(std::uint64_t window);
