// A tracker module as the score compiler builds it and the writers store it:
// Impulse Tracker semantics (instruments over samples, volume column,
// effect letters), which both the IT and the MO3 writer take as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::music {

// Special note values of a cell (IT's own numbering).
constexpr std::uint8_t kNoNote = 0xFD;  // internal: nothing in the note column
constexpr std::uint8_t kNoteOff = 0xFF;
constexpr std::uint8_t kNoteCut = 0xFE;

struct Cell {
    std::uint8_t note = kNoNote;  // 0..119 (C-0..B-9), kNoteOff, kNoteCut
    std::uint8_t instrument = 0;  // 1-based, 0 = none
    int volume = -1;              // IT volume column byte (0..212), -1 = empty
    char command = 0;             // effect letter 'A'..'Z', 0 = none
    std::uint8_t param = 0;

    bool Empty() const { return note == kNoNote && instrument == 0 && volume < 0 && command == 0; }
    bool operator==(const Cell&) const = default;
};

struct Pattern {
    std::string name;
    int rows = 64;
    std::vector<Cell> cells;  // rows x channels, row-major

    Cell& At(int row, int channel, int channels) { return cells[size_t(row) * channels + channel]; }
    const Cell& At(int row, int channel, int channels) const {
        return cells[size_t(row) * channels + channel];
    }
};

struct Sample {
    std::string name;
    std::vector<std::int16_t> data;   // 16-bit: mono, or the left channel
    std::vector<std::int16_t> right;  // a stereo sample's right channel, as long; empty for mono
    std::uint32_t c5speed = 44100;   // playback rate of note C-5
    std::uint8_t volume = 64;        // default volume 0..64
    std::uint8_t globalVolume = 64;  // 0..64
    int pan = -1;                    // 0..64, -1 = none
    bool loop = false;
    std::uint32_t loopStart = 0, loopEnd = 0;
    std::uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoSweep = 0;  // IT auto-vibrato
};

struct Envelope {
    bool enabled = false;
    struct Node {
        std::uint16_t tick;
        std::int8_t value;  // volume 0..64; panning and filter -32..32
    };
    std::vector<Node> nodes;
    int sustainStart = -1, sustainEnd = -1;  // node indices, -1 = none
    int loopStart = -1, loopEnd = -1;
};

struct Instrument {
    std::string name;
    std::uint8_t nna = 0;                    // 0 cut, 1 continue, 2 note off, 3 note fade
    std::uint8_t dct = 0, dca = 0;           // duplicate check type / action
    std::uint16_t fadeout = 0;               // IT units 0..256
    std::uint8_t globalVolume = 128;         // 0..128
    int pan = -1;                            // 0..64, -1 = none
    std::uint8_t cutoff = 0, resonance = 0;  // 0..127 + 0x80 when enabled
    // Note -> (note, sample) for the 120 notes; sample 1-based, 0 = none.
    std::array<std::uint8_t, 120> noteMap{};
    std::array<std::uint8_t, 120> sampleMap{};
    Envelope volumeEnvelope;
    Envelope panEnvelope;     // -32 (left) .. 32 (right) around the note's panning
    Envelope filterEnvelope;  // -32 closes the filter, 0 keeps the instrument's cutoff, 32 opens it
};

struct Module {
    std::string title;
    std::string message;
    int channels = 1;
    std::uint8_t speed = 6, tempo = 125;
    std::uint8_t globalVolume = 128;  // 0..128
    std::uint8_t mixVolume = 48;      // sample pre-amplification: 0..51, or above as Mo3MixByte allows
    std::uint8_t rowsPerBeat = 4, rowsPerMeasure = 16;
    std::vector<std::uint8_t> channelPan;     // 0..64 each
    std::vector<std::uint8_t> channelVolume;  // 0..64 each
    std::vector<std::uint8_t> orders;         // pattern indices
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    // Where the tune is first stated and where it returns (order indices,
    // -1 = not marked): for measuring, stored in neither file.
    int themeOrder = -1, returnOrder = -1;
};

// Every writer refuses what its format cannot hold or what the two formats
// would read differently, with a message naming the place.
std::string CheckModule(const Module& module);

// How MO3 stores a mixing volume: 0..51 as it is (less 52); above 51 only
// the values its exponential scale lands on exactly. False when it cannot.
bool Mo3MixByte(int mix, std::uint8_t& byte);

std::vector<std::uint8_t> WriteIt(const Module& module);
// How the MO3 file stores its samples: as they are, with one of MO3's two
// lossless schemes, or with whichever of the two is smaller per sample.
enum class Mo3Samples { Raw, Delta, Prediction, Smallest };
std::vector<std::uint8_t> WriteMo3(const Module& module, Mo3Samples samples = Mo3Samples::Smallest);

// MO3's music-data packer and unpacker (the unpacker only checks the packer).
std::vector<std::uint8_t> PackMo3Data(const std::vector<std::uint8_t>& data);
bool UnpackMo3Data(const std::vector<std::uint8_t>& packed, std::vector<std::uint8_t>& out);
// MO3's lossless 16-bit sample schemes, and their decoders for checking.
std::vector<std::uint8_t> PackMo3Delta(const std::vector<std::int16_t>& pcm, bool prediction);
std::vector<std::int16_t> UnpackMo3Delta(const std::vector<std::uint8_t>& packed, size_t length,
                                         bool prediction);

}  // namespace vexa::music
