/*
 * Test helpers for the sound tests: they find the music folders, let a test skip itself when those
 * are absent, list a folder's files in sorted order, load a WAV through libsndfile as interleaved
 * 16-bit samples, and measure a sample range's loudness and each channel's longest full-scale run.
 * ReadWav fills a Wav whose ok flag reports a failed open, and RmsDb and LongestClipRun work on
 * its samples vector.
 */
#pragma once

// Shared helpers of the sound tests: where the real music lives, and WAV
// file statistics.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace soundtest {

inline std::filesystem::path TestData() { return VEXA_TESTDATA_DIR; }

inline bool HaveTestData() {
    return std::filesystem::is_directory(TestData() / "modules") &&
           std::filesystem::is_directory(TestData() / "streams");
}

// GTEST_SKIP returns from the enclosing function, so the macro belongs at the top of a test body,
// before anything uses the files.
#define SKIP_WITHOUT_TESTDATA()                                                          \
    do {                                                                                 \
        if (!soundtest::HaveTestData())                                                  \
            GTEST_SKIP() << "test music folder " << soundtest::TestData()                \
                         << " is absent (set VEXA_TESTDATA_DIR to the shared testdata)"; \
    } while (0)

// The player's rule for modules: by extension.
inline bool IsModuleFile(const std::filesystem::path& p) {
    // The comparison is case-sensitive, so "song.XM" is not taken as a module.
    const std::string ext = p.extension().string();
    for (const char* m : {".xm", ".mod", ".s3m", ".it", ".mtm", ".mo3"})
        if (ext == m) return true;
    return false;
}

// Every file under testdata/<folder>, sorted.
inline std::vector<std::filesystem::path> FilesIn(const char* folder) {
    std::vector<std::filesystem::path> files;
    // With an error code passed in, a missing folder gives an empty list instead of throwing.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TestData() / folder, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Wav {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<std::int16_t> samples;  // interleaved
    std::int64_t Frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

inline Wav ReadWav(const std::string& path) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    w.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t n = sf_readf_short(f, w.samples.data(), info.frames);
    // Shrinks to the frames actually read, so a short read leaves no zero-filled tail.
    w.samples.resize(static_cast<size_t>(n) * info.channels);
    sf_close(f);
    w.ok = true;
    return w;
}

// RMS of samples [begin, end) in dBFS; -200 for pure silence.
inline double RmsDb(const std::vector<std::int16_t>& s, size_t begin, size_t end) {
    if (end > s.size()) end = s.size();
    if (begin >= end) return -200.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    // Dividing by 32768 makes full scale 0 dB: a constant 16384 gives rms 0.5, about -6.02 dB.
    const double rms = std::sqrt(sum / double(end - begin)) / 32768.0;
    return rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
}

// Longest run of consecutive samples of one channel at full scale.
inline int LongestClipRun(const std::vector<std::int16_t>& s, int channels) {
    int longest = 0;
    for (int c = 0; c < channels; ++c) {
        int run = 0;
        for (size_t i = c; i < s.size(); i += channels) {
            // A channel's samples sit every `channels` entries from index c, and any sample below
            // full scale resets the run; in stereo, full-scale values at indices 0, 2 and 4 give a
            // run of 3.
            run = (s[i] >= 32767 || s[i] <= -32768) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

}  // namespace soundtest
