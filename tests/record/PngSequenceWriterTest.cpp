// PNG frames from the writer pool: every frame lands under its own number
// with its own pixels the right way up, the bytes do not depend on the
// threads, and a frame that cannot be written stops the recording with its
// name.
#include <png.h>
#include <sndfile.h>

#include <cmath>

#include <thread>

#include "FrameQueue.h"
#include "FrameSink.h"
#include "PngSequenceWriter.h"
#include "RecordTestSupport.h"

using namespace vexa::record;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 40;
constexpr int kFrames = 20;

// Top row first.
bool ReadPng(const fs::path& path, int& width, int& height, std::vector<std::uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    png_image_free(&image);
    return ok;
}

class PngSequence : public ScratchTest {
protected:
    // Records kFrames synthetic frames into `folder` with `workers` threads.
    void Record(const fs::path& folder, int workers) {
        CPngSequenceWriter writer(folder.string(), workers);
        ASSERT_TRUE(writer.Open({kWidth, kHeight, 30})) << writer.Error();
        EXPECT_EQ(writer.SoundPath(), (folder / "sound.wav").string());
        for (int k = 0; k < kFrames; ++k) {
            std::vector<std::uint8_t> frame = SyntheticFrame(kWidth, kHeight, k);
            ASSERT_TRUE(writer.AddFrame(frame)) << writer.Error();
        }
        ASSERT_TRUE(writer.Finish()) << writer.Error();
    }
};

TEST_F(PngSequence, EveryFrameLandsUnderItsNumberTheRightWayUp) {
    Record(m_dir / "out", 3);
    for (int k = 0; k < kFrames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(ReadPng(m_dir / "out" / name, w, h, rgb)) << name;
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        // Top row first in the file: G counts rows from the top.
        for (int y : {0, 1, kHeight - 1})
            for (int x : {0, 5, kWidth - 1}) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                EXPECT_EQ(p[0], x) << name;
                EXPECT_EQ(p[1], y) << name;
                EXPECT_EQ(p[2], k) << name;
            }
    }
    EXPECT_FALSE(fs::exists(m_dir / "out" / "frame-00020.png"));
}

// The sound comes frame by frame and lands in sound.wav as the settings ask
// for it: 16-bit values as they are, 8-bit ones as their upper bytes.
TEST_F(PngSequence, TheSoundTrackGoesIntoSoundWavAsItComes) {
    const struct {
        SoundFormat format;
        int sfFormat;
    } cases[] = {
        {{44100, 2, 16}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {{8000, 1, 8}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.bits);
        const fs::path folder = m_dir / std::to_string(c.format.bits);
        CPngSequenceWriter writer(folder.string(), 2);
        ASSERT_TRUE(writer.Open({kWidth, kHeight, 30}));
        EXPECT_EQ(writer.SoundPath(), (folder / "sound.wav").string());
        ASSERT_TRUE(writer.StartSound(c.format)) << writer.Error();
        std::vector<std::int16_t> given;
        for (int k = 0; k < kFrames; ++k) {
            // A frame's share: 1470 or 266 or 267 sample frames.
            const long frames = std::lround(c.format.rate * (k + 1) / 30.0) -
                                std::lround(c.format.rate * k / 30.0);
            std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * c.format.channels);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>((given.size() + i) * 256 % 65536 - 32768);
            ASSERT_TRUE(writer.AddSound(samples)) << writer.Error();
            given.insert(given.end(), samples.begin(), samples.end());
            std::vector<std::uint8_t> frame = SyntheticFrame(kWidth, kHeight, k);
            ASSERT_TRUE(writer.AddFrame(frame));
        }
        ASSERT_TRUE(writer.Finish()) << writer.Error();
        SF_INFO info{};
        SNDFILE* wav = sf_open((folder / "sound.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(info.format, c.sfFormat);
        EXPECT_EQ(info.samplerate, c.format.rate);
        EXPECT_EQ(info.channels, c.format.channels);
        EXPECT_EQ(info.frames, c.format.rate * kFrames / 30);
        std::vector<std::int16_t> read(given.size());
        EXPECT_EQ(sf_readf_short(wav, read.data(), info.frames), info.frames);
        sf_close(wav);
        EXPECT_EQ(read, given);
    }
}

TEST_F(PngSequence, BytesAreTheSameWithAnyNumberOfWriters) {
    Record(m_dir / "one", 1);
    Record(m_dir / "four", 4);
    for (int k = 0; k < kFrames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        const std::string a = ReadBytes(m_dir / "one" / name);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == ReadBytes(m_dir / "four" / name)) << name;
    }
}

TEST_F(PngSequence, FolderThatCannotBeMadeFailsAtOpen) {
    std::ofstream(m_dir / "file") << "x";
    CPngSequenceWriter writer((m_dir / "file" / "out").string());
    EXPECT_FALSE(writer.Open({kWidth, kHeight, 30}));
    EXPECT_EQ(writer.Error(),
              "Can't create the folder for the recording:\n" + (m_dir / "file" / "out").string());
}

TEST_F(PngSequence, FrameThatCannotBeWrittenStopsTheRecordingWithItsName) {
    // A folder where frame 3 should go: no file can be made there, even by root.
    fs::create_directories(m_dir / "frame-00003.png");
    CPngSequenceWriter writer(m_dir.string(), 2);
    ASSERT_TRUE(writer.Open({kWidth, kHeight, 30}));
    int accepted = 0;
    for (int k = 0; k < 200; ++k) {
        std::vector<std::uint8_t> frame = SyntheticFrame(kWidth, kHeight, k);
        if (!writer.AddFrame(frame)) break;
        ++accepted;
    }
    EXPECT_FALSE(writer.Finish());
    EXPECT_LT(accepted, 200) << "the show went on after the failure";
    EXPECT_EQ(writer.Error(),
              "Can't write frame:\n" + (m_dir / "frame-00003.png").string() + "\n(Is a directory)");
}

TEST_F(PngSequence, FrameSmallerThanTheRecordingIsRefused) {
    // Cut short, and RGB where RGBA is due.
    for (const std::size_t size : {std::size_t(10), std::size_t(kWidth) * kHeight * 3}) {
        CPngSequenceWriter writer(m_dir.string());
        ASSERT_TRUE(writer.Open({kWidth, kHeight, 30}));
        std::vector<std::uint8_t> frame(size);
        EXPECT_FALSE(writer.AddFrame(frame));
        EXPECT_FALSE(writer.Finish());
        EXPECT_NE(writer.Error().find("frame-00000.png"), std::string::npos) << writer.Error();
    }
}

// The show hands its buffer over and gets a spare back: once frames have
// been written, the spares are their buffers, already the right size.
TEST(FrameQueue, BuffersComeBackForTheNextFrames) {
    CFrameQueue queue(2);
    std::vector<std::uint8_t> buffer(1000, 7);
    const std::uint8_t* first = buffer.data();
    ASSERT_TRUE(queue.Push(buffer));
    CFrameQueue::Item item;
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(item.index, 0);
    EXPECT_EQ(item.pixels.data(), first);  // moved, not copied
    queue.Recycle(std::move(item.pixels));
    buffer.assign(1000, 8);
    ASSERT_TRUE(queue.Push(buffer));
    EXPECT_EQ(buffer.data(), first);
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(item.index, 1);
    EXPECT_EQ(item.pixels[0], 8);
}

// A show waiting on a full queue is let go when writing fails, and writers
// drain what is queued after the last frame.
TEST(FrameQueue, AbortReleasesAWaitingShowAndCloseDrains) {
    CFrameQueue full(1);
    std::vector<std::uint8_t> frame(4);
    ASSERT_TRUE(full.Push(frame));
    bool pushed = true;
    std::thread show([&] { pushed = full.Push(frame); });
    full.Abort();
    show.join();
    EXPECT_FALSE(pushed);

    CFrameQueue drained(3);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(drained.Push(frame));
    drained.Close();
    CFrameQueue::Item item;
    int popped = 0;
    while (drained.Pop(item)) EXPECT_EQ(item.index, popped++);
    EXPECT_EQ(popped, 3);
    EXPECT_FALSE(drained.Push(frame));
}

TEST(RecordTarget, KindFollowsTheExtension) {
    const fs::path dir =
        fs::temp_directory_path() / ("vexa-target-" + std::to_string(getpid()) + ".mp4");
    fs::create_directories(dir);
    const struct {
        std::string target;
        TargetKind kind;
    } cases[] = {
        {"out", TargetKind::Folder},         {"runs/2024.05/", TargetKind::Folder},
        {dir.string(), TargetKind::Folder},  {"clip.mp4", TargetKind::Video},
        {"a/b/CLIP.MKV", TargetKind::Video}, {"show.webm", TargetKind::Video},
        {"show.avi", TargetKind::Unknown},   {"frames.png", TargetKind::Unknown},
        {".hidden", TargetKind::Folder},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOfTarget(c.target), c.kind) << c.target;
    fs::remove_all(dir);

    std::string error;
    EXPECT_EQ(MakeFrameSink("show.avi", error), nullptr);
    EXPECT_EQ(error,
              "Can't record into show.avi:\nits extension names no kind of recording. Give a "
              "folder (for PNG frames and sound.wav) or a video file ending in .mp4, .mkv or "
              ".webm.");
    EXPECT_NE(dynamic_cast<CPngSequenceWriter*>(MakeFrameSink("out", error).get()), nullptr);
}

}  // namespace
