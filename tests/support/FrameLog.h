#pragma once

// The frame log a live vexa-saver writes when VEXA_FRAME_LOG names a file:
// one line per frame with the monotonic clock at its start (the clock of
// std::chrono::steady_clock, in seconds), the show's elapsed time, and
// whether a picture was drawn.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct FrameLine {
    double clock = 0.0;
    double elapsed = 0.0;
    bool drawn = false;
};

// The complete lines written so far.
inline std::vector<FrameLine> ReadFrameLog(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<FrameLine> frames;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written
        std::istringstream fields(line);
        FrameLine f;
        int drawn = 0;
        if (fields >> f.clock >> f.elapsed >> drawn) {
            f.drawn = drawn != 0;
            frames.push_back(f);
        }
    }
    return frames;
}

// The frames that started in [from, to) on the clock.
inline std::vector<FrameLine> FramesBetween(const std::vector<FrameLine>& frames, double from,
                                            double to) {
    std::vector<FrameLine> in;
    for (const FrameLine& f : frames)
        if (f.clock >= from && f.clock < to) in.push_back(f);
    return in;
}

inline int CountDrawn(const std::vector<FrameLine>& frames) {
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [](const FrameLine& f) { return f.drawn; }));
}

// Seconds of the monotonic clock the frame log uses.
inline double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
