// The measures of a piece: the emission the show's particles get from a
// known signal, the dark runs with and without a closing fade, the share of
// high energy, and the likeness of two passages.
#include <gtest/gtest.h>

#include <cmath>

#include "Measure.h"

using namespace vexa::music;

namespace {

constexpr double kPi = 3.14159265358979323846;

// `seconds` of a sine at `hz` and `amplitude` (of full scale), both channels.
std::vector<float> Sine(double hz, double amplitude, double seconds) {
    std::vector<float> out;
    for (int i = 0; i < int(seconds * kMeasureRate); ++i) {
        const float v = float(amplitude * std::sin(2 * kPi * hz * i / kMeasureRate));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

TEST(Measure, EmissionIsTheCubeOfTheShowsLevel) {
    // A sine of amplitude a: mean |v| = 2a/pi of full scale, over the
    // 1102 values of a block the level is that x 32767 x 1102 / 4410000.
    for (const double a : {0.05, 0.2, 0.5}) {
        const std::vector<double> e = EmissionBySecond(Sine(441, a, 3));
        ASSERT_EQ(e.size(), 3u);
        const double level = 2 * a / kPi * 32767 * 1102 / 4410000;
        for (double second : e) EXPECT_NEAR(second, level * level * level * 1.02, 0.01 * second) << a;
    }
    EXPECT_EQ(EmissionBySecond(std::vector<float>(2 * kMeasureRate, 0.0f)), std::vector<double>{0.0});
}

TEST(Measure, DarkRunsLeaveTheClosingFadeAside) {
    const struct {
        std::vector<double> seconds;
        int bright, dark;
    } cases[] = {
        {{0.05, 0.2, 0.4, 0.05, 0.05, 0.05, 0.5}, 2, 3},
        // The fade at the end is no dark stretch...
        {{0.5, 0.5, 0.5, 0.05, 0.05, 0.05, 0.05}, 0, 0},
        // ...unless it began long before the end.
        {{0.5, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05}, 0, 6},
        {{0.05, 0.05, 0.2}, -1, 2},
    };
    for (const auto& c : cases) {
        const EmissionSummary s = SummariseEmission(c.seconds, 5);
        EXPECT_EQ(s.firstBright, c.bright);
        EXPECT_EQ(s.longestDark, c.dark);
    }
}

TEST(Measure, HighShareAndPassageLikeness) {
    std::vector<float> low = Sine(220, 0.3, 1), mix = low;
    const std::vector<float> high = Sine(8000, 0.1, 1);
    for (size_t i = 0; i < mix.size(); ++i) mix[i] += high[i];
    EXPECT_LT(EnergyShareAbove(low, 4600), 0.001);
    EXPECT_NEAR(EnergyShareAbove(mix, 4600), 0.1, 0.01);  // (0.1 / 0.3)^2 of the low one's energy

    // A passage against itself, a copy, and the same passage a tone up.
    std::vector<float> piece;
    for (double hz : {261.6, 329.6, 392.0, 261.6, 293.7, 349.2, 440.0, 293.7}) {
        const std::vector<float> beat = Sine(hz, 0.2, 0.5);
        piece.insert(piece.end(), beat.begin(), beat.end());
    }
    std::vector<size_t> first, again;
    for (size_t b = 0; b <= 4; ++b) {
        first.push_back(b * kMeasureRate / 2);
        again.push_back((b + 4) * kMeasureRate / 2);
    }
    EXPECT_NEAR(PassageSimilarity(piece, first, first), 1.0, 1e-9);
    EXPECT_LT(PassageSimilarity(piece, first, again), 0.8);
}

}  // namespace
