// The real vexa-saver in its configure mode on an X server of its own:
// driven with the keyboard through xdotool as a user would, it writes the
// settings file, and a recording made afterwards follows what it wrote.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "Soundtrack.h"
#include "TestMusic.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

const auto& kDefaultNames = vexa::kSoundtrackFiles;
// Test music standing in for the soundtrack under those names; the first
// one, which the recording plays, is loud from its first second on.
const char* const kStandIns[] = {"walk.mo3", "steps.mo3", "loud.mo3",
                                 "walk.mo3", "steps.mo3", "loud.mo3"};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// RMS level of a sound file in dBFS; -200 when it cannot be read or is empty.
double LevelDb(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -200.0;
    std::vector<float> samples(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t frames = sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    double sum = 0;
    for (sf_count_t i = 0; i < frames * info.channels; ++i) sum += double(samples[i]) * samples[i];
    return frames > 0 ? 10.0 * std::log10(sum / double(frames * info.channels) + 1e-20) : -200.0;
}

class ConfigureRun : public testing::Test {
protected:
    void SetUp() override {
        if (!CTestXServer::Available())
            GTEST_SKIP() << "needs Xvfb (" << CTestXServer::kXvfb << ")";
        ASSERT_TRUE(m_x.Start()) << "Xvfb did not start";
        m_dpy = XOpenDisplay(m_x.Display().c_str());
        ASSERT_NE(m_dpy, nullptr);
        XSetErrorHandler(IgnoreXErrors);
        m_dir = fs::temp_directory_path() / ("vexa-configure-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        fs::create_directories(DataDir());
        for (size_t i = 0; i < std::size(kDefaultNames); ++i)
            fs::create_symlink(testmusic::File(kStandIns[i]), DataDir() / kDefaultNames[i]);
    }
    void TearDown() override {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_dpy) XCloseDisplay(m_dpy);
        m_x.Stop();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    fs::path DataDir() const { return m_dir / "data" / "vexa-saver"; }
    fs::path SettingsFile() const { return m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf"; }
    Env Environment() const {
        return {{"DISPLAY", m_x.Display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                {"XDG_DATA_HOME", (m_dir / "data").string()},
                {"ALSOFT_CONF", (m_dir / "alsoft.conf").string()},
                {"VEXA_MESSAGES", "stderr"},
                {"XSCREENSAVER_WINDOW", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }

    // The shown top-level window titled `title`, once it has the keyboard focus.
    Window FocusedWindow(const std::string& title) {
        Window found = 0;
        WaitFor(
            [&] {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(m_dpy, &focus, &revert);
                char* name = nullptr;
                if (focus > PointerRoot && XFetchName(m_dpy, focus, &name) && name) {
                    XWindowAttributes a;
                    if (title == name && XGetWindowAttributes(m_dpy, focus, &a) &&
                        a.map_state == IsViewable)
                        found = focus;
                    XFree(name);
                }
                return found != 0;
            },
            30);
        return found;
    }
    bool Gone(Window w) {
        return WaitFor(
            [&] {
                XWindowAttributes a;
                return !XGetWindowAttributes(m_dpy, w, &a) || a.map_state != IsViewable;
            },
            30);
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"/usr/bin/xdotool", "key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        const ProgramResult r = RunProgram(args, {{"DISPLAY", m_x.Display()}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    void FocusOn(Window w) {
        XSetInputFocus(m_dpy, w, RevertToParent, CurrentTime);
        XSync(m_dpy, False);
    }
    // Starts `vexa-saver /c`; its main dialog once it opens with OK, its
    // default button, focused (0 when it did not).
    Window StartConfigure() {
        SpawnOptions options;
        options.env = Environment();
        options.errPath = (m_dir / "configure.err").string();
        m_pid = SpawnProgram({VEXA_SAVER_BIN, "/c"}, options);
        return m_pid > 0 ? FocusedWindow("Vexa Saver") : 0;
    }
    // Closes the main dialog as a window manager would; true when the
    // program then ended with status 0.
    bool CloseAndEnd(Window main) {
        CloseByWindowManager(main);
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 30)) return false;
        m_pid = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    void CloseByWindowManager(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_dpy, w, False, NoEventMask, &e);
        XSync(m_dpy, False);
    }

    CTestXServer m_x;
    Display* m_dpy = nullptr;
    fs::path m_dir;
    pid_t m_pid = 0;
};

// Systems: one system. Play List: music on, the soundtrack. Then the
// recording plays the soundtrack, which it would not with music off.
TEST_F(ConfigureRun, DialogsWriteWhatTheShowThenReads) {
    std::ofstream(SettingsFile()) << "[Effect]\nSysCount=0\n[Playlist]\nSound=0\nRandom=0\n";
    std::ofstream(m_dir / "alsoft.conf") << "[general]\ndrivers = null\n";
    // The main dialog opens with OK, its default button, focused.
    const Window main = StartConfigure();
    ASSERT_NE(main, 0u) << Slurp(m_dir / "configure.err");
    Keys({"Tab", "Tab", "space"});  // Play List..., Systems...
    const Window systems = FocusedWindow("Particle Systems");
    ASSERT_NE(systems, 0u);
    Keys({"Down", "Return"});  // "Systems count:" from Random to One; OK
    ASSERT_TRUE(Gone(systems));

    // Without a window manager nobody hands the focus back: do it as one would.
    FocusOn(main);
    ASSERT_NE(FocusedWindow("Vexa Saver"), 0u);
    Keys({"shift+Tab", "space"});  // Play List...
    const Window playList = FocusedWindow("Play List");
    ASSERT_NE(playList, 0u);
    // "Music:" from Disable to Enable; on to Default and press it; Return,
    // still on Default, presses OK (the default button) and not Default again.
    Keys({"Down", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Return"});
    ASSERT_TRUE(Gone(playList));

    EXPECT_TRUE(CloseAndEnd(main));

    const std::string stored = Slurp(SettingsFile());
    EXPECT_NE(stored.find("SysCount=1\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Sound=1\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Random=0\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Size=6\n"), std::string::npos) << stored;
    for (size_t i = 0; i < std::size(kDefaultNames); ++i) {
        const std::string entry =
            "Entry" + std::to_string(i + 1) + "=" + (DataDir() / kDefaultNames[i]).string();
        EXPECT_NE(stored.find(entry), std::string::npos) << entry << "\n" << stored;
    }

    // The soundtrack once, though Return came right after Default.
    EXPECT_EQ(stored.find("Entry7="), std::string::npos) << stored;

    // A second of the show with those settings: the soundtrack plays.
    const fs::path out = m_dir / "recording";
    const ProgramResult r = RunProgram(
        {VEXA_SAVER_BIN, "--record", out.string(), "--seconds", "1", "--size", "160x120"},
        Environment());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(out / "frame-00029.png"));
    EXPECT_GT(LevelDb(out / "sound.wav"), -40.0);
}

// Preview: the show with the stored settings in a window of its own beside
// the dialog; a key ends it, the dialog stays.
TEST_F(ConfigureRun, PreviewShowsTheShowInAWindow) {
    std::ofstream(SettingsFile()) << "[Playlist]\nSound=0\n";
    const Window main = StartConfigure();
    ASSERT_NE(main, 0u) << Slurp(m_dir / "configure.err");
    const auto shows = [&] {
        const ProgramResult r = RunProgram(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Vexa Saver$"},
            {{"DISPLAY", m_x.Display()}});
        std::vector<std::string> ids;
        std::istringstream lines(r.out);
        for (std::string id; std::getline(lines, id);)
            if (std::stoul(id) != main) ids.push_back(id);
        return ids;
    };
    Keys({"Tab", "Tab", "Tab", "Tab", "space"});  // OK, then Play List... to Preview
    std::vector<std::string> preview;
    ASSERT_TRUE(WaitFor([&] { return (preview = shows()).size() == 1; }, 30))
        << Slurp(m_dir / "configure.err");
    RunProgram({"/usr/bin/xdotool", "key", "--window", preview.front(), "Escape"},
               {{"DISPLAY", m_x.Display()}});
    EXPECT_TRUE(WaitFor([&] { return shows().empty(); }, 30));
    XWindowAttributes a;
    EXPECT_TRUE(XGetWindowAttributes(m_dpy, main, &a) && a.map_state == IsViewable);
    EXPECT_TRUE(CloseAndEnd(main));
}

}  // namespace
