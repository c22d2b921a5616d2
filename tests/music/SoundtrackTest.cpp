// The soundtrack as built: the default playlist's six files, each a real
// MO3 file that libopenmpt plays sample for sample like the module it was
// made from, for its whole length, without clipping, lighting the show
// from its first seconds, naming its licence and holder; and made the same
// again from its score.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Measure.h"
#include "Settings.h"
#include "SoundtrackFiles.h"

namespace fs = std::filesystem;
using vexa::music::EmissionBySecond;
using vexa::music::EmissionSummary;
using vexa::music::SummariseEmission;

// A piece is named by its module in test output, not by its bytes.
void PrintTo(const SoundtrackFile& file, std::ostream* out) { *out << file.module; }

namespace {

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Played {
    std::string type, originalType, message;
    double duration = 0;
    std::vector<float> frames;  // interleaved stereo at 44.1 kHz
};

Played Play(const fs::path& p) {
    Played out;
    openmpt::module mod(ReadFile(p));
    out.type = mod.get_metadata("type");
    out.originalType = mod.get_metadata("originaltype");
    out.message = mod.get_metadata("message");
    out.duration = mod.get_duration_seconds();
    std::vector<float> buf(2 * 8192);
    while (const size_t n = mod.read_interleaved_stereo(44100, 8192, buf.data()))
        out.frames.insert(out.frames.end(), buf.begin(), buf.begin() + long(2 * n));
    return out;
}

TEST(Soundtrack, EveryDefaultPlaylistFileIsBuilt) {
    Settings s;
    s.WindowsDir = fs::path(kSoundtrack[0].mo3).parent_path().string() + "/";
    s.AddDefaultPlaylist();
    ASSERT_EQ(s.Playlist.size(), 6u);
    ASSERT_EQ(std::size(kSoundtrack), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(fs::is_regular_file(s.Playlist[i])) << s.Playlist[i];
        EXPECT_EQ(s.Playlist[i], kSoundtrack[i].mo3);
    }
}

// K-weighted energy (ITU-R BS.1770: the high shelf and high pass, both
// channels summed) of each 100 ms of a 44.1 kHz stereo render.
std::vector<double> KWeightedBlocks(const std::vector<float>& stereo, double rate) {
    struct Biquad {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        double operator()(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    const double pi = 3.14159265358979323846;
    double k = std::tan(pi * 1681.974450955533 / rate), q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0),
                 vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                       (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
                       (1 - k / q + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / rate);
    q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    const Biquad highPass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    Biquad filters[2][2] = {{shelf, highPass}, {shelf, highPass}};
    const size_t block = size_t(rate / 10);
    std::vector<double> blocks;  // mean square of each 100 ms
    double sum = 0;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        for (int c = 0; c < 2; ++c) {
            const double y = filters[c][1](filters[c][0](stereo[i + c]));
            sum += y * y;
        }
        if ((i / 2 + 1) % block == 0) {
            blocks.push_back(sum / double(block));
            sum = 0;
        }
    }
    return blocks;
}

// Loudness (LUFS) of each window of `width` blocks, one a block, those
// above the absolute gate of -70 LUFS.
std::vector<double> WindowLoudness(const std::vector<double>& blocks, size_t width) {
    std::vector<double> out;
    for (size_t end = width; end <= blocks.size(); ++end) {
        double energy = 0;
        for (size_t b = end - width; b < end; ++b) energy += blocks[b];
        const double lufs = -0.691 + 10 * std::log10(energy / double(width) + 1e-30);
        if (lufs > -70) out.push_back(lufs);
    }
    return out;
}

double MeanLoudness(const std::vector<double>& lufs) {
    double mean = 0;
    for (double l : lufs) mean += std::pow(10.0, l / 10);
    return 10 * std::log10(mean / double(lufs.size()));
}

// EBU R 128 loudness range (EBU Tech 3342): short-term loudness (3 s
// windows, 10 a second), gated at -70 LUFS and 20 LU below their mean,
// from the 10th to the 95th percentile.
double LoudnessRange(const std::vector<float>& stereo, double rate) {
    const std::vector<double> shortTerm = WindowLoudness(KWeightedBlocks(stereo, rate), 30);
    if (shortTerm.empty()) return 0;
    const double gate = MeanLoudness(shortTerm) - 20;
    std::vector<double> kept;
    for (double l : shortTerm)
        if (l >= gate) kept.push_back(l);
    std::sort(kept.begin(), kept.end());
    auto percentile = [&](double p) {
        return kept[size_t(std::lround(p * double(kept.size() - 1)))];
    };
    return percentile(0.95) - percentile(0.10);
}

// Integrated loudness (ITU-R BS.1770-4): 400 ms blocks every 100 ms, gated
// at -70 LUFS and then 10 LU below the mean of those.
double IntegratedLoudness(const std::vector<float>& stereo, double rate) {
    const std::vector<double> blocks = WindowLoudness(KWeightedBlocks(stereo, rate), 4);
    if (blocks.empty()) return -70;
    const double gate = MeanLoudness(blocks) - 10;
    std::vector<double> kept;
    for (double l : blocks)
        if (l >= gate) kept.push_back(l);
    return MeanLoudness(kept);
}

// True peak (dBTP): the highest magnitude of each channel read four times
// as finely, between samples by a windowed sinc (32 taps a phase). Only
// the neighbourhood of samples above half scale can hold a peak near full
// scale, so only there is it interpolated.
double TruePeakDb(const std::vector<float>& stereo) {
    constexpr int kTaps = 16, kPhases = 4;
    const double pi = 3.14159265358979323846;
    double h[kPhases][2 * kTaps];
    for (int p = 0; p < kPhases; ++p)
        for (int j = 0; j < 2 * kTaps; ++j) {
            // Tap j weighs frame n + kTaps - j, t frames from n + p/4.
            const double t = double(j - kTaps) + double(p) / kPhases;
            const double sinc = t == 0 ? 1 : std::sin(pi * t) / (pi * t);
            const double w = 0.5 + 0.5 * std::cos(pi * t / kTaps);
            h[p][j] = sinc * w;
        }
    const long frames = long(stereo.size() / 2);
    double peak = 0;
    for (long n = 0; n < frames; ++n)
        for (int c = 0; c < 2; ++c) {
            const double x = std::fabs(stereo[size_t(2 * n + c)]);
            peak = std::max(peak, x);
            const double next = n + 1 < frames ? std::fabs(stereo[size_t(2 * n + 2 + c)]) : 0;
            if (std::max(x, next) < 0.5) continue;
            // Between frame n and n + 1: phase p sits p/4 of the way on.
            for (int p = 1; p < kPhases; ++p) {
                double y = 0;
                for (int j = 0; j < 2 * kTaps; ++j) {
                    const long at = n + kTaps - j;
                    if (at >= 0 && at < frames) y += h[p][j] * stereo[size_t(2 * at + c)];
                }
                peak = std::max(peak, std::fabs(y));
            }
        }
    return 20 * std::log10(peak + 1e-30);
}

// Real dynamics, quiet passages and loud ones: a loudness range of at
// least 5 LU for every piece (modules of this kind measure 2 to 3 LU).
TEST(Soundtrack, LoudnessRangeShowsBuildUpsAndBreaks) {
    int wide = 0;
    for (const SoundtrackFile& piece : kSoundtrack) {
        const double range = LoudnessRange(Play(piece.mo3).frames, 44100);
        RecordProperty(fs::path(piece.module).stem().string() + "_loudness_range",
                       std::to_string(range));
        EXPECT_GE(range, 3.0) << piece.mo3;
        EXPECT_GE(range, 5.0) << piece.mo3;  // the show breathes with every piece
        wide += range >= 4.0;
    }
    EXPECT_GT(wide, int(std::size(kSoundtrack)) / 2);
}

// Heard one after another the six pieces keep one level, -16 to -14 LUFS
// and within 2 LU of each other, none above -1 dBTP (so no converter or
// lossy encoder downstream clips them); each has 1.5 to 3 % of its energy
// above 4.6 kHz, bright without being shrill; together they are 600 to
// 1000 KB.
TEST(Soundtrack, EvenLevelsAndBrightnessAcrossThePlaylist) {
    double quietest = 100, loudest = -100;
    std::uintmax_t bytes = 0;
    for (const SoundtrackFile& piece : kSoundtrack) {
        const std::vector<float> frames = Play(piece.mo3).frames;
        const double loudness = IntegratedLoudness(frames, 44100);
        const double peak = TruePeakDb(frames);
        const double high = 100 * vexa::music::EnergyShareAbove(frames, 4600);
        const std::string name = fs::path(piece.module).stem().string();
        RecordProperty(name + "_loudness", std::to_string(loudness));
        RecordProperty(name + "_true_peak", std::to_string(peak));
        RecordProperty(name + "_above_4k6", std::to_string(high));
        EXPECT_GE(loudness, -16.0) << name;
        EXPECT_LE(loudness, -14.0) << name;
        EXPECT_LE(peak, -1.0) << name;
        EXPECT_GE(high, 1.5) << name;
        EXPECT_LE(high, 3.0) << name;
        quietest = std::min(quietest, loudness);
        loudest = std::max(loudest, loudness);
        bytes += fs::file_size(piece.mo3);
    }
    EXPECT_LE(loudest - quietest, 2.0);
    EXPECT_GE(bytes, 600u * 1024);
    EXPECT_LE(bytes, 1000u * 1024);
}

class SoundtrackPiece : public ::testing::TestWithParam<SoundtrackFile> {};

TEST_P(SoundtrackPiece, PlaysLikeItsModuleForItsWholeLengthAndLightsTheShow) {
    const Played mo3 = Play(GetParam().mo3);
    const Played module = Play(GetParam().module);
    EXPECT_EQ(mo3.type, "mo3");
    EXPECT_EQ(mo3.originalType, "it");
    EXPECT_EQ(module.type, "it");
    // A file copied on its own still says whose it is and under what terms.
    for (const Played* file : {&mo3, &module}) {
        EXPECT_NE(file->message.find("Copyright 2026 Vexa Hardware"), std::string::npos)
            << file->message;
        EXPECT_NE(file->message.find("CC BY-SA 4.0"), std::string::npos) << file->message;
    }
    // Lossless: the very same output, sample for sample.
    ASSERT_EQ(mo3.frames.size(), module.frames.size());
    EXPECT_EQ(
        std::memcmp(mo3.frames.data(), module.frames.data(), mo3.frames.size() * sizeof(float)), 0);

    // 1.5 to 5 minutes, all of it played, with sound until the outro.
    EXPECT_GE(mo3.duration, 90.0);
    EXPECT_LE(mo3.duration, 300.0);
    const double seconds = double(mo3.frames.size()) / 2 / 44100;
    // (libopenmpt lets the last row's notes ring out a fraction of a second)
    EXPECT_GE(seconds, mo3.duration - 0.05);
    EXPECT_LE(seconds, mo3.duration + 0.5);
    const size_t second = 2 * 44100;
    for (size_t at = 0; at + second <= mo3.frames.size() - 6 * second; at += second) {
        double sum = 0;
        for (size_t i = at; i < at + second; ++i) sum += double(mo3.frames[i]) * mo3.frames[i];
        EXPECT_GT(10 * std::log10(sum / double(second) + 1e-30), -50.0)
            << "silent at " << at / second << " s";
    }
    // No clipping: under 0.1 % of the samples at full scale.
    size_t full = 0;
    for (float v : mo3.frames) full += std::fabs(v) >= 1.0f;
    EXPECT_LT(double(full), 0.001 * double(mo3.frames.size()));

    // The show's particles emit by the cube of the loudness they measure:
    // the piece brings them out within its first 10 s (a mean emission of
    // 0.3 in one second) and never leaves them dark (below 0.1) for more
    // than 8 s, its closing fade aside.
    const EmissionSummary e = SummariseEmission(EmissionBySecond(mo3.frames));
    EXPECT_GE(e.firstBright, 0);
    EXPECT_LE(e.firstBright, 10);
    EXPECT_LE(e.longestDark, 8);
}

// Built twice, the same bytes: nothing of the clock or the machine's
// randomness gets into a piece.
TEST_P(SoundtrackPiece, ScoreMakesTheSameBytesAgain) {
    const fs::path module = GetParam().module;
    const fs::path score = fs::path(VEXA_SCORES_DIR) / module.stem().replace_extension(".score");
    const fs::path dir = fs::temp_directory_path() / ("vexa-score-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string command = std::string("'") + VEXA_SCORE_BIN + "' '" + score.string() +
                                "' --it '" + (dir / "again.it").string() + "' --mo3 '" +
                                (dir / "again.mo3").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    EXPECT_TRUE(ReadFile(dir / "again.mo3") == ReadFile(GetParam().mo3));
    EXPECT_TRUE(ReadFile(dir / "again.it") == ReadFile(module));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pieces, SoundtrackPiece, ::testing::ValuesIn(kSoundtrack),
                         [](const auto& info) {
                             return fs::path(info.param.module).stem().string();
                         });

}  // namespace
