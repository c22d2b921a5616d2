// MO3 writer: the container version 5 as the public MO3 readers take it.
// The music data (header, orders, tracks, instruments, sample headers) is
// packed with MO3's LZ scheme; every sample follows it, packed with one of
// MO3's two lossless 16-bit schemes (deltas, or deltas against a
// prediction), whichever is smaller.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "Bytes.h"
#include "Module.h"

namespace vexa::music {
namespace {

// MO3 control bits: read most significant bit first, a fresh byte taken from
// the stream whenever the previous one is used up.
class CBitWriter {
public:
    explicit CBitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void Bit(unsigned b) {
        if (m_left == 0) {
            m_at = m_out.size();
            m_out.push_back(0);
            m_left = 8;
        }
        --m_left;
        if (b) m_out[m_at] |= std::uint8_t(1u << m_left);
    }
    void Bits(unsigned v, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
    }
    void Byte(std::uint8_t v) { m_out.push_back(v); }
    // v >= 2: the bits after the leading 1, each followed by "more".
    void Gamma(unsigned v) {
        int n = 0;
        while ((v >> n) > 1) ++n;
        for (int i = n - 1; i >= 0; --i) {
            Bit((v >> i) & 1);
            Bit(i > 0);
        }
    }

private:
    std::vector<std::uint8_t>& m_out;
    size_t m_at = 0;
    int m_left = 0;
};

class CBitReader {
public:
    explicit CBitReader(const std::vector<std::uint8_t>& in) : m_in(in) {}
    bool Bit(unsigned& b) {
        if (m_left == 0) {
            if (m_pos >= m_in.size()) return false;
            m_byte = m_in[m_pos++];
            m_left = 8;
        }
        --m_left;
        b = (m_byte >> m_left) & 1;
        return true;
    }
    bool Byte(std::uint8_t& v) {
        if (m_pos >= m_in.size()) return false;
        v = m_in[m_pos++];
        return true;
    }
    bool Gamma(unsigned& v) {
        v = 1;
        unsigned b = 0, more = 0;
        do {
            if (!Bit(b) || !Bit(more) || v > 0xFFFFFF) return false;
            v = v * 2 + b;
        } while (more);
        return true;
    }

private:
    const std::vector<std::uint8_t>& m_in;
    size_t m_pos = 0;
    std::uint8_t m_byte = 0;
    int m_left = 0;
};

int GammaBits(unsigned v) {
    int n = 0;
    while ((v >> n) > 1) ++n;
    return 2 * n;
}

// A new offset costs the length a little: one more byte beyond 1280 and
// again beyond 32000, which the reader adds back.
int LengthBonus(size_t distance) { return 1 + (distance > 1280) + (distance > 32000); }

int LengthBits(unsigned code) { return code <= 3 ? 2 : 2 + GammaBits(code - 2); }

void PutLength(CBitWriter& w, unsigned code) {
    if (code <= 3) {
        w.Bits(code, 2);
    } else {
        w.Bits(0, 2);
        w.Gamma(code - 2);
    }
}

}  // namespace

std::vector<std::uint8_t> PackMo3Data(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    if (in.empty()) return out;
    CBitWriter w(out);
    w.Byte(in[0]);
    // Hash chains over three-byte prefixes; the data is tens of kilobytes,
    // so a plain greedy parse with a bounded search is plenty.
    constexpr int kHashBits = 14;
    std::vector<int> head(1 << kHashBits, -1), chain(in.size(), -1);
    auto hash = [&](size_t i) {
        return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & ((1 << kHashBits) - 1);
    };
    auto insert = [&](size_t i) {
        if (i + 2 < in.size()) {
            const int h = hash(i);
            chain[i] = head[h];
            head[h] = int(i);
        }
    };
    auto matchLength = [&](size_t at, size_t from) {
        size_t n = 0;
        while (at + n < in.size() && in[from + n] == in[at + n]) ++n;
        return n;
    };
    insert(0);
    size_t lastDistance = 0;
    size_t i = 1;
    while (i < in.size()) {
        // The best new-offset match by bits saved, then the repeat offset.
        size_t bestLen = 0, bestDist = 0;
        long bestGain = 0;
        if (i + 2 < in.size()) {
            int tries = 512;
            for (int j = head[hash(i)]; j >= 0 && tries-- > 0; j = chain[j]) {
                const size_t dist = i - size_t(j);
                const size_t len = matchLength(i, size_t(j));
                const int bonus = LengthBonus(dist);
                if (len < size_t(bonus) + 1) continue;
                const long cost = 1 + GammaBits(unsigned((dist - 1) >> 8) + 3) + 8 +
                                  LengthBits(unsigned(len - bonus));
                const long gain = long(len) * 9 - cost;
                if (gain > bestGain) {
                    bestGain = gain;
                    bestLen = len;
                    bestDist = dist;
                }
            }
        }
        bool repeat = false;
        if (lastDistance && lastDistance <= i) {
            const size_t len = matchLength(i, i - lastDistance);
            if (len >= 1) {
                const long gain = long(len) * 9 - (1 + 2 + LengthBits(unsigned(len)));
                if (gain > bestGain) {
                    bestGain = gain;
                    bestLen = len;
                    bestDist = lastDistance;
                    repeat = true;
                }
            }
        }
        if (bestGain <= 0) {
            w.Bit(0);
            w.Byte(in[i]);
            insert(i);
            ++i;
            continue;
        }
        w.Bit(1);
        if (repeat) {
            w.Gamma(2);
            PutLength(w, unsigned(bestLen));
        } else {
            const size_t x = bestDist - 1;
            w.Gamma(unsigned(x >> 8) + 3);
            w.Byte(std::uint8_t(x & 0xFF));
            PutLength(w, unsigned(bestLen - LengthBonus(bestDist)));
            lastDistance = bestDist;
        }
        for (size_t k = 0; k < bestLen; ++k) insert(i + k);
        i += bestLen;
    }
    return out;
}

bool UnpackMo3Data(const std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>& out) {
    const size_t size = out.size();
    if (size == 0 || packed.empty()) return false;
    CBitReader r(packed);
    size_t at = 0;
    if (!r.Byte(out[at++])) return false;
    size_t lastDistance = 0;
    while (at < size) {
        unsigned flag = 0;
        if (!r.Bit(flag)) return false;
        if (!flag) {
            if (!r.Byte(out[at++])) return false;
            continue;
        }
        unsigned v = 0;
        if (!r.Gamma(v)) return false;
        size_t distance = lastDistance;
        int bonus = 0;
        if (v > 2) {
            std::uint8_t low = 0;
            if (!r.Byte(low)) return false;
            distance = (size_t(v - 3) << 8 | low) + 1;
            bonus = LengthBonus(distance);
            lastDistance = distance;
        }
        unsigned b1 = 0, b2 = 0;
        if (!r.Bit(b1) || !r.Bit(b2)) return false;
        unsigned code = b1 * 2 + b2;
        if (code == 0) {
            if (!r.Gamma(code)) return false;
            code += 2;
        }
        const size_t len = code + bonus;
        if (distance == 0 || distance > at || len > size - at) return false;
        for (size_t k = 0; k < len; ++k, ++at) out[at] = out[at - distance];
    }
    return true;
}

namespace {

// The delta schemes' adaptive code: the value's low `dh` bits as they are,
// the bits above them as a self-delimiting run (pairs while dh < 5).
struct CDeltaCoder {
    unsigned dh = 8;
    void Next(unsigned val) {
        unsigned cl = 1;
        if (val >= 4) {
            cl = 15;
            while (((1u << cl) & val) == 0 && cl > 1) --cl;
        }
        dh = (dh + cl) >> 1;
    }
};

struct CPredictor {
    bool prediction;
    int previous = 0, next = 0;
    int Guess() const { return prediction ? next : previous; }
    void Take(int value, int residual) {
        if (prediction) {
            int n = value * 2 + (residual >> 1) - previous;
            next = std::clamp(n, -32768, 32767);
        }
        previous = value;
    }
};

}  // namespace

std::vector<std::uint8_t> PackMo3Delta(const std::vector<std::int16_t>& pcm, bool prediction) {
    std::vector<std::uint8_t> out;
    CBitWriter w(out);
    CDeltaCoder coder;
    CPredictor p{prediction};
    for (std::int16_t x : pcm) {
        const int residual = std::int16_t(std::uint16_t(x - p.Guess()));
        const unsigned val =
            residual >= 0 ? (unsigned(residual) << 1) | 1 : unsigned(-residual - 1) << 1;
        const unsigned high = val >> coder.dh;
        if (coder.dh < 5) {
            int groups = 1;
            while ((high >> (2 * groups)) != 0) ++groups;
            for (int g = groups - 1; g >= 0; --g) {
                w.Bits((high >> (2 * g)) & 3, 2);
                w.Bit(g > 0);
            }
        } else {
            int bits = 1;
            while ((high >> bits) != 0) ++bits;
            for (int b = bits - 1; b >= 0; --b) {
                w.Bit((high >> b) & 1);
                w.Bit(b > 0);
            }
        }
        w.Bits(val & ((1u << coder.dh) - 1), int(coder.dh));
        coder.Next(val);
        p.Take(x, residual);
    }
    return out;
}

std::vector<std::int16_t> UnpackMo3Delta(const std::vector<std::uint8_t>& packed, size_t length,
                                         bool prediction) {
    std::vector<std::int16_t> out;
    CBitReader r(packed);
    CDeltaCoder coder;
    CPredictor p{prediction};
    while (out.size() < length) {
        unsigned val = 0, b = 0, more = 0;
        do {
            if (!r.Bit(b)) return out;
            val = val * 2 + b;
            if (coder.dh < 5) {
                if (!r.Bit(b)) return out;
                val = val * 2 + b;
            }
            if (!r.Bit(more)) return out;
        } while (more);
        for (unsigned k = 0; k < coder.dh; ++k) {
            if (!r.Bit(b)) return out;
            val = val * 2 + b;
        }
        val &= 0xFFFF;
        coder.Next(val);
        const int residual = (val & 1) ? int(val >> 1) : -int(val >> 1) - 1;
        const std::int16_t x = std::int16_t(std::uint16_t(p.Guess() + residual));
        out.push_back(x);
        p.Take(x, residual);
    }
    return out;
}

namespace {

// One channel of one pattern as an MO3 track: per row a byte
// (repeat count << 4 | number of commands), then (command, value) pairs.
std::vector<std::uint8_t> EncodeTrack(const Module& m, const Pattern& p, int channel) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (int r = 0; r < p.rows; ++r) {
        const Cell& c = p.At(r, channel, m.channels);
        std::vector<std::uint8_t> cmds;
        auto put = [&](std::uint8_t a, std::uint8_t b) {
            cmds.push_back(a);
            cmds.push_back(b);
        };
        if (c.note != kNoNote) put(0x01, c.note);
        if (c.instrument) put(0x02, std::uint8_t(c.instrument - 1));
        // The volume column first: the reader files a later command into
        // the effect column once the volume column is taken.
        if (c.volume >= 0) {
            const int v = c.volume;
            if (v <= 64)
                put(0x0F, std::uint8_t(v));
            else if (v <= 74)
                put(0x30, std::uint8_t(v - 65));
            else if (v <= 84)
                put(0x30, std::uint8_t(10 + v - 75));
            else if (v <= 94)
                put(0x30, std::uint8_t(20 + v - 85));
            else if (v <= 104)
                put(0x30, std::uint8_t(30 + v - 95));
            else
                put(0x0B, v == 192 ? 0xFF : std::uint8_t((v - 128) * 4));
        }
        if (c.command) {
            static const std::map<char, std::uint8_t> kEffects = {
                {'A', 0x21}, {'B', 0x0E}, {'C', 0x10}, {'D', 0x22}, {'E', 0x23}, {'F', 0x24},
                {'H', 0x07}, {'I', 0x25}, {'J', 0x03}, {'M', 0x28}, {'N', 0x29}, {'O', 0x0C},
                {'P', 0x2A}, {'Q', 0x26}, {'R', 0x0A}, {'S', 0x2B}, {'T', 0x2C}, {'U', 0x27},
                {'V', 0x16}, {'W', 0x2D}, {'Y', 0x2E}};
            put(kEffects.at(c.command), c.param);
        }
        rows.push_back(std::move(cmds));
    }
    // Trailing empty rows need no bytes: the track's end leaves them empty.
    size_t used = rows.size();
    while (used > 0 && rows[used - 1].empty()) --used;
    std::vector<std::uint8_t> out;
    for (size_t r = 0; r < used;) {
        size_t rep = 1;
        while (r + rep < used && rep < 15 && rows[r + rep] == rows[r]) ++rep;
        out.push_back(std::uint8_t(rep << 4 | (rows[r].size() / 2)));
        out.insert(out.end(), rows[r].begin(), rows[r].end());
        r += rep;
    }
    out.push_back(0);
    return out;
}

enum class EnvelopeKind { Volume, Panning, Filter };

// MO3 keeps node values as the reader uses them: panning and pitch move
// from -32..32 to 0..64, and pitch (here the filter) is scaled by 32.
void PutEnvelope(Bytes& b, const Envelope& e, EnvelopeKind kind = EnvelopeKind::Volume) {
    std::uint8_t flags = 0;
    if (e.enabled) flags |= 0x01;
    if (e.sustainStart >= 0) flags |= 0x02;
    if (e.loopStart >= 0) flags |= 0x04;
    if (kind == EnvelopeKind::Filter && e.enabled) flags |= 0x10;
    b.U8(flags);
    b.U8(std::uint8_t(e.nodes.size()));
    b.U8(std::uint8_t(std::max(e.sustainStart, 0)));
    b.U8(std::uint8_t(std::max(e.sustainEnd, 0)));
    b.U8(std::uint8_t(std::max(e.loopStart, 0)));
    b.U8(std::uint8_t(std::max(e.loopEnd, 0)));
    for (size_t i = 0; i < 25; ++i) {
        const Envelope::Node n = i < e.nodes.size() ? e.nodes[i] : Envelope::Node{0, 0};
        int value = n.value;
        if (i < e.nodes.size() && kind != EnvelopeKind::Volume) value += 32;
        if (kind == EnvelopeKind::Filter) value *= 32;
        b.U16(n.tick);
        b.U16(std::uint16_t(std::int16_t(value)));
    }
}

std::uint16_t Pan256(int pan) { return pan < 0 ? 0xFFFF : std::uint16_t(pan * 4); }

}  // namespace

bool Mo3MixByte(int mix, std::uint8_t& byte) {
    if (mix >= 0 && mix <= 51) {
        byte = std::uint8_t(std::int8_t(mix - 52));
        return true;
    }
    // A reader takes a positive byte s as 51 + the whole part of
    // exp(s * 3.1 / 20); only values well clear of a whole number are used,
    // so that no reader's rounding can land elsewhere.
    for (int s = 1; s < 128; ++s) {
        const double e = std::exp(s * 3.1 / 20.0);
        const double fraction = e - std::floor(e);
        if (int(e) + 51 == mix && fraction > 0.05 && fraction < 0.95) {
            byte = std::uint8_t(s);
            return true;
        }
        if (int(e) + 51 > mix) break;
    }
    return false;
}

std::vector<std::uint8_t> WriteMo3(const Module& m, Mo3Samples mode) {
    const bool compressSamples = mode != Mo3Samples::Raw;
    if (const std::string err = CheckModule(m); !err.empty()) throw std::runtime_error(err);
    Bytes d;
    d.Str0(m.title);
    std::string message = m.message;
    std::replace(message.begin(), message.end(), '\n', '\r');
    d.Str0(message);

    // Tracks, each stored once however many patterns use it.
    std::vector<std::vector<std::uint8_t>> tracks;
    std::map<std::vector<std::uint8_t>, std::uint16_t> trackIndex;
    std::vector<std::uint16_t> table;
    for (const Pattern& p : m.patterns)
        for (int c = 0; c < m.channels; ++c) {
            std::vector<std::uint8_t> t = EncodeTrack(m, p, c);
            auto [it, fresh] = trackIndex.emplace(t, std::uint16_t(tracks.size()));
            if (fresh) tracks.push_back(std::move(t));
            table.push_back(it->second);
        }

    d.U8(std::uint8_t(m.channels));
    d.U16(std::uint16_t(m.orders.size() + 1));
    d.U16(0);  // restart position
    d.U16(std::uint16_t(m.patterns.size()));
    d.U16(std::uint16_t(tracks.size()));
    d.U16(std::uint16_t(m.instruments.size()));
    d.U16(std::uint16_t(m.samples.size()));
    d.U8(m.speed);
    d.U8(m.tempo);
    // IT, instrument mode, linear slides; "old effects" and "compatible Gxx"
    // are stored inverted, so their bits say the module uses neither.
    d.U32(0x0001 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x20000);
    d.U8(m.globalVolume);
    d.U8(128);
    std::uint8_t mix = 0;
    Mo3MixByte(m.mixVolume, mix);  // CheckModule has made sure it can
    d.U8(mix);
    for (int c = 0; c < 64; ++c) d.U8(c < m.channels ? m.channelVolume[c] : 64);
    for (int c = 0; c < 64; ++c)
        d.U8(c < m.channels ? (m.channelPan[c] >= 64 ? 255 : std::uint8_t(m.channelPan[c] * 4))
                            : 128);
    for (int i = 0; i < 16 + 256; ++i) d.U8(0);  // no MIDI macros
    for (std::uint8_t o : m.orders) d.U8(o);
    d.U8(0xFF);
    for (std::uint16_t t : table) d.U16(t);
    for (const Pattern& p : m.patterns) d.U16(std::uint16_t(p.rows));
    for (const auto& t : tracks) {
        d.U32(std::uint32_t(t.size()));
        d.Raw(t.data(), t.size());
    }

    for (const Instrument& ins : m.instruments) {
        d.Str0(ins.name);
        d.Str0("");
        d.U32(0);
        for (int n = 0; n < 120; ++n) {
            d.U16(ins.noteMap[n]);
            d.U16(std::uint16_t(ins.sampleMap[n] - 1));
        }
        PutEnvelope(d, ins.volumeEnvelope);
        PutEnvelope(d, ins.panEnvelope, EnvelopeKind::Panning);
        PutEnvelope(d, ins.filterEnvelope, EnvelopeKind::Filter);
        d.U32(0);  // XM vibrato
        d.U16(std::uint16_t(ins.fadeout << 5));
        d.U8(0);  // MIDI channel: none
        d.U8(0);
        d.U8(0);
        d.U8(0);
        d.U8(ins.globalVolume);
        d.U16(Pan256(ins.pan));
        d.U8(ins.nna);
        d.U8(0);   // pitch-pan separation
        d.U8(60);  // pitch-pan centre
        d.U8(ins.dct);
        d.U8(ins.dca);
        d.U16(0);
        d.U16(0);
        d.U8(ins.cutoff);
        d.U8(ins.resonance);
    }

    std::vector<std::vector<std::uint8_t>> sampleData;
    for (const Sample& s : m.samples) {
        std::uint16_t flags = 0x01;  // 16-bit
        if (s.loop) flags |= 0x10;
        if (!s.right.empty()) flags |= 0x400;  // stereo
        // A stereo sample is its left channel, then its right, packed as
        // one run: the reader carries its state from one into the other.
        std::vector<std::int16_t> pcm = s.data;
        pcm.insert(pcm.end(), s.right.begin(), s.right.end());
        std::vector<std::uint8_t> packed;
        if (!pcm.empty()) {
            if (compressSamples) {
                std::vector<std::uint8_t> delta, predicted;
                if (mode != Mo3Samples::Prediction) delta = PackMo3Delta(pcm, false);
                if (mode != Mo3Samples::Delta) predicted = PackMo3Delta(pcm, true);
                const bool usePrediction =
                    mode == Mo3Samples::Prediction ||
                    (mode == Mo3Samples::Smallest && predicted.size() < delta.size());
                packed = usePrediction ? std::move(predicted) : std::move(delta);
                flags |= usePrediction ? 0x4000 : 0x2000;
                if (UnpackMo3Delta(packed, pcm.size(), usePrediction) != pcm)
                    throw std::runtime_error("sample " + s.name +
                                             " does not come back from packing");
            } else {
                Bytes raw;
                for (std::int16_t v : pcm) raw.U16(std::uint16_t(v));
                packed = std::move(raw.data);
            }
        }
        d.Str0(s.name);
        d.Str0("");
        d.U32(s.c5speed);
        d.U8(0);  // transpose
        d.U8(s.volume);
        d.U16(Pan256(s.pan));
        d.U32(std::uint32_t(s.data.size()));
        d.U32(s.loop ? s.loopStart : 0);
        d.U32(s.loop ? s.loopEnd : 0);
        d.U16(flags);
        d.U8(0);  // vibrato type: sine
        d.U8(s.vibratoSweep);
        d.U8(s.vibratoDepth);
        d.U8(s.vibratoSpeed);
        d.U8(s.globalVolume);
        d.U32(0);
        d.U32(0);
        // Uncompressed data is flagged by a size of 0: the reader takes the
        // length from the header.
        d.U32(compressSamples ? std::uint32_t(packed.size()) : 0);
        d.U16(0);
        sampleData.push_back(std::move(packed));
    }

    // Tracker version and row highlights, as MO3 keeps them after the samples.
    d.Raw("VERS", 4);
    d.U32(4);
    d.U16(0x0214);
    d.U16(0x0214);
    d.Raw("PRHI", 4);
    d.U32(2);
    d.U8(m.rowsPerBeat);
    d.U8(m.rowsPerMeasure);

    const std::vector<std::uint8_t> packed = PackMo3Data(d.data);
    std::vector<std::uint8_t> check(d.data.size());
    if (!UnpackMo3Data(packed, check) || check != d.data)
        throw std::runtime_error("the music data does not come back from packing");

    Bytes out;
    out.Raw("MO3", 3);
    out.U8(5);
    out.U32(std::uint32_t(d.data.size()));
    out.U32(std::uint32_t(packed.size()));
    out.Raw(packed.data(), packed.size());
    for (const auto& s : sampleData) out.Raw(s.data(), s.size());
    return out.data;
}

}  // namespace vexa::music
