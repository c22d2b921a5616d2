#pragma once

#include <cstdint>
#include <initializer_list>

// While one lives, an X error about one of `windows` (windows of another
// program, or children of them, which may be destroyed at any moment) is
// counted instead of ending the program; every other error goes to the
// handler set before, which is set again when the last one ends. At its
// end the connection `display` (a Display*, or null) is synced, so that
// the answers to the calls made meanwhile are taken here. One thread only.
class CForeignWindowCalls {
public:
    CForeignWindowCalls(void* display, std::initializer_list<std::uint64_t> windows);
    ~CForeignWindowCalls();
    CForeignWindowCalls(const CForeignWindowCalls&) = delete;
    CForeignWindowCalls& operator=(const CForeignWindowCalls&) = delete;

    // One more window, made meanwhile.
    void Also(std::uint64_t window);
    // Syncs, then tells whether any of the calls so far failed.
    bool Failed();

private:
    void* m_display;
    int m_errorsBefore;
    int m_windows;
};

// The preview's home inside a window of another program (an X11 window id):
// a child window that covers its parent and follows its size, and the watch
// on the parent that ends the preview when the parent is destroyed and tells
// when nobody can see it (unmapped or fully covered).
class CPreviewHost {
public:
    CPreviewHost() = default;
    ~CPreviewHost();
    CPreviewHost(const CPreviewHost&) = delete;
    CPreviewHost& operator=(const CPreviewHost&) = delete;

    // False without a display, for 0, or for a number that is no window.
    bool Open(std::uint64_t parent);

    std::uint64_t Parent() const { return m_parent; }
    std::uint64_t Child() const { return m_child; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Whether any of the child can be seen: it is viewable and not fully covered.
    bool Visible() const { return m_viewable && !m_covered; }
    // The connection's descriptor, readable when a notice arrives (-1: none),
    // and whether notices are already waiting to be polled.
    int ConnectionFd() const;
    bool Pending() const;

    // Handles the pending notices: follows the parent's size and whether the
    // child can be seen. False once the parent (or the child with it) is gone.
    bool Poll();

private:
    void* m_display = nullptr;  // Display*, kept out of this header
    std::uint64_t m_parent = 0;
    std::uint64_t m_child = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_viewable = false;
    bool m_covered = false;
    bool m_gone = false;
};
