#pragma once

#include <cstdint>
#include <string>

// The frame rate as the hosted show prints it: frames counted over about a
// second of the monotonic clock, then shown with the time per frame as
// "FPS: 59.9 16.7ms".
class CFpsCounter {
public:
    // One frame drawn at `milliseconds`.
    void Frame(std::uint64_t milliseconds);
    const std::string& Text() const { return m_text; }

private:
    bool m_started = false;
    std::uint64_t m_since = 0;
    int m_frames = 0;
    std::string m_text = "FPS: 0.0";
};
