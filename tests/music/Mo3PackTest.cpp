// MO3's packers: music data through the LZ scheme, samples through the two
// lossless delta schemes, each back through its unpacker; and a module with
// hard samples written both ways, read by libopenmpt, played the same.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstring>
#include <sstream>

#include "Module.h"

using namespace vexa::music;

namespace {

std::uint32_t g_seed = 12345;
std::uint32_t Next() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::vector<std::uint8_t>> MusicDataCases() {
    std::vector<std::vector<std::uint8_t>> cases;
    cases.push_back({42});
    cases.push_back(Text("ab"));
    cases.push_back(Text(std::string(5000, 'z')));
    std::string words;
    for (int i = 0; i < 400; ++i) words += "pattern " + std::to_string(i % 37) + " track ";
    cases.push_back(Text(words));
    std::vector<std::uint8_t> noise(6000);
    for (auto& b : noise) b = std::uint8_t(Next());
    cases.push_back(noise);
    // A block that comes back 40 kB later: offsets beyond both of the
    // scheme's length steps (1280 and 32000 bytes).
    std::vector<std::uint8_t> far;
    std::vector<std::uint8_t> block(300), filler(1500);
    for (auto& b : block) b = std::uint8_t(Next());
    far.insert(far.end(), block.begin(), block.end());
    for (int i = 0; i < 27; ++i) {
        for (auto& b : filler) b = std::uint8_t(Next());
        far.insert(far.end(), filler.begin(), filler.end());
        if (i == 0) far.insert(far.end(), block.begin(), block.end());  // 1.5 kB away
    }
    far.insert(far.end(), block.begin(), block.end());
    cases.push_back(far);
    return cases;
}

TEST(Mo3Pack, MusicDataComesBackWhole) {
    for (const auto& data : MusicDataCases()) {
        SCOPED_TRACE(data.size());
        const std::vector<std::uint8_t> packed = PackMo3Data(data);
        std::vector<std::uint8_t> back(data.size());
        ASSERT_TRUE(UnpackMo3Data(packed, back));
        EXPECT_EQ(back, data);
    }
}

TEST(Mo3Pack, RepetitiveDataShrinks) {
    std::string words;
    for (int i = 0; i < 400; ++i) words += "pattern " + std::to_string(i % 37) + " track ";
    EXPECT_LT(PackMo3Data(Text(words)).size(), words.size() / 5);
    EXPECT_LT(PackMo3Data(Text(std::string(5000, 'z'))).size(), 40u);
}

TEST(Mo3Pack, CorruptMusicDataIsRefused) {
    const std::vector<std::uint8_t> packed = PackMo3Data(Text(std::string(3000, 'q') + "tail"));
    std::vector<std::uint8_t> longer(5000);
    EXPECT_FALSE(UnpackMo3Data(packed, longer));  // runs out of input
    std::vector<std::uint8_t> back(3004);
    EXPECT_FALSE(UnpackMo3Data({}, back));
}

std::vector<std::vector<std::int16_t>> SampleCases() {
    std::vector<std::vector<std::int16_t>> cases;
    cases.push_back({});
    cases.push_back({-32768});
    cases.push_back(std::vector<std::int16_t>(4000, 0));
    std::vector<std::int16_t> square;
    for (int i = 0; i < 3000; ++i) square.push_back((i / 3) % 2 ? 32767 : -32768);
    cases.push_back(square);
    std::vector<std::int16_t> noise(5000);
    for (auto& v : noise) v = std::int16_t(Next());
    cases.push_back(noise);
    std::vector<std::int16_t> sine(8000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = std::int16_t(30000 * std::sin(i * 0.031));
    cases.push_back(sine);
    return cases;
}

TEST(Mo3Pack, SamplesComeBackWholeInBothSchemes) {
    for (bool prediction : {false, true})
        for (const auto& pcm : SampleCases()) {
            SCOPED_TRACE(std::to_string(prediction) + " " + std::to_string(pcm.size()));
            const std::vector<std::uint8_t> packed = PackMo3Delta(pcm, prediction);
            EXPECT_EQ(UnpackMo3Delta(packed, pcm.size(), prediction), pcm);
            // Readers take at most four sample points per packed byte.
            EXPECT_GE(packed.size() * 4, pcm.size());
        }
}

TEST(Mo3Pack, SmoothSamplesShrink) {
    const auto sine = SampleCases().back();
    EXPECT_LT(PackMo3Delta(sine, true).size(), sine.size());  // under half of 16-bit PCM
    EXPECT_LT(PackMo3Delta(std::vector<std::int16_t>(4000, 0), false).size(), 4000u / 2 + 8);
}

// One channel playing each sample once at its own rate; the last one is
// stereo and its instrument moves it with a looping pan envelope and a
// resonant filter that an envelope opens and closes.
Module HardSamples() {
    Module m;
    m.title = "hard samples";
    m.channels = 2;
    m.channelPan = {16, 48};
    m.channelVolume = {64, 64};
    m.mixVolume = 48;
    for (const auto& pcm : SampleCases()) {
        if (pcm.size() < 100) continue;
        Sample s;
        s.name = "case";
        s.data = pcm;
        s.c5speed = 44100;
        m.samples.push_back(s);
        Instrument ins;
        ins.name = "case";
        for (int n = 0; n < 120; ++n) {
            ins.noteMap[n] = std::uint8_t(n);
            ins.sampleMap[n] = std::uint8_t(m.samples.size());
        }
        m.instruments.push_back(ins);
    }
    {
        Sample s;
        s.name = "stereo";
        for (int i = 0; i < 30000; ++i) {
            s.data.push_back(std::int16_t(12000 * std::sin(i * 0.031) + int(Next() % 2001) - 1000));
            s.right.push_back(std::int16_t(9000 * std::sin(i * 0.047 + 1.0)));
        }
        s.c5speed = 44100;
        s.loop = true;
        s.loopStart = 10000;
        s.loopEnd = 30000;
        m.samples.push_back(s);
        Instrument ins;
        ins.name = "moving";
        ins.cutoff = 0x80 | 90;
        ins.resonance = 0x80 | 60;
        ins.panEnvelope = {true, {{0, -30}, {20, 28}, {40, -12}}, -1, -1, 0, 2};
        ins.filterEnvelope = {true, {{0, -32}, {12, 20}, {30, -8}, {60, 32}}, 2, 2, -1, -1};
        for (int n = 0; n < 120; ++n) {
            ins.noteMap[n] = std::uint8_t(n);
            ins.sampleMap[n] = std::uint8_t(m.samples.size());
        }
        m.instruments.push_back(ins);
    }
    Pattern p;
    p.name = "all";
    p.rows = 16 * int(m.instruments.size());
    p.cells.resize(size_t(p.rows) * 2);
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        Cell& c = p.At(int(i) * 16, int(i % 2), 2);
        c.note = 60;
        c.instrument = std::uint8_t(i + 1);
        c.volume = 48;
    }
    // The moving one is let go halfway: its filter envelope runs on past the sustain.
    p.At(int(m.instruments.size() - 1) * 16 + 8, int((m.instruments.size() - 1) % 2), 2).note =
        kNoteOff;
    m.patterns.push_back(p);
    m.orders = {0};
    return m;
}

std::vector<float> Render(const std::vector<std::uint8_t>& file, std::string* type = nullptr) {
    openmpt::module mod(file);
    if (type) *type = mod.get_metadata("type");
    std::vector<float> out, buf(2 * 4096);
    while (const size_t n = mod.read_interleaved_stereo(44100, 4096, buf.data()))
        out.insert(out.end(), buf.begin(), buf.begin() + long(2 * n));
    return out;
}

// Every scheme, at a mixing volume MO3 stores as it is and at one above
// 51, which it stores on its exponential scale.
TEST(Mo3Pack, LibopenmptPlaysEverySchemeAsTheModule) {
    for (const int mix : {48, 73}) {
        Module m = HardSamples();
        m.mixVolume = std::uint8_t(mix);
        const std::vector<float> reference = Render(WriteIt(m));
        ASSERT_GT(reference.size(), 44100u);
        for (Mo3Samples scheme : {Mo3Samples::Raw, Mo3Samples::Delta, Mo3Samples::Prediction}) {
            SCOPED_TRACE(std::to_string(mix) + " " + std::to_string(int(scheme)));
            std::string type;
            const std::vector<float> played = Render(WriteMo3(m, scheme), &type);
            EXPECT_EQ(type, "mo3");
            ASSERT_EQ(played.size(), reference.size());
            EXPECT_EQ(std::memcmp(played.data(), reference.data(), played.size() * sizeof(float)),
                      0);
        }
    }
}

TEST(Mo3Pack, ModulesTheFormatsWouldReadDifferentlyAreRefused) {
    Module m = HardSamples();
    m.patterns[0].At(0, 0, 2).command =
        'G';  // tone portamento: MO3 may store it as a volume command
    EXPECT_THROW(WriteMo3(m), std::runtime_error);
    EXPECT_THROW(WriteIt(m), std::runtime_error);
    m = HardSamples();
    m.samples[0].loop = true;
    m.samples[0].loopStart = 10;
    m.samples[0].loopEnd = std::uint32_t(m.samples[0].data.size() + 1);
    EXPECT_THROW(WriteMo3(m), std::runtime_error);
    m = HardSamples();
    m.mixVolume = 60;  // between two steps of MO3's scale above 51
    EXPECT_THROW(WriteMo3(m), std::runtime_error);
    EXPECT_THROW(WriteIt(m), std::runtime_error);
}

}  // namespace
