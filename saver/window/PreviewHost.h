#pragma once

#include <cstdint>

// The preview's home inside a window of another program (an X11 window id):
// a child window that covers its parent and follows its size, and the watch
// on the parent that ends the preview when the parent is destroyed.
class CPreviewHost {
public:
    CPreviewHost() = default;
    ~CPreviewHost();
    CPreviewHost(const CPreviewHost&) = delete;
    CPreviewHost& operator=(const CPreviewHost&) = delete;

    // False without a display, for 0, or for a number that is no window.
    bool Open(std::uint64_t parent);

    std::uint64_t Child() const { return m_child; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Handles the parent's pending notices: follows its size. False once the
    // parent (or the child with it) is gone.
    bool Poll();

private:
    void* m_display = nullptr;  // Display*, kept out of this header
    std::uint64_t m_parent = 0;
    std::uint64_t m_child = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_gone = false;
};
