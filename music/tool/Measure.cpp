/*
 * Analyses a rendered piece held as interleaved stereo floats. EmissionBySecond imitates the
 * show's emission level sixty times a second and averages it per second, and SummariseEmission
 * condenses those seconds into a few figures. The spectral measures rest on Power, which
 * Hann-windows 4096 frames and runs an in-place radix-2 FFT: EnergyShareAbove sums such spectra
 * over back-to-back blocks, Chroma folds the mono mix's spectra into 12 pitch classes, and
 * PassageSimilarity compares two passages beat by beat through the cosine of their chroma.
 */
#include "Measure.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vexa::music {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFft = 4096;

// In place, radix 2; `a` holds a power of two of values.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Bit-reversal reordering: `j` is `i` with its bits reversed, kept by a reversed increment,
    // and each pair is swapped once, when i < j.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterflies over blocks of 2, 4, … n; the twiddle `z` steps by e^(-2πi/len), the minus sign
    // giving the forward transform.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> z = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * z;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                z *= w;
            }
        }
    }
}

const std::vector<double>& Hann() {
    // Built once on first use; the denominator is kFft, not kFft - 1, so w[0] is 0 and w[2048] is
    // 1.
    static const std::vector<double> window = [] {
        std::vector<double> w(kFft);
        for (int i = 0; i < kFft; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / kFft);
        return w;
    }();
    return window;
}

// Power spectrum (bins 0 .. kFft/2) of kFft frames from `at` of one channel
// (0, 1) or the mono mix (2); frames past the end count as silence.
std::vector<double> Power(const std::vector<float>& stereo, size_t at, int channel) {
    std::vector<std::complex<double>> a(kFft);
    const size_t frames = stereo.size() / 2;
    for (int i = 0; i < kFft; ++i) {
        const size_t f = at + size_t(i);
        double v = 0;
        if (f < frames)
            v = channel == 2 ? 0.5 * (stereo[2 * f] + stereo[2 * f + 1]) : stereo[2 * f + size_t(channel)];
        a[size_t(i)] = v * Hann()[size_t(i)];
    }
    Fft(a);
    // Bin k lies at k x 44100 / 4096 Hz, about 10.77 Hz apart; bin 2048 is 22050 Hz.
    std::vector<double> p(kFft / 2 + 1);
    for (size_t k = 0; k < p.size(); ++k) p[k] = std::norm(a[k]);
    return p;
}

}  // namespace

std::vector<double> EmissionBySecond(const std::vector<float>& stereo) {
    constexpr int kBlockFrames = 551;  // the 2205 bytes the show asks for, in stereo frames
    constexpr int kFrameRate = 60;
    const size_t frames = stereo.size() / 2;
    std::vector<double> out;
    // A start before the last frame is enough, so a partial last second still gives a value.
    for (size_t second = 0; second * kMeasureRate < frames; ++second) {
        double sum = 0;
        int count = 0;
        for (int k = 0; k < kFrameRate; ++k) {
            // 44100 / 60 is exactly 735, so the reads start 735 frames apart; a read near the end
            // covers fewer than 551 frames, and reads past the end stop the second.
            const size_t at = second * kMeasureRate + size_t(k) * kMeasureRate / kFrameRate;
            if (at >= frames) break;
            double total = 0;
            for (size_t f = at; f < std::min(frames, at + kBlockFrames); ++f)
                for (int c = 0; c < 2; ++c) {
                    const float v = stereo[2 * f + size_t(c)];
                    // Converts as 16-bit output would: NaN or -1 and below give -32768, 1 and
                    // above 32767, the rest v x 32767 rounded.
                    const int s = !(v > -1.0f) ? -32768 : v >= 1.0f ? 32767 : int(std::lrint(v * 32767.0f));
                    total += std::abs(s);
                }
            // Every sample at 0.25 gives 8192 x 1102 / 4410000, about 2.047, so level cubed x 1.02
            // is about 8.75.
            const double level = total / 4410000.0;
            sum += level * level * level * 0.6 * 1.7;
            ++count;
        }
        out.push_back(count ? sum / count : 0);
    }
    return out;
}

EmissionSummary SummariseEmission(const std::vector<double>& bySecond, int fadeSeconds) {
    EmissionSummary s;
    const int n = int(bySecond.size());
    double total = 0;
    // Bright seconds advance by one; a run below 0.1 is taken whole, its seconds still added to
    // the total, and skipping its later seconds cannot miss firstBright since they are all below
    // 0.3.
    for (int i = 0; i < n;) {
        total += bySecond[size_t(i)];
        if (s.firstBright < 0 && bySecond[size_t(i)] >= 0.3) s.firstBright = i;
        if (bySecond[size_t(i)] >= 0.1) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < n && bySecond[size_t(end)] < 0.1) total += bySecond[size_t(end++)];
        // With 200 seconds and fadeSeconds 15, a dark run from second 190 to the end is the
        // closing fade; one from 180 counts as 20.
        const bool closingFade = end == n && i >= n - fadeSeconds;
        if (!closingFade) s.longestDark = std::max(s.longestDark, end - i);
        i = end;
    }
    s.meanEmission = n ? total / n : 0;
    return s;
}

double EnergyShareAbove(const std::vector<float>& stereo, double hz) {
    const size_t frames = stereo.size() / 2;
    // First bin counted as high: 8000 Hz gives ceil(743.04) = 744; bin 0, the constant part, is
    // left out of both sums.
    const size_t edge = size_t(std::ceil(hz * kFft / kMeasureRate));
    double high = 0, all = 0;
    for (size_t at = 0; at < frames; at += kFft)
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> p = Power(stereo, at, c);
            for (size_t k = 1; k < p.size(); ++k) {
                all += p[k];
                if (k >= edge) high += p[k];
            }
        }
    return all > 0 ? high / all : 0;
}

std::vector<double> Chroma(const std::vector<float>& stereo, size_t from, size_t to) {
    std::vector<double> chroma(12, 0.0);
    // Half-overlapping blocks; the last may reach past `to` into the following frames, and only
    // frames past the piece's end read as silence.
    for (size_t at = from; at < to; at += kFft / 2) {
        const std::vector<double> p = Power(stereo, at, 2);
        for (size_t k = 1; k < p.size(); ++k) {
            const double f = double(k) * kMeasureRate / kFft;
            // Pitch class 0 is A: 261.6 Hz lies 9 semitones below 440, so -9 maps to class 3; each
            // bin adds its magnitude, the root of its power.
            if (f < 60 || f > 5000) continue;
            const double semis = 12 * std::log2(f / 440.0);
            const int pc = ((int(std::lround(semis)) % 12) + 12) % 12;
            chroma[size_t(pc)] += std::sqrt(p[k]);
        }
    }
    return chroma;
}

double PassageSimilarity(const std::vector<float>& stereo, const std::vector<size_t>& a,
                         const std::vector<size_t>& b) {
    // Beat i spans a[i] to a[i + 1], up to the shorter list; beats where either chroma is all zero
    // are left out, and fewer than two bounds, or no beat counted, give 0.
    const size_t beats = std::min(a.size(), b.size());
    if (beats < 2) return 0;
    double sum = 0;
    int counted = 0;
    for (size_t i = 0; i + 1 < beats; ++i) {
        const std::vector<double> x = Chroma(stereo, a[i], a[i + 1]);
        const std::vector<double> y = Chroma(stereo, b[i], b[i + 1]);
        double xy = 0, xx = 0, yy = 0;
        for (size_t k = 0; k < 12; ++k) {
            xy += x[k] * y[k];
            xx += x[k] * x[k];
            yy += y[k] * y[k];
        }
        if (xx > 0 && yy > 0) {
            sum += xy / std::sqrt(xx * yy);
            ++counted;
        }
    }
    return counted ? sum / counted : 0;
}

}  // namespace vexa::music
