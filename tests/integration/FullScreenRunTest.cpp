// The real vexa-saver as a screen saver, each test on an X server of its own:
// the full-screen show ended by keys, clicks and moves sent with xdotool, the
// site link opening the web site through a stand-in opener, display modes,
// signals in every mode, the show hosted in other windows, and XScreenSaver
// running the installed hack.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool Executable(const char* path) { return access(path, X_OK) == 0; }

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows of others come and go

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a WAV file was closed properly: its RIFF size matches the file.
bool WavComplete(const fs::path& path) {
    const std::string data = Slurp(path);
    if (data.size() < 44 || data.compare(0, 4, "RIFF") != 0) return false;
    std::uint32_t riff = 0;
    for (int i = 0; i < 4; ++i) riff |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[4 + i])) << (8 * i);
    return riff + 8u == data.size();
}

// The shared objects a running process has mapped, by file name.
std::set<std::string> MappedObjects(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.insert(line.substr(slash + 1));
    }
    return names;
}

class SaverRun : public testing::Test {
protected:
    void SetUp() override {
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb (" << CTestXServer::kXvfb << ")";
        ASSERT_TRUE(m_x.Start(Geometry())) << "Xvfb did not start";
        m_dpy = XOpenDisplay(m_x.Display().c_str());
        ASSERT_NE(m_dpy, nullptr);
        XSetErrorHandler(IgnoreXErrors);
        m_dir = fs::temp_directory_path() /
                ("vexa-fs-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "bin");
        // The stand-in opener records what it is given, one line per start.
        const fs::path opener = m_dir / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << OpenerLog().string()
                              << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        WriteSettings("[Hardware]\nFullScreen=0\n[Playlist]\nSound=0\n");
    }
    void TearDown() override {
        for (pid_t pid : m_started) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_dpy) XCloseDisplay(m_dpy);
        m_x.Stop();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    virtual std::string Geometry() const { return "1024x768x24"; }

    void WriteSettings(const std::string& text) {
        std::ofstream(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf") << text;
    }
    fs::path OpenerLog() const { return m_dir / "opened.log"; }
    // The test's own temporary folder for the programs it starts, open to
    // every account as /tmp is.
    fs::path TempFolder() const {
        const fs::path tmp = m_dir / "tmp";
        fs::create_directories(tmp);
        fs::permissions(tmp, fs::perms(01777), fs::perm_options::replace);
        return tmp;
    }
    // Sound goes to `wav` through OpenAL Soft's file writer.
    std::string SoundTo(const fs::path& wav) {
        const fs::path conf = wav.string() + ".conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav.string() << "\n";
        return conf.string();
    }
    Env Environment() const {
        const char* path = std::getenv("PATH");
        return {{"DISPLAY", m_x.Display()},
                {"HOME", (m_dir / "home").string()},
                {"PATH", (m_dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                {"XDG_DATA_HOME", (m_dir / "data").string()},
                {"XDG_STATE_HOME", (m_dir / "state").string()},
                {"TMPDIR", TempFolder().string()},
                {"VEXA_MESSAGES", "stderr"},
                {"XSCREENSAVER_WINDOW", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }

    // Starts the saver in a process group of its own, so that what it starts
    // (the opener) can be waited for too. Standard error goes to `err`.
    pid_t Start(std::vector<std::string> args, const Env& extra = {}, bool stripped = false) {
        args.insert(args.begin(), VEXA_SAVER_BIN);
        SpawnOptions options;
        options.env = Environment();
        for (const auto& [name, value] : extra) options.env[name] = value;
        options.inherit = !stripped;
        const std::string errPath = (m_dir / ("err-" + std::to_string(m_started.size()))).string();
        options.errPath = errPath;
        options.ownGroup = true;  // what the saver starts (the opener) can be waited for too
        const pid_t pid = SpawnProgram(args, options);
        if (pid <= 0) return 0;
        m_errors[pid] = errPath;
        m_started.push_back(pid);
        return pid;
    }
    std::string Errors(pid_t pid) { return Slurp(m_errors[pid]); }

    // The exit status once the process ends within `seconds`; -1 otherwise.
    int WaitExit(pid_t pid, double seconds) {
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1;
        std::erase(m_started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Every process the saver started (its group) has ended.
    static bool GroupGone(pid_t group, double seconds) {
        return WaitFor([&] { return kill(-group, 0) != 0 && errno == ESRCH; }, seconds);
    }
    bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    ProgramResult Xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return RunProgram(args, {{"DISPLAY", m_x.Display()}});
    }

    // A mapped window named `name` among the root's children.
    // The viewable top-level windows titled `name` (any title when empty).
    std::vector<Window> TopLevels(const std::string& name) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(m_dpy, DefaultRootWindow(m_dpy), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(m_dpy, children[i], &a) || a.map_state != IsViewable)
                    continue;
                char* title = nullptr;
                if (name.empty()) {
                    found.push_back(children[i]);
                } else if (XFetchName(m_dpy, children[i], &title) && title) {
                    if (name == title) found.push_back(children[i]);
                    XFree(title);
                }
            }
        }
        if (children) XFree(children);
        return found;
    }
    Window FindTopLevel(const std::string& name) {
        const std::vector<Window> found = TopLevels(name);
        return found.empty() ? 0 : found.front();
    }
    Window WaitForSaverWindow() {
        Window w = 0;
        WaitFor([&] { return (w = FindTopLevel("Vexa Saver")) != 0; }, 30);
        return w;
    }
    Window FirstChild(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window child = 0;
        if (XQueryTree(m_dpy, w, &root, &parent, &children, &count) && count > 0) child = children[0];
        if (children) XFree(children);
        return child;
    }
    Window MakeWindow(int width, int height) {
        const Window w = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0,
                                             static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(m_dpy, w);
        XSync(m_dpy, False);
        return w;
    }

    // RGB of `w` from (x, y), `width` x `height`, top row first; empty when it cannot be read.
    std::vector<std::uint8_t> Pixels(Window w, int x, int y, int width, int height) {
        XImage* img = XGetImage(m_dpy, w, x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
        std::vector<std::uint8_t> rgb;
        if (!img) return rgb;
        rgb.reserve(static_cast<size_t>(width) * height * 3);
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long p = XGetPixel(img, i, j);
                rgb.push_back(static_cast<std::uint8_t>(p >> 16));
                rgb.push_back(static_cast<std::uint8_t>(p >> 8));
                rgb.push_back(static_cast<std::uint8_t>(p));
            }
        XDestroyImage(img);
        return rgb;
    }
    std::pair<int, int> Size(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_dpy, w, &a)) return {0, 0};
        return {a.width, a.height};
    }
    // Brightest channel where the emblem is drawn (lower right).
    int EmblemLight(Window w) {
        const auto [width, height] = Size(w);
        if (width < 20 || height < 20) return 0;
        const int x0 = static_cast<int>(0.76 * width), y0 = static_cast<int>(0.86 * height);
        const std::vector<std::uint8_t> rgb =
            Pixels(w, x0, y0, static_cast<int>(0.94 * width) - x0, static_cast<int>(0.97 * height) - y0);
        return rgb.empty() ? 0 : *std::max_element(rgb.begin(), rgb.end());
    }
    // True once `w` has shown `count` pictures that differ from the one
    // before: the saver has drawn (so has also handled its events) since.
    bool NewFrames(Window w, int count, double seconds = 30) {
        // Plain names, not a structured binding: clang 14 lets no lambda
        // capture one.
        const auto size = Size(w);
        const int width = size.first, height = size.second;
        std::vector<std::uint8_t> last = Pixels(w, 0, 0, width, height);
        int changes = 0;
        return WaitFor(
            [&] {
                std::vector<std::uint8_t> now = Pixels(w, 0, 0, width, height);
                if (!now.empty() && now != last) {
                    ++changes;
                    last = std::move(now);
                }
                return changes >= count;
            },
            seconds);
    }
    void SendWindowManagerClose(Window w) {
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
    std::vector<pid_t> m_started;
    std::map<pid_t, std::string> m_errors;
};

class FullScreenRun : public SaverRun {
protected:
    void SetUp() override {
        if (!Executable("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
        SaverRun::SetUp();
    }
};

TEST_F(FullScreenRun, AKeyEndsTheShow) {
    for (const char* key : {"a", "Control_L"}) {  // modifier keys count too
        const pid_t pid = Start({"/s"});
        ASSERT_GT(pid, 0);
        const Window w = WaitForSaverWindow();
        ASSERT_NE(w, 0u) << key;
        EXPECT_EQ(Size(w), std::make_pair(1024, 768)) << "the window covers the screen";
        Xdotool({"key", key});
        EXPECT_EQ(WaitExit(pid, 20), 0) << key;
        EXPECT_EQ(Errors(pid), "");
    }
}

TEST_F(FullScreenRun, AClickEndsTheShowAndOnlyOneInTheSiteLinkOpensTheSite) {
    // The pointer is placed before the start, so the click comes without a move.
    Xdotool({"mousemove", "100", "100"});
    pid_t pid = Start({"/s"});
    ASSERT_NE(WaitForSaverWindow(), 0u);
    Xdotool({"click", "1"});
    EXPECT_EQ(WaitExit(pid, 20), 0) << Errors(pid);
    EXPECT_TRUE(GroupGone(pid, 20));
    EXPECT_FALSE(fs::exists(OpenerLog()));

    // 1024 x 768: the site link is x 768 to 971, y 652 to 747.
    Xdotool({"mousemove", "971", "747"});
    pid = Start({"/s"});
    ASSERT_NE(WaitForSaverWindow(), 0u);
    Xdotool({"click", "1"});
    EXPECT_EQ(WaitExit(pid, 20), 0) << Errors(pid);
    EXPECT_TRUE(GroupGone(pid, 20));
    EXPECT_EQ(Slurp(OpenerLog()), std::string(VEXA_SITE_URL) + "\n");
}

TEST_F(FullScreenRun, AMoveBeyondTheThresholdEndsTheShowAndJitterDoesNot) {
    // XScreenSaver's pointer hysteresis of the user is the threshold.
    std::ofstream(m_dir / "home" / ".xscreensaver") << "mode:\tone\npointerHysteresis:\t30\n";
    Xdotool({"mousemove", "500", "400"});
    const pid_t pid = Start({"/s"});
    const Window w = WaitForSaverWindow();
    ASSERT_NE(w, 0u);
    Xdotool({"mousemove", "525", "375"});
    ASSERT_TRUE(NewFrames(w, 2));
    EXPECT_TRUE(Running(pid)) << "a move within the threshold ended the show";
    Xdotool({"mousemove", "531", "400"});
    EXPECT_EQ(WaitExit(pid, 20), 0) << Errors(pid);
}

TEST_F(FullScreenRun, TheWindowManagersCloseAloneDoesNotEndTheShow) {
    const pid_t pid = Start({"/s"});
    const Window w = WaitForSaverWindow();
    ASSERT_NE(w, 0u);
    SendWindowManagerClose(w);
    ASSERT_TRUE(NewFrames(w, 2));
    EXPECT_TRUE(Running(pid));
    EXPECT_NE(FindTopLevel("Vexa Saver"), 0u);
    Xdotool({"key", "space"});
    EXPECT_EQ(WaitExit(pid, 20), 0);
}

TEST_F(FullScreenRun, ConfiguredDisplayModes) {
    // Watch for any window being shown while the mode is missing.
    XSelectInput(m_dpy, DefaultRootWindow(m_dpy), SubstructureNotifyMask);
    XSync(m_dpy, False);
    WriteSettings("[Hardware]\nFullScreen=1\nModeX=1280\nModeY=1024\nModeBpp=16\n[Playlist]\nSound=0\n");
    pid_t pid = Start({"/s"});
    // A show that cannot run is a failure, as the manual page says.
    EXPECT_EQ(WaitExit(pid, 30), 1);
    EXPECT_EQ(Errors(pid),
              "Vexa Saver: Can't find configured display mode. This display has no 1280*1024 "
              "16bits mode: choose another one, or \"Default\" to keep the desktop's mode, in "
              "the Hardware settings (vexa-saver /c).\n");
    XSync(m_dpy, False);
    int maps = 0;
    while (XPending(m_dpy)) {
        XEvent e;
        XNextEvent(m_dpy, &e);
        if (e.type == MapNotify) ++maps;
    }
    EXPECT_EQ(maps, 0);

    // The screen's own mode, 24-bit colour in 32-bit pixels, is found as 32 bits.
    WriteSettings("[Hardware]\nFullScreen=1\nModeX=1024\nModeY=768\nModeBpp=32\n[Playlist]\nSound=0\n");
    pid = Start({"/s"});
    ASSERT_NE(WaitForSaverWindow(), 0u) << Errors(pid);
    Xdotool({"key", "Escape"});
    EXPECT_EQ(WaitExit(pid, 20), 0);
    EXPECT_EQ(Errors(pid), "");
}

class SignalRun : public SaverRun {
protected:
    std::string Geometry() const override { return "640x480x24"; }
};

// SIGHUP comes when the terminal closes, SIGQUIT from Ctrl+\\; both end a
// show as SIGTERM does, with the sound files finished.
TEST_F(SignalRun, StopSignalsEndEveryModeCleanlyWithinASecond) {
    const Window parent = MakeWindow(200, 150);
    const std::string parentId = std::to_string(parent);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int signal;
        bool sound;  // a WAV (the device's, or the recording's) shows whether it was finished
        int status;  // an interrupted recording is incomplete: status 1
    };
    const fs::path record = m_dir / "record";
    const std::vector<std::string> recordArgs = {"--record", record.string(), "--seconds", "600",
                                                 "--size", "64x48"};
    const std::vector<Case> cases = {
        {"full screen", {"/s"}, SIGTERM, true, 0},
        {"full screen", {"/s"}, SIGINT, true, 0},
        {"full screen", {"/s"}, SIGQUIT, true, 0},
        {"window", {"--window", "320x240"}, SIGTERM, true, 0},
        {"window", {"--window", "320x240"}, SIGHUP, true, 0},
        {"preview", {"/p", parentId}, SIGINT, false, 0},
        {"hosted", {"--root"}, SIGTERM, true, 0},  // the daemon's run, which plays music
        {"hosted", {"--root"}, SIGHUP, true, 0},
        {"hosted", {"--root"}, SIGQUIT, true, 0},
        {"record", recordArgs, SIGTERM, false, 1},
        {"record", recordArgs, SIGHUP, true, 1},
        {"record", recordArgs, SIGQUIT, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + strsignal(c.signal));
        WriteSettings(std::string("[Hardware]\nFullScreen=0\n[Playlist]\nSound=") +
                      (c.sound ? "1" : "0") + "\n");
        fs::remove_all(record);
        const fs::path device = m_dir / ("sound-" + std::to_string(n++) + ".wav");
        const fs::path wav = c.name == "record" ? record / "sound.wav" : device;
        const pid_t pid = Start(c.args, {{"ALSOFT_CONF", SoundTo(device)},
                                         {"XSCREENSAVER_WINDOW", parentId}});
        ASSERT_GT(pid, 0);
        // Running: a window on the screen, a child in the host, or frames on disk.
        const bool running = WaitFor(
            [&] {
                if (c.name == "record") return fs::exists(record / "frame-00002.png");
                if (c.name == "preview" || c.name == "hosted")
                    return FirstChild(parent) != 0 && (!c.sound || fs::exists(wav));
                return FindTopLevel("Vexa Saver") != 0 && (!c.sound || fs::exists(wav));
            },
            30);
        ASSERT_TRUE(running) << Errors(pid);
        const auto sent = Clock::now();
        kill(pid, c.signal);
        const int status = WaitExit(pid, 10);
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_EQ(status, c.status) << Errors(pid);
        EXPECT_LT(took, 1.0 * kEndTimeScale);
        if (c.sound) {
            EXPECT_TRUE(WavComplete(wav)) << "the sound file was not finished";
        }
        WaitFor([&] { return FirstChild(parent) == 0; }, 10);
    }
}

// A stop signal that comes while the program is still starting (here held
// back by the starter until the program takes its signals over) ends the run
// as cleanly as a later one, instead of killing it or going unheard.
TEST_F(SignalRun, AStopSignalDuringStartUpEndsTheRunCleanly) {
    const Window parent = MakeWindow(200, 150);
    const fs::path record = m_dir / "record";
    const struct {
        std::vector<std::string> args;
        int signal;
        int status;
    } cases[] = {
        {{"--record", record.string(), "--seconds", "600", "--size", "64x48"}, SIGTERM, 1},
        {{"/s"}, SIGHUP, 0},
        {{"--root"}, SIGQUIT, 0},
    };
    WriteSettings("[Hardware]\nFullScreen=0\n[Playlist]\nSound=1\n");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + strsignal(c.signal));
        const fs::path device = m_dir / ("sound-" + std::to_string(n++) + ".wav");
        SpawnOptions options;
        options.env = Environment();
        options.env["ALSOFT_CONF"] = SoundTo(device);
        options.env["XSCREENSAVER_WINDOW"] = std::to_string(parent);
        options.blocked = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), VEXA_SAVER_BIN);
        const pid_t pid = SpawnProgram(args, options);
        ASSERT_GT(pid, 0);
        m_started.push_back(pid);
        kill(pid, c.signal);
        EXPECT_EQ(WaitExit(pid, 30), c.status);
        for (const fs::path& wav : {device, record / "sound.wav"}) {
            if (fs::exists(wav)) {
                EXPECT_TRUE(WavComplete(wav)) << wav;
            }
        }
        fs::remove_all(record);
    }
}

// Whether the process `pid` catches `signal` (its handler is in place).
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// A stop signal ends a run cleanly wherever its start has got to: the
// moment the handlers are in place (the libraries' initialisers and the
// start of main still to come), while the window and its GL driver are made,
// while the sound library opens the device, and once the show draws.
TEST_F(SignalRun, AStopSignalAtEachPointOfTheStartEndsTheRunCleanly) {
    const Window parent = MakeWindow(200, 150);
    const std::string parentId = std::to_string(parent);
    const fs::path record = m_dir / "record";
    WriteSettings("[Hardware]\nFullScreen=0\n[Playlist]\nSound=1\n");
    enum class Point { Handlers, GlDriver, SoundLibrary, Drawing };
    const struct {
        std::vector<std::string> args;
        int signal;
        Point point;
        int status;  // a recording that was stopped is incomplete: 1
    } cases[] = {
        {{"--root"}, SIGTERM, Point::Handlers, 0},
        {{"--root"}, SIGHUP, Point::GlDriver, 0},
        {{"--root"}, SIGTERM, Point::SoundLibrary, 0},
        {{"--root"}, SIGINT, Point::Drawing, 0},
        {{"/s"}, SIGINT, Point::Handlers, 0},
        {{"/p", parentId}, SIGTERM, Point::Handlers, 0},
        {{"--window", "160x120"}, SIGHUP, Point::SoundLibrary, 0},
        {{"--record", record.string(), "--seconds", "600", "--size", "64x48"}, SIGTERM,
         Point::Handlers, 1},
        {{"--record", record.string(), "--seconds", "600", "--size", "64x48"}, SIGHUP,
         Point::SoundLibrary, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + strsignal(c.signal) + " at point " +
                     std::to_string(static_cast<int>(c.point)));
        fs::remove_all(record);
        const fs::path device = m_dir / ("sound-" + std::to_string(n++) + ".wav");
        const pid_t pid = Start(c.args, {{"ALSOFT_CONF", SoundTo(device)},
                                         {"XSCREENSAVER_WINDOW", parentId}});
        ASSERT_GT(pid, 0);
        const auto mapped = [&](const std::string& part) {
            const std::set<std::string> names = MappedObjects(pid);
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& name) { return name.find(part) == 0; });
        };
        bool reached = false;
        switch (c.point) {
            case Point::Handlers: {
                // As soon as it shows: no pause between the looks.
                const auto deadline = Clock::now() + std::chrono::seconds(30);
                while (!(reached = Catches(pid, c.signal)) && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                break;
            }
            case Point::GlDriver:
                reached = WaitFor([&] { return mapped("swrast_dri") || mapped("libGLX_mesa"); }, 30);
                break;
            case Point::SoundLibrary:
                reached = WaitFor([&] { return mapped("libvexa-sound"); }, 30);
                break;
            case Point::Drawing:
                reached = WaitFor([&] { return FirstChild(parent) != 0 && fs::exists(device); }, 30);
                break;
        }
        ASSERT_TRUE(reached) << Errors(pid);
        kill(pid, c.signal);
        EXPECT_EQ(WaitExit(pid, 30), c.status) << Errors(pid);
        for (const fs::path& wav : {device, record / "sound.wav"}) {
            if (fs::exists(wav)) {
                EXPECT_TRUE(WavComplete(wav)) << wav;
            }
        }
        WaitFor([&] { return FirstChild(parent) == 0; }, 10);
    }
}

// A message box shown by the full-screen show (here: a display mode the
// screen lacks) does not hold back a stop signal, and does not outlive the
// saver; the show that could not start ends as a failure.
TEST_F(SignalRun, AStopSignalEndsTheShowAndItsMessageBox) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        WriteSettings("[Hardware]\nFullScreen=1\nModeX=1280\nModeY=1024\nModeBpp=16\n"
                      "[Playlist]\nSound=0\n");
        const pid_t pid = Start({"/s"}, {{"VEXA_MESSAGES", std::nullopt}});
        ASSERT_GT(pid, 0);
        // The box is up: a window on this test's own screen.
        const auto boxUp = [&] { return !TopLevels("").empty(); };
        ASSERT_TRUE(WaitFor(boxUp, 30)) << Errors(pid);
        const auto sent = Clock::now();
        kill(pid, signal);
        EXPECT_EQ(WaitExit(pid, 10), 1) << Errors(pid);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.0 * kEndTimeScale);
        EXPECT_TRUE(GroupGone(pid, 10));
    }
}

class HostedRun : public SaverRun {
protected:
    std::string Geometry() const override { return "640x480x24"; }
};

TEST_F(HostedRun, TwoShowsOnOneDisplayPlaySoundOnceAndCountFrames) {
    const Window left = MakeWindow(320, 240);
    const Window right = MakeWindow(320, 240);
    XMoveWindow(m_dpy, right, 320, 0);
    XSync(m_dpy, False);
    WriteSettings("[Hardware]\nFullScreen=0\n[Effect]\nGround=0\n[Playlist]\nSound=1\n");
    const fs::path wavA = m_dir / "a.wav", wavB = m_dir / "b.wav";
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(right));
    // As a stripped host starts them: no XDG_RUNTIME_DIR, little else.
    const pid_t a = Start({"-window-id", std::to_string(left), "-fps"},
                          {{"ALSOFT_CONF", SoundTo(wavA)}}, true);
    const pid_t b = Start({"--root"}, {{"ALSOFT_CONF", SoundTo(wavB)}, {"XSCREENSAVER_WINDOW", hex}},
                          true);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    Window childA = 0, childB = 0;
    ASSERT_TRUE(WaitFor([&] { return (childA = FirstChild(left)) && (childB = FirstChild(right)); }, 30))
        << Errors(a) << Errors(b);
    // Both draw (their sound was opened, or not, before the first frame).
    EXPECT_TRUE(WaitFor([&] { return EmblemLight(childA) > 30 && EmblemLight(childB) > 30; }, 30));
    EXPECT_EQ(Size(childA), std::make_pair(320, 240));
    EXPECT_EQ(fs::exists(wavA) + fs::exists(wavB), 1) << "exactly one show opens the sound device";

    // The counter: white text in the lower left of the show with -fps only.
    auto whiteLowerLeft = [&](Window w) {
        const std::vector<std::uint8_t> rgb = Pixels(w, 0, 200, 120, 40);
        int white = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (rgb[i] > 200 && rgb[i + 1] > 200 && rgb[i + 2] > 200) ++white;
        return white;
    };
    EXPECT_GT(whiteLowerLeft(childA), 50);
    EXPECT_EQ(whiteLowerLeft(childB), 0);

    kill(a, SIGTERM);
    kill(b, SIGTERM);
    EXPECT_EQ(WaitExit(a, 10), 0) << Errors(a);
    EXPECT_EQ(WaitExit(b, 10), 0) << Errors(b);
    EXPECT_TRUE(WavComplete(fs::exists(wavA) ? wavA : wavB));
}

TEST_F(HostedRun, RootWithoutTheScreenSaversWindowSaysSo) {
    const struct {
        std::optional<std::string> variable;
        const char* why;
    } rows[] = {
        {std::nullopt, "XSCREENSAVER_WINDOW is not set"},
        {"", "XSCREENSAVER_WINDOW is not set"},
        {"junk", "XSCREENSAVER_WINDOW is set, but \"junk\" is not a window id"},
        {"0x", "XSCREENSAVER_WINDOW is set, but \"0x\" is not a window id"},
    };
    for (const auto& row : rows) {
        const pid_t pid = Start({"--root"}, {{"XSCREENSAVER_WINDOW", row.variable}});
        EXPECT_EQ(WaitExit(pid, 30), 1);
        EXPECT_NE(Errors(pid).find(std::string("Vexa Saver: Can't find the screen saver's window: ") +
                                   row.why + " ("),
                  std::string::npos)
            << Errors(pid);
    }
}

// Started with standard error closed (2>&-), the X connection would take its
// number and receive the message, and the program would hang in the X
// library; with standard error a pipe nobody reads, SIGPIPE would kill it.
TEST_F(HostedRun, AClosedOrUnreadStandardErrorStillEndsCleanly) {
    int unread[2];
    ASSERT_EQ(pipe(unread), 0);
    close(unread[0]);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "unread pipe");
        SpawnOptions options;
        options.env = Environment();
        options.closeErr = closed;
        options.errFd = closed ? -1 : unread[1];
        // A window that is not there: a message on standard error, then status 1.
        const pid_t pid = SpawnProgram({VEXA_SAVER_BIN, "--window-id", "0x3fffff0"}, options);
        ASSERT_GT(pid, 0);
        m_started.push_back(pid);
        EXPECT_EQ(WaitExit(pid, 30), 1);
    }
    close(unread[1]);
}

// Each mode maps what it uses: no show maps FFmpeg (the video writer) or
// Qt's GUI libraries (the settings dialogs); a video recording maps the
// video writer but no GUI either.
TEST_F(HostedRun, EachShowMapsOnlyWhatItUses) {
    const Window parent = MakeWindow(160, 120);
    const std::string parentId = std::to_string(parent);
    // No Qt at all: the settings are read without it, and Qt Core alone
    // would bring ICU, GLib and PCRE along (eight objects more at start).
    const std::vector<std::string> guiAndVideo = {"libQt6Core", "libQt6Gui", "libQt6Widgets",
                                                  "libQt6DBus", "libvexa-dialogs",
                                                  "libvexa-video", "libav", "libswscale",
                                                  "libswresample"};
    const std::vector<std::string> gui(guiAndVideo.begin(), guiAndVideo.begin() + 5);
    const fs::path folder = m_dir / "record", video = m_dir / "show.mkv";
    const struct Case {
        std::string name;
        std::vector<std::string> args;
        bool sound;
        std::vector<std::string> mapped;  // a part of each name that must be mapped
        const std::vector<std::string>& unmapped;
    } cases[] = {
        {"hosted by the daemon", {"--root"}, true, {"libvexa-sound"}, guiAndVideo},
        {"hosted preview", {"--window-id", parentId}, false, {}, guiAndVideo},
        {"preview", {"/p", parentId}, false, {}, guiAndVideo},
        {"window", {"--window", "160x120"}, true, {"libvexa-sound"}, guiAndVideo},
        {"full screen", {"/s"}, true, {"libvexa-sound"}, guiAndVideo},
        {"frames", {"--record", folder.string(), "--seconds", "600", "--size", "64x48"}, true,
         {"libvexa-sound"}, guiAndVideo},
        {"video", {"--record", video.string(), "--seconds", "600", "--size", "64x48"}, true,
         {"libvexa-sound", "libvexa-video", "libavcodec"}, gui},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(std::string("[Hardware]\nFullScreen=0\n[Playlist]\nSound=") +
                      (c.sound ? "1" : "0") + "\n");
        const fs::path wav = m_dir / ("sound-" + std::to_string(n++) + ".wav");
        const pid_t pid = Start(c.args, {{"ALSOFT_CONF", SoundTo(wav)},
                                         {"XSCREENSAVER_WINDOW", parentId}});
        ASSERT_GT(pid, 0);
        // Drawing, with its sound and writer loaded.
        std::set<std::string> mapped;
        const auto has = [&](const std::string& part) {
            return std::any_of(mapped.begin(), mapped.end(),
                               [&](const std::string& name) { return name.find(part) == 0; });
        };
        const bool running = WaitFor(
            [&] {
                mapped = MappedObjects(pid);
                const bool drawn = c.name == "frames"  ? fs::exists(folder / "frame-00002.png")
                                   : c.name == "video" ? true
                                   : c.args[0] == "--window" || c.args[0] == "/s"
                                       ? FindTopLevel("Vexa Saver") != 0
                                       : FirstChild(parent) != 0;
                return drawn && std::all_of(c.mapped.begin(), c.mapped.end(), has);
            },
            30);
        EXPECT_TRUE(running) << Errors(pid);
        for (const std::string& part : c.unmapped) EXPECT_FALSE(has(part)) << part;
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 10), c.name == "frames" || c.name == "video" ? 1 : 0) << Errors(pid);
        WaitFor([&] { return FirstChild(parent) == 0; }, 10);
    }
}

// XScreenSaver (the Debian package) runs the hack installed by cmake --install
// and ends it when the screen unblanks. XScreenSaver refuses to run as root,
// so as root it runs as nobody.
class XScreenSaverRun : public SaverRun {
protected:
    void SetUp() override {
        if (!Executable("/usr/bin/xscreensaver") || !Executable("/usr/bin/xscreensaver-command"))
            GTEST_SKIP() << "needs xscreensaver (Debian package xscreensaver)";
        if (getuid() == 0 && !Executable("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs setpriv to run xscreensaver as an unprivileged user";
        SaverRun::SetUp();
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
    void TearDown() override {
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            // Bounded: a daemon that does not stop must not hold the suite up.
            if (!WaitFor([&] { return waitpid(m_daemon, nullptr, WNOHANG) == m_daemon; }, 10)) {
                kill(m_daemon, SIGKILL);
                waitpid(m_daemon, nullptr, 0);
            }
        }
        SaverRun::TearDown();
    }
    // The command line as the unprivileged user, with a clean environment.
    std::vector<std::string> AsUser(std::vector<std::string> args) const {
        if (getuid() != 0) return args;
        std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return wrapped;
    }
    Env UserEnv() const {
        return {{"DISPLAY", m_x.Display()},
                {"HOME", (m_dir / "home").string()},
                {"PATH", "/usr/bin:/bin"},
                {"VEXA_MESSAGES", "stderr"},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_RUNTIME_DIR", std::nullopt},
                {"TMPDIR", TempFolder().string()}};
    }
    // Processes whose program is `exe`.
    static std::vector<pid_t> ProcessesOf(const fs::path& exe) {
        std::vector<pid_t> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code linkError;
            const fs::path target = fs::read_symlink(entry.path() / "exe", linkError);
            if (!linkError && target == exe) found.push_back(std::stoi(name));
        }
        return found;
    }

    pid_t m_daemon = 0;
};

TEST_F(XScreenSaverRun, RunsTheInstalledHackAndEndsItOnDeactivation) {
    // Installed as a user would, into a prefix of the test's own.
    const fs::path prefix = m_dir / "prefix";
    const ProgramResult install =
        RunProgram({VEXA_CMAKE, "--install", VEXA_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    const fs::path hack = prefix / "libexec" / "xscreensaver" / "vexa-saver";
    ASSERT_TRUE(fs::exists(hack));
    EXPECT_TRUE(fs::exists(prefix / "share" / "xscreensaver" / "config" / "vexa-saver.xml"));
    EXPECT_NE(Slurp(prefix / "share" / "applications" / "screensavers" / "vexa-saver.desktop")
                  .find("Exec=vexa-saver --root\n"),
              std::string::npos);
    const fs::path program = fs::canonical(hack);

    const fs::path home = m_dir / "home";
    fs::create_directories(home / ".config" / "Vexa Hardware");
    std::ofstream(home / ".config" / "Vexa Hardware" / "Vexa Saver.conf") << "[Playlist]\nSound=0\n";
    std::ofstream(home / ".xscreensaver")
        << "mode:\t\tone\nselected:\t0\ntimeout:\t0:30:00\nlock:\t\tFalse\nfade:\t\tFalse\n"
           "unfade:\t\tFalse\nsplash:\t\tFalse\ndpmsEnabled:\tFalse\n"
           "programs:\t\t\t\t\t\t\t      \\\n\t\t\t\t\"Vexa Saver\" "
        << hack.string() << " --root \\n\\\n\n";
    if (getuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(home))
            lchown(entry.path().c_str(), 65534, 65534);
        lchown(home.c_str(), 65534, 65534);
    }

    std::vector<std::string> daemon = AsUser({"/usr/bin/xscreensaver", "-no-splash"});
    {
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : UserEnv())
            if (value) envStrings.push_back(name + "=" + *value);
        std::vector<char*> envp, argv;
        for (std::string& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        for (std::string& s : daemon) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (m_dir / "xscreensaver.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_APPEND, 0644);
        ASSERT_EQ(posix_spawn(&m_daemon, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    auto command = [&](const std::string& what) {
        return RunProgram(AsUser({"/usr/bin/xscreensaver-command", what}), UserEnv());
    };
    // The daemon answers once it is up.
    ASSERT_TRUE(WaitFor([&] { return command("-version").exitCode == 0; }, 30))
        << Slurp(m_dir / "xscreensaver.log");

    ASSERT_EQ(command("-activate").exitCode, 0);
    std::vector<pid_t> hacks;
    ASSERT_TRUE(WaitFor([&] { return !(hacks = ProcessesOf(program)).empty(); }, 30))
        << Slurp(m_dir / "xscreensaver.log");
    EXPECT_EQ(hacks.size(), 1u);
    // It paints the screen: the emblem glows in the lower right.
    EXPECT_TRUE(WaitFor([&] { return EmblemLight(DefaultRootWindow(m_dpy)) > 60; }, 30))
        << Slurp(m_dir / "xscreensaver.log");

    const auto sent = Clock::now();
    ASSERT_EQ(command("-deactivate").exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(program).empty(); }, 10));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.0 * kEndTimeScale)
        << Slurp(m_dir / "xscreensaver.log");
}

}  // namespace
