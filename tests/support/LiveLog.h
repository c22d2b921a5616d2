#pragma once

// What a show writes into VEXA_LIVE_LOG, one line a frame, and the
// correlation the tests use to compare two courses.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct LiveFrame {
    long long ms = 0;  // steady clock
    int live = 0;      // live particles
    float level = 0.0f;
    std::string source;  // playlist, desktop, deciding, shared or none
};

inline std::vector<LiveFrame> ReadLiveLog(const std::filesystem::path& path) {
    std::vector<LiveFrame> frames;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        LiveFrame f;
        if (fields >> f.ms >> f.live >> f.level) {
            fields >> f.source;
            frames.push_back(f);
        }
    }
    return frames;
}

// Pearson's correlation of the first min(|a|, |b|) values; 0 when either is flat.
inline double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0.0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}
