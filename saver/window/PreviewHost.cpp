#include "PreviewHost.h"

#include <X11/Xlib.h>

#include <vector>

namespace {

// The windows whose errors the traps now set take, and the handler that was
// set before the first of them.
std::vector<unsigned long> g_foreign;
XErrorHandler g_previous = nullptr;
int g_errors = 0;

// The parent belongs to another program and may vanish at any moment: an
// error about it (or about the child that goes with it) is counted, where
// Xlib's default handler would end the program before its tear-down. Any
// other error is not ours to hide.
int CountForeignError(Display* dpy, XErrorEvent* e) {
    for (const unsigned long window : g_foreign) {
        if (e->resourceid == window) {
            ++g_errors;
            return 0;
        }
    }
    return g_previous ? g_previous(dpy, e) : 0;
}

Display* Dpy(void* d) { return static_cast<Display*>(d); }

bool Viewable(Display* dpy, Window w) {
    XWindowAttributes attr;
    return XGetWindowAttributes(dpy, w, &attr) && attr.map_state == IsViewable;
}

}  // namespace

CForeignWindowCalls::CForeignWindowCalls(void* display,
                                         std::initializer_list<std::uint64_t> windows)
    : m_display(display), m_errorsBefore(g_errors) {
    if (g_foreign.empty()) g_previous = XSetErrorHandler(CountForeignError);
    m_windows = 0;
    for (const std::uint64_t w : windows) {
        if (w == 0) continue;
        g_foreign.push_back(static_cast<unsigned long>(w));
        ++m_windows;
    }
    // Always one entry, so that nesting counts right.
    if (m_windows == 0) {
        g_foreign.push_back(0);
        m_windows = 1;
    }
}

void CForeignWindowCalls::Also(std::uint64_t window) {
    g_foreign.push_back(static_cast<unsigned long>(window));
    ++m_windows;
}

bool CForeignWindowCalls::Failed() {
    if (m_display) XSync(static_cast<Display*>(m_display), False);
    return g_errors != m_errorsBefore;
}

CForeignWindowCalls::~CForeignWindowCalls() {
    // The answers to these calls arrive here, not under the next handler.
    if (m_display) XSync(static_cast<Display*>(m_display), False);
    g_foreign.resize(g_foreign.size() - static_cast<std::size_t>(m_windows));
    if (g_foreign.empty()) XSetErrorHandler(g_previous);
}

CPreviewHost::~CPreviewHost() {
    if (!m_display) return;
    {
        CForeignWindowCalls calls(m_display, {m_parent, m_child});
        if (m_child && !m_gone) XDestroyWindow(Dpy(m_display), m_child);
    }
    XCloseDisplay(Dpy(m_display));
}

bool CPreviewHost::Open(std::uint64_t parent) {
    if (parent == 0) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XWindowAttributes attr;
    bool found = false;
    {
        CForeignWindowCalls calls(dpy, {parent});
        found = XGetWindowAttributes(dpy, static_cast<Window>(parent), &attr) && !calls.Failed();
    }
    if (!found) {
        XCloseDisplay(dpy);
        return false;
    }
    m_display = dpy;
    m_parent = parent;
    m_width = attr.width;
    m_height = attr.height;
    CForeignWindowCalls calls(dpy, {parent});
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
    calls.Also(child);
    XMapWindow(dpy, child);
    if (calls.Failed()) {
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
    if (!m_display || m_gone) return false;
    CForeignWindowCalls calls(nullptr, {m_parent, m_child});
    return XEventsQueued(Dpy(m_display), QueuedAfterFlush) > 0;
}

bool CPreviewHost::Poll() {
    if (!m_display || m_gone) return false;
    Display* dpy = Dpy(m_display);
    CForeignWindowCalls calls(dpy, {m_parent, m_child});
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
