#include "HostedWnd.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CHostedWnd::CHostedWnd(const ShowConfig& config) : CSaverWnd(config) {}

// The show goes while the lock and the shared block are still here: its
// place is kept before the next copy can take the sound.
CHostedWnd::~CHostedWnd() { DestroyWindow(); }

void CHostedWnd::ShareSound(const std::string& lockPath, const std::string& sharePath,
                            MusicRoute route) {
    m_lockPath = lockPath;
    const CSoundLock::Result lock = m_lock.TryLock(lockPath);
    // Without a lock every copy plays, as no block could tell them apart.
    if (lock != CSoundLock::Result::Failed && m_share.Open(sharePath)) route.share = &m_share;
    route.follow = lock == CSoundLock::Result::HeldByAnother;
    SetMusicRoute(route);
}

void CHostedWnd::BeforeFrame() {
    CShowSession* session = RunningSession();
    if (!session || !session->Following()) return;
    const std::uint64_t now = SDL_GetTicks64();
    if (now < m_nextLockTry) return;
    m_nextLockTry = now + kLockRetryMs;
    if (m_lock.TryLock(m_lockPath) == CSoundLock::Result::Taken) session->TakeOverSound();
}

void CHostedWnd::OnDestroy() {
    m_lock.Release();
    m_share.Close();
}

void CHostedWnd::HandleEvent(const SDL_Event& event) {
    // Keys and clicks are the host's business; only a signal ends the show here.
    if (event.type == SDL_QUIT) DestroyWindow();
}

std::string UserRuntimeDir(const char* xdgRuntimeDir, uid_t uid, const std::string& systemBase) {
    if (xdgRuntimeDir && *xdgRuntimeDir) return xdgRuntimeDir;
    const std::string dir = systemBase + "/" + std::to_string(uid);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0077) != 0)
        return {};
    return dir;
}

std::string DisplayKey(const char* display) {
    std::string name = display ? display : "";
    // ":0.1" and ":0" are one display: drop the screen number.
    if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) {
        if (const std::size_t dot = name.find('.', colon); dot != std::string::npos)
            name.resize(dot);
    }
    std::string key;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        key += plain ? c : '_';
    }
    if (key.empty()) key = "none";
    return key;
}

std::string SoundLockPath(const std::string& runtimeDir, const char* display) {
    if (runtimeDir.empty()) return {};
    return runtimeDir + "/vexa-saver-sound-" + DisplayKey(display) + ".lock";
}

CSoundLock::~CSoundLock() { Release(); }

void CSoundLock::Release() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
    m_fd = -1;
}

CSoundLock::Result CSoundLock::TryLock(const std::string& path) {
    if (m_fd >= 0) return Result::Taken;
    if (path.empty()) return Result::Failed;
    // Never through a link, and only a lock file of the user's own.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Result::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Result::HeldByAnother : Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}

bool IsRootWindow(std::uint64_t window) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    bool root = false;
    for (int i = 0; i < ScreenCount(dpy); ++i)
        if (RootWindow(dpy, i) == static_cast<Window>(window)) root = true;
    XCloseDisplay(dpy);
    return root;
}
