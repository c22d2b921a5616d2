// Impulse Tracker module writer (the IMPM layout of ITTECH.TXT, format 2.14):
// header, orders, offset tables, instruments, sample headers, packed
// patterns, then the samples as signed 16-bit little-endian PCM.
#include <cstring>
#include <stdexcept>

#include "Bytes.h"
#include "Module.h"

namespace vexa::music {

// Returns an empty string when the module can be written, otherwise a message for the first
// problem found, naming its pattern, row and channel, its sample or its instrument; WriteIt throws
// it as is.
std::string CheckModule(const Module& m) {
    if (m.channels < 1 || m.channels > 64) return "a module has 1 to 64 channels";
    if (m.orders.empty() || m.orders.size() > 255) return "the order list holds 1 to 255 entries";
    if (m.patterns.empty() || m.patterns.size() > 200) return "a module holds 1 to 200 patterns";
    if (m.instruments.size() > 99 || m.samples.size() > 99)
        return "at most 99 instruments and samples";
    // Checked here, so a module this check accepts also has a mixing volume Mo3MixByte can store;
    // the byte it fills is not used here.
    if (std::uint8_t byte = 0; !Mo3MixByte(m.mixVolume, byte))
        return "the mixing volume " + std::to_string(m.mixVolume) +
               " cannot be stored in an MO3 file (0-59, 61, 62, 64, 67, 73, 76, 81, 86, 92, 99, 107, 116 or 127)";
    // With at most 200 patterns, no order entry can equal 255, the end marker WriteIt appends
    // after the list.
    for (std::uint8_t o : m.orders)
        if (o >= m.patterns.size()) return "the order list names a pattern that does not exist";
    for (const Pattern& p : m.patterns) {
        if (p.rows < 1 || p.rows > 200) return "pattern " + p.name + ": 1 to 200 rows";
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < m.channels; ++c) {
                const Cell& cell = p.At(r, c, m.channels);
                const std::string where = "pattern " + p.name + " row " + std::to_string(r) +
                                          " channel " + std::to_string(c + 1);
                // Instrument 0 means none; 1 to the instrument count name one, so anything above
                // the count fails.
                if (cell.instrument > m.instruments.size()) return where + ": no such instrument";
                // A note passes if it is below 120 or is one of kNoNote, kNoteOff and kNoteCut.
                if (cell.note != kNoNote && cell.note >= 120 && cell.note != kNoteOff &&
                    cell.note != kNoteCut)
                    return where + ": bad note";
                // A negative volume is an empty column (PackPattern stores only volume >= 0); 0-64
                // set the volume, 65-104 and 128-192 pass as the other accepted ranges, and the
                // gaps between them fail.
                if (cell.volume > 64 && !(cell.volume >= 65 && cell.volume <= 104) &&
                    !(cell.volume >= 128 && cell.volume <= 192))
                    return where + ": only volumes, volume slides and panning in the volume column";
                // Effects that MO3 stores in a way a reader takes for a
                // volume-column command (or cannot store at all) are refused.
                switch (cell.command) {
                    // The accepted commands, 0 being no command; a cell with any other byte, G, K,
                    // L, X and Z among them, is refused by the default case.
                    case 0:
                    case 'A':
                    case 'B':
                    case 'C':
                    case 'D':
                    case 'E':
                    case 'F':
                    case 'I':
                    case 'J':
                    case 'M':
                    case 'N':
                    case 'O':
                    case 'P':
                    case 'Q':
                    case 'R':
                    case 'S':
                    case 'T':
                    case 'U':
                    case 'V':
                    case 'W':
                    case 'Y':
                        break;
                    // Vibrato is accepted except with a parameter below 10 in a cell whose volume
                    // column is empty.
                    case 'H':
                        if (cell.volume < 0 && cell.param < 10)
                            return where + ": vibrato H00-H09 needs a volume";
                        break;
                    default:
                        return where + ": effect " + std::string(1, cell.command) +
                               " is not used by this tool";
                }
            }
    }
    // A loop needs loopStart < loopEnd <= the sample length, so an empty sample cannot loop; a
    // stereo sample's right channel must match the left in length, as WriteIt stores the two back
    // to back.
    for (const Sample& s : m.samples) {
        if (s.loop && (s.loopEnd <= s.loopStart || s.loopEnd > s.data.size()))
            return "sample " + s.name + ": loop outside the sample";
        if (s.volume > 64 || s.globalVolume > 64) return "sample " + s.name + ": volume above 64";
        if (!s.right.empty() && s.right.size() != s.data.size())
            return "sample " + s.name + ": the two channels differ in length";
    }
    for (const Instrument& ins : m.instruments) {
        // Each envelope with its allowed node values: volume 0 to 64, panning and filter -32 to
        // 32.
        const struct {
            const Envelope& e;
            int lo, hi;
        } envelopes[] = {
            {ins.volumeEnvelope, 0, 64}, {ins.panEnvelope, -32, 32}, {ins.filterEnvelope, -32, 32}};
        for (const auto& [e, lo, hi] : envelopes) {
            // 25 is the number of node slots PutEnvelope writes.
            if (e.nodes.size() > 25) return "instrument " + ins.name + ": at most 25 envelope nodes";
            if (e.enabled && e.nodes.size() < 2)
                return "instrument " + ins.name + ": an envelope needs two nodes";
            // Ticks must rise strictly from a first node at tick 0; an empty envelope passes if it
            // is not enabled.
            for (size_t i = 1; i < e.nodes.size(); ++i)
                if (e.nodes[i].tick <= e.nodes[i - 1].tick)
                    return "instrument " + ins.name + ": envelope ticks must rise";
            if (!e.nodes.empty() && e.nodes[0].tick != 0)
                return "instrument " + ins.name + ": envelope starts at tick 0";
            for (const Envelope::Node& n : e.nodes)
                if (n.value < lo || n.value > hi)
                    return "instrument " + ins.name + ": envelope value outside " +
                           std::to_string(lo) + " to " + std::to_string(hi);
            // A negative loop or sustain start means none; only the upper bound and the start <=
            // end order are checked, so a start and end of -1 both pass.
            const int nodes = int(e.nodes.size());
            if (e.sustainStart >= nodes || e.sustainEnd >= nodes || e.loopStart >= nodes ||
                e.loopEnd >= nodes || e.loopEnd < e.loopStart || e.sustainEnd < e.sustainStart)
                return "instrument " + ins.name + ": envelope loop outside its nodes";
        }
        // Sample map entries are 0 for none or 1 to the sample count.
        for (std::uint8_t s : ins.sampleMap)
            if (s > m.samples.size()) return "instrument " + ins.name + ": no such sample";
    }
    return {};
}

namespace {

// Writes exactly `width` bytes: at most width - 1 characters of `s`, then zeros, so the field
// always ends in a NUL; a 30-character name in 26 bytes keeps its first 25.
void PutName(Bytes& b, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) b.U8(i < s.size() && i + 1 < width ? std::uint8_t(s[i]) : 0);
}

// IT pattern packing: for each cell that is not empty, a byte with the channel number from 1 and
// bit 0x80 (a mask follows), the mask (1 note, 2 instrument, 4 volume, 8 command and parameter),
// then the fields the mask names; a 0 byte ends every row, empty ones too. A mask is written every
// time, never reused. Channel 3 with a note and command A: 0x83, 0x09, note, 1, parameter.
std::vector<std::uint8_t> PackPattern(const Module& m, const Pattern& p) {
    Bytes b;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < m.channels; ++c) {
            const Cell& cell = p.At(r, c, m.channels);
            if (cell.Empty()) continue;
            std::uint8_t mask = 0;
            if (cell.note != kNoNote) mask |= 1;
            if (cell.instrument) mask |= 2;
            if (cell.volume >= 0) mask |= 4;
            if (cell.command) mask |= 8;
            b.U8(std::uint8_t((c + 1) | 0x80));
            b.U8(mask);
            if (mask & 1) b.U8(cell.note);
            if (mask & 2) b.U8(cell.instrument);
            if (mask & 4) b.U8(std::uint8_t(cell.volume));
            if (mask & 8) {
                // Command letters become numbers from 1: A gives 1, H gives 8, T gives 20.
                b.U8(std::uint8_t(cell.command - 'A' + 1));
                b.U8(cell.param);
            }
        }
        b.U8(0);
    }
    return b.data;
}

// `filter`: the pitch envelope drives the filter's cutoff instead.
void PutEnvelope(Bytes& b, const Envelope& e, bool filter = false) {
    // IT envelope layout: flags, node count, loop start and end, sustain start and end (a negative
    // index written as 0), then 25 slots of a value byte and a tick word, unused slots zero, and
    // one pad byte: 82 bytes in all.
    std::uint8_t flags = 0;
    if (e.enabled) flags |= 1;
    if (e.loopStart >= 0) flags |= 2;
    if (e.sustainStart >= 0) flags |= 4;
    // Bit 0x80 marks the filter envelope; WriteIt sets it only when that envelope is enabled.
    if (filter) flags |= 0x80;
    b.U8(flags);
    b.U8(std::uint8_t(e.nodes.size()));
    b.U8(std::uint8_t(std::max(e.loopStart, 0)));
    b.U8(std::uint8_t(std::max(e.loopEnd, 0)));
    b.U8(std::uint8_t(std::max(e.sustainStart, 0)));
    b.U8(std::uint8_t(std::max(e.sustainEnd, 0)));
    for (size_t i = 0; i < 25; ++i) {
        const Envelope::Node n = i < e.nodes.size() ? e.nodes[i] : Envelope::Node{0, 0};
        b.U8(std::uint8_t(n.value));  // signed for panning and the filter
        b.U16(n.tick);
    }
    b.U8(0);
}

}  // namespace

// Builds the file in one buffer, so positions in it are file offsets: fixed header, channel pan
// and volume, orders, an offset table of zeros, then the message, instruments, sample headers and
// patterns, each patching its table slot as it starts, and finally the sample data, whose start is
// patched into each sample header.
std::vector<std::uint8_t> WriteIt(const Module& m) {
    // Throws std::runtime_error carrying CheckModule's message; nothing is written for a module it
    // refuses.
    if (const std::string err = CheckModule(m); !err.empty()) throw std::runtime_error(err);
    Bytes b;
    b.Raw("IMPM", 4);
    PutName(b, m.title, 26);
    b.U8(m.rowsPerBeat);
    b.U8(m.rowsPerMeasure);
    // One more than the list for the 255 end marker written after it.
    const size_t orders = m.orders.size() + 1;  // with the end marker
    b.U16(std::uint16_t(orders));
    b.U16(std::uint16_t(m.instruments.size()));
    b.U16(std::uint16_t(m.samples.size()));
    b.U16(std::uint16_t(m.patterns.size()));
    b.U16(0x0214);     // made with: IT 2.14
    b.U16(0x0214);     // compatible with
    // Bits 1, 4 and 8 of the flags word: stereo, instruments, linear slides.
    b.U16(1 | 4 | 8);  // stereo, instruments, linear slides
    b.U16(m.message.empty() ? 0 : 1);
    b.U8(m.globalVolume);
    b.U8(m.mixVolume);
    b.U8(m.speed);
    b.U8(m.tempo);
    b.U8(128);  // panning separation
    b.U8(0);    // pitch wheel depth
    // Position of the message length (16 bits) and message offset (32 bits), left zero here and
    // patched only when there is a message.
    const size_t messageFields = b.data.size();
    b.U16(0);
    b.U32(0);
    b.U32(0);  // reserved
    // Channels past m.channels are written as pan 32 with bit 0x80 set and volume 64.
    for (int c = 0; c < 64; ++c) b.U8(c < m.channels ? m.channelPan[c] : std::uint8_t(32 | 0x80));
    for (int c = 0; c < 64; ++c) b.U8(c < m.channels ? m.channelVolume[c] : 64);
    for (std::uint8_t o : m.orders) b.U8(o);
    b.U8(255);
    // One 32-bit slot per instrument, then per sample, then per pattern; `index` runs through all
    // three groups in turn, so the loops below must keep this order.
    const size_t table = b.data.size();
    for (size_t i = 0; i < m.instruments.size() + m.samples.size() + m.patterns.size(); ++i)
        b.U32(0);
    // Stores the current buffer size, where the next item is about to start, as the offset in slot
    // `index`.
    auto setOffset = [&](size_t index) {
        b.Put32(table + index * 4, std::uint32_t(b.data.size()));
    };

    if (!m.message.empty()) {
        // The length counts the closing NUL; each newline is stored as a carriage return.
        b.Put16(messageFields, std::uint16_t(m.message.size() + 1));
        b.Put32(messageFields + 2, std::uint32_t(b.data.size()));
        for (char ch : m.message) b.U8(ch == '\n' ? '\r' : std::uint8_t(ch));
        b.U8(0);
    }

    size_t index = 0;
    for (const Instrument& ins : m.instruments) {
        setOffset(index++);
        b.Raw("IMPI", 4);
        PutName(b, "", 12);
        b.U8(0);
        b.U8(ins.nna);
        b.U8(ins.dct);
        b.U8(ins.dca);
        b.U16(ins.fadeout);
        b.U8(0);   // pitch-pan separation
        b.U8(60);  // pitch-pan centre: C-5
        b.U8(ins.globalVolume);
        // A negative pan is written as 32 with the high bit set; otherwise the value itself.
        b.U8(ins.pan < 0 ? 0x80 | 32 : std::uint8_t(ins.pan));
        b.U8(0);  // random volume
        b.U8(0);  // random panning
        b.U16(0x0214);
        // Counts distinct samples the map uses: each sample number 1 to N counts once if any entry
        // names it, so a map naming samples 1 and 3 many times gives 2; entries of 0 are never
        // counted.
        std::uint8_t used = 0;
        for (size_t s = 1; s <= m.samples.size(); ++s)
            for (std::uint8_t k : ins.sampleMap)
                if (k == s) {
                    ++used;
                    break;
                }
        b.U8(used);
        b.U8(0);
        PutName(b, ins.name, 26);
        b.U8(ins.cutoff);
        b.U8(ins.resonance);
        b.U8(0);     // MIDI channel: none
        b.U8(0xFF);  // MIDI program: none
        b.U16(0xFFFF);
        // 120 pairs of note then sample number, one for each note.
        for (int n = 0; n < 120; ++n) {
            b.U8(ins.noteMap[n]);
            b.U8(ins.sampleMap[n]);
        }
        PutEnvelope(b, ins.volumeEnvelope);
        PutEnvelope(b, ins.panEnvelope);
        // Volume, panning, then filter; the filter flag follows the filter envelope's enabled
        // state.
        PutEnvelope(b, ins.filterEnvelope, ins.filterEnvelope.enabled);
        for (int i = 0; i < 4; ++i) b.U8(0);
    }

    // Position of each sample header's data pointer, patched once the sample data is appended
    // after the patterns.
    std::vector<size_t> samplePointers;
    for (const Sample& s : m.samples) {
        setOffset(index++);
        b.Raw("IMPS", 4);
        PutName(b, "", 12);
        b.U8(0);
        b.U8(s.globalVolume);
        // An empty sample gets no flags at all; any other is flagged present and 16-bit.
        std::uint8_t flags = s.data.empty() ? 0 : 1 | 2;  // present, 16-bit
        if (!s.right.empty()) flags |= 4;                 // stereo: left, then right
        if (s.loop) flags |= 0x10;
        b.U8(flags);
        b.U8(s.volume);
        PutName(b, s.name, 26);
        b.U8(1);  // signed samples
        // Here the high bit turns the default pan on: a negative pan gives 32 with the bit clear.
        b.U8(s.pan < 0 ? 32 : std::uint8_t(0x80 | s.pan));
        b.U32(std::uint32_t(s.data.size()));
        b.U32(s.loop ? s.loopStart : 0);
        b.U32(s.loop ? s.loopEnd : 0);
        b.U32(s.c5speed);
        // Sustain loop begin and end, left unused.
        b.U32(0);
        b.U32(0);
        samplePointers.push_back(b.data.size());
        b.U32(0);
        b.U8(s.vibratoSpeed);
        b.U8(s.vibratoDepth);
        b.U8(s.vibratoSweep);
        b.U8(0);  // sine
    }

    // Each pattern: the packed length, the row count, four zero bytes, then the packed rows.
    for (const Pattern& p : m.patterns) {
        setOffset(index++);
        const std::vector<std::uint8_t> packed = PackPattern(m, p);
        b.U16(std::uint16_t(packed.size()));
        b.U16(std::uint16_t(p.rows));
        b.U32(0);
        b.data.insert(b.data.end(), packed.begin(), packed.end());
    }

    // Sample data comes last, in sample order, each as the left channel then the right, its start
    // patched into the header pointer recorded earlier.
    for (size_t i = 0; i < m.samples.size(); ++i) {
        b.Put32(samplePointers[i], std::uint32_t(b.data.size()));
        for (std::int16_t v : m.samples[i].data) b.U16(std::uint16_t(v));
        for (std::int16_t v : m.samples[i].right) b.U16(std::uint16_t(v));
    }
    return b.data;
}

}  // namespace vexa::music
