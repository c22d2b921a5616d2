// Measures of a rendered piece (interleaved stereo floats at 44.1 kHz, as
// libopenmpt plays it): what the show's particles see of it, how bright it
// is, and how far its return strays from its first statement.
#pragma once

#include <cstddef>
#include <vector>

namespace vexa::music {

constexpr int kMeasureRate = 44100;

// The show's emission scale, second by second: every 1/60 s the show reads
// 551 frames of 16-bit output, takes the sum of their absolute values over
// 4410000 as the level and emits level cubed x 0.6 x 1.7
// (saver/show/MusicPlayer.cpp); the mean of those frames in each second.
std::vector<double> EmissionBySecond(const std::vector<float>& stereo);

struct EmissionSummary {
    int firstBright = -1;     // first second whose mean emission is >= 0.3, -1 = never
    int longestDark = 0;      // longest run of seconds below 0.1, the closing fade aside
    double meanEmission = 0;  // over the whole piece
};
// `fadeSeconds`: a dark run that reaches the end and starts within this
// many seconds of it is the closing fade, not counted.
EmissionSummary SummariseEmission(const std::vector<double>& bySecond, int fadeSeconds = 15);

// Share of the energy above `hz` (both channels, 4096-point Hann spectra).
double EnergyShareAbove(const std::vector<float>& stereo, double hz);

// Pitch-class content (12 values) of frames [from, to) of the mono mix.
std::vector<double> Chroma(const std::vector<float>& stereo, std::size_t from, std::size_t to);

// Mean cosine similarity of two passages' beat-by-beat chroma: `a` and `b`
// hold each beat's first frame and one more (the end of the last beat).
double PassageSimilarity(const std::vector<float>& stereo, const std::vector<std::size_t>& a,
                         const std::vector<std::size_t>& b);

}  // namespace vexa::music
