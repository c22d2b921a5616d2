/*
 * Turns a synth kind, a pitch and a set of key=value settings into a 16-bit sample, mono or
 * stereo, with optional loop points. Synthesise picks a generator by kind. The tonal kinds build
 * lists of sine partials that AdditiveSum adds up, with LoopFor picking a loop length that holds
 * whole periods. The drums and noise are made sample by sample from seeded xorshift noise, biquad
 * filters and sines. Most one-shot kinds pass through Space for an optional baked-in room, and
 * every kind ends in Finish, which trims, fades and scales to 16 bits. CSynthParams records each
 * key read, so settings a generator never asks for are rejected once it returns.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace vexa::music {

// Marks the key as used before looking it up, so a generator that asks for a setting it may not
// need still counts it as consumed; Unused later reports only keys supplied but never asked for.
double CSynthParams::Number(const std::string& key, double fallback, double lo, double hi) {
    m_used[key] = true;
    const auto it = m_values.find(key);
    if (it == m_values.end()) return fallback;
    char* end = nullptr;
    // strtod must consume the whole value: "0.5x" leaves end on 'x' and "" leaves end at the
    // start, and both throw. NaN fails both comparisons in !(v >= lo && v <= hi), so it is
    // rejected as out of range.
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end || !(v >= lo && v <= hi))
        throw std::runtime_error(key + "=" + it->second + ": expected a number from " +
                                 std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

std::string CSynthParams::Text(const std::string& key, const std::string& fallback) {
    m_used[key] = true;
    const auto it = m_values.find(key);
    return it == m_values.end() ? fallback : it->second;
}

// Lists supplied keys with no entry in m_used; Synthesise throws on the first one, so a misspelt
// or inapplicable setting stops the build rather than being ignored.
std::vector<std::string> CSynthParams::Unused() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : m_values)
        if (!m_used.count(k)) out.push_back(k);
    return out;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small xorshift generator: the same noise on every build and machine.
class CNoise {
public:
    // A zero state would stay zero under xorshift and give silence, so seed 0 is replaced by a
    // fixed nonzero constant.
    explicit CNoise(std::uint32_t seed) : m_state(seed ? seed : 0x9E3779B9u) {}
    // The state is never zero, so state / 2^31 - 1 lies just above -1 and just below 1. The same
    // seed always yields the same sequence.
    double Next() {  // -1 .. 1
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return double(m_state) / 2147483648.0 - 1.0;
    }
    // Maps Next onto 0..1; the tonal generators use it as a random starting phase in cycles.
    double Unit() { return (Next() + 1.0) * 0.5; }

private:
    std::uint32_t m_state;
};

// Sine by table: fast enough to sum hundreds of partials per sample.
class CSineTable {
public:
    CSineTable() {
        // One extra entry (kSize + 1) lets operator() read m_table[i + 1] for any cycles below 1
        // without wrapping.
        for (int i = 0; i <= kSize; ++i) m_table[i] = std::sin(2.0 * kPi * i / kSize);
    }
    // Linear interpolation between entries. Example: cycles 0.25 gives x = 4096 and f = 0, so it
    // returns m_table[4096], sin(pi/2) = 1. Cycles must already be reduced into [0, 1); callers
    // subtract the floor first, or the index runs past the table.
    double operator()(double cycles) const {  // cycles in [0, 1)
        const double x = cycles * kSize;
        const int i = int(x);
        const double f = x - i;
        return m_table[i] + (m_table[i + 1] - m_table[i]) * f;
    }

private:
    static constexpr int kSize = 16384;
    double m_table[kSize + 1];
};

const CSineTable& Sine() {
    // A function-local static, built once on first call and then shared by every sum.
    static const CSineTable table;
    return table;
}

// RBJ biquad.
class CBiquad {
public:
    // Each call makes a new filter with its own history, so one object must carry one signal only;
    // the generators make a fresh one per sound or per noise channel.
    static CBiquad LowPass(double hz, double q, double rate) { return Make(0, hz, q, rate); }
    static CBiquad HighPass(double hz, double q, double rate) { return Make(1, hz, q, rate); }
    static CBiquad BandPass(double hz, double q, double rate) { return Make(2, hz, q, rate); }
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    // Clamping to 0.45 of the rate keeps w below pi, where the formulas still describe a stable
    // filter. The band-pass numerator (alpha, 0, -alpha) peaks at unity gain at hz.
    static CBiquad Make(int type, double hz, double q, double rate) {
        hz = std::min(hz, rate * 0.45);
        const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        CBiquad f;
        double b[3];
        if (type == 0)
            b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2;
        else if (type == 1)
            b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2;
        else
            b[0] = alpha, b[1] = 0, b[2] = -alpha;
        // All five coefficients are divided by a0 so operator() can run with an implied leading
        // output coefficient of 1.
        const double a0 = 1 + alpha;
        f.b0 = b[0] / a0;
        f.b1 = b[1] / a0;
        f.b2 = b[2] / a0;
        f.a1 = -2 * c / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    // The defaults make a pass-through (b0 = 1). x1, x2 hold the last two inputs and y1, y2 the
    // last two outputs.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

struct Partial {
    double hz;
    double amp;
    double decay = 0;  // 1/seconds
    double phase = 0;  // cycles
    double pan = 0;    // -1 left .. 1 right (stereo sums only)
    // A slow swell of the amplitude, `swirl` whole cycles a loop, `depth`
    // deep (looped sums only, so the loop still joins without a seam).
    int swirl = 0;
    double depth = 0, swirlPhase = 0;
};

struct Stereo {
    std::vector<double> left, right;  // right empty: mono
};

// Sums partials. With loopLength > 0 every partial is rounded to a whole
// number of cycles in the loop, and the amplitudes freeze where the loop
// starts, so the loop joins without a seam. attack in seconds (a linear
// ramp against clicks). `stereo` sums each partial into two channels by
// its pan (equal power).
Stereo AdditiveSum(std::vector<Partial> partials, int rate, size_t head, size_t loopLength,
                   double attack, bool stereo) {
    const size_t total = head + loopLength;
    Stereo out;
    out.left.assign(total, 0.0);
    if (stereo) out.right.assign(total, 0.0);
    const CSineTable& sine = Sine();
    for (Partial& p : partials) {
        // Partials at or above 0.45 of the rate, and silent or negative ones, are dropped rather
        // than aliased.
        if (p.hz <= 0 || p.hz >= rate * 0.45 || p.amp <= 0) continue;
        std::int64_t cycles = 0;
        if (loopLength) {
            // Rounds the partial to a whole number of cycles in the loop. Example: 440 Hz, rate
            // 22050 and a 22050-sample loop give 440 cycles. A partial whose rounded frequency
            // reaches 0.45 of the rate is dropped on the next line.
            cycles = std::max<std::int64_t>(1, std::llround(p.hz * double(loopLength) / rate));
            if (double(cycles) * rate / double(loopLength) >= rate * 0.45) continue;
        }
        // The angle runs from 0 at pan -1 to pi/2 at pan 1; pan 0 gives pi/4 and a gain of about
        // 0.707 on each side. Mono sums keep a gain of 1 on the left.
        const double angle = (std::clamp(p.pan, -1.0, 1.0) + 1.0) * kPi / 4;
        const double gl = stereo ? std::cos(angle) : 1.0, gr = std::sin(angle);
        const double step = p.hz / rate;
        const bool swirls = loopLength && p.swirl > 0 && p.depth > 0;
        for (size_t n = 0; n < total; ++n) {
            // Time stops at head, so decays freeze there and every loop pass repeats the same
            // amplitudes.
            const double t = double(std::min(n, head)) / rate;
            double a = p.amp;
            if (p.decay > 0) a *= std::exp(-p.decay * t);
            if (swirls) {
                // Reducing swirl * n modulo the loop keeps the swell an exact whole number of
                // cycles per loop. The factor runs from 1 down to 1 - depth.
                double w = double((std::int64_t(p.swirl) * std::int64_t(n)) %
                                  std::int64_t(loopLength)) /
                               double(loopLength) +
                           p.swirlPhase;
                w -= std::floor(w);
                a *= 1.0 - p.depth * 0.5 * (1.0 + sine(w));
            }
            double c;
            // In the looped case the phase comes from (cycles * n) mod loopLength in 64-bit
            // integers, so it never drifts, and sample head + loopLength has exactly the phase of
            // sample head.
            if (loopLength) {
                c = double((cycles * std::int64_t(n)) % std::int64_t(loopLength)) /
                        double(loopLength) +
                    p.phase;
            } else {
                c = step * double(n) + p.phase;
            }
            c -= std::floor(c);
            const double v = a * sine(c);
            out.left[n] += gl * v;
            if (stereo) out.right[n] += gr * v;
        }
    }
    // The ramp rises linearly from 0 at the first sample; 0.002 s at 32000 Hz is 64 samples. With
    // attack 0 the ramp length is 0 and the loop does not run, so nothing divides by zero.
    const size_t ramp = size_t(attack * rate);
    for (size_t n = 0; n < std::min(ramp, total); ++n) {
        out.left[n] *= double(n) / double(ramp);
        if (stereo) out.right[n] *= double(n) / double(ramp);
    }
    return out;
}

std::vector<double> Additive(std::vector<Partial> partials, int rate, size_t head,
                             size_t loopLength, double attack) {
    // A mono sum: the left channel alone carries the result.
    return AdditiveSum(std::move(partials), rate, head, loopLength, attack, false).left;
}

// A loop of about `seconds` holding whole periods of a pitch near `hz`;
// returns its length and sets hz to the pitch it holds exactly.
size_t LoopFor(double& hz, int rate, double seconds) {
    // Example: 440 Hz at 22050 for 2 s gives 880 periods in 44100 samples, and hz stays 440. At
    // 100 Hz for 0.05 s, 5 periods need 1102.5 samples, rounded to 1103, so hz becomes about
    // 99.95. Tonal partials at multiples of the new hz fit the loop exactly.
    const double periods = std::max(1.0, std::round(seconds * hz));
    const size_t length = size_t(std::llround(periods * rate / hz));
    hz = periods * rate / double(length);
    return length;
}

// Shapes of a harmonic stack: amplitude of harmonic k before the tone filter.
double ShapeAmp(const std::string& shape, int k) {
    if (shape == "saw") return 1.0 / k;
    if (shape == "square") return (k % 2) ? 1.0 / k : 0.0;
    if (shape == "triangle") return (k % 2) ? 1.0 / (double(k) * k) : 0.0;
    if (shape == "soft") return 1.0 / (double(k) * k);
    // The organ shape keeps only harmonics 1, 2, 4 and 8, at 1, 0.71, 0.5 and 0.35.
    if (shape == "organ")
        return (k == 1 || k == 2 || k == 4 || k == 8) ? 1.0 / std::sqrt(double(k)) : 0.0;
    if (shape == "hollow") return (k % 2) ? 1.0 / k : 0.15 / k;
    // An unknown shape throws only when a harmonic is first asked for, from inside a generator,
    // not when the setting is read.
    throw std::runtime_error("shape=" + shape +
                             ": expected saw, square, triangle, soft, organ or hollow");
}

// A two-pole low-pass response over the harmonics, the "tone" of a sound.
double ToneAmp(double hz, double cutoff) {
    // At the cutoff the gain is 0.707; at twice the cutoff 1/sqrt(17), about 0.24; well above it
    // the gain falls as the square of the ratio.
    const double r = hz / cutoff;
    return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

// tone 0 gives 150 Hz, 0.4 gives 1590 Hz, and 1 gives 9150 Hz.
double ToneCutoff(double tone) { return 150.0 + tone * tone * 9000.0; }

// A small mono room (four combs, two all-passes) baked into one-shot
// sounds, since a tracker module has no reverb of its own.
std::vector<double> Room(std::vector<double> x, int rate, double seconds, double wet) {
    const size_t tail = size_t(seconds * rate);
    x.resize(x.size() + tail, 0.0);
    // The delay lengths are given in samples at 44100 Hz and scaled to the actual rate.
    const double scale = rate / 44100.0;
    const int combLen[4] = {1116, 1188, 1277, 1356};
    const int apLen[2] = {556, 441};
    // Set from the longest comb (1356 samples at 44100 Hz) so that comb falls by 60 dB over
    // `seconds`. The shorter combs share this feedback and so die a little sooner.
    const double feedback = std::pow(0.001, (1356.0 * scale / rate) / std::max(0.1, seconds));
    std::vector<double> wetSum(x.size(), 0.0);
    for (int c = 0; c < 4; ++c) {
        std::vector<double> buf(size_t(combLen[c] * scale), 0.0);
        double lp = 0;
        size_t i = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            const double y = buf[i];
            // A one-pole low-pass in the feedback path, so high frequencies die faster in the
            // tail.
            lp = y * 0.7 + lp * 0.3;
            buf[i] = x[n] + lp * feedback;
            if (++i == buf.size()) i = 0;
            wetSum[n] += y * 0.25;
        }
    }
    // Two all-passes in series with gain 0.5 smear the comb echoes into a denser tail without
    // colouring its level.
    for (int a = 0; a < 2; ++a) {
        std::vector<double> buf(size_t(apLen[a] * scale), 0.0);
        size_t i = 0;
        for (double& v : wetSum) {
            const double b = buf[i];
            const double y = -v + b;
            buf[i] = v + b * 0.5;
            if (++i == buf.size()) i = 0;
            v = y;
        }
    }
    // The dry sound is kept and the wet sum added on top, including over the appended tail.
    for (size_t n = 0; n < x.size(); ++n) x[n] += wet * wetSum[n];
    return x;
}

// A stereo room (eight damped combs and four all-passes a side, the right
// side's delays a little longer) around a mono sound: a real tail that
// spreads, for one-shot sounds.
Stereo StereoRoom(const std::vector<double>& x, int rate, double seconds, double wet) {
    const size_t length = x.size() + size_t(seconds * rate);
    const double scale = rate / 44100.0;
    static const int kComb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int kAllPass[4] = {556, 441, 341, 225};
    constexpr int kSpread = 23;
    Stereo out;
    for (int side = 0; side < 2; ++side) {
        std::vector<double> sum(length, 0.0);
        for (int c = 0; c < 8; ++c) {
            // The right side's delays are 23 samples (at 44100 Hz) longer, so the two tails differ
            // and sound spread rather than centred.
            const size_t delay = size_t((kComb[c] + side * kSpread) * scale);
            // Each comb dies by 60 dB in `seconds`.
            const double feedback = std::pow(0.001, double(delay) / rate / std::max(0.1, seconds));
            std::vector<double> buf(delay, 0.0);
            double lp = 0;
            size_t i = 0;
            for (size_t n = 0; n < length; ++n) {
                const double y = buf[i];
                lp = y * 0.65 + lp * 0.35;
                buf[i] = (n < x.size() ? x[n] : 0.0) + lp * feedback;
                if (++i == buf.size()) i = 0;
                sum[n] += y * 0.125;
            }
        }
        for (int a = 0; a < 4; ++a) {
            std::vector<double> buf(size_t((kAllPass[a] + side * kSpread) * scale), 0.0);
            size_t i = 0;
            for (double& v : sum) {
                const double b = buf[i];
                const double y = -v + b;
                buf[i] = v + b * 0.5;
                if (++i == buf.size()) i = 0;
                v = y;
            }
        }
        // Dry plus scaled wet per side, with the dry signal read as silence past its end.
        for (size_t n = 0; n < length; ++n) sum[n] = (n < x.size() ? x[n] : 0.0) + wet * sum[n];
        (side ? out.right : out.left) = std::move(sum);
    }
    return out;
}

// Scales a sound to 16 bits, its peak at `peak` of full scale (the
// "peak" setting: noise stored lower packs smaller and loses nothing).
// A one-shot sound loses its inaudible end and fades out over 10 ms.
SynthResult Finish(Stereo x, int rate, double hz, size_t loopStart, size_t loopEnd, bool oneShot,
                   CSynthParams& p) {
    // Read first, so every generator that reaches Finish consumes "peak", even kinds whose own
    // settings do not include it.
    const double level = p.Number("peak", 0.9, 0.01, 1.0);
    const bool stereo = !x.right.empty();
    auto peakOf = [&] {
        double peak = 0;
        for (double v : x.left) peak = std::max(peak, std::fabs(v));
        for (double v : x.right) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    if (oneShot) {
        const double peak = peakOf();
        size_t end = x.left.size();
        // Trims trailing samples below 2e-4 of the peak (about -74 dB); in stereo both sides must
        // be that quiet before a sample is dropped.
        while (end > 0 && std::fabs(x.left[end - 1]) < peak * 2e-4 &&
               (!stereo || std::fabs(x.right[end - 1]) < peak * 2e-4))
            --end;
        for (std::vector<double>* side : {&x.left, &x.right}) {
            if (side->empty()) continue;
            // At least 16 samples are kept; a shorter sound is padded with zeros.
            side->resize(std::max<size_t>(end, 16));
            const size_t fade = std::min(side->size(), size_t(rate / 100));
            // i counts back from the end, so the last sample is multiplied by 0 and the fade
            // reaches full level 10 ms (rate / 100 samples) before the end.
            for (size_t i = 0; i < fade; ++i) (*side)[side->size() - 1 - i] *= double(i) / double(fade);
        }
    }
    // Measured again because the trim and fade can lower the peak.
    const double peak = peakOf();
    SynthResult r;
    r.rate = rate;
    r.frequency = hz;
    // With the default level 0.9 the loudest sample becomes about 29490. A silent sound gets scale
    // 0 and stays all zeros instead of dividing by zero.
    const double scale = peak > 0 ? level * 32767.0 / peak : 0.0;
    r.data.resize(x.left.size());
    for (size_t i = 0; i < x.left.size(); ++i) r.data[i] = std::int16_t(std::lround(x.left[i] * scale));
    r.right.resize(x.right.size());
    for (size_t i = 0; i < x.right.size(); ++i)
        r.right[i] = std::int16_t(std::lround(x.right[i] * scale));
    // One-shots pass 0, 0 and so have no loop; looped sounds set both points.
    if (loopEnd > loopStart) {
        r.loop = true;
        r.loopStart = std::uint32_t(loopStart);
        r.loopEnd = std::uint32_t(loopEnd);
    }
    return r;
}

std::uint32_t Seed(const std::string& kind, double hz, CSynthParams& p) {
    // An FNV-1a hash of the kind, mixed with the pitch in sixteenths of a hertz and offset by the
    // "seed" setting, so the same kind, pitch and seed always give the same noise.
    std::uint32_t h = 2166136261u;
    for (char c : kind) h = (h ^ std::uint8_t(c)) * 16777619u;
    h ^= std::uint32_t(hz * 16);
    return h + std::uint32_t(p.Number("seed", 0, 0, 1e9));
}

// The room a one-shot sound is played in ("room" seconds of tail, "wet"
// its level): mono, or with "stereo=1" a tail that spreads.
Stereo Space(std::vector<double> x, int rate, CSynthParams& p) {
    // All three settings are read before the early return, so "wet" and "stereo" are accepted even
    // when there is no room.
    const double room = p.Number("room", 0, 0, 4);
    const double wet = p.Number("wet", 0.3, 0, 1);
    const bool stereo = p.Number("stereo", 0, 0, 1) > 0;
    if (room <= 0) return {std::move(x), {}};
    if (stereo) return StereoRoom(x, rate, room, wet);
    return {Room(std::move(x), rate, room, wet), {}};
}

// Detuned stacks of a harmonic shape, looped whole: pads, strings, choirs.
// "width" spreads the voices from left to right; "motion" lets each voice
// swell and ebb in turn, "swirl" times a loop.
SynthResult Pad(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 22050, 8000, 48000));
    const int voices = int(p.Number("voices", 5, 1, 9));
    const double detune = p.Number("detune", 12, 0, 100);  // cents, outermost pair
    const double tone = p.Number("tone", 0.4, 0, 1);
    const std::string shape = p.Text("shape", "saw");
    const double octave = p.Number("octave", 0, 0, 1);
    const double fifth = p.Number("fifth", 0, 0, 1);
    const double seconds = p.Number("seconds", 2, 0.2, 8);
    const double width = p.Number("width", 0, 0, 1);
    const double motion = p.Number("motion", 0, 0, 1);
    const int swirl = int(p.Number("swirl", 1, 1, 16));
    CNoise rng(Seed("pad", hz, p));
    const double cutoff = ToneCutoff(tone);
    // LoopFor runs before the partials are built, so every voice is derived from the pitch the
    // loop holds exactly.
    const size_t loop = LoopFor(hz, rate, seconds);
    std::vector<Partial> parts;
    for (int v = 0; v < voices; ++v) {
        // Voices are spread evenly in cents across the detune. Example: 5 voices and detune 12
        // give -6, -3, 0, 3 and 6 cents. In the loop each partial is then rounded to steps of rate
        // / loop hertz, about 0.5 Hz for a 2 s loop.
        const double place = voices == 1 ? 0.5 : double(v) / (voices - 1);
        const double cents = voices == 1 ? 0 : detune * (place - 0.5);
        const double f = hz * std::pow(2.0, cents / 1200.0);
        // Neighbours in pitch sit on opposite sides.
        const double pan = width * (v % 2 ? 1.0 : -1.0) * (0.3 + 0.7 * std::fabs(2 * place - 1));
        auto layer = [&](double base, double gain) {
            for (int k = 1; base * k < rate * 0.45; ++k) {
                const double a = ShapeAmp(shape, k) * ToneAmp(base * k, cutoff) * gain;
                if (a > 1e-5) {
                    Partial part{base * k, a, 0, rng.Unit(), pan};
                    part.swirl = swirl;
                    part.depth = motion;
                    // Staggers the voices' swells evenly over the swirl cycle, so they swell one
                    // after another rather than together.
                    part.swirlPhase = double(v) / voices;
                    parts.push_back(part);
                }
            }
        };
        layer(f, 1.0);
        if (octave > 0) layer(f * 2, octave);
        if (fifth > 0) layer(f * 1.5, fifth);
    }
    // Summed in stereo only when width is above zero, and looped whole: the loop starts at sample
    // 0 with no head.
    Stereo x = AdditiveSum(parts, rate, 0, loop, 0, width > 0);
    return Finish(std::move(x), rate, hz, 0, loop, false, p);
}

// Struck and plucked tones: harmonics that die away, the higher the faster;
// a short loop of the settled tone lets the volume envelope finish the decay.
SynthResult Pluck(double hz, CSynthParams& p, bool keys) {
    const int rate = int(p.Number("rate", 32000, 8000, 48000));
    const double tone = p.Number("tone", keys ? 0.35 : 0.6, 0, 1);
    const double decay = p.Number("decay", keys ? 1.2 : 0.5, 0.02, 20);  // seconds to 1/e
    const double damp = p.Number("damp", keys ? 0.7 : 1.0, 0, 3);
    const double inharm = p.Number("inharm", keys ? 0.0002 : 0.0004, 0, 0.05);
    const double seconds = p.Number("seconds", 0.4, 0.02, 6);
    const bool loop = p.Number("loop", 1, 0, 1) > 0;
    const double tine = p.Number("tine", keys ? 0.4 : 0, 0, 2);
    const std::string shape = p.Text("shape", "saw");
    CNoise rng(Seed(keys ? "keys" : "pluck", hz, p));
    const double cutoff = ToneCutoff(tone);
    // The 0.05 s loop is chosen before the harmonics, so they sit on the pitch the loop holds.
    const size_t loopLen = loop ? LoopFor(hz, rate, 0.05) : 0;
    std::vector<Partial> parts;
    for (int k = 1; hz * k < rate * 0.45; ++k) {
        // Harmonic k is raised by sqrt(1 + inharm * k^2), so higher harmonics run progressively
        // sharp.
        const double f = hz * k * std::sqrt(1.0 + inharm * k * k);
        const double a = ShapeAmp(shape, k) * ToneAmp(f, cutoff) + (k == 1 ? 0.3 : 0.0);
        // Harmonic k decays at k^damp / decay per second. With damp 1, harmonic 4 dies four times
        // as fast as the fundamental.
        parts.push_back({f, a, std::pow(double(k), damp) / decay, rng.Unit()});
    }
    // Two fixed partials off the harmonic series that die within tens of milliseconds, at a level
    // set by "tine".
    if (tine > 0) parts.push_back({hz * 7.1, 0.25 * tine, 18.0, 0.0});
    if (tine > 0) parts.push_back({hz * 15.4, 0.08 * tine, 40.0, 0.0});
    const size_t head = size_t(seconds * rate);
    std::vector<double> x = Additive(parts, rate, head, loopLen, 0.002);
    // Only an unlooped pluck goes through Space; with loop=1 the room settings are never read, so
    // supplying them makes Synthesise throw.
    if (!loop) return Finish(Space(std::move(x), rate, p), rate, hz, 0, 0, true, p);
    return Finish({std::move(x), {}}, rate, hz, head, head + loopLen, false, p);
}

// Bells and music boxes: partials out of the harmonic series.
SynthResult Bell(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 32000, 8000, 48000));
    const double decay = p.Number("decay", 1.5, 0.05, 20);
    const double tone = p.Number("tone", 0.5, 0, 1);
    const double seconds = p.Number("seconds", 2.0, 0.05, 8);
    const double metal = p.Number("metal", 1, 0, 2);
    const bool loop = p.Number("loop", 0, 0, 1) > 0;
    static const double kRatio[] = {1.0, 2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    static const double kAmp[] = {1.0, 0.55, 0.2, 0.3, 0.22, 0.12, 0.08};
    const double cutoff = ToneCutoff(tone);
    std::vector<Partial> parts;
    for (int i = 0; i < 7; ++i) {
        // The first three partials stay harmonic; the rest move away from 3 x hz by `metal`. metal
        // 0 puts them all at 3 x hz, and metal 2 moves 4.16 to 5.32.
        const double f = hz * (i < 3 ? kRatio[i] : 3.0 + (kRatio[i] - 3.0) * metal);
        // Decay rates follow the table ratio, not the stretched one, so `metal` changes the
        // pitches but not how fast the partials fade.
        parts.push_back({f, kAmp[i] * ToneAmp(f, cutoff), std::pow(kRatio[i], 0.8) / decay, 0.0});
    }
    // Looped, the partials are rounded to whole cycles of a 0.1 s loop and
    // the volume envelope carries the long tail.
    const size_t loopLen = loop ? LoopFor(hz, rate, 0.1) : 0;
    const size_t head = size_t(seconds * rate);
    std::vector<double> x = Additive(parts, rate, head, loopLen, 0.001);
    // The looped bell has no room; its room settings would be reported as unused.
    if (loop) return Finish({std::move(x), {}}, rate, hz, head, head + loopLen, false, p);
    return Finish(Space(std::move(x), rate, p), rate, hz, 0, 0, true, p);
}

// Bass and leads: one harmonic stack whose brightness settles after the
// attack, then a loop (two detuned voices give a lead some width).
SynthResult Sustained(double hz, CSynthParams& p, bool lead) {
    const int rate = int(p.Number("rate", lead ? 32000 : 16000, 8000, 48000));
    const std::string shape = p.Text("shape", lead ? "triangle" : "saw");
    const double tone = p.Number("tone", lead ? 0.5 : 0.25, 0, 1);
    const double bite = p.Number("bite", 0.5, 0, 1);               // extra brightness at the attack
    const double settle = p.Number("settle", 0.15, 0.01, 2);       // seconds the bite lasts
    const double sine = p.Number("sine", lead ? 0.3 : 0.8, 0, 2);  // added pure fundamental
    const double detune = p.Number("detune", lead ? 6 : 0, 0, 50);
    const double seconds = p.Number("seconds", lead ? 1.0 : 0.25, 0.01, 4);
    // "width" puts the two detuned voices apart, left and right.
    const double width = p.Number("width", 0, 0, 1);
    CNoise rng(Seed(lead ? "lead" : "bass", hz, p));
    const double cutoff = ToneCutoff(tone);
    // With two voices the loop must hold their beat: `seconds` long.
    const size_t loop = LoopFor(hz, rate, detune > 0 ? seconds : 0.05);
    // The attack uses a brighter cutoff. Example: tone 0.25 with bite 0.5 gives 713 Hz settled and
    // 2400 Hz at the attack.
    const double biteCutoff = ToneCutoff(std::min(1.0, tone + bite * 0.5));
    std::vector<Partial> parts;
    const int voices = detune > 0 ? 2 : 1;
    for (int v = 0; v < voices; ++v) {
        const double f = hz * std::pow(2.0, (voices == 1 ? 0 : (v ? 0.5 : -0.5) * detune) / 1200.0);
        const double pan = voices == 1 ? 0 : (v ? width : -width);
        for (int k = 1; f * k < rate * 0.45; ++k) {
            const double settled =
                ShapeAmp(shape, k) * ToneAmp(f * k, cutoff) + (k == 1 ? sine : 0);
            const double early =
                ShapeAmp(shape, k) * ToneAmp(f * k, biteCutoff) + (k == 1 ? sine : 0);
            const double g = 1.0 / voices;
            // The settled part stays; the bite dies with `settle`.
            if (settled > 1e-5) parts.push_back({f * k, settled * g, 0, rng.Unit(), pan});
            if (early - settled > 1e-5)
                parts.push_back({f * k, (early - settled) * g, 1.0 / settle, rng.Unit(), pan});
        }
    }
    // Amplitudes freeze at 5 x settle, capped at 1 s; with settle 0.15 that is 0.75 s, when the
    // bite is down to e^-5, under 1%.
    const size_t head = size_t(std::min(settle * 5, 1.0) * rate);
    // Stereo only for two voices with width above zero; each voice is halved by g, so two voices
    // keep the level of one.
    Stereo x = AdditiveSum(parts, rate, head, loop, 0.002, width > 0 && voices == 2);
    return Finish(std::move(x), rate, hz, head, head + loop, false, p);
}

SynthResult Kick(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 22050, 8000, 48000));
    const double start = p.Number("pitch", 110, 30, 400);
    const double end = p.Number("end", 44, 20, 200);
    const double drop = p.Number("drop", 0.045, 0.005, 0.5);
    const double decay = p.Number("decay", 0.3, 0.02, 2);
    const double click = p.Number("click", 0.3, 0, 1);
    const double seconds = p.Number("seconds", 0.5, 0.05, 2);
    CNoise rng(Seed("kick", hz, p));
    CBiquad lp = CBiquad::LowPass(1500, 0.7, rate);
    std::vector<double> x(size_t(seconds * rate));
    double phase = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / rate;
        // Pitch falls exponentially from "pitch" toward "end" with time constant `drop`.
        const double f = end + (start - end) * std::exp(-t / drop);
        // The phase is accumulated sample by sample, so the sweep stays continuous; sin(2 pi f t)
        // with a changing f would jump.
        phase += f / rate;
        const double body = std::sin(2 * kPi * phase) * std::exp(-t / decay);
        const double tick = lp(rng.Next()) * std::exp(-t / 0.004) * click;
        // tanh softly saturates the body; the click is low-passed noise dying with a 4 ms time
        // constant.
        x[n] = std::tanh(1.5 * body) + tick;
    }
    // Kick has no room, and hz only seeds the noise and labels the result.
    return Finish({std::move(x), {}}, rate, hz, 0, 0, true, p);
}

SynthResult Snare(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 32000, 8000, 48000));
    const double body = p.Number("body", 190, 60, 800);
    const double noise = p.Number("noise", 0.7, 0, 1);
    const double decay = p.Number("decay", 0.12, 0.01, 2);
    const double snap = p.Number("snap", 3500, 500, 12000);
    const double seconds = p.Number("seconds", 0.35, 0.05, 3);
    CNoise rng(Seed("snare", hz, p));
    CBiquad bp = CBiquad::BandPass(snap, 0.7, rate);
    CBiquad hp = CBiquad::HighPass(400, 0.7, rate);
    std::vector<double> x(size_t(seconds * rate));
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / rate;
        // Two sines, body and 1.72 x body, decaying twice as fast as the noise.
        const double tone =
            (std::sin(2 * kPi * body * t) + 0.5 * std::sin(2 * kPi * body * 1.72 * t)) *
            std::exp(-t / (decay * 0.5));
        // Noise band-passed around `snap`, then high-passed at 400 Hz.
        const double hiss = hp(bp(rng.Next())) * std::exp(-t / decay);
        x[n] = (1 - noise) * tone + noise * 2.5 * hiss;
    }
    return Finish(Space(std::move(x), rate, p), rate, hz, 0, 0, true, p);
}

// Hands: a few bursts of band-passed noise a hundredth of a second apart,
// then the last one's tail.
SynthResult Clap(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 32000, 8000, 48000));
    const int bursts = int(p.Number("bursts", 3, 1, 6));
    const double spacing = p.Number("spacing", 0.011, 0.002, 0.05);
    const double tone = p.Number("tone", 1300, 300, 8000);
    const double decay = p.Number("decay", 0.1, 0.01, 1);
    const double seconds = p.Number("seconds", 0.3, 0.05, 2);
    CNoise rng(Seed("clap", hz, p));
    CBiquad bp = CBiquad::BandPass(tone, 1.1, rate);
    CBiquad hp = CBiquad::HighPass(tone * 0.5, 0.7, rate);
    std::vector<double> x(size_t(seconds * rate));
    // Bursts start every `spacing` seconds and the tail runs from the start of the last. Example:
    // 3 bursts 11 ms apart start at 0, 11 and 22 ms. With 1 burst, last is 0 and only the tail
    // remains.
    const double last = spacing * (bursts - 1);
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / rate;
        double env;
        if (t < last) {
            const double in = std::fmod(t, spacing);
            // Each burst restarts an envelope with time constant 0.3 x spacing.
            env = std::exp(-in / (spacing * 0.3));
        } else {
            env = std::exp(-(t - last) / decay);
        }
        x[n] = hp(bp(rng.Next())) * env;
    }
    return Finish(Space(std::move(x), rate, p), rate, hz, 0, 0, true, p);
}

SynthResult Hat(double hz, CSynthParams& p, bool shaker) {
    const int rate = int(p.Number("rate", shaker ? 32000 : 44100, 8000, 48000));
    const double decay = p.Number("decay", shaker ? 0.05 : 0.04, 0.005, 2);
    const double attack = p.Number("attack", shaker ? 0.012 : 0.0005, 0, 0.2);
    const double cut = p.Number("tone", shaker ? 5000 : 8000, 500, 20000);
    const double metal = p.Number("metal", shaker ? 0 : 0.4, 0, 1);
    const double seconds = p.Number("seconds", shaker ? 0.16 : 0.12, 0.01, 2);
    CNoise rng(Seed(shaker ? "shaker" : "hat", hz, p));
    CBiquad f1 = shaker ? CBiquad::BandPass(cut, 1.2, rate) : CBiquad::HighPass(cut, 0.7, rate);
    CBiquad f2 = CBiquad::HighPass(cut * 0.6, 0.7, rate);
    static const double kMetal[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    std::vector<double> x(size_t(seconds * rate));
    double phases[6] = {};
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / rate;
        double sq = 0;
        for (int i = 0; i < 6; ++i) {
            // Six square waves, each at twice its listed frequency, summed to -6..6.
            phases[i] += kMetal[i] * 2.0 / rate;
            phases[i] -= std::floor(phases[i]);
            sq += phases[i] < 0.5 ? 1 : -1;
        }
        const double env = (attack > 0 ? std::min(1.0, t / attack) : 1.0) * std::exp(-t / decay);
        // `metal` crossfades from noise to the square-wave cluster. The hat high-passes at the
        // tone; the shaker band-passes there; both then high-pass at 0.6 x the tone.
        x[n] = f2(f1(rng.Next() * (1 - metal) + sq / 6 * metal)) * env;
    }
    return Finish({std::move(x), {}}, rate, hz, 0, 0, true, p);
}

SynthResult Rim(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 32000, 8000, 48000));
    const double pitch = p.Number("pitch", 1700, 200, 8000);
    const double decay = p.Number("decay", 0.015, 0.002, 0.5);
    const double seconds = p.Number("seconds", 0.1, 0.01, 1);
    CNoise rng(Seed("rim", hz, p));
    CBiquad bp = CBiquad::BandPass(pitch * 1.5, 1.0, rate);
    std::vector<double> x(size_t(seconds * rate));
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / rate;
        // A tone at the pitch and at 0.47 x the pitch, plus noise band-passed at 1.5 x the pitch
        // dying twice as fast.
        x[n] = (std::sin(2 * kPi * pitch * t) + 0.6 * std::sin(2 * kPi * pitch * 0.47 * t)) *
                   std::exp(-t / decay) +
               bp(rng.Next()) * std::exp(-t / (decay * 0.5));
    }
    return Finish(Space(std::move(x), rate, p), rate, hz, 0, 0, true, p);
}

// Filtered noise, looped with a cross-fade: surf, wind, air for risers.
// "width" gives the right channel noise of its own, in that measure.
SynthResult Noise(double hz, CSynthParams& p) {
    const int rate = int(p.Number("rate", 16000, 4000, 48000));
    const double cut = p.Number("tone", 1200, 50, 20000);
    const double low = p.Number("low", 60, 10, 10000);
    const double q = p.Number("q", 0.7, 0.3, 20);
    const double seconds = p.Number("seconds", 1.0, 0.1, 6);
    const double width = p.Number("width", 0, 0, 1);
    // Example: 1 s at 16000 Hz gives a loop of 16000 samples, a crossfade of 4000, and 1600
    // samples of filter warm-up.
    const size_t loop = size_t(seconds * rate), fade = loop / 4, warm = size_t(rate / 10);
    auto channel = [&](std::uint32_t seed) {
        CNoise rng(seed);
        CBiquad lp = CBiquad::LowPass(cut, q, rate), lp2 = CBiquad::LowPass(cut, 0.7, rate);
        CBiquad hp = CBiquad::HighPass(low, 0.7, rate);
        std::vector<double> raw(warm + loop + fade);
        for (double& v : raw) v = hp(lp2(lp(rng.Next())));
        // The warm-up samples are discarded so the filters' start-up transient is not heard.
        raw.erase(raw.begin(), raw.begin() + long(warm));
        std::vector<double> x(raw.begin(), raw.begin() + long(loop));
        // The head is crossfaded with equal power (sin in, cos out) against raw[loop + i], the
        // samples that follow the loop end, so at the wrap x[loop - 1] is followed by raw[loop],
        // its own continuation.
        for (size_t i = 0; i < fade; ++i) {
            const double w = std::sin(0.5 * kPi * double(i) / double(fade));
            x[i] = raw[i] * w + raw[loop + i] * std::cos(0.5 * kPi * double(i) / double(fade));
        }
        return x;
    };
    const std::uint32_t seed = Seed("noise", hz, p);
    Stereo x{channel(seed), {}};
    if (width > 0) {
        // A second seed derived from the first gives the right channel noise of its own. width 1
        // makes it fully independent; 0.5 mixes half shared and half its own.
        const std::vector<double> other = channel(seed * 2654435761u + 1);
        x.right.resize(loop);
        for (size_t i = 0; i < loop; ++i) x.right[i] = (1 - width) * x.left[i] + width * other[i];
    }
    // Looped whole from sample 0.
    return Finish(std::move(x), rate, hz, 0, loop, false, p);
}

}  // namespace

// m_used is never cleared here, so the unused-settings check is meaningful only for a CSynthParams
// not already read by an earlier synthesis.
SynthResult Synthesise(const std::string& kind, double hz, CSynthParams& p) {
    SynthResult r;
    if (kind == "pad")
        r = Pad(hz, p);
    else if (kind == "pluck")
        r = Pluck(hz, p, false);
    else if (kind == "keys")
        r = Pluck(hz, p, true);
    else if (kind == "bell")
        r = Bell(hz, p);
    else if (kind == "bass")
        r = Sustained(hz, p, false);
    else if (kind == "lead")
        r = Sustained(hz, p, true);
    else if (kind == "kick")
        r = Kick(hz, p);
    else if (kind == "snare")
        r = Snare(hz, p);
    else if (kind == "clap")
        r = Clap(hz, p);
    else if (kind == "hat")
        r = Hat(hz, p, false);
    else if (kind == "shaker")
        r = Hat(hz, p, true);
    else if (kind == "rim")
        r = Rim(hz, p);
    else if (kind == "noise")
        r = Noise(hz, p);
    else
        throw std::runtime_error(
            "unknown synth kind " + kind +
            " (pad, pluck, keys, bell, bass, lead, kick, snare, clap, hat, shaker, rim, noise)");
    // Runs after a successful synthesis, so any setting the chosen generator did not read,
    // including a room for a looped sound, rejects the whole sound.
    if (const auto unused = p.Unused(); !unused.empty())
        throw std::runtime_error("parameter " + unused[0] + " means nothing to " + kind);
    return r;
}

}  // namespace vexa::music
