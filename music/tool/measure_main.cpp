// vexa-measure: plays a module through libopenmpt as the show does (44.1 kHz
// stereo) and prints what the show's particles see of it, its brightness,
// and how its return compares with its first statement.
//
//   vexa-measure MODULE [--theme ORDER --return ORDER --beat ROWS --bar ROWS] [--seconds]
//
// One line of name=value pairs: seconds, tempo (beats a minute, the median
// beat of ROWS rows), bright (first second with mean
// emission >= 0.3), dark (longest run of seconds below 0.1, the closing
// fade aside), emission (mean), high (percent of the energy above 4.6 kHz)
// and, with the orders given, similarity (8 bars of the theme against 8
// bars of its return, beat by beat, by pitch-class content). --seconds adds
// a line with each second's mean emission.
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Measure.h"

using namespace vexa::music;

namespace {

struct Rendered {
    std::vector<float> stereo;
    // The frame each row starts at, in playing order, with its order index.
    std::vector<std::size_t> rowFrame;
    std::vector<int> rowOrder, rowIndex;
};

Rendered Render(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    openmpt::module mod(bytes);
    Rendered r;
    // Small reads, so that each row's start is known to a millisecond.
    constexpr std::size_t kChunk = 32;
    std::vector<float> buf(2 * kChunk);
    int lastOrder = -1, lastRow = -1;
    for (;;) {
        const int order = mod.get_current_order(), row = mod.get_current_row();
        if (order != lastOrder || row != lastRow) {
            r.rowFrame.push_back(r.stereo.size() / 2);
            r.rowOrder.push_back(order);
            r.rowIndex.push_back(row);
            lastOrder = order;
            lastRow = row;
        }
        const std::size_t n = mod.read_interleaved_stereo(kMeasureRate, kChunk, buf.data());
        if (n == 0) break;
        r.stereo.insert(r.stereo.end(), buf.begin(), buf.begin() + long(2 * n));
    }
    return r;
}

// The first frame of each of `beats` beats from the first row 0 of `order`,
// and the end of the last.
std::vector<std::size_t> Beats(const Rendered& r, int order, int rowsPerBeat, int beats) {
    std::vector<std::size_t> out;
    std::size_t start = r.rowFrame.size();
    for (std::size_t i = 0; i < r.rowFrame.size(); ++i)
        if (r.rowOrder[i] == order && r.rowIndex[i] == 0) {
            start = i;
            break;
        }
    for (int b = 0; b <= beats; ++b) {
        const std::size_t i = start + std::size_t(b) * std::size_t(rowsPerBeat);
        if (i >= r.rowFrame.size()) return {};
        out.push_back(r.rowFrame[i]);
    }
    return out;
}

int Usage() {
    std::cerr << "usage: vexa-measure MODULE [--theme ORDER --return ORDER --beat ROWS --bar ROWS] "
                 "[--seconds]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    int theme = -1, again = -1, beat = 4, bar = 16;
    bool bySecond = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](int& to) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 255) return false;
            to = int(v);
            return true;
        };
        if (a == "--theme") {
            if (!number(theme)) return Usage();
        } else if (a == "--return") {
            if (!number(again)) return Usage();
        } else if (a == "--beat") {
            if (!number(beat) || beat == 0) return Usage();
        } else if (a == "--bar") {
            if (!number(bar) || bar == 0) return Usage();
        } else if (a == "--seconds") {
            bySecond = true;
        } else if (path.empty() && a[0] != '-') {
            path = a;
        } else {
            return Usage();
        }
    }
    if (path.empty()) return Usage();
    Rendered r;
    try {
        r = Render(path);
    } catch (const std::exception& e) {
        std::cerr << "vexa-measure: " << path << ": " << e.what() << "\n";
        return 1;
    }
    const std::vector<double> emission = EmissionBySecond(r.stereo);
    const EmissionSummary e = SummariseEmission(emission);
    std::vector<std::size_t> beats;
    for (std::size_t i = 0; i + std::size_t(beat) < r.rowFrame.size(); i += std::size_t(beat))
        beats.push_back(r.rowFrame[i + std::size_t(beat)] - r.rowFrame[i]);
    std::sort(beats.begin(), beats.end());
    const double tempo = beats.empty() ? 0 : 60.0 * kMeasureRate / double(beats[beats.size() / 2]);
    std::printf("seconds=%.1f tempo=%.1f bright=%d dark=%d emission=%.2f high=%.2f",
                double(r.stereo.size() / 2) / kMeasureRate, tempo, e.firstBright, e.longestDark,
                e.meanEmission, 100 * EnergyShareAbove(r.stereo, 4600));
    if (theme >= 0 && again >= 0) {
        const int beats = 8 * bar / beat;
        const auto a = Beats(r, theme, beat, beats), b = Beats(r, again, beat, beats);
        if (a.empty() || b.empty())
            std::printf(" similarity=none");
        else
            std::printf(" similarity=%.2f", PassageSimilarity(r.stereo, a, b));
    }
    std::printf("\n");
    if (bySecond) {
        for (std::size_t i = 0; i < emission.size(); ++i)
            std::printf("%s%.2f", i ? " " : "", emission[i]);
        std::printf("\n");
    }
    return 0;
}
