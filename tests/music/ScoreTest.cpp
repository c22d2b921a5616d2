// The score language: what a small score compiles to, cell by cell, and
// the faults it names with their line.
#include <gtest/gtest.h>

#include "Score.h"

using namespace vexa::music;

namespace {

const char* const kHead = R"(title Small
tempo 120
speed 6
mix 40
instrument tone "Tone"
  synth lead tone=0.4
  notes C4
  volume 40
instrument drum "Drum"
  synth rim
  notes C5
  volume 50
channel a pan=10
channel b
channel fx
)";

Module Compile(const std::string& body) {
    return CompileScore(std::string(kHead) + body, "small.score");
}

const Cell& At(const Module& m, int pattern, int row, int channel) {
    return m.patterns[size_t(pattern)].At(row, channel, m.channels);
}

TEST(Score, NotesLengthsVolumesAndRepeats) {
    const Module m = Compile(R"(
def up C4:2 D4:2
pattern p rows=16
  a: @tone [$up]x2 t+12 E4:4v20 ~:2 .:2
  b: @drum v32 |x.oX|
order p p
)");
    ASSERT_EQ(m.patterns.size(), 1u);
    EXPECT_EQ(m.orders, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(m.tempo, 120);
    EXPECT_EQ(m.mixVolume, 40);
    EXPECT_EQ(m.channelPan, (std::vector<std::uint8_t>{10, 32, 32}));
    const int notes[] = {48, 50, 48, 50};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(At(m, 0, i * 2, 0).note, notes[i]);
        EXPECT_EQ(At(m, 0, i * 2, 0).instrument, 1);
        EXPECT_EQ(At(m, 0, i * 2, 0).volume, 40);  // the instrument's volume
        EXPECT_TRUE(At(m, 0, i * 2 + 1, 0).Empty());
    }
    EXPECT_EQ(At(m, 0, 8, 0).note, 64);  // E4 an octave up
    EXPECT_EQ(At(m, 0, 8, 0).volume, 20);
    EXPECT_EQ(At(m, 0, 12, 0).note, kNoteOff);
    EXPECT_TRUE(At(m, 0, 14, 0).Empty());
    // The grid: x at the set volume, o softer, X louder, all on C5.
    EXPECT_EQ(At(m, 0, 0, 1).note, 60);
    EXPECT_EQ(At(m, 0, 0, 1).instrument, 2);
    EXPECT_EQ(At(m, 0, 0, 1).volume, 32);
    EXPECT_TRUE(At(m, 0, 1, 1).Empty());
    EXPECT_EQ(At(m, 0, 2, 1).volume, 19);
    EXPECT_EQ(At(m, 0, 3, 1).volume, 40);
    // Samples: made at C4 and C5, each instrument playing its own.
    ASSERT_EQ(m.samples.size(), 2u);
    EXPECT_EQ(m.instruments[1].sampleMap[0], 2);
    EXPECT_TRUE(m.samples[0].loop);
    EXPECT_FALSE(m.samples[1].loop);
    EXPECT_EQ(m.samples[1].c5speed, 32000u);  // the rim, made at C5, plays C5 at its own rate
}

TEST(Score, GainEchoRampsAndDerivedPatterns) {
    const Module m = Compile(R"(
pattern p rows=8 gain=50
  a: @tone C4:4v60 G4:4
  b: echo a 2 50
  fx: .:4!V10>40 .:4!W02
pattern q like p
  a: @tone A4:8
order p q
)");
    EXPECT_EQ(At(m, 0, 0, 0).volume, 30);  // 60 at half gain
    EXPECT_EQ(At(m, 0, 4, 0).volume, 20);
    EXPECT_EQ(At(m, 0, 2, 1).note, 48);
    EXPECT_EQ(At(m, 0, 2, 1).volume, 15);
    EXPECT_EQ(At(m, 0, 6, 1).note, 55);
    const int ramp[] = {0x10, 0x20, 0x30, 0x40};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(At(m, 0, r, 2).command, 'V');
        EXPECT_EQ(At(m, 0, r, 2).param, ramp[r]);
    }
    EXPECT_EQ(At(m, 0, 4, 2).command, 'W');
    EXPECT_EQ(At(m, 0, 5, 2).command, 0);
    // q keeps p's gain, echo and effects, with its own first channel.
    EXPECT_EQ(At(m, 1, 0, 0).note, 57);
    EXPECT_EQ(At(m, 1, 0, 0).volume, 20);
    EXPECT_TRUE(At(m, 1, 4, 0).Empty());
    EXPECT_EQ(At(m, 1, 2, 1).note, 57);
    EXPECT_EQ(At(m, 1, 3, 2).param, 0x40);
}

TEST(Score, EnvelopesStereoTranspositionAndMarks) {
    const Module m = Compile(R"(
instrument wide "Wide"
  synth pad width=0.6 motion=0.4 swirl=2 seconds=0.3 rate=8000
  panenv 0:-20< 30:20> 60:0
  filterenv 0:-32 10:32* 40:0
  filter 100 20
instrument hands "Hands"
  synth clap room=0.2 stereo=1 rate=8000
pattern p rows=8 transpose=2
  a: @tone C4:2 t+12 C4:2 t0 C4:4
  b: @wide C4:8
pattern q like p transpose=-1
  fx: @hands C4
order p q p q
theme q p
)");
    EXPECT_EQ(At(m, 0, 0, 0).note, 50);
    EXPECT_EQ(At(m, 0, 2, 0).note, 62);  // an octave above the pattern's own shift
    EXPECT_EQ(At(m, 0, 4, 0).note, 50);
    EXPECT_EQ(At(m, 1, 0, 0).note, 47);
    EXPECT_EQ(At(m, 1, 0, 1).note, 47);
    EXPECT_EQ(m.themeOrder, 1);
    EXPECT_EQ(m.returnOrder, 0);
    const Instrument& wide = m.instruments[2];
    EXPECT_TRUE(wide.panEnvelope.enabled);
    ASSERT_EQ(wide.panEnvelope.nodes.size(), 3u);
    EXPECT_EQ(wide.panEnvelope.nodes[0].value, -20);
    EXPECT_EQ(wide.panEnvelope.loopStart, 0);
    EXPECT_EQ(wide.panEnvelope.loopEnd, 1);
    EXPECT_EQ(wide.filterEnvelope.sustainStart, 1);
    EXPECT_EQ(wide.filterEnvelope.nodes[1].value, 32);
    EXPECT_EQ(wide.cutoff, 0x80 | 100);
    // Both made in stereo, each channel as long as the other and not the same.
    for (size_t i : {2u, 3u}) {
        const Sample& smp = m.samples[i];
        ASSERT_EQ(smp.right.size(), smp.data.size()) << smp.name;
        EXPECT_NE(smp.right, smp.data) << smp.name;
    }
    EXPECT_TRUE(m.samples[0].right.empty());
    // What both writers make of it plays the same through libopenmpt: the
    // round trip is Mo3PackTest's; here, that they take it at all.
    EXPECT_FALSE(WriteIt(m).empty());
    EXPECT_FALSE(WriteMo3(m).empty());
}

TEST(Score, FaultsNameTheirLine) {
    const int head = 15;  // lines of kHead
    const struct {
        const char* body;
        int line;
        const char* text;
    } cases[] = {
        {"pattern p rows=4\n  a: @tone C4:8\norder p\n", 2, "runs past the 4 rows"},
        {"pattern p\n  a: @nothing C4\norder p\n", 2, "no instrument named nothing"},
        {"pattern p\n  z: C4\norder p\n", 2, "no channel named z"},
        {"pattern p\n  a: @tone H9:4\norder p\n", 2, "cannot read \"H9:4\""},
        {"pattern p\n  a: @tone C4!D01!V20\norder p\n", 2, "two effects on one row"},
        {"pattern p\n  a: @tone [C4\norder p\n", 2, "a [ without its ]"},
        {"pattern p\n  a: @tone C4\norder p q\n", 3, "no pattern named q"},
        {"instrument x\n  synth pad tone=7\n", 1, "tone=7"},
        {"instrument x\n  synth pad brightness=1\n", 1,
         "parameter brightness means nothing to pad"},
        {"instrument x\n  synth organ\n", 1, "unknown synth kind organ"},
        {"tempo fast\n", 1, "the tempo must be a whole number"},
        {"colour blue\n", 1, "unknown directive colour"},
        {"instrument y\n  env 0:0 0:64\n", 2, "envelope ticks must rise"},
        {"instrument y\n  filterenv 0:0 9:40\n", 2, "from -32 to 32"},
        {"instrument y\n  panenv 0:0< 9:10\n", 2, "an envelope loop is written"},
        {"pattern p\n  a: @tone C4\norder p\ntheme p r\n", 4, "pattern r is not in the order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            Compile(c.body);
            ADD_FAILURE() << "compiled";
        } catch (const CScoreError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("small.score:" + std::to_string(head + c.line) + ": "),
                      std::string::npos)
                << what;
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
        }
    }
}

TEST(Score, SameScoreSameBytes) {
    const std::string body = "pattern p\n  a: @tone C4:8 E4:8\n  b: @drum |x...x...|\norder p\n";
    const Module a = Compile(body), b = Compile(body);
    EXPECT_EQ(WriteMo3(a), WriteMo3(b));
    EXPECT_EQ(WriteIt(a), WriteIt(b));
}

}  // namespace
