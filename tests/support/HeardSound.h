#pragma once

// Sound as a test hears it: the WAV that OpenAL Soft's wave writer made,
// the module as the saver's decoder plays it, and where one is the other
// sample for sample.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Decoder.h"

constexpr int kRate = 44100;

// A stereo sound as floats at full scale 1, interleaved.
struct Sound {
    std::vector<float> samples;
    long Frames() const { return long(samples.size() / 2); }
    double Seconds() const { return double(Frames()) / kRate; }
    // The first frame of sound (the device plays silence until the music starts).
    long Onset() const {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::fabs(samples[i]) > 1e-3f) return long(i / 2);
        return Frames();
    }
};

inline Sound ReadWav(const std::filesystem::path& path) {
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f || info.channels != 2) {
        if (f) sf_close(f);
        return s;
    }
    s.samples.resize(std::size_t(info.frames) * 2);
    s.samples.resize(std::size_t(sf_readf_float(f, s.samples.data(), info.frames)) * 2);
    sf_close(f);
    return s;
}

// The module as libopenmpt plays it through, as the saver's decoder gives it.
inline Sound Render(const std::filesystem::path& module) {
    Sound s;
    auto d = vexa::sound::OpenModule(module.c_str(), kRate, false, 0x12, nullptr, nullptr);
    if (!d) return s;
    std::vector<std::int16_t> buf(vexa::sound::kMaxReadFrames * 2);
    int n;
    while ((n = d->Read(buf.data(), vexa::sound::kMaxReadFrames)) > 0)
        for (int i = 0; i < n * 2; ++i) s.samples.push_back(buf[i] / 32768.0f);
    return s;
}

// The track frame in [lo, hi] from which `track` is, sample for sample, the
// heard frames [from, from + count); -1 when it is nowhere there. The
// device's limiter may take a little off the loudest samples: a few per
// mille of them may differ.
inline long FindExact(const Sound& track, const Sound& heard, long from, long count, long lo, long hi) {
    if (from < 0 || from + count > heard.Frames()) return -1;
    lo = std::max(0L, lo);
    hi = std::min(hi, track.Frames() - count);
    const long allowed = count * 2 / 500;
    for (long at = lo; at <= hi; ++at) {
        long off = 0;
        for (long i = 0; i < count * 2 && off <= allowed; ++i)
            off += std::fabs(track.samples[std::size_t(at * 2 + i)] -
                             heard.samples[std::size_t(from * 2 + i)]) > 3.0f / 32768.0f;
        if (off <= allowed) return at;
    }
    return -1;
}

// Seconds of sound the wave writer has written so far (float stereo).
inline double Heard(const std::filesystem::path& wav) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wav, ec);
    return ec ? 0.0 : double(size) / (kRate * 8.0);
}

// A show that started the track from its top: heard from its first
// sound on, sample for sample, without a fade. The track's seconds at
// the last heard frame; -1 when it did not start so.
inline double FromTheTopUntil(const Sound& track, const Sound& heard) {
    const long onset = heard.Onset();
    const long at = FindExact(track, heard, onset, kRate / 2, 0, 2 * kRate);
    if (at < 0) return -1;
    // Where it stopped: its last half second found near where it should be.
    const long expected = at + heard.Frames() - onset - kRate / 2;
    const long last = FindExact(track, heard, heard.Frames() - kRate / 2, kRate / 2,
                                expected - kRate, expected + kRate);
    return last < 0 ? -1 : double(last + kRate / 2) / kRate;
}
