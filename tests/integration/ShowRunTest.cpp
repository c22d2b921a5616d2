// The real vexa-saver binary showing the show: a recording read back from its
// PNG frames, the preview inside a window this test makes, the plain window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "PngFile.h"
#include "Probe.h"
#include "RunProgram.h"
#include "XServer.h"

namespace fs = std::filesystem;

namespace {


struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // top row first

    int At(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
    // Whether (x, y) lies where the emblem is drawn: 75..95 % across,
    // 2.5..15 % above the bottom, with a pixel of margin.
    bool InEmblem(int x, int y) const {
        return x >= 0.75 * width - 1 && x <= 0.95 * width + 1 && y >= 0.85 * height - 1 &&
               y <= 0.975 * height + 1;
    }
    int Max() const { return rgb.empty() ? 0 : *std::max_element(rgb.begin(), rgb.end()); }
    int MaxInEmblem() const {
        int best = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (InEmblem(x, y))
                    for (int c = 0; c < 3; ++c) best = std::max(best, At(x, y, c));
        return best;
    }
    int LitOutsideEmblem(int threshold = 8) const {
        int lit = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!InEmblem(x, y) && std::max({At(x, y, 0), At(x, y, 1), At(x, y, 2)}) > threshold)
                    ++lit;
        return lit;
    }
};

class ShowRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vexa-show-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()
                                                  ->current_test_info()
                                                  ->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        // No sound device is needed for the pictures.
        WriteSettings("[Playlist]\nSound=0\n");
    }
    void TearDown() override {
        // A show left running by a failed check must not outlive its test.
        for (pid_t pid : m_running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(m_dir);
    }

    void WriteSettings(const std::string& text) {
        std::ofstream(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf") << text;
    }
    Env Environment() const {
        Env env = {{"XDG_CONFIG_HOME", (m_dir / "config").string()},
                   {"XDG_DATA_HOME", (m_dir / "data").string()},
                   {"VEXA_MESSAGES", "stderr"},
                   {"XSCREENSAVER_WINDOW", std::nullopt}};
        if (!m_display.empty()) env["DISPLAY"] = m_display;
        return env;
    }
    ProgramResult Saver(std::vector<std::string> args) {
        args.insert(args.begin(), VEXA_SAVER_BIN);
        ProgramResult r = RunProgram(args, Environment());
        EXPECT_FALSE(r.timedOut);
        return r;
    }
    // Starts the saver without waiting for it.
    pid_t Start(std::vector<std::string> args) {
        args.insert(args.begin(), VEXA_SAVER_BIN);
        SpawnOptions options;
        options.env = Environment();
        const pid_t pid = SpawnProgram(args, options);
        if (pid <= 0) return 0;
        m_running.push_back(pid);
        return pid;
    }
    // Exit status once the process ends within `seconds`; -1 otherwise (then killed).
    int WaitExit(pid_t pid, double seconds) {
        std::erase(m_running, pid);
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Frame Read(const fs::path& path) {
        Frame f;
        EXPECT_TRUE(vexa::ReadPng(path.string(), f.width, f.height, f.rgb)) << path;
        return f;
    }
    static fs::path FramePath(const fs::path& dir, int k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        return dir / name;
    }

    fs::path m_dir;
    std::string m_display;  // an X server of the test's own, when it has one
    std::vector<pid_t> m_running;
};

// Green over red of the lit rows outside the emblem, upper half against lower
// half: the ground runs from blue-green far away to purple near by.
std::pair<double, double> GroundTint(const Frame& f) {
    std::vector<int> rows;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (!f.InEmblem(x, y) && f.At(x, y, 2) > 4) {
                rows.push_back(y);
                break;
            }
    if (rows.size() < 4) return {0, 0};
    auto tint = [&](size_t from, size_t to) {
        double r = 0, g = 0;
        for (size_t i = from; i < to; ++i)
            for (int x = 0; x < f.width; ++x)
                if (!f.InEmblem(x, rows[i])) {
                    r += f.At(x, rows[i], 0);
                    g += f.At(x, rows[i], 1);
                }
        return g / std::max(r, 1.0);
    };
    return {tint(0, rows.size() / 3), tint(rows.size() * 2 / 3, rows.size())};
}

TEST_F(ShowRun, RecordingOfSixSecondsShowsFadeGroundEmblemAndDeterminism) {
    const fs::path out = m_dir / "out";
    const ProgramResult r =
        Saver({"--record", out.string(), "--seconds", "6", "--size", "640x480", "--seed", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(FramePath(out, 179)));
    EXPECT_FALSE(fs::exists(FramePath(out, 180)));
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".png") ++pngs;
    EXPECT_EQ(pngs, 180);

    const Frame first = Read(FramePath(out, 0));
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_EQ(first.Max(), 0);  // everything fades in from nothing
    EXPECT_LE(Read(FramePath(out, 2)).Max(), 12);

    const Frame second = Read(FramePath(out, 30));
    // The emblem glows grey-white in the lower right.
    EXPECT_GT(second.MaxInEmblem(), 40);
    // The ground is there and blends from blue far away to purple near by.
    EXPECT_GT(second.LitOutsideEmblem(), 500);
    const auto [far, near] = GroundTint(second);
    EXPECT_GT(far, near * 1.2) << far << " " << near;

    // The same seed, size and rate give the same frames, byte for byte.
    const fs::path again = m_dir / "again";
    ASSERT_EQ(Saver({"--record", again.string(), "--seconds", "4", "--size", "640x480", "--seed",
                     "7"})
                  .exitCode,
              0);
    for (int k = 0; k < 120; ++k) {
        std::ifstream a(FramePath(out, k), std::ios::binary), b(FramePath(again, k), std::ios::binary);
        const std::string da((std::istreambuf_iterator<char>(a)), {});
        const std::string db((std::istreambuf_iterator<char>(b)), {});
        EXPECT_FALSE(da.empty());
        EXPECT_EQ(da == db, true) << "frame " << k;
    }
}

TEST_F(ShowRun, SystemsAppearAfterThreeSecondsAndTheEmblemPulses) {
    WriteSettings("[Playlist]\nSound=0\n[Effect]\nGround=0\nSysCount=5\nCameraMode=0\n");
    const fs::path out = m_dir / "out";
    const ProgramResult r =
        Saver({"--record", out.string(), "--seconds", "6", "--size", "320x240", "--seed", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without ground, nothing but the emblem gives light until the systems start.
    for (int k = 0; k <= 90; k += 15) EXPECT_EQ(Read(FramePath(out, k)).LitOutsideEmblem(0), 0) << k;
    EXPECT_EQ(Read(FramePath(out, 90)).LitOutsideEmblem(0), 0);
    int lit = 0;
    for (int k = 100; k < 180; k += 10) lit += Read(FramePath(out, k)).LitOutsideEmblem();
    EXPECT_GT(lit, 50);
    // Faded in, the emblem pulses between half and full strength:
    // full at 3 pi / 2 seconds (frame 141), 0.64 at 6 s (frame 179 is 5.97 s).
    auto alpha = [](double t) { return (std::fabs(std::sin(t)) + 1.0) * 0.5 * std::min(t / 4, 1.0); };
    for (int k : {30, 60, 141, 179})
        EXPECT_NEAR(Read(FramePath(out, k)).MaxInEmblem(), 255 * alpha(k / 30.0), 4) << k;
}

// Whatever cannot be recorded fails before the show starts: status 1 and
// the reason (on one line here, as messages go to standard error), and
// nothing made.
TEST_F(ShowRun, RecordingThatCannotBeWrittenFailsWithTheReason) {
    std::ofstream(m_dir / "file") << "x";
    const struct {
        fs::path target;
        std::string size;
        std::string message;
    } cases[] = {
        {m_dir / "file" / "out", "64x48",
         "Vexa Saver: Can't create the folder for the recording: " +
             (m_dir / "file" / "out").string() + "\n"},
        {m_dir / "file" / "out.mp4", "64x48",
         "Vexa Saver: Can't write the video file: " + (m_dir / "file" / "out.mp4").string() +
             " (Not a directory)\n"},
        {m_dir / "out.mp4", "65x48",
         "Vexa Saver: Can't write the video file: " + (m_dir / "out.mp4").string() +
             " (a video needs an even width and height, not 65x48)\n"},
        {m_dir / "out.avi", "64x48",
         "Vexa Saver: Can't record into " + (m_dir / "out.avi").string() +
             ": its extension names no kind of recording. Give a folder (for PNG frames and "
             "sound.wav) or a video file ending in .mp4, .mkv or .webm.\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult r =
            Saver({"--record", c.target.string(), "--seconds", "1", "--size", c.size});
        EXPECT_EQ(r.exitCode, 1) << c.target;
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(c.target)) << c.target;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), {}), 2) << "only config and file";
}

// Without sound, a video holds the pictures alone: every frame at the size
// and rate asked for.
TEST_F(ShowRun, SilentShowRecordsAPicturesOnlyVideo) {
    const fs::path out = m_dir / "show.webm";
    const ProgramResult r = Saver(
        {"--record", out.string(), "--seconds", "2", "--fps", "20", "--size", "160x120", "--seed", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<ProbedStream> streams = ProbeStreams(out.string());
    ASSERT_EQ(streams.size(), 1u) << "ffprobe (package ffmpeg) is needed";
    EXPECT_EQ(streams[0].at("codec_type"), "video");
    EXPECT_EQ(streams[0].at("codec_name"), "vp9");
    EXPECT_EQ(streams[0].at("width"), "160");
    EXPECT_EQ(streams[0].at("height"), "120");
    EXPECT_EQ(streams[0].at("r_frame_rate"), "20/1");
    EXPECT_EQ(streams[0].at("nb_read_packets"), "40");
}

// A video is written in one pass: while it records, its folder holds the
// file being made and nothing else, and nothing is put aside in $TMPDIR. A
// recording stopped by a signal keeps the frames and the sound it has: a
// video that plays, and status 1.
TEST_F(ShowRun, StoppedVideoRecordingKeepsTheFramesSoFar) {
    // With sound: the soundtrack of the build tree plays.
    WriteSettings("[Playlist]\nSound=1\n");
    const fs::path folder = m_dir / "out", tmp = m_dir / "tmp", out = folder / "show.mp4";
    fs::create_directories(folder);
    fs::create_directories(tmp);
    SpawnOptions options;
    options.env = Environment();
    options.env["TMPDIR"] = tmp.string();
    options.errPath = (m_dir / "err").string();
    const pid_t pid = SpawnProgram({VEXA_SAVER_BIN, "--record", out.string(), "--seconds", "600",
                                    "--size", "64x48", "--seed", "7"},
                                   options);
    ASSERT_GT(pid, 0);
    m_running.push_back(pid);
    const auto names = [](const fs::path& dir) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
        return found;
    };
    // Pictures and sound go into the file as they are made.
    fs::path making;
    const bool encoding = WaitFor(
        [&] {
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().starts_with(".show.mp4.vexa-") &&
                    e.is_regular_file() && e.file_size() > 64 * 1024)
                    making = e.path();
            return !making.empty();
        },
        60);
    ASSERT_TRUE(encoding) << names(folder).size();
    EXPECT_EQ(names(folder), std::vector<std::string>{making.filename()});
    EXPECT_EQ(names(tmp), std::vector<std::string>{});
    kill(pid, SIGINT);
    EXPECT_EQ(WaitExit(pid, 60), 1);
    std::ifstream errFile(m_dir / "err");
    const std::string err((std::istreambuf_iterator<char>(errFile)), {});
    EXPECT_NE(err.find("vexa-saver: recording stopped after "), std::string::npos) << err;
    const std::vector<ProbedStream> streams = ProbeStreams(out.string());
    const ProbedStream video = StreamOf(streams, "video"), sound = StreamOf(streams, "audio");
    ASSERT_FALSE(video.empty()) << err;
    ASSERT_FALSE(sound.empty()) << err;
    const long frames = std::stol(video.at("nb_read_packets"));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 600 * 30);
    EXPECT_EQ(video.at("width"), "64");
    EXPECT_EQ(video.at("height"), "48");
    EXPECT_EQ(video.at("r_frame_rate"), "30/1");
    EXPECT_NEAR(std::stod(sound.at("duration")), frames / 30.0, 1.0 / 30);
    EXPECT_EQ(names(folder), std::vector<std::string>{"show.mp4"}) << "work files left";
    EXPECT_EQ(names(tmp), std::vector<std::string>{});
}

class PreviewParent {
public:
    PreviewParent(int width, int height) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0,
                                       static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       0, 0, 0);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~PreviewParent() {
        if (!m_display) return;
        Destroy();
        XCloseDisplay(m_display);
    }
    bool Ok() const { return m_window != 0; }
    Window Id() const { return m_window; }
    Window Child() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window child = 0;
        if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) && count > 0)
            child = children[0];
        if (children) XFree(children);
        return child;
    }
    std::pair<int, int> Size(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_display, w, &a)) return {0, 0};
        return {a.width, a.height};
    }
    // Brightest channel of the lower right corner of `w`, where the emblem is.
    int EmblemLight(Window w) {
        const auto [width, height] = Size(w);
        if (width < 10 || height < 10) return 0;
        XImage* img = XGetImage(m_display, w, 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!img) return 0;
        int best = 0;
        for (int y = static_cast<int>(0.86 * height); y < static_cast<int>(0.97 * height); ++y)
            for (int x = static_cast<int>(0.76 * width); x < static_cast<int>(0.94 * width); ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                best = std::max({best, static_cast<int>((p >> 16) & 0xFF),
                                 static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
            }
        XDestroyImage(img);
        return best;
    }
    void Resize(int width, int height) {
        XResizeWindow(m_display, m_window, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        XSync(m_display, False);
    }
    void Destroy() {
        if (!m_window) return;
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
        m_window = 0;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

TEST_F(ShowRun, PreviewDrawsIntoTheGivenWindowFollowsItsSizeAndEndsWithIt) {
    PreviewParent parent(320, 240);
    ASSERT_TRUE(parent.Ok()) << "needs an X display (run under xvfb-run)";
    const pid_t pid = Start({"/p", std::to_string(parent.Id())});
    ASSERT_GT(pid, 0);
    Window child = 0;
    ASSERT_TRUE(WaitFor([&] { return (child = parent.Child()) != 0; }, 30));
    EXPECT_EQ(parent.Size(child), std::make_pair(320, 240));
    // The emblem fades in within the first seconds of the show.
    EXPECT_TRUE(WaitFor([&] { return parent.EmblemLight(child) > 60; }, 30));
    parent.Resize(400, 300);
    EXPECT_TRUE(WaitFor([&] { return parent.Size(child) == std::make_pair(400, 300); }, 10));
    parent.Destroy();
    EXPECT_EQ(WaitExit(pid, 20), 0);
}

TEST_F(ShowRun, PreviewWithoutAWindowEndsAtOnce) {
    for (const std::string handle : {"0", "abc", "2147483647"}) {
        const ProgramResult r = Saver({"/p", handle});
        EXPECT_EQ(r.exitCode, 0) << handle;
        EXPECT_EQ(r.err, "") << handle;
    }
}

// Pure white pixels in the lower left corner of window `id` on `display`,
// where the frame-rate counter stands (the ground is off, and no particle is
// out in the first seconds).
int CornerWhite(const std::string& display, const std::string& id) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return -1;
    const Window w = std::stoul(id);
    XWindowAttributes a;
    int white = 0;
    if (XGetWindowAttributes(dpy, w, &a) && a.width >= 120 && a.height >= 40) {
        if (XImage* img = XGetImage(dpy, w, 0, a.height - 40, 120, 40, AllPlanes, ZPixmap)) {
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 120; ++x) white += (XGetPixel(img, x, y) & 0xFFFFFF) == 0xFFFFFF;
            XDestroyImage(img);
        }
    }
    XCloseDisplay(dpy);
    return white;
}

// The plain window, as --window and as hacks are started by hand: a key ends
// it; -fps (alone too) puts the frame-rate counter in its corner.
TEST_F(ShowRun, PlainWindowEndsOnAKey) {
    WriteSettings("[Effect]\nGround=0\n[Playlist]\nSound=0\n");
    const struct {
        std::vector<std::string> args;
        bool counter;
    } runs[] = {{{"--window", "320x240"}, false},
                {{"-window", "320x240", "-fps"}, true},
                {{"--window=320x240", "--fps"}, true},
                {{"-fps"}, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args.front() + " " + run.args.back());
        // Each on an X server of its own, where no other window takes the key.
        CTestXServer server;
        ASSERT_TRUE(server.Start()) << "Xvfb did not start";
        m_display = server.Display();
        const Env display = {{"DISPLAY", m_display}};
        const pid_t pid = Start(run.args);
        ASSERT_GT(pid, 0);
        const std::string id = WaitForWindowOf(pid, m_display, "Vexa Saver");
        ASSERT_FALSE(id.empty());
        if (run.counter)
            EXPECT_TRUE(WaitFor([&] { return CornerWhite(m_display, id) > 20; }, 30));
        else
            EXPECT_EQ(CornerWhite(m_display, id), 0);
        RunProgram({"/usr/bin/xdotool", "key", "--window", id, "space"}, display);
        EXPECT_EQ(WaitExit(pid, 20), 0);
    }
}

}  // namespace
