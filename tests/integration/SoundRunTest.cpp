// The real vexa-saver binary with sound: a recording whose sound track is
// the playlist in step with the frames, the plain window heard through
// OpenAL Soft's wave writer, and the fall-backs when the sound library or
// the device is missing.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Decoder.h"
#include "FrameLog.h"
#include "PngFile.h"
#include "Probe.h"
#include "RunProgram.h"
#include "TestMusic.h"
#include "WaveCapture.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {


fs::path TestData() { return VEXA_TESTDATA_DIR; }
fs::path Music(const char* name) { return testmusic::File(name); }

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, full scale = 1
    std::int64_t Frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
    // RMS in dBFS of [from, to) seconds.
    double RmsDb(double from, double to) const {
        const auto a = std::min<size_t>(samples.size(), size_t(from * rate) * channels);
        const auto b = std::min<size_t>(samples.size(), size_t(to * rate) * channels);
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
        return b > a ? 10.0 * std::log10(sum / double(b - a) + 1e-20) : -200.0;
    }
    // Longest run of one channel's samples at full scale.
    int LongestClipRun() const {
        int longest = 0;
        for (int c = 0; c < channels; ++c)
            for (size_t i = c, run = 0; i < samples.size(); i += channels) {
                run = std::fabs(samples[i]) >= 32767.0f / 32768.0f ? run + 1 : 0;
                longest = std::max(longest, int(run));
            }
        return longest;
    }
};

Sound ReadSound(const fs::path& path) {
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.samples.resize(size_t(info.frames) * info.channels);
    s.samples.resize(size_t(sf_readf_float(f, s.samples.data(), info.frames)) * info.channels);
    sf_close(f);
    return s;
}

// The opening of a track as the player's decoder gives it, as floats.
std::vector<float> Opening(const fs::path& track, double seconds) {
    const bool module = track.extension() != ".wav";
    auto d = module ? vexa::sound::OpenModule(track.c_str(), 44100, false, 0x12, nullptr, nullptr)
                    : vexa::sound::OpenStream(track.c_str(), false, nullptr, nullptr);
    std::vector<float> out;
    if (!d) return out;
    std::vector<std::int16_t> buf(vexa::sound::kMaxReadFrames * 2);
    while (out.size() < size_t(seconds * 44100) * 2) {
        const int n = d->Read(buf.data(), vexa::sound::kMaxReadFrames);
        if (n <= 0) break;
        for (int i = 0; i < n * 2; ++i) out.push_back(buf[i] / 32768.0f);
    }
    return out;
}

// The first offset (in frames, from `from` on, at most `span` later) at
// which `track` lies in `sound` within dither; -1 when it does not.
std::int64_t FindTrack(const Sound& sound, const std::vector<float>& track, std::int64_t from,
                       std::int64_t span) {
    for (std::int64_t at = from; at <= from + span; ++at) {
        if ((at + std::int64_t(track.size()) / 2) * 2 > std::int64_t(sound.samples.size())) break;
        bool same = true;
        for (size_t i = 0; i < track.size() && same; ++i)
            same = std::fabs(sound.samples[at * 2 + i] - track[i]) <= 3.0f / 32768.0f;
        if (same) return at;
    }
    return -1;
}

class SoundRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("vexa-sound-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        UseDriver("wave");
    }
    void TearDown() override {
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    // Settings with the playlist `entries` (relative to the test music or absolute).
    void WriteSettings(const std::string& extra, const std::vector<std::string>& entries) {
        std::ofstream out(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf");
        out << extra << "\n[Playlist]\nSize=" << entries.size() << "\n";
        for (size_t i = 0; i < entries.size(); ++i) {
            const fs::path p =
                entries[i][0] == '/' ? fs::path(entries[i]) : testmusic::File(entries[i]);
            out << "Entry" << i + 1 << "=" << p.string() << "\n";
        }
    }
    void UseDriver(const char* driver) {
        std::ofstream(m_dir / "alsoft.conf") << "[general]\ndrivers = " << driver
                                             << "\n[wave]\nfile = " << (m_dir / "out.wav").string()
                                             << "\n";
    }
    Env Environment() const {
        return {{"XDG_CONFIG_HOME", (m_dir / "config").string()},
                {"XDG_DATA_HOME", (m_dir / "data").string()},
                {"XDG_STATE_HOME", (m_dir / "state").string()},
                {"VEXA_MESSAGES", "stderr"},
                {"ALSOFT_CONF", (m_dir / "alsoft.conf").string()},
                {"XSCREENSAVER_WINDOW", std::nullopt}};
    }
    ProgramResult Saver(std::vector<std::string> args, const std::string& program = VEXA_SAVER_BIN) {
        args.insert(args.begin(), program);
        ProgramResult r = RunProgram(args, Environment());
        EXPECT_FALSE(r.timedOut);
        return r;
    }
    // Runs --window until `ready` holds (at most 30 s), then closes it with a
    // key; `extra` changes the environment. m_window and m_xDisplay name the
    // window meanwhile.
    ProgramResult WindowUntil(const std::function<bool()>& ready, const Env& extra = {}) {
        // On an X server of its own, where no other test's window takes the key.
        CTestXServer server;
        if (!server.Start()) {
            ADD_FAILURE() << "Xvfb did not start";
            return {};
        }
        const Env display = {{"DISPLAY", server.Display()}};
        SpawnOptions options;
        options.env = Environment();
        options.env["DISPLAY"] = server.Display();
        for (const auto& [name, value] : extra) options.env[name] = value;
        m_xDisplay = server.Display();
        const std::string errPath = (m_dir / "stderr.txt").string();
        options.errPath = errPath;
        const pid_t pid = SpawnProgram({VEXA_SAVER_BIN, "--window", "320x240"}, options);
        ProgramResult result;
        if (pid <= 0) return result;
        const std::string id = WaitForWindowOf(pid, server.Display(), "Vexa Saver");
        const bool shown = !id.empty();
        EXPECT_TRUE(shown);
        m_window = id;
        EXPECT_TRUE(WaitFor(ready, 30));
        if (shown) RunProgram({"/usr/bin/xdotool", "key", "--window", id, "space"}, display);
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
        } else if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        std::ifstream in(errPath);
        result.err.assign(std::istreambuf_iterator<char>(in), {});
        return result;
    }
    // Lit pixels of a frame above the bottom fifth (the emblem's rows).
    int LitPixels(const fs::path& png) {
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        EXPECT_TRUE(vexa::ReadPng(png.string(), w, h, rgb)) << png;
        int lit = 0;
        for (int y = 0; y < h * 8 / 10; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                lit += std::max({p[0], p[1], p[2]}) > 8;
            }
        return lit;
    }
    double MeanLit(const fs::path& dir, int first, int last) {
        double sum = 0;
        for (int k = first; k < last; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.png", k);
            sum += LitPixels(dir / name);
        }
        return sum / (last - first);
    }
    void ExpectBadEntriesDroppedAndTheLastPlays(const std::vector<fs::path>& list) {
        std::vector<std::string> entries;
        for (const fs::path& p : list) entries.push_back(p.string());
        WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=1\nRandom=0", entries);
        const fs::path out = m_dir / "out";
        const ProgramResult r =
            Saver({"--record", out.string(), "--seconds", "3", "--size", "64x48"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Sound s = ReadSound(out / "sound.wav");
        EXPECT_EQ(s.Frames(), 3 * 44100);
        EXPECT_GT(s.RmsDb(1.0, 3.0), -40.0);
        EXPECT_LT(s.LongestClipRun(), 8);
    }

    // Pure white pixels in the upper left corner of the window, where a
    // notice stands.
    int NoticeLight() const {
        Display* dpy = XOpenDisplay(m_xDisplay.c_str());
        if (!dpy || m_window.empty()) return dpy ? (XCloseDisplay(dpy), 0) : 0;
        int white = 0;
        if (XImage* img = XGetImage(dpy, std::stoul(m_window), 0, 0, 160, 30, AllPlanes, ZPixmap)) {
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 160; ++x) white += (XGetPixel(img, x, y) & 0xFFFFFF) == 0xFFFFFF;
            XDestroyImage(img);
        }
        XCloseDisplay(dpy);
        return white;
    }

    fs::path m_dir;
    std::string m_xDisplay;  // the X server of WindowUntil's window
    std::string m_window;    // its window id
};

// Eight seconds at 30 frames a second: 240 frames and 8.0 s of sound that
// opens with the first file, sample for sample, and goes on with the second
// one the frame after the first has ended.
TEST_F(SoundRun, RecordingCarriesThePlaylistInStep) {
    WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=0\nRandom=0",
                  {"tune.wav", "walk.it"});
    const fs::path out = m_dir / "out";
    const ProgramResult r = Saver({"--record", out.string(), "--seconds", "8", "--seed", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(out / "frame-00239.png"));
    EXPECT_FALSE(fs::exists(out / "frame-00240.png"));
    const Sound s = ReadSound(out / "sound.wav");
    ASSERT_EQ(s.rate, 44100);
    ASSERT_EQ(s.channels, 2);
    EXPECT_EQ(s.Frames(), 8 * 44100);

    const std::int64_t first = FindTrack(s, Opening(Music("tune.wav"), 1.0), 0, 100);
    EXPECT_GE(first, 0) << "the recording does not open with the first file";
    // tune.wav has 180830 frames: it is found ended after frame 123 (4.1 s),
    // and the module starts with frame 124.
    static_assert(testmusic::kTuneFrames == 180830);
    const std::int64_t second =
        FindTrack(s, Opening(Music("walk.it"), 1.0), 123 * 1470, 2 * 1470 + 100);
    EXPECT_GE(second, 0) << "the second file does not follow the first";
    if (first >= 0 && second >= 0) {
        EXPECT_EQ(second - first, 124 * 1470);
    }
    EXPECT_LT(s.LongestClipRun(), 8);
}

// A recording is the same on every run: it neither takes up the place a
// show kept (it opens with the first file, sample for sample) nor keeps one.
TEST_F(SoundRun, RecordingNeitherTakesUpNorKeepsAPlace) {
    WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=1\nRandom=0", {"walk.it"});
    const fs::path place = m_dir / "state" / "vexa-saver" / "music-place";
    std::error_code ec;
    const ProgramResult shown =
        WindowUntil([&] {
            // Heard, not only the device open: a slow first frame (a sanitizer
            // build) can hold the first music step back for seconds. A file
            // that is not there yet has no size (file_size then says -1).
            const std::uintmax_t size = fs::file_size(m_dir / "out.wav", ec);
            return !ec && size > 3u * 44100 * 8 && Audible(m_dir / "out.wav");
        });
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::ifstream in(place);
    const std::string kept(std::istreambuf_iterator<char>(in), {});
    ASSERT_NE(kept.find("entry=0\n"), std::string::npos) << "the window kept no place: " << kept;

    const fs::path out = m_dir / "out";
    const ProgramResult r = Saver({"--record", out.string(), "--seconds", "1", "--size", "64x48"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(FindTrack(ReadSound(out / "sound.wav"), Opening(Music("walk.it"), 0.5), 0, 100), 0)
        << "the recording took the place up";
    std::ifstream again(place);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), kept);
}

// The same recording as a video file: every frame at the size and rate
// asked for, and a sound track as long as the pictures that sounds as the
// folder recording's sound.wav does.
TEST_F(SoundRun, VideoRecordingCarriesTheSoundInStep) {
    WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=0\nRandom=0", {"tune.wav"});
    const std::vector<std::string> args = {"--seconds", "3", "--fps", "25", "--size", "320x240",
                                           "--seed", "3"};
    const fs::path folder = m_dir / "folder", video = m_dir / "show.mp4";
    for (const fs::path& target : {folder, video}) {
        std::vector<std::string> all = {"--record", target.string()};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult r = Saver(all);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const std::vector<ProbedStream> streams = ProbeStreams(video.string());
    const ProbedStream pictures = StreamOf(streams, "video"), sound = StreamOf(streams, "audio");
    ASSERT_FALSE(pictures.empty()) << "ffprobe (package ffmpeg) is needed";
    EXPECT_EQ(pictures.at("codec_name"), "h264");
    EXPECT_EQ(pictures.at("width"), "320");
    EXPECT_EQ(pictures.at("height"), "240");
    EXPECT_EQ(pictures.at("r_frame_rate"), "25/1");
    EXPECT_EQ(pictures.at("nb_read_packets"), "75");
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_EQ(sound.at("sample_rate"), "44100");
    EXPECT_NEAR(std::stod(sound.at("duration")), 3.0, 1.0 / 25);

    const fs::path decoded = m_dir / "decoded.wav";
    ASSERT_EQ(RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", video.string(), "-vn", "-c:a",
                          "pcm_s16le", decoded.string()})
                  .exitCode,
              0);
    const Sound wav = ReadSound(folder / "sound.wav"), heard = ReadSound(decoded);
    ASSERT_EQ(heard.channels, 2);
    EXPECT_NEAR(double(heard.Frames()) / heard.rate, 3.0, 1.0 / 25);
    EXPECT_GT(wav.RmsDb(0.5, 2.5), -30.0);
    for (double from = 0.0; from < 2.9; from += 0.25)
        EXPECT_NEAR(heard.RmsDb(from, from + 0.25), wav.RmsDb(from, from + 0.25), 1.5) << from;
}

// The systems follow the sound: while the module plays they emit, after its
// end (no Cycle) they fall silent too; without sound they go on emitting.
TEST_F(SoundRun, RecordedEmissionFollowsTheLoudness) {
    const std::string effect = "[Effect]\nGround=0\nSysCount=3\nSysBySound=4\nCameraMode=0\n";
    const std::vector<std::string> list = {"loud.it"};
    // Particles live up to 10 s: the last ones emitted go by 19 s.
    const std::vector<std::string> args = {"--seconds", "20",      "--fps",  "10",
                                           "--size",    "160x120", "--seed", "5"};
    double loud = 0, silent = 0, control = 0;
    for (int sound : {1, 0}) {
        WriteSettings(effect + "[Playlist]\nSound=" + std::to_string(sound) +
                          "\nSoundVolume=100\nCycle=0\nRandom=0",
                      list);
        const fs::path out = m_dir / ("out" + std::to_string(sound));
        std::vector<std::string> all = {"--record", out.string()};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult r = Saver(all);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (sound) {
            const Sound s = ReadSound(out / "sound.wav");
            static_assert(testmusic::kLoudSeconds < 9.0);
            EXPECT_GT(s.RmsDb(4.0, 6.5), -30.0);   // loud.it plays 8.57 s
            EXPECT_LT(s.RmsDb(9.0, 20.0), -80.0);  // then the list has ended
            loud = MeanLit(out, 45, 68);
            silent = MeanLit(out, 190, 200);
        } else {
            EXPECT_FALSE(fs::exists(out / "sound.wav"));
            control = MeanLit(out, 190, 200);
        }
    }
    EXPECT_GT(loud, 100.0);
    EXPECT_GT(loud, 4.0 * silent) << loud << " " << silent;
    EXPECT_GT(control, 2.0 * silent) << control << " " << silent;
}

// The plain window plays the list through the output device: the captured
// sound is as long as the show ran, audible, and free of clipped runs.
TEST_F(SoundRun, WindowIsHeard) {
    // loud.mo3 peaks above full scale.
    WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=1\nRandom=0",
                  {"loud.mo3", "walk.it"});
    const fs::path wav = m_dir / "out.wav";
    const auto start = std::chrono::steady_clock::now();
    // 3 s of float stereo data beyond the header.
    const ProgramResult r = WindowUntil([&] {
        std::error_code ec;
        return fs::file_size(wav, ec) > 3u * 44100 * 8 + 4096 && !ec;
    });
    const double ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Sound s = ReadSound(wav);
    ASSERT_EQ(s.rate, 44100);
    const double seconds = double(s.Frames()) / s.rate;
    EXPECT_GE(seconds, 3.0);
    EXPECT_LE(seconds, ran + 0.5);
    EXPECT_GT(s.RmsDb(1.0, seconds), -30.0);
    EXPECT_LT(s.LongestClipRun(), 8);
}

// Out of sight (the host's window unmapped, the plain window hidden) the
// show draws nothing and steps slowly, yet its clock and its music go on:
// the first file ends unseen and the next one starts. Back in sight, the
// pictures come again at once.
TEST_F(SoundRun, HiddenShowDrawsNothingWhileTheMusicPlaysOn) {
    // tune.wav plays 4.1 s.
    WriteSettings("[Effect]\nGround=0\n[Playlist]\nSound=1\nSoundVolume=100\nCycle=0\nRandom=0",
                  {"tune.wav", "walk.it"});
    CTestXServer server;
    ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
    Display* dpy = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    const fs::path wav = m_dir / "out.wav", log = m_dir / "frames.log";
    for (const bool hosted : {true, false}) {
        SCOPED_TRACE(hosted ? "hosted" : "window");
        fs::remove(wav);
        fs::remove(log);
        SpawnOptions options;
        options.env = Environment();
        options.env["DISPLAY"] = server.Display();
        options.env["VEXA_FRAME_LOG"] = log.string();
        options.errPath = (m_dir / "stderr.txt").string();
        std::vector<std::string> args = {VEXA_SAVER_BIN};
        Window hide = 0;
        if (hosted) {  // the daemon's run, which plays music
            hide = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 320, 240, 0, 0, 0);
            XMapWindow(dpy, hide);
            XSync(dpy, False);
            options.env["XSCREENSAVER_WINDOW"] = std::to_string(hide);
            args.push_back("--root");
        } else {
            args.insert(args.end(), {"--window", "320x240"});
        }
        const pid_t pid = SpawnProgram(args, options);
        ASSERT_GT(pid, 0);
        if (!hosted) {
            const std::string id = WaitForWindowOf(pid, server.Display(), "Vexa Saver");
            ASSERT_FALSE(id.empty());
            hide = std::strtoul(id.c_str(), nullptr, 10);
        }
        std::vector<FrameLine> frames;
        ASSERT_TRUE(WaitFor([&] { return CountDrawn(frames = ReadFrameLog(log)) > 0; }, 30));
        const double start = frames.front().clock;
        const double hiddenAt = MonotonicSeconds();
        XUnmapWindow(dpy, hide);
        XSync(dpy, False);
        // Hidden past the end of the first file.
        ASSERT_TRUE(WaitFor(
            [&] {
                frames = ReadFrameLog(log);
                return frames.back().clock >= start + 5.6;
            },
            30));
        const double shownAt = MonotonicSeconds();
        XMapWindow(dpy, hide);
        XSync(dpy, False);
        EXPECT_TRUE(WaitFor(
            [&] { return CountDrawn(FramesBetween(ReadFrameLog(log), shownAt, 1e12)) > 0; }, 10));
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        frames = ReadFrameLog(log);
        // A frame under way as the window went may still finish.
        const std::vector<FrameLine> hidden = FramesBetween(frames, hiddenAt + 0.2, shownAt);
        EXPECT_EQ(CountDrawn(hidden), 0);
        // Steps at 12.5 a second at most, and the show's clock keeps real time.
        const double span = shownAt - hiddenAt - 0.2;
        EXPECT_GE(hidden.size(), span * 5);
        EXPECT_LE(hidden.size(), span * 12.5 + 2);
        ASSERT_GE(hidden.size(), 2u);
        EXPECT_NEAR(hidden.back().elapsed - hidden.front().elapsed,
                    hidden.back().clock - hidden.front().clock, 0.01);
        const std::vector<FrameLine> after = FramesBetween(frames, shownAt, 1e12);
        const auto firstDrawn =
            std::find_if(after.begin(), after.end(), [](const FrameLine& f) { return f.drawn; });
        ASSERT_NE(firstDrawn, after.end());
        EXPECT_LT(firstDrawn->clock - shownAt, 0.3) << "not drawn at once when shown again";
        // The sound started just before the first frame: the second file
        // plays from about 4.1 s on, started while nobody saw the show.
        const Sound s = ReadSound(wav);
        EXPECT_GT(s.RmsDb(4.6, 5.3), -40.0) << s.RmsDb(3.0, 4.0) << " " << s.RmsDb(4.0, 4.6);
        if (hosted) XDestroyWindow(dpy, hide);
    }
    XCloseDisplay(dpy);
}

// No device: the show runs on, silent, and says so over its picture and on
// standard error, once, as no device; no box waits for a click (messages
// would be boxes here).
TEST_F(SoundRun, DeviceThatCannotOpenIsANoticeTheShowRunsPast) {
    UseDriver("none-such");
    WriteSettings("[Effect]\nGround=0\n[Playlist]\nSound=2", {"walk.it"});
    const fs::path frames = m_dir / "frames.log";
    const auto drawn = [&] {
        const std::vector<FrameLine> log = ReadFrameLog(frames);
        return std::count_if(log.begin(), log.end(), [](const FrameLine& f) { return f.drawn; });
    };
    int windows = 0;
    const ProgramResult r = WindowUntil(
        [&] {
            if (drawn() < 30 || NoticeLight() < 50) return false;
            // The show's window is the only one: no message box beside it.
            const ProgramResult found =
                RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Vexa Saver$"},
                           {{"DISPLAY", m_xDisplay}});
            windows = static_cast<int>(std::count(found.out.begin(), found.out.end(), '\n'));
            return true;
        },
        {{"VEXA_MESSAGES", std::nullopt}, {"VEXA_FRAME_LOG", frames.string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(windows, 1);
    EXPECT_NE(r.err.find("Vexa Saver: No sound device: the show plays without music. Check that a "
                         "sound device is connected and the desktop's sound works, or choose "
                         "\"Disable\" for Music in the Play List settings (vexa-saver /c).\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Vexa Saver:"), r.err.rfind("Vexa Saver:")) << r.err;
    EXPECT_FALSE(fs::exists(m_dir / "out.wav"));
}

// A copy of the saver with no sound library beside it (and none on the
// library path), then with an old one: the wrong-version message when sound
// was on, silence when it was off; the recording goes on without sound.
TEST_F(SoundRun, MissingOrOldLibraryTurnsSoundOff) {
    const fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(VEXA_SAVER_BIN, bin / "vexa-saver");
    const std::string message =
        "Vexa Saver: Sound library libvexa-sound.so has wrong version: sound disabled.";
    for (int round = 0; round < 2; ++round) {
        if (round == 1) fs::copy_file(OLD_SOUND_LIBRARY, bin / "libvexa-sound.so");
        for (int sound : {1, 0}) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(sound));
            WriteSettings("[Playlist]\nSound=" + std::to_string(sound), {"walk.it"});
            const fs::path out = m_dir / "out";
            fs::remove_all(out);
            const ProgramResult r = Saver(
                {"--record", out.string(), "--seconds", "0.2", "--size", "64x48"},
                (bin / "vexa-saver").string());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err.find(message) != std::string::npos, sound == 1) << r.err;
            EXPECT_TRUE(fs::exists(out / "frame-00005.png"));
            EXPECT_FALSE(fs::exists(out / "sound.wav"));
        }
    }
}

// Entries that cannot play are dropped one per frame; the good one (the
// last) plays.
TEST_F(SoundRun, BadEntriesAreDroppedAndTheGoodOnePlays) {
    fs::create_directories(m_dir / "folder.wav");
    ExpectBadEntriesDroppedAndTheLastPlays({"bad/noise.xm", "/nonexistent/track.mp3",
                                            (m_dir / "folder.wav").string(), "bad/picture.wav",
                                            "bad/empty.mo3", "bad/text.mp3", "bad/cut.it"});
}

// The same with the damaged files found in the wild.
class SoundRunRealFiles : public SoundRun {};

TEST_F(SoundRunRealFiles, BadEntriesAreDroppedAndTheGoodOnePlays) {
    const fs::path bad = TestData() / "bad";
    if (!fs::is_directory(bad))
        GTEST_SKIP() << "test music folder " << TestData()
                     << " is absent (set VEXA_TESTDATA_DIR to the shared testdata)";
    fs::create_directories(m_dir / "folder.wav");
    ExpectBadEntriesDroppedAndTheLastPlays(
        {bad / "x.xm", "/nonexistent/track.mp3", m_dir / "folder.wav", bad / "x.wav",
         bad / "dvd_menu_video.mpg", bad / "x.mo3", bad / "x.mp3", bad / "one_frame_silence.mp2",
         bad / "trunc40_pingus-4.it"});
}

// A module is read whole as it opens: one above 64 MB (here a real module
// padded out) is refused before any of it is read, with a line that says
// why, and the list goes on. Right at the limit it still plays.
TEST_F(SoundRun, AModuleAbove64MBIsRefusedAndSaysSo) {
    const fs::path big = m_dir / "big.it", limit = m_dir / "limit.it";
    for (const fs::path& p : {big, limit}) fs::copy_file(Music("walk.it"), p);
    fs::resize_file(big, (std::uintmax_t{64} << 20) + 1);  // sparse: cheap to make
    fs::resize_file(limit, std::uintmax_t{64} << 20);
    for (const bool tooBig : {true, false}) {
        SCOPED_TRACE(tooBig ? "above" : "at the limit");
        const fs::path& entry = tooBig ? big : limit;
        WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=1\nRandom=0",
                      {entry.string(), "walk.it"});
        const fs::path out = m_dir / (tooBig ? "out-big" : "out-limit");
        const ProgramResult r = Saver({"--record", out.string(), "--seconds", "1", "--size", "64x48"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string line =
            "Vexa Saver: Can't play " + entry.string() + ": the file is larger than 64 MB.\n";
        EXPECT_EQ(r.err.find(line) != std::string::npos, tooBig) << r.err;
        // Either way the module is heard: the padded copy, or the next entry.
        EXPECT_GT(ReadSound(out / "sound.wav").RmsDb(0.2, 1.0), -40.0);
    }
}

// The default show, as a new user gets it: no settings at all, the
// soundtrack from the data directory. Sound from the first frame to the
// last, and particles that follow the music's loudness: the soundtrack's
// quiet opening and its full sections are told apart by the emission.
class SoundtrackRun : public SoundRun {
protected:
    void SetUp() override {
        if (!fs::is_directory(fs::path(VEXA_SOUNDTRACK_DATA) / "vexa-saver"))
            GTEST_SKIP() << "the soundtrack is not built in " << VEXA_SOUNDTRACK_DATA;
        m_dir = fs::temp_directory_path() /
                ("vexa-soundtrack-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        fs::create_directories(m_dir / "home");
        UseDriver("wave");
    }
    // The soundtrack found through XDG_DATA_HOME, or (dataHome false) with
    // no data directory of the user's or the system's: beside the program,
    // in the build tree's share/.
    Env SoundtrackEnvironment(bool dataHome) const {
        Env env = Environment();
        env["HOME"] = (m_dir / "home").string();
        env["XDG_DATA_HOME"] = dataHome ? VEXA_SOUNDTRACK_DATA : (m_dir / "data").string();
        env["XDG_DATA_DIRS"] = (m_dir / "nowhere").string();
        return env;
    }
    ProgramResult Record(const fs::path& out, const std::string& seconds, const std::string& seed,
                         bool dataHome) {
        const ProgramResult r =
            RunProgram({VEXA_SAVER_BIN, "--record", out.string(), "--seconds", seconds, "--fps",
                        "10", "--size", "160x120", "--seed", seed},
                       SoundtrackEnvironment(dataHome));
        EXPECT_FALSE(r.timedOut);
        return r;
    }
};

TEST_F(SoundtrackRun, DefaultShowPlaysTheSoundtrackThroughout) {
    const fs::path out = m_dir / "out";
    const ProgramResult r = Record(out, "60", "11", false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Vexa Saver:"), std::string::npos) << r.err;
    const Sound s = ReadSound(out / "sound.wav");
    ASSERT_EQ(s.Frames(), 60 * 44100);
    for (int second = 0; second < 60; ++second)
        EXPECT_GT(s.RmsDb(second, second + 1), -60.0) << "no sound in second " << second;
    EXPECT_LT(s.LongestClipRun(), 8);
}

TEST_F(SoundtrackRun, ParticlesFollowTheSoundtrack) {
    // The settings of the check above on the test music, with the default
    // playlist in its order: "Morning" is in full in its chorus (34 to
    // 51 s) and drops into a quiet half-time break (51 to 60 s).
    {
        std::ofstream conf(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf");
        conf << "[Effect]\nGround=0\nSysCount=3\nSysBySound=4\nCameraMode=0\n"
                "[Playlist]\nRandom=0\nCycle=1\n";
    }
    const fs::path out = m_dir / "out";
    const ProgramResult r = Record(out, "61", "5", true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Sound s = ReadSound(out / "sound.wav");
    const double quietDb = s.RmsDb(53, 60), loudDb = s.RmsDb(40, 50);
    EXPECT_GT(loudDb - quietDb, 6.0) << quietDb << " " << loudDb;
    const double quiet = MeanLit(out, 530, 600), loud = MeanLit(out, 400, 500);
    EXPECT_GT(loud, 100.0);
    EXPECT_GT(loud, 3.0 * quiet) << quiet << " " << loud;
}

// The default show with nothing set lights up at once: particles within
// the first 5 s (the systems start after 3), and over the first 30 s many
// more of them than the soundtrack's first edition gave, whose quiet
// openings left the picture bare for half a minute. Seed 2 makes every
// system follow the music, so the count is the music's doing.
TEST_F(SoundtrackRun, DefaultShowShinesFromTheFirstSeconds) {
    // Mean live particles of this very recording (30 s, 10 frames a second,
    // 160x120, seed 2) with the first soundtrack, measured on main at
    // 8ca0e7f through VEXA_LIVE_LOG: 2.4, the first particle after 10 s.
    constexpr double kFirstEditionMeanLive = 2.4;
    const fs::path out = m_dir / "out", log = m_dir / "live.log";
    Env env = SoundtrackEnvironment(false);
    env["VEXA_LIVE_LOG"] = log.string();
    const ProgramResult r =
        RunProgram({VEXA_SAVER_BIN, "--record", out.string(), "--seconds", "30", "--fps", "10",
                    "--size", "160x120", "--seed", "2"},
                   env);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(log);
    std::vector<int> live;
    long long ms = 0;
    int count = 0;
    double level = 0;
    while (in >> ms >> count >> level) live.push_back(count);
    ASSERT_EQ(live.size(), 300u);
    const auto firstLit = std::find_if(live.begin(), live.end(), [](int n) { return n > 0; });
    EXPECT_LT(firstLit - live.begin(), 50) << "no particles in the first 5 s";
    double mean = 0;
    for (int n : live) mean += n;
    mean /= double(live.size());
    RecordProperty("mean_live", std::to_string(mean));
    EXPECT_GE(mean, 3 * kFirstEditionMeanLive);
}

}  // namespace

namespace {

// Hand-edited sound values outside what a device takes read as their
// defaults: the recording is 44.1 kHz, 16-bit stereo of the right length.
TEST_F(SoundRun, AbsurdSoundFormatsRecordAtTheDefaults) {
    const char* const cases[] = {
        "[Hardware]\nSoundFreq=2147483647\n[Playlist]\nSound=1",
        "[Hardware]\nSoundFreq=100\nSoundBits=24\nSoundChannels=9\n[Playlist]\nSound=1",
        "[Playlist]\nSound=7",
    };
    for (const char* settings : cases) {
        SCOPED_TRACE(settings);
        WriteSettings(settings, {"walk.it"});
        const fs::path out = m_dir / "out";
        fs::remove_all(out);
        const ProgramResult r =
            Saver({"--record", out.string(), "--seconds", "1", "--size", "64x48"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Sound s = ReadSound(out / "sound.wav");
        EXPECT_EQ(s.rate, 44100);
        EXPECT_EQ(s.channels, 2);
        EXPECT_EQ(s.Frames(), 44100);
        EXPECT_GT(s.RmsDb(0.2, 1.0), -40.0) << "the music plays";
    }
}

// Without Cycle, a missing file before a good one does not silence the show.
TEST_F(SoundRun, AMissingFileDoesNotSkipTheOneAfterIt) {
    WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nCycle=0\nRandom=0",
                  {"/nonexistent/first.mp3", "walk.it"});
    const fs::path out = m_dir / "out";
    const ProgramResult r = Saver({"--record", out.string(), "--seconds", "2", "--size", "64x48"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(ReadSound(out / "sound.wav").RmsDb(0.5, 2.0), -40.0);
}

}  // namespace
