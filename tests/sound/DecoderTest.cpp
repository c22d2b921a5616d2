/*
 * Checks the sound decoders by opening each file through a module or stream decoder, chosen by its
 * kind, reading it in chunks and judging the result by frame count and by how many 100 ms blocks
 * rise above -60 dBFS. Open and Decode are shared by every test, while ExpectLengths and
 * ExpectDamagedPlayOrAreRefused each run a table of files. The real-file tests skip when the test
 * data is absent; the rest use generated music. The edge tests build missing, empty, folder, FIFO,
 * unreadable, huge sparse and cancelled inputs, each of which must fail to open.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Decoder.h"
#include "SoundTestData.h"
#include "TestMusic.h"

using namespace vexa::sound;
namespace fs = std::filesystem;
using soundtest::IsModuleFile;

namespace {

// Module files go to OpenModule at 44100 Hz with flags 0x12, so their rate is fixed; every other
// file goes to OpenStream, which keeps the file's own rate. The cancel flag and error string pass
// through unchanged.
std::unique_ptr<IDecoder> Open(const fs::path& p, bool mono = false,
                               const std::atomic<bool>* cancel = nullptr,
                               std::string* error = nullptr) {
    return IsModuleFile(p) ? OpenModule(p.c_str(), 44100, mono, 0x12, cancel, error)
                           : OpenStream(p.c_str(), mono, cancel, error);
}

// frames counts every frame read, including a final part-block that is never sorted, so blocks
// times the block size can fall short of frames.
struct Decoded {
    std::int64_t frames = 0;
    int loudBlocks = 0;  // 100 ms blocks above -60 dBFS
    int blocks = 0;
};

// Decodes up to `maxSeconds` and sorts it into 100 ms blocks.
Decoded Decode(IDecoder& d, double maxSeconds) {
    Decoded out;
    const int ch = d.Channels();
    // A block is a tenth of a second in frames: at 44100 Hz that is 4410 frames, or 8820 samples
    // in stereo.
    const std::int64_t block = d.Rate() / 10;
    // The limit is checked only before each Read, so frames can pass it by up to one read of
    // kMaxReadFrames.
    const std::int64_t limit = static_cast<std::int64_t>(maxSeconds * d.Rate());
    std::vector<std::int16_t> buf(static_cast<size_t>(kMaxReadFrames) * ch);
    std::vector<std::int16_t> pending;
    int n;
    // A Read that returns 0 or less ends the loop, whether the file has ended or decoding failed.
    while (out.frames < limit && (n = d.Read(buf.data(), kMaxReadFrames)) > 0) {
        EXPECT_LE(n, kMaxReadFrames);
        out.frames += n;
        // Reads need not line up with blocks, so samples gather in pending until a whole block is
        // there, and the rest carries over to the next read.
        pending.insert(pending.end(), buf.begin(), buf.begin() + n * ch);
        while (std::int64_t(pending.size()) >= block * ch) {
            ++out.blocks;
            // The loudness is measured over the first block*ch samples of pending, and that block
            // is then erased, so each block is judged once.
            if (soundtest::RmsDb(pending, 0, block * ch) > -60.0) ++out.loudBlocks;
            pending.erase(pending.begin(), pending.begin() + block * ch);
        }
    }
    return out;
}

// Every good file (modules for their first 20 s) gives sound in most of its
// 100 ms blocks, in the layout asked for.
void ExpectEachDecodesToSound(const std::vector<fs::path>& files) {
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.string());
        std::string error;
        auto d = Open(p, false, nullptr, &error);
        ASSERT_TRUE(d) << error;
        EXPECT_GE(d->Channels(), 1);
        EXPECT_LE(d->Channels(), 2);
        if (IsModuleFile(p)) {
            EXPECT_EQ(d->Rate(), 44100);
            EXPECT_EQ(d->Channels(), 2);
        }
        const Decoded r = Decode(*d, 20.0);
        EXPECT_GT(r.blocks, 0);
        // Most here means at least half: of 200 blocks, 100 must be loud.
        EXPECT_GE(r.loudBlocks * 2, r.blocks) << r.loudBlocks << " of " << r.blocks;
    }
}

}  // namespace

TEST(Decoder, EveryTestFileDecodesToSound) {
    std::vector<fs::path> files;
    for (const char* name :
         {"walk.it", "walk.mo3", "steps.it", "steps.mo3", "loud.it", "loud.mo3", "tune.wav",
          "tune.flac", "tune.ogg", "tune.mp3", "low.wav", "low.mp3", "adpcm.wav", "blip.wav"})
        files.push_back(testmusic::File(name));
    ExpectEachDecodesToSound(files);
}

TEST(DecoderRealFiles, EveryGoodFileDecodesToSound) {
    SKIP_WITHOUT_TESTDATA();
    std::vector<fs::path> files;
    for (const char* folder : {"modules", "mo3", "streams"})
        for (const fs::path& p : soundtest::FilesIn(folder)) files.push_back(p);
    // Pinning the count makes a lost or unreadable folder fail the test rather than quietly shrink
    // the check.
    EXPECT_EQ(files.size(), 24u);
    ExpectEachDecodesToSound(files);
}

namespace {

// Streams decode to their true length, whatever their headers claim.
struct StreamCase {
    const char* file;
    int rate;
    int channels;
    std::int64_t frames;
};

void ExpectLengths(const fs::path& dir, const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.file);
        auto d = OpenStream((dir / c.file).c_str(), false, nullptr, nullptr);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Rate(), c.rate);
        EXPECT_EQ(d->Channels(), c.channels);
        // A limit of 1e9 seconds means the file is read to its end. The Read that follows must
        // return 0, so no sound lies beyond the length reported.
        EXPECT_EQ(Decode(*d, 1e9).frames, c.frames);
        // 64 samples hold 32 frames in stereo, which is the most the next Read may ask for.
        std::int16_t after[64];
        EXPECT_EQ(d->Read(after, 32), 0);
    }
}

}  // namespace

// The streams libsndfile writes, each decoded to the length written.
TEST(Decoder, StreamsKeepRateLayoutAndDecodedLength) {
    using namespace testmusic;
    ExpectLengths(Dir(), {
                             {"tune.wav", kTuneRate, 2, kTuneFrames},
                             {"tune.flac", kTuneRate, 2, kTuneFrames},
                             {"tune.ogg", kTuneRate, 2, kTuneFrames},
                             {"tune.mp3", kTuneRate, 2, kTuneFrames},
                             {"low.wav", kLowRate, 1, kLowFrames},  // unsigned 8-bit
                             {"low.mp3", kLowRate, 1, kLowFrames},  // MPEG 2.5
                             {"adpcm.wav", kLowRate, 1, kLowFrames},
                             {"blip.wav", kBlipRate, 1, kBlipFrames},
                         });
}

// Real files whose headers do not say how long they decode.
TEST(DecoderRealFiles, StreamsKeepRateLayoutAndDecodedLength) {
    SKIP_WITHOUT_TESTDATA();
    ExpectLengths(soundtest::TestData() / "streams",
                  {
                      {"fanfare.mp3", 44100, 2, 180830},
                      {"fanfare.wav", 44100, 2, 180830},
                      {"house_lo.mp3", 11025, 1, 80064},  // the header says 80151
                      {"house_lo.wav", 11025, 1, 78331},
                      {"l1-fl2.mp1", 44100, 2, 18724},
                      {"l2-fl16.mp2", 48000, 2, 72576},
                      {"rbrique1.wav", 4143, 1, 1052},
                      {"secosmic_lo.wav", 11025, 1, 36000},  // MS ADPCM, never an MPEG decoder's
                  });
}

TEST(Decoder, MonoAsksForOneChannel) {
    for (const char* f : {"walk.it", "tune.wav", "tune.mp3"}) {
        auto d = Open(testmusic::File(f), true);
        ASSERT_TRUE(d) << f;
        EXPECT_EQ(d->Channels(), 1) << f;
        EXPECT_GT(Decode(*d, 2.0).loudBlocks, 0) << f;
    }
}

namespace {

// Damaged files: cut modules still play, the rest is refused at the opening.
struct DamagedCase {
    const char* file;
    bool plays;
};

void ExpectDamagedPlayOrAreRefused(const fs::path& dir, const std::vector<DamagedCase>& cases) {
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = dir / c.file;
        ASSERT_TRUE(fs::exists(p));
        auto d = Open(p);
        // plays says whether opening must succeed. A damaged file that does open must still give
        // more than 50 loud blocks, five seconds of sound, within its first 10 s.
        ASSERT_EQ(d != nullptr, c.plays);
        if (d) {
            EXPECT_GT(Decode(*d, 10.0).loudBlocks, 50);
        }
    }
}

}  // namespace

TEST(Decoder, DamagedFilesPlayOrAreRefused) {
    ExpectDamagedPlayOrAreRefused(testmusic::File("bad"),
                                  {
                                      {"cut.it", true},  // the first 40 %
                                      {"cut.mo3", true},
                                      {"empty.mo3", false},
                                      {"noise.xm", false},  // random bytes
                                      {"text.mp3", false},
                                      {"picture.wav", false},  // a PNG's start
                                  });
}

// The damaged files of testdata/bad, as found in the wild.
TEST(DecoderRealFiles, DamagedFilesPlayOrAreRefused) {
    SKIP_WITHOUT_TESTDATA();
    ExpectDamagedPlayOrAreRefused(
        soundtest::TestData() / "bad",
        {
            {"trunc40_popcapfw_music.mo3", true},
            {"trunc40_pingus-4.it", true},
            {"hereyes_remake_truncated128k.mo3", true},
            {"x.mo3", false},                  // empty
            {"x.xm", false},                   // random bytes
            {"x.mp3", false},                  // text
            {"x.wav", false},                  // a PNG
            {"one_frame_silence.mp2", false},  // one frame, refused by libsndfile
            {"dvd_menu_video.mpg", false},     // video, not MPEG audio
        });
}

// Inputs made here: nothing that is not a readable regular file is opened,
// and nothing waits (a FIFO would block a plain open until a writer comes).
TEST(Decoder, NonFilesAndEmptyFilesAreRefused) {
    const fs::path dir = fs::path(testing::TempDir()) / "vexa-decoder-bad";
    // Clearing the folder first removes what an earlier run left behind, which would otherwise
    // make mkfifo fail on names that already exist.
    fs::remove_all(dir);
    // The folder gets a module's name, so it is the file kind check, not the extension, that has
    // to turn it away.
    fs::create_directories(dir / "folder.xm");
    std::ofstream(dir / "empty.mp3").close();
    std::ofstream(dir / "empty.xm").close();
    ASSERT_EQ(mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.it").c_str(), 0600), 0);
    for (const char* name : {"missing.xm", "missing.wav", "folder.xm", "empty.mp3", "empty.xm",
                             "pipe.mp3", "pipe.it"}) {
        std::string error;
        EXPECT_FALSE(Open(dir / name, false, nullptr, &error)) << name;
        // Every refusal in this loop must explain itself through the error string.
        EXPECT_FALSE(error.empty()) << name;
    }
    // Root can read a file with mode 0, so the unreadable-file check runs only for other users.
    if (geteuid() != 0) {
        std::ofstream(dir / "locked.wav") << "RIFF";
        chmod((dir / "locked.wav").c_str(), 0);
        EXPECT_FALSE(Open(dir / "locked.wav"));
    }
    fs::remove_all(dir);
}

// A huge file (sparse: 4 GiB of zeros) is turned away from its first bytes.
TEST(Decoder, HugeFileOfNothingIsRefused) {
    const fs::path dir = fs::path(testing::TempDir()) / "vexa-decoder-huge";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* name : {"huge.xm", "huge.mo3", "huge.mp3", "huge.wav"}) {
        const fs::path p = dir / name;
        std::ofstream(p).close();
        // Resizing an empty file to 4 << 30 bytes (4 GiB) makes it sparse, so no data is written,
        // and the decoder has to refuse it from its first bytes, which are all zero.
        fs::resize_file(p, std::uintmax_t(4) << 30);
        EXPECT_FALSE(Open(p)) << name;
    }
    fs::remove_all(dir);
}

TEST(Decoder, CancelledOpeningGivesUp) {
    // The flag is already set before any opening starts, so every open, of modules and streams
    // alike, must give up and return nothing.
    std::atomic<bool> cancel{true};
    for (const char* f : {"walk.mo3", "walk.it", "tune.mp3", "tune.wav"}) {
        std::string error;
        EXPECT_FALSE(Open(testmusic::File(f), false, &cancel, &error)) << f;
    }
}
