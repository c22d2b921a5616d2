#include "PreviewHost.h"

#include <X11/Xlib.h>

namespace {

int g_errors = 0;

// The parent belongs to another program and may vanish at any moment; the
// errors that follows (on this connection and on the drawing one) must not
// end the program before its tear-down, as Xlib's default handler would.
int CountError(Display*, XErrorEvent*) {
    ++g_errors;
    return 0;
}

Display* Dpy(void* d) { return static_cast<Display*>(d); }

bool Viewable(Display* dpy, Window w) {
    XWindowAttributes attr;
    return XGetWindowAttributes(dpy, w, &attr) && attr.map_state == IsViewable;
}

}  // namespace

CPreviewHost::~CPreviewHost() {
    if (!m_display) return;
    if (m_child && !m_gone) XDestroyWindow(Dpy(m_display), m_child);
    XSync(Dpy(m_display), False);
    XCloseDisplay(Dpy(m_display));
}

bool CPreviewHost::Open(std::uint64_t parent) {
    if (parent == 0) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XSetErrorHandler(CountError);
    const int errorsBefore = g_errors;
    XWindowAttributes attr;
    const Status ok = XGetWindowAttributes(dpy, static_cast<Window>(parent), &attr);
    XSync(dpy, False);
    if (!ok || g_errors != errorsBefore) {
        XCloseDisplay(dpy);
        return false;
    }
    m_display = dpy;
    m_parent = parent;
    m_width = attr.width;
    m_height = attr.height;
    XSelectInput(dpy, static_cast<Window>(parent), StructureNotifyMask);
    XSetWindowAttributes wa{};
    wa.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    // Covered or uncovered: VisibilityNotify; the parent's own unmapping and
    // mapping come with its StructureNotify.
    wa.event_mask = StructureNotifyMask | VisibilityChangeMask;
    const Window child = XCreateWindow(dpy, static_cast<Window>(parent), 0, 0,
                                       static_cast<unsigned>(m_width > 0 ? m_width : 1),
                                       static_cast<unsigned>(m_height > 0 ? m_height : 1), 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel | CWEventMask, &wa);
    XMapWindow(dpy, child);
    XSync(dpy, False);
    if (g_errors != errorsBefore) {
        m_gone = true;
        return false;
    }
    m_child = child;
    m_viewable = attr.map_state == IsViewable;
    return true;
}

int CPreviewHost::ConnectionFd() const {
    return m_display && !m_gone ? ConnectionNumber(Dpy(m_display)) : -1;
}

bool CPreviewHost::Pending() const {
    return m_display && !m_gone && XEventsQueued(Dpy(m_display), QueuedAfterFlush) > 0;
}

bool CPreviewHost::Poll() {
    if (!m_display || m_gone) return false;
    Display* dpy = Dpy(m_display);
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == DestroyNotify &&
            (e.xdestroywindow.window == m_parent || e.xdestroywindow.window == m_child)) {
            m_gone = true;
        } else if (e.type == UnmapNotify && e.xunmap.window == m_parent) {
            m_viewable = false;
        } else if (e.type == MapNotify && e.xmap.window == m_parent) {
            // Mapped within an unmapped ancestor is still not viewable.
            m_viewable = Viewable(dpy, m_child);
        } else if (e.type == VisibilityNotify && e.xvisibility.window == m_child) {
            // Only a viewable window has a visibility state.
            m_viewable = true;
            m_covered = e.xvisibility.state == VisibilityFullyObscured;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == m_parent) {
            if (e.xconfigure.width != m_width || e.xconfigure.height != m_height) {
                m_width = e.xconfigure.width;
                m_height = e.xconfigure.height;
                XResizeWindow(dpy, m_child, static_cast<unsigned>(m_width > 0 ? m_width : 1),
                              static_cast<unsigned>(m_height > 0 ? m_height : 1));
                XFlush(dpy);
            }
        }
    }
    return !m_gone;
}
