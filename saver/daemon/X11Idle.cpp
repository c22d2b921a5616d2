#include "X11Idle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The X session has gone: so has everything the daemon was there for.
int DisplayGone(::Display*) {
    std::fputs("Vexa Saver: the X display is gone; the daemon ends\n", stderr);
    std::exit(0);
}

// Windows of others come and go while the daemon looks at them: an error
// about one that has gone is no reason to end.
int IgnoreError(::Display*, XErrorEvent*) { return 0; }

}  // namespace

struct CX11IdleWatch::Display {
    ::Display* dpy = nullptr;
    XScreenSaverInfo* info = nullptr;
    std::string name;
};

CX11IdleWatch::CX11IdleWatch() : m_x(std::make_unique<Display>()) {}

CX11IdleWatch::~CX11IdleWatch() {
    if (m_x->info) XFree(m_x->info);
    if (m_x->dpy) XCloseDisplay(m_x->dpy);
}

bool CX11IdleWatch::Open(std::string& error) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        error = "DISPLAY is not set";
        return false;
    }
    m_x->dpy = XOpenDisplay(name);
    if (!m_x->dpy) {
        error = std::string("can't open display ") + name;
        return false;
    }
    int event = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(m_x->dpy, &event, &errorBase) ||
        !(m_x->info = XScreenSaverAllocInfo())) {
        error = std::string("display ") + name + " has no MIT-SCREEN-SAVER extension";
        XCloseDisplay(m_x->dpy);
        m_x->dpy = nullptr;
        return false;
    }
    XSetIOErrorHandler(DisplayGone);
    XSetErrorHandler(IgnoreError);
    m_x->name = name;
    return true;
}

std::string CX11IdleWatch::Describe() const {
    return "the X server's MIT-SCREEN-SAVER idle time on " + m_x->name;
}

int CX11IdleWatch::Fd() const { return m_x->dpy ? ConnectionNumber(m_x->dpy) : -1; }

std::uint64_t CX11IdleWatch::IdleMs() const {
    if (!XScreenSaverQueryInfo(m_x->dpy, DefaultRootWindow(m_x->dpy), m_x->info)) return 0;
    return m_x->info->idle;
}

bool CX11IdleWatch::Arm(std::uint32_t ms) {
    m_threshold = ms;
    m_armed = true;
    m_reported = false;
    m_countFrom = MonotonicMs();
    Look();
    return true;
}

void CX11IdleWatch::ShowEnded() {
    if (!m_armed) return;
    m_reported = false;
    m_countFrom = MonotonicMs();
    Look();
}

bool CX11IdleWatch::AfterPoll(short revents) {
    // Nothing is asked of the server but replies; reading notices a closed connection.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        while (XPending(m_x->dpy) > 0) {
            XEvent event;
            XNextEvent(m_x->dpy, &event);
        }
    }
    Look();
    return true;
}

void CX11IdleWatch::Look() {
    m_wakeMs = -1;
    if (!m_armed) return;
    const std::int64_t now = MonotonicMs();
    const std::int64_t idle = static_cast<std::int64_t>(IdleMs());
    if (m_reported) {
        // Back when the server's idle time is shorter than the time since it went idle.
        if (now - idle > m_idleSince + kMinWakeMs) {
            m_reported = false;
            m_countFrom = now - idle;
            Tell(false);
        } else {
            m_wakeMs = kBackCheckMs;
            return;
        }
    }
    const std::int64_t counted = std::min(idle, now - m_countFrom);
    const std::int64_t left = static_cast<std::int64_t>(m_threshold) - counted;
    if (left <= 0) {
        m_reported = true;
        m_idleSince = now - idle;
        m_wakeMs = kBackCheckMs;
        Tell(true);
        return;
    }
    m_wakeMs = static_cast<int>(std::max<std::int64_t>(left, kMinWakeMs));
}

int CX11IdleWatch::WakeInMs() const { return m_wakeMs; }

bool CX11IdleWatch::XScreenSaverRuns() const {
    // XScreenSaver puts its version on a window of its own among the root's
    // children, as xscreensaver-command looks for it.
    const Atom version = XInternAtom(m_x->dpy, "_SCREENSAVER_VERSION", True);
    if (version == None) return false;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_x->dpy, DefaultRootWindow(m_x->dpy), &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_x->dpy, children[i], version, 0, 1, False, XA_STRING, &type,
                               &format, &items, &after, &data) == Success &&
            type == XA_STRING)
            found = true;
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}
