// The real vexa-saver paces its frames: hosted in a window on an X server of
// the test's own, it draws at its cap and steps the show by the time that
// passed. Frames are counted from its frame log (VEXA_FRAME_LOG), over a
// window of its own clock, so a slow start or a loaded machine does not
// count against it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FrameLog.h"
#include "RunProgram.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

class PacingRun : public testing::Test {
protected:
    void SetUp() override {
        if (!CTestXServer::Available())
            GTEST_SKIP() << "needs Xvfb (" << CTestXServer::kXvfb << ")";
        ASSERT_TRUE(m_x.Start("640x480x24")) << "Xvfb did not start";
        m_dpy = XOpenDisplay(m_x.Display().c_str());
        ASSERT_NE(m_dpy, nullptr);
        m_dir = fs::temp_directory_path() /
                ("vexa-pacing-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        std::ofstream(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf")
            << "[Playlist]\nSound=0\n";
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_dpy) XCloseDisplay(m_dpy);
        m_x.Stop();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    Window MakeWindow(int width, int height) {
        const Window w =
            XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(m_dpy, w);
        XSync(m_dpy, False);
        return w;
    }

    // Starts the saver with its frame log at `log`.
    void Start(const std::vector<std::string>& args, const fs::path& log) {
        SpawnOptions options;
        options.env = {{"DISPLAY", m_x.Display()},
                       {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                       {"XDG_DATA_HOME", (m_dir / "data").string()},
                       {"VEXA_MESSAGES", "stderr"},
                       {"VEXA_FRAME_LOG", log.string()},
                       {"XSCREENSAVER_WINDOW", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt}};
        options.errPath = (m_dir / "stderr").string();
        std::vector<std::string> all = {VEXA_SAVER_BIN};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = SpawnProgram(all, options);
        ASSERT_GT(m_pid, 0);
    }
    int Stop() {
        kill(m_pid, SIGTERM);
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10);
        m_pid = 0;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CTestXServer m_x;
    Display* m_dpy = nullptr;
    fs::path m_dir;
    pid_t m_pid = 0;
};

// A cap of 20, given as --max-fps or as XScreenSaver's -delay: 57 to 63
// frames in 3 s of the saver's own clock, and the show's clock advances by
// the time that passed, not by a fixed step per frame.
TEST_F(PacingRun, FramesComeAtTheCapAndTheShowKeepsRealTime) {
    const Window host = MakeWindow(200, 150);
    const std::vector<std::vector<std::string>> cases = {
        {"--window-id", std::to_string(host), "--max-fps", "20"},
        {"-window-id", std::to_string(host), "-delay", "50000"},
    };
    int n = 0;
    for (const auto& args : cases) {
        SCOPED_TRACE(args[2]);
        const fs::path log = m_dir / ("frames-" + std::to_string(n++) + ".log");
        Start(args, log);
        // One second to settle, then three to count.
        std::vector<FrameLine> frames;
        ASSERT_TRUE(WaitFor(
            [&] {
                frames = ReadFrameLog(log);
                return !frames.empty() && frames.back().clock - frames.front().clock >= 4.2;
            },
            60))
            << ReadFrameLog(log).size() << " frames";
        EXPECT_EQ(Stop(), 0);
        const double from = frames.front().clock + 1.0;
        const std::vector<FrameLine> counted = FramesBetween(frames, from, from + 3.0);
        const int drawn = CountDrawn(counted);
        EXPECT_GE(drawn, 57);
        EXPECT_LE(drawn, 63);
        ASSERT_GE(counted.size(), 2u);
        const double clock = counted.back().clock - counted.front().clock;
        const double shown = counted.back().elapsed - counted.front().elapsed;
        EXPECT_NEAR(shown, clock, 0.01);
    }
}

// A host window covered whole by another gets no pictures, only the show's
// slow steps; uncovered, the pictures come again at once.
TEST_F(PacingRun, ACoveredHostWindowIsNotDrawnInto) {
    const Window host = MakeWindow(200, 150);
    const fs::path log = m_dir / "frames.log";
    Start({"--window-id", std::to_string(host)}, log);
    ASSERT_TRUE(WaitFor([&] { return CountDrawn(ReadFrameLog(log)) >= 5; }, 30));
    const double coveredAt = MonotonicSeconds();
    const Window cover = MakeWindow(300, 200);
    ASSERT_TRUE(WaitFor([&] { return ReadFrameLog(log).back().clock >= coveredAt + 1.5; }, 30));
    const double uncoveredAt = MonotonicSeconds();
    XUnmapWindow(m_dpy, cover);
    XSync(m_dpy, False);
    ASSERT_TRUE(WaitFor(
        [&] { return CountDrawn(FramesBetween(ReadFrameLog(log), uncoveredAt, 1e12)) > 0; }, 10));
    EXPECT_EQ(Stop(), 0);
    const std::vector<FrameLine> frames = ReadFrameLog(log);
    const std::vector<FrameLine> covered = FramesBetween(frames, coveredAt + 0.2, uncoveredAt);
    EXPECT_EQ(CountDrawn(covered), 0);
    EXPECT_GE(covered.size(), 3u);  // the show stepped on
    const std::vector<FrameLine> after = FramesBetween(frames, uncoveredAt, 1e12);
    const auto drawn =
        std::find_if(after.begin(), after.end(), [](const FrameLine& f) { return f.drawn; });
    ASSERT_NE(drawn, after.end());
    EXPECT_LT(drawn->clock - uncoveredAt, 0.3);
}

}  // namespace
