#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "MusicShare.h"
#include "SaverWnd.h"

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
    void Release();

private:
    int m_fd = -1;
};

// The show inside a window a screen-saver daemon gives it (XScreenSaver's
// --root, --window-id): no input of its own, the host decides when it ends
// (by a signal).
class CHostedWnd : public CSaverWnd {
public:
    explicit CHostedWnd(const ShowConfig& config);
    ~CHostedWnd() override;

    // One sound per display, before Create: the copy that takes the lock at
    // `lockPath` plays and publishes its music in the block at `sharePath`;
    // the others follow that music, silent, and look for the lock every
    // quarter second: the first to get it takes the sound over. `route`:
    // the rest of the show's music route.
    void ShareSound(const std::string& lockPath, const std::string& sharePath, MusicRoute route);

    void HandleEvent(const SDL_Event& event) override;

    static constexpr int kLockRetryMs = 250;

protected:
    void BeforeFrame() override;
    // The show has kept its place: now the next copy may take the sound.
    void OnDestroy() override;

private:
    CSoundLock m_lock;
    std::string m_lockPath;
    CMusicShare m_share;
    std::uint64_t m_nextLockTry = 0;
};

// Where the user's session keeps its sockets: XDG_RUNTIME_DIR, or when a
// host stripped it from the environment, /run/user/<uid> if that is the
// user's own private directory. Empty when there is none.
std::string UserRuntimeDir(const char* xdgRuntimeDir, uid_t uid,
                           const std::string& systemBase = "/run/user");

// The X display name `display` as a file name part: its screen number does
// not count (one display, one sound), anything but letters, digits, '.' and
// '-' becomes '_'; "none" without a name.
std::string DisplayKey(const char* display);

// The lock file that lets only one show per display play sound, in the
// user's private runtime directory (vexa::RuntimeDir); "" without one.
std::string SoundLockPath(const std::string& runtimeDir, const char* display);

// Whether `window` is the root window of one of the display's screens.
bool IsRootWindow(std::uint64_t window);
