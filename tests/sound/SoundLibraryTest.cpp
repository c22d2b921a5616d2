#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "Decoder.h"
#include "OpenALSound.h"
#include "SoundTestData.h"
#include "TestMusic.h"
#include "TestSupport.h"

using namespace vexa::sound;
namespace fs = std::filesystem;

namespace {

// A file of the test music the build makes.
std::string Music(const char* name) { return testmusic::File(name).string(); }

// A sound file in this program's own temporary folder, removed at its end.
std::string TempWav(const char* name) {
    static const TempDir dir;
    return (dir.path() / name).string();
}

// The whole file as the decoder gives it.
std::vector<std::int16_t> DecodeAll(const std::string& path) {
    auto d = OpenStream(path.c_str(), false, nullptr, nullptr);
    std::vector<std::int16_t> all, buf(kMaxReadFrames * 2);
    int n;
    while (d && (n = d->Read(buf.data(), kMaxReadFrames)) > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + n * d->Channels());
    return all;
}

double ChannelRmsDb(const soundtest::Wav& w, int channel) {
    std::vector<std::int16_t> one;
    for (size_t i = channel; i < w.samples.size(); i += w.channels) one.push_back(w.samples[i]);
    return soundtest::RmsDb(one, 0, one.size());
}

class RecordingDevice : public testing::Test {
protected:
    void TearDown() override { lib.Free(); }
    COpenALSound lib;
};

}  // namespace

TEST_F(RecordingDevice, ReportsItsVersion) {
    EXPECT_GE(lib.GetVersion(), 0x00080000u);
    EXPECT_EQ(lib.GetVersion(), kVersion);
}

// What the device mixes is the track itself, sample for sample, and the
// channel data of each frame is the part the mixer plays at that moment.
TEST_F(RecordingDevice, MixesTheTrackAndShowsWhatPlaysNow) {
    const std::string wav = TempWav("vexa-mix.wav");
    const std::string track = Music("tune.wav");
    const std::vector<std::int16_t> decoded = DecodeAll(track);
    ASSERT_EQ(decoded.size(), size_t(testmusic::kTuneFrames) * 2);

    ASSERT_TRUE(lib.InitRecording(44100, 0, wav.c_str()));
    ASSERT_TRUE(lib.Start());
    ASSERT_TRUE(lib.SetVolume(100));
    const Channel ch = lib.StreamCreateFile(track.c_str(), 0);
    ASSERT_NE(ch, 0u);
    EXPECT_EQ(lib.ChannelWaitOpen(ch, 0), OpenState::Ready);  // at once when recording
    ASSERT_TRUE(lib.ChannelPlay(ch));
    std::int16_t data[1103];
    for (int frame = 0; frame < 60; ++frame) {
        const int bytes = lib.ChannelGetData(ch, data, 2205);
        ASSERT_EQ(bytes, 2204);  // 551 whole stereo frames
        const size_t at = size_t(frame) * 1470 * 2;
        for (int i = 0; i < 1102; ++i) ASSERT_EQ(data[i], decoded[at + i]) << frame << " " << i;
        ASSERT_TRUE(lib.RenderRecording(1.0 / 30.0));
        EXPECT_TRUE(lib.ChannelIsActive(ch));
    }
    lib.Free();
    const soundtest::Wav w = soundtest::ReadWav(wav);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.channels, 2);
    ASSERT_EQ(w.Frames(), 60 * 1470);
    // OpenAL Soft's output limiter looks ahead by a millisecond or so: find
    // that delay, then the mix must be the track up to dither.
    auto worstAt = [&](int lag) {
        int worst = 0;
        for (size_t i = 2 * lag; i < w.samples.size(); ++i)
            worst = std::max(worst, std::abs(int(w.samples[i]) - int(decoded[i - 2 * lag])));
        return worst;
    };
    int bestLag = 0;
    for (int lag = 1; lag <= 256; ++lag)
        if (worstAt(lag) < worstAt(bestLag)) bestLag = lag;
    EXPECT_LE(worstAt(bestLag), 2) << "delay " << bestLag;
    EXPECT_LT(bestLag, 100);
}

// The master volume is a linear gain: 50 is half the amplitude.
TEST_F(RecordingDevice, VolumeScalesTheMix) {
    const std::string wav = TempWav("vexa-volume.wav");
    double full = 0.0;
    for (int volume : {100, 50, 10}) {
        ASSERT_TRUE(lib.InitRecording(44100, 0, wav.c_str()));
        ASSERT_TRUE(lib.SetVolume(volume));
        const Channel ch = lib.MusicLoad(Music("walk.it").c_str(), 0x12);
        ASSERT_TRUE(lib.ChannelPlay(ch));
        ASSERT_TRUE(lib.RenderRecording(1.0));
        lib.Free();
        const soundtest::Wav w = soundtest::ReadWav(wav);
        const double db = soundtest::RmsDb(w.samples, 0, w.samples.size());
        if (volume == 100) full = db;
        EXPECT_NEAR(db - full, 20.0 * std::log10(volume / 100.0), 0.2) << volume;
    }
}

// Lengths add up to whole frames of the total, in the format asked for.
TEST_F(RecordingDevice, WritesExactLengthsInTheAskedFormat) {
    struct Case {
        unsigned flags;
        int channels;
        int subtype;
    } cases[] = {
        {0, 2, SF_FORMAT_PCM_16},
        {kDeviceMono, 1, SF_FORMAT_PCM_16},
        {kDevice8Bits | kDeviceMono, 1, SF_FORMAT_PCM_U8},
        {kDevice8Bits | kDevice3D, 2, SF_FORMAT_PCM_U8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string wav = TempWav("vexa-length.wav");
        ASSERT_TRUE(lib.InitRecording(44100, c.flags, wav.c_str()));
        EXPECT_FALSE(lib.Init(44100, 0));  // one device at a time
        for (int i = 0; i < 240; ++i) ASSERT_TRUE(lib.RenderRecording(1.0 / 30.0));
        for (int i = 0; i < 7; ++i) ASSERT_TRUE(lib.RenderRecording(1.0 / 7.0));
        lib.Free();
        const soundtest::Wav w = soundtest::ReadWav(wav);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.Frames(), 9 * 44100);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_EQ(w.format & SF_FORMAT_SUBMASK, c.subtype);
    }
}

// Without a file the device hands each step's samples to the caller: the
// very samples the file would hold, as many as the steps add up to.
TEST_F(RecordingDevice, HandsOverTheSamplesTheFileWouldHold) {
    const std::string tone = TempWav("vexa-tone.wav");
    {
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(tone.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<std::int16_t> samples(22050);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(9000 * std::sin(0.05 * double(i)));
        sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(f);
    }
    const std::vector<double> steps = {1.0 / 30, 1.0 / 7, 1.0 / 30, 0.0, 1.0 / 3, 1.0 / 30};
    auto play = [&](const char* wav) {
        ASSERT_TRUE(lib.InitRecording(44100, 0, wav));
        ASSERT_TRUE(lib.Start());
        ASSERT_TRUE(lib.SetVolume(100));
        const Channel ch = lib.StreamCreateFile(tone.c_str(), 0);
        ASSERT_EQ(lib.ChannelWaitOpen(ch, 0), OpenState::Ready);
        ASSERT_TRUE(lib.ChannelPlay(ch));
    };
    const std::string file = TempWav("vexa-samples.wav");
    play(file.c_str());
    for (const double step : steps) ASSERT_TRUE(lib.RenderRecording(step));
    lib.Free();
    const soundtest::Wav written = soundtest::ReadWav(file);
    ASSERT_TRUE(written.ok);

    play(nullptr);
    std::vector<std::int16_t> handed;
    double seconds = 0.0;
    long before = 0;
    for (const double step : steps) {
        const std::int16_t* samples = nullptr;
        const long frames = lib.RenderRecordingSamples(step, &samples);
        seconds += step;
        ASSERT_EQ(before + frames, std::lround(seconds * 44100)) << step;
        before += frames;
        handed.insert(handed.end(), samples, samples + frames * 2);
    }
    EXPECT_EQ(handed, written.samples);
    EXPECT_GT(soundtest::RmsDb(handed, 0, handed.size()), -30.0);
    lib.Free();
    const std::int16_t* none = nullptr;
    EXPECT_EQ(lib.RenderRecordingSamples(0.1, &none), -1);
}

TEST_F(RecordingDevice, NothingWorksWithoutADevice) {
    EXPECT_FALSE(lib.Start());
    EXPECT_FALSE(lib.SetVolume(50));
    EXPECT_FALSE(lib.RenderRecording(0.1));
    EXPECT_EQ(lib.MusicLoad("x.xm", 0x12), 0u);
    EXPECT_EQ(lib.StreamCreateFile("x.wav", 0), 0u);
    EXPECT_FALSE(lib.ChannelIsActive(1));
    EXPECT_FALSE(lib.InitRecording(44100, 0, "/nonexistent-folder/sound.wav"));
}

// A track ends by itself: inactive right after its last sample, silent
// after that, and released by the free of its own kind.
TEST_F(RecordingDevice, ShortTrackEndsAndIsReleased) {
    ASSERT_TRUE(lib.InitRecording(44100, 0, TempWav("vexa-end.wav").c_str()));
    const Channel ch = lib.StreamCreateFile(Music("blip.wav").c_str(), 0);
    ASSERT_EQ(lib.ChannelWaitOpen(ch, 0), OpenState::Ready);
    ASSERT_TRUE(lib.ChannelPlay(ch));
    int endedAt = -1;
    for (int frame = 0; frame < 30 && endedAt < 0; ++frame) {
        ASSERT_TRUE(lib.RenderRecording(1.0 / 30.0));
        if (!lib.ChannelIsActive(ch)) endedAt = frame;
    }
    // 1052 frames at 4143 Hz are 0.254 s: the end shows in the 8th frame.
    EXPECT_EQ(endedAt, 7);
    std::int16_t data[1102];
    EXPECT_EQ(lib.ChannelGetData(ch, data, 2205), 0);
    EXPECT_FALSE(lib.MusicFree(ch));  // a stream is no music
    EXPECT_EQ(lib.ChannelCount(), 1);
    EXPECT_TRUE(lib.StreamFree(ch));
    EXPECT_FALSE(lib.StreamFree(ch));
    EXPECT_EQ(lib.ChannelCount(), 0);
}

namespace {

// Every good file plays through the device into audible sound, and every
// damaged one either plays (`mayFail` false) or fails its opening.
void ExpectEachPlaysOrFailsItsOpening(COpenALSound& lib, const std::string& wav,
                                      const std::vector<std::pair<fs::path, bool>>& files) {
    for (const auto& [p, mayFail] : files) {
        SCOPED_TRACE(p.string());
        const bool module = soundtest::IsModuleFile(p);
        ASSERT_TRUE(lib.InitRecording(44100, 0, wav.c_str()));
        ASSERT_TRUE(lib.SetVolume(100));
        const Channel ch = module ? lib.MusicLoad(p.c_str(), 0x12)
                                  : lib.StreamCreateFile(p.c_str(), 0);
        ASSERT_NE(ch, 0u);
        const OpenState state = lib.ChannelWaitOpen(ch, 0);
        if (mayFail) {
            EXPECT_EQ(state, OpenState::Failed);
            EXPECT_FALSE(lib.ChannelPlay(ch));
            EXPECT_TRUE(module ? lib.MusicFree(ch) : lib.StreamFree(ch));
            lib.Free();
            continue;
        }
        ASSERT_EQ(state, OpenState::Ready);
        ASSERT_TRUE(lib.ChannelPlay(ch));
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(lib.RenderRecording(0.1));
        lib.Free();
        const soundtest::Wav w = soundtest::ReadWav(wav);
        ASSERT_EQ(w.Frames(), 3 * 44100);
        // The conformance signal l1-fl2.mp1 sits at -23 dBFS RMS; the rest is louder.
        EXPECT_GT(soundtest::RmsDb(w.samples, 0, w.samples.size()), -45.0);
        EXPECT_LT(soundtest::LongestClipRun(w.samples, w.channels), 64);
    }
}

}  // namespace

TEST_F(RecordingDevice, EveryFilePlaysOrFailsItsOpening) {
    std::vector<std::pair<fs::path, bool>> files;
    for (const char* name :
         {"walk.it", "walk.mo3", "steps.mo3", "loud.mo3", "tune.wav", "tune.flac", "tune.ogg",
          "tune.mp3", "low.wav", "low.mp3", "adpcm.wav", "blip.wav", "bad/cut.it", "bad/cut.mo3"})
        files.emplace_back(testmusic::File(name), false);
    for (const char* name : {"bad/noise.xm", "bad/empty.mo3", "bad/text.mp3", "bad/picture.wav"})
        files.emplace_back(testmusic::File(name), true);
    ExpectEachPlaysOrFailsItsOpening(lib, TempWav("vexa-all.wav"), files);
}

class RecordingDeviceRealFiles : public RecordingDevice {};

TEST_F(RecordingDeviceRealFiles, EveryFilePlaysOrFailsItsOpening) {
    SKIP_WITHOUT_TESTDATA();
    std::vector<std::pair<fs::path, bool>> files;
    for (const char* folder : {"modules", "mo3", "streams", "bad"})
        for (const fs::path& p : soundtest::FilesIn(folder)) {
            const bool bad = p.parent_path().filename() == "bad";
            const bool mayFail = bad && p.filename().string().rfind("trunc", 0) != 0 &&
                                 p.filename() != "hereyes_remake_truncated128k.mo3";
            files.emplace_back(p, mayFail);
        }
    ExpectEachPlaysOrFailsItsOpening(lib, TempWav("vexa-all-real.wav"), files);
}

// 3D sources are mono, placed in a left-handed frame: +x is to the right of
// a listener facing +z with +y up. Farther is quieter.
TEST_F(RecordingDevice, ThreeDSourceIsPlacedInTheScene) {
    struct Case {
        Vector3 pos;
        bool rightLouder;
    } cases[] = {{{100, 0, 0}, true}, {{-100, 0, 0}, false}};
    double nearDb = 0.0;
    for (const Case& c : cases) {
        const std::string wav = TempWav("vexa-3d.wav");
        ASSERT_TRUE(lib.InitRecording(44100, kDevice3D, wav.c_str()));
        ASSERT_TRUE(lib.Set3DFactors(0.03f, 1.0f, 1.0f));
        const Channel ch = lib.MusicLoad(Music("walk.it").c_str(), 0x92);
        ASSERT_EQ(lib.ChannelWaitOpen(ch, 0), OpenState::Ready);
        ASSERT_TRUE(lib.ChannelSet3DAttributes(ch, 0, 30.0f, 1000.0f, 0, 0, 100));
        ASSERT_TRUE(lib.ChannelSet3DPosition(ch, c.pos, {0, 0, 1}, {}));
        ASSERT_TRUE(lib.Set3DPosition({}, {}, {0, 0, 1}, {0, 1, 0}));
        lib.Apply3D();
        ASSERT_TRUE(lib.ChannelPlay(ch));
        std::int16_t data[1103];
        EXPECT_EQ(lib.ChannelGetData(ch, data, 2205), 2204);  // mono: 1102 frames
        ASSERT_TRUE(lib.RenderRecording(1.0));
        lib.Free();
        const soundtest::Wav w = soundtest::ReadWav(wav);
        const double left = ChannelRmsDb(w, 0), right = ChannelRmsDb(w, 1);
        EXPECT_GT(c.rightLouder ? right - left : left - right, 3.0) << left << " " << right;
        nearDb = std::max(left, right);
    }
    // The same source 10 times farther than its minimum distance.
    const std::string wav = TempWav("vexa-3d-far.wav");
    ASSERT_TRUE(lib.InitRecording(44100, kDevice3D, wav.c_str()));
    const Channel ch = lib.MusicLoad(Music("walk.it").c_str(), 0x92);
    ASSERT_TRUE(lib.ChannelSet3DAttributes(ch, 0, 30.0f, 1000.0f, 0, 0, 100));
    ASSERT_TRUE(lib.ChannelSet3DPosition(ch, {-1000, 0, 0}, {0, 0, 1}, {}));
    lib.Apply3D();
    ASSERT_TRUE(lib.ChannelPlay(ch));
    ASSERT_TRUE(lib.RenderRecording(1.0));
    lib.Free();
    const soundtest::Wav w = soundtest::ReadWav(wav);
    EXPECT_LT(std::max(ChannelRmsDb(w, 0), ChannelRmsDb(w, 1)), nearDb - 10.0);
}

// The smallest lag (limiter look-ahead) at which `mix` is `expected` up to
// `tolerance`, over the first `values` interleaved values; -1 for none.
int LagOfMatch(const std::vector<std::int16_t>& mix, const std::vector<std::int16_t>& expected,
               size_t values, int tolerance) {
    for (int lag = 0; lag <= 256; ++lag) {
        bool same = true;
        for (size_t i = 0; i < values && same; ++i) {
            const size_t at = i + 2 * lag;
            same = at < mix.size() && std::abs(int(mix[at]) - int(expected[i])) <= tolerance;
        }
        if (same) return lag;
    }
    return -1;
}

// A channel moved before it plays starts at the new place, sample for
// sample; moved while playing it goes on from there after a fade-in from
// silence; the position it reports follows what the mixer played.
TEST_F(RecordingDevice, MovesWithinAStreamAndFadesIn) {
    const std::string wav = TempWav("vexa-move.wav");
    const std::string track = Music("tune.wav");
    const std::vector<std::int16_t> decoded = DecodeAll(track);
    ASSERT_TRUE(lib.InitRecording(44100, 0, wav.c_str()));
    ASSERT_TRUE(lib.SetVolume(100));
    const Channel ch = lib.StreamCreateFile(track.c_str(), 0);
    ASSERT_EQ(lib.ChannelWaitOpen(ch, 0), OpenState::Ready);
    EXPECT_DOUBLE_EQ(lib.ChannelGetPosition(ch), 0.0);
    ASSERT_TRUE(lib.ChannelSetPosition(ch, 1.5, 0));
    EXPECT_DOUBLE_EQ(lib.ChannelGetPosition(ch), 1.5);
    ASSERT_TRUE(lib.ChannelPlay(ch));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(lib.RenderRecording(1.0 / 30.0));
    EXPECT_NEAR(lib.ChannelGetPosition(ch), 2.0, 1.0 / 44100);
    ASSERT_TRUE(lib.ChannelSetPosition(ch, 0.25, 200));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(lib.RenderRecording(1.0 / 30.0));
    EXPECT_NEAR(lib.ChannelGetPosition(ch), 0.75, 1.0 / 44100);
    lib.Free();

    const soundtest::Wav w = soundtest::ReadWav(wav);
    ASSERT_EQ(w.Frames(), 44100);
    const std::vector<std::int16_t> first(w.samples.begin(), w.samples.begin() + 22050 * 2);
    const std::vector<std::int16_t> from15(decoded.begin() + 66150 * 2, decoded.end());
    const int lag = LagOfMatch(first, from15, 20000 * 2, 2);
    ASSERT_GE(lag, 0) << "the first half second is not the track from 1.5 s";
    // The second half: the track from 0.25 s, rising from silence over 200 ms.
    const std::vector<std::int16_t> second(w.samples.begin() + 22050 * 2 + 2 * lag,
                                           w.samples.end());
    std::vector<std::int16_t> faded(decoded.begin() + 11025 * 2, decoded.begin() + 33075 * 2);
    for (size_t i = 0; i < faded.size(); ++i) {
        const size_t frame = i / 2;
        if (frame < 8820) faded[i] = std::int16_t(std::lround(faded[i] * (frame / 8820.0f)));
    }
    EXPECT_EQ(LagOfMatch(second, faded, 20000 * 2, 3), 0) << "no fade-in from 0.25 s";
}

// A module moves to the same sound it plays there when played through, and
// a move past its end ends it; nothing moves that is not a channel.
TEST_F(RecordingDevice, MovesWithinAModule) {
    const std::string track = Music("walk.it");
    auto module = OpenModule(track.c_str(), 44100, false, 0x12, nullptr, nullptr);
    ASSERT_TRUE(module);
    std::vector<std::int16_t> through(size_t(21 * 44100) * 2);
    for (size_t done = 0; done < through.size() / 2;) {
        const int n =
            module->Read(through.data() + done * 2,
                         int(std::min<size_t>(kMaxReadFrames, through.size() / 2 - done)));
        ASSERT_GT(n, 0);
        done += size_t(n);
    }
    const std::vector<std::int16_t> from20(through.begin() + 20 * 44100 * 2, through.end());

    const std::string wav = TempWav("vexa-move-module.wav");
    ASSERT_TRUE(lib.InitRecording(44100, 0, wav.c_str()));
    ASSERT_TRUE(lib.SetVolume(100));
    const Channel ch = lib.MusicLoad(track.c_str(), 0x12);
    ASSERT_TRUE(lib.ChannelSetPosition(ch, 20.0, 0));
    ASSERT_TRUE(lib.ChannelPlay(ch));
    ASSERT_TRUE(lib.RenderRecording(0.5));
    EXPECT_NEAR(lib.ChannelGetPosition(ch), 20.5, 1.0 / 44100);
    ASSERT_TRUE(lib.ChannelSetPosition(ch, 3600.0, 0));
    ASSERT_TRUE(lib.RenderRecording(0.1));
    EXPECT_FALSE(lib.ChannelIsActive(ch));
    EXPECT_FALSE(lib.ChannelSetPosition(ch, 1.0, 0)) << "an ended channel stays ended";
    EXPECT_FALSE(lib.ChannelSetPosition(999, 1.0, 0));
    EXPECT_FALSE(lib.ChannelSetPosition(ch + 1, -1.0, 0));
    EXPECT_EQ(lib.ChannelGetPosition(999), -1.0);
    lib.Free();

    const soundtest::Wav w = soundtest::ReadWav(wav);
    ASSERT_GE(w.Frames(), 22050);
    // libopenmpt rebuilds the notes sounding at 20 s: the sound is the one
    // played through, within a little.
    const std::vector<std::int16_t> moved(w.samples.begin(), w.samples.begin() + 22050 * 2);
    double diff = 0, power = 0;
    int bestLag = 0;
    double best = 1e300;
    for (int lag = 0; lag <= 256; ++lag) {
        double d = 0;
        for (size_t i = 0; i + 2 * lag < moved.size() && i < 20000 * 2; ++i)
            d += std::pow(double(moved[i + 2 * lag]) - from20[i], 2);
        if (d < best) best = d, bestLag = lag;
    }
    for (size_t i = 0; i < 20000 * 2; ++i) {
        diff += std::pow(double(moved[i + 2 * bestLag]) - from20[i], 2);
        power += double(from20[i]) * from20[i];
    }
    EXPECT_LT(diff, 0.01 * power) << "lag " << bestLag;
}

// The output device, here OpenAL Soft's wave writer (see ALSOFT_CONF in the
// test's environment): files open and play on the library's threads.
class OutputDevice : public testing::Test {
protected:
    void SetUp() override {
        if (!lib.Init(44100, 0)) GTEST_SKIP() << "no OpenAL output device (ALSOFT_CONF unset?)";
        ASSERT_TRUE(lib.Start());
    }
    void TearDown() override { lib.Free(); }

    // Polls `done` for at most five seconds.
    template <class F>
    static bool Within5s(F done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    COpenALSound lib;
};

TEST_F(OutputDevice, PlaysUntilTheTrackEnds) {
    const Channel ch = lib.StreamCreateFile(Music("blip.wav").c_str(), 0);
    ASSERT_NE(ch, 0u);
    ASSERT_TRUE(Within5s([&] { return lib.ChannelWaitOpen(ch, 10) != OpenState::Pending; }));
    ASSERT_EQ(lib.ChannelWaitOpen(ch, 0), OpenState::Ready);
    ASSERT_TRUE(lib.ChannelPlay(ch));
    EXPECT_TRUE(lib.ChannelIsActive(ch));
    std::int16_t data[1102];
    EXPECT_GT(lib.ChannelGetData(ch, data, 2205), 0);
    EXPECT_TRUE(Within5s([&] { return !lib.ChannelIsActive(ch); }));
    EXPECT_TRUE(lib.StreamFree(ch));
}

TEST_F(OutputDevice, FailedOpeningsAreReported) {
    for (const char* f : {"bad/noise.xm", "bad/empty.mo3", "no/such/file.it"}) {
        const Channel ch = lib.MusicLoad(Music(f).c_str(), 0x12);
        ASSERT_NE(ch, 0u);
        EXPECT_TRUE(Within5s([&] { return lib.ChannelWaitOpen(ch, 10) == OpenState::Failed; }))
            << f;
        EXPECT_TRUE(lib.MusicFree(ch));
    }
    EXPECT_EQ(lib.ChannelCount(), 0);
}

// Channels freed at any stage, also while still opening, leave nothing
// behind; a device freed with openings under way returns.
TEST_F(OutputDevice, ManyTracksLeaveNothingBehind) {
    for (int i = 0; i < 40; ++i) {
        const bool music = i % 2 == 0;
        const Channel ch = music ? lib.MusicLoad(Music("walk.mo3").c_str(), 0x12)
                                 : lib.StreamCreateFile(Music("tune.mp3").c_str(), 0);
        if (i % 4 < 2) {
            ASSERT_TRUE(Within5s([&] { return lib.ChannelWaitOpen(ch, 10) == OpenState::Ready; }));
            ASSERT_TRUE(lib.ChannelPlay(ch));
        }
        EXPECT_TRUE(music ? lib.MusicFree(ch) : lib.StreamFree(ch));
    }
    EXPECT_EQ(lib.ChannelCount(), 0);
    for (int i = 0; i < 3; ++i) lib.MusicLoad(Music("steps.mo3").c_str(), 0x12);
    lib.Free();
    EXPECT_EQ(lib.ChannelCount(), 0);
    EXPECT_TRUE(lib.Init(44100, kDevice3D));  // and it opens again
}
