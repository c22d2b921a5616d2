// The real daemon (vexa-saver --daemon) on real desktops, each private to
// its test and run as an unprivileged user where the desktop needs one (CI
// runs as root; sway refuses root): an X server without and with XScreenSaver,
// headless sway with two outputs (the show on both, ended by a key, one
// music, back after the next idle time, kept away by an idle inhibitor), and
// headless mutter (its idle monitor starts the show; the user's return and
// the lock screen end it).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <signal.h>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "HeardSound.h"
#include "RunProgram.h"
#include "Soundtrack.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The account the desktops run as when the tests run as root.
constexpr uid_t kUser = 65534;

bool Executable(const char* path) { return access(path, X_OK) == 0; }

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows of others come and go

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The parent of process `pid` (0 when it is gone).
pid_t ParentOf(const std::string& pid) {
    const std::string stat = Slurp(fs::path("/proc") / pid / "stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The shows (vexa-saver /s) that `daemon` started and that run now.
std::vector<pid_t> Shows(pid_t daemon) {
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path saver = fs::canonical(VEXA_SAVER_BIN, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) != saver || linkError) continue;
        const std::string args = Slurp(entry.path() / "cmdline");
        if (args.find(std::string("\0/s\0", 4)) != std::string::npos && ParentOf(name) == daemon)
            found.push_back(std::stoi(name));
    }
    return found;
}

// One picture from a PPM file (P6, 8 bits).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // Brightest channel where the emblem is drawn (lower right).
    int EmblemLight() const {
        if (width < 20 || height < 20) return 0;
        int light = 0;
        for (int y = int(0.86 * height); y < int(0.97 * height); ++y)
            for (int x = int(0.76 * width); x < int(0.94 * width); ++x)
                for (int c = 0; c < 3; ++c)
                    light = std::max<int>(light, rgb[std::size_t((y * width + x) * 3 + c)]);
        return light;
    }
};

Picture ReadPpm(const fs::path& path) {
    Picture p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0) return {};
    p.rgb.resize(std::size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in) return {};
    return p;
}

// What every daemon test has: a folder of its own with a home and a private
// runtime directory for the user, the programs it started (each in a group
// of its own, all ended at the end), and the daemon.
class DaemonRun : public testing::Test {
protected:
    void SetUp() override {
        if (getuid() == 0 && !Executable("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs setpriv to run the desktop as an unprivileged user";
        // Short: the sockets in the runtime directory must fit a socket address.
        std::string dir = (fs::temp_directory_path() / "vexa-daemon-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
        fs::create_directories(Home() / ".config" / "Vexa Hardware");
        fs::create_directories(Runtime());
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(Runtime(), fs::perms::owner_all);
        WriteSettings("[Playlist]\nSound=0\n");
    }
    void TearDown() override {
        for (pid_t group : m_groups) {
            kill(-group, SIGTERM);
            if (!WaitFor([&] { return kill(-group, 0) != 0; }, 10)) kill(-group, SIGKILL);
            waitpid(group, nullptr, 0);
        }
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    fs::path Home() const { return m_dir / "home"; }
    fs::path Runtime() const { return m_dir / "runtime"; }
    fs::path DaemonLog() const { return m_dir / "daemon.err"; }
    std::string DaemonSaid() const { return Slurp(DaemonLog()); }

    void WriteSettings(const std::string& text) {
        std::ofstream(Home() / ".config" / "Vexa Hardware" / "Vexa Saver.conf") << text;
    }
    // The files the test made belong to the user who runs the desktop.
    void HandOver() {
        if (getuid() != 0) return;
        for (const fs::path& top : {Home(), Runtime()}) {
            lchown(top.c_str(), kUser, kUser);
            for (const auto& entry : fs::recursive_directory_iterator(top))
                lchown(entry.path().c_str(), kUser, kUser);
        }
    }
    // The command line as the unprivileged user.
    static std::vector<std::string> AsUser(std::vector<std::string> args) {
        if (getuid() != 0) return args;
        std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kUser),
                                            "--regid=" + std::to_string(kUser), "--clear-groups",
                                            "--"};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return wrapped;
    }
    // The session's environment: the desktop's variables on top of a clean one.
    virtual Env Session() const {
        return {{"HOME", Home().string()},
                {"PATH", "/usr/bin:/bin"},
                {"XDG_RUNTIME_DIR", Runtime().string()},
                {"XDG_CONFIG_HOME", (Home() / ".config").string()},
                {"XDG_STATE_HOME", (Home() / ".state").string()}};
    }
    // Starts `args` as the user in a group of its own.
    pid_t Start(const std::vector<std::string>& args, const fs::path& err = {},
                const fs::path& out = {}, const Env& extra = {}) {
        SpawnOptions options;
        options.inherit = false;
        options.env = Session();
        for (const auto& [name, value] : extra) options.env[name] = value;
        options.errPath = err.empty() ? "/dev/null" : err.string();
        options.outPath = out.empty() ? "/dev/null" : out.string();
        options.ownGroup = true;
        const pid_t pid = SpawnProgram(AsUser(args), options);
        if (pid > 0) m_groups.push_back(pid);
        return pid;
    }
    ProgramResult RunAsUser(const std::vector<std::string>& args, const Env& extra = {}) {
        Env env = Session();
        for (const auto& [name, value] : extra) env[name] = value;
        std::vector<std::string> full = AsUser(args);
        // RunProgram inherits: clear what a clean session would not have.
        for (char** e = environ; *e; ++e) {
            const std::string name = std::string(*e).substr(0, std::string(*e).find('='));
            if (!env.count(name)) env[name] = std::nullopt;
        }
        return RunProgram(full, env, std::nullopt, std::chrono::seconds(30));
    }
    pid_t StartDaemon(int idleSeconds, const Env& extra = {}) {
        HandOver();
        m_daemon = Start({VEXA_SAVER_BIN, "--daemon", "--idle", std::to_string(idleSeconds)},
                         DaemonLog(), {}, extra);
        return m_daemon;
    }
    // Nothing the daemon started (its process group) is left.
    bool DaemonGroupGone() {
        return WaitFor([&] { return kill(-m_daemon, 0) != 0 && errno == ESRCH; }, 10);
    }
    bool DaemonSays(const std::string& text, double seconds = 30) {
        return WaitFor([&] { return DaemonSaid().find(text) != std::string::npos; }, seconds);
    }
    // SIGTERM to the daemon: its exit status, once it (and its show) are gone.
    int StopDaemon() {
        kill(m_daemon, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_daemon, &status, WNOHANG) == m_daemon; }, 10 * kEndTimeScale))
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path m_dir;
    std::vector<pid_t> m_groups;
    pid_t m_daemon = 0;
};

// ---------------------------------------------------------------- X11

class X11Run : public DaemonRun {
protected:
    void SetUp() override {
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb";
        if (!Executable("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
        DaemonRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(m_x.Start("1024x768x24"));
        m_dpy = XOpenDisplay(m_x.Display().c_str());
        ASSERT_NE(m_dpy, nullptr);
        XSetErrorHandler(IgnoreXErrors);
    }
    void TearDown() override {
        DaemonRun::TearDown();
        if (m_dpy) XCloseDisplay(m_dpy);
        m_x.Stop();
    }
    Env Session() const override {
        Env env = DaemonRun::Session();
        env["DISPLAY"] = m_x.Display();
        return env;
    }
    // The viewable top-level window of the show, or 0.
    Window ShowWindow() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(m_dpy, DefaultRootWindow(m_dpy), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes a;
                char* title = nullptr;
                if (XGetWindowAttributes(m_dpy, children[i], &a) && a.map_state == IsViewable &&
                    XFetchName(m_dpy, children[i], &title) && title) {
                    if (std::string(title) == "Vexa Saver") found = children[i];
                    XFree(title);
                }
            }
        }
        if (children) XFree(children);
        return found;
    }
    int EmblemLight(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_dpy, w, &a)) return 0;
        Picture p;
        p.width = a.width;
        p.height = a.height;
        XImage* img = XGetImage(m_dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!img) return 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long px = XGetPixel(img, x, y);
                p.rgb.push_back(std::uint8_t(px >> 16));
                p.rgb.push_back(std::uint8_t(px >> 8));
                p.rgb.push_back(std::uint8_t(px));
            }
        XDestroyImage(img);
        return p.EmblemLight();
    }
    // The X server's idle time in seconds.
    double IdleSeconds() {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        double idle = 0;
        if (XScreenSaverQueryInfo(m_dpy, DefaultRootWindow(m_dpy), info)) idle = info->idle / 1000.0;
        XFree(info);
        return idle;
    }
    void Key() { RunProgram({"/usr/bin/xdotool", "key", "a"}, {{"DISPLAY", m_x.Display()}}); }

    CTestXServer m_x;
    Display* m_dpy = nullptr;
};

TEST_F(X11Run, IdlenessStartsTheShowAKeyEndsItAndTheNextIdleTimeBringsItBack) {
    ASSERT_GT(StartDaemon(2), 0);
    ASSERT_TRUE(DaemonSays("waits for 2 seconds of idleness (the X server's MIT-SCREEN-SAVER"))
        << DaemonSaid();
    // A second daemon for the same display ends at once.
    const ProgramResult second =
        RunAsUser({VEXA_SAVER_BIN, "--daemon", "--idle", "2"}, {{"DISPLAY", m_x.Display()}});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.err.find("a daemon already runs for this display"), std::string::npos)
        << second.err;

    for (int round = 0; round < 2; ++round) {
        Window w = 0;
        ASSERT_TRUE(WaitFor([&] { return (w = ShowWindow()) != 0; }, 30)) << DaemonSaid();
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(m_dpy, w, &a));
        EXPECT_EQ(a.width, 1024);
        EXPECT_EQ(a.height, 768);
        EXPECT_TRUE(WaitFor([&] { return EmblemLight(w) > 60; }, 30)) << "the show paints";
        const auto sent = Clock::now();
        Key();
        ASSERT_TRUE(WaitFor([&] { return ShowWindow() == 0 && Shows(m_daemon).empty(); }, 10));
        EXPECT_LT(Since(sent), 1.0 * kEndTimeScale) << "round " << round;
    }
    EXPECT_EQ(StopDaemon(), 0) << DaemonSaid();
    EXPECT_TRUE(DaemonGroupGone());
    // Nothing but its own lines: the shows said nothing.
    EXPECT_EQ(Count(DaemonSaid(), "\n"), 1u) << DaemonSaid();
}

TEST_F(X11Run, WhileXScreenSaverRunsTheDaemonStaysOutOfTheWay) {
    if (!Executable("/usr/bin/xscreensaver") || !Executable("/usr/bin/xscreensaver-command"))
        GTEST_SKIP() << "needs xscreensaver";
    std::ofstream(Home() / ".xscreensaver")
        << "mode:\t\tblank\ntimeout:\t0:30:00\nlock:\t\tFalse\nsplash:\t\tFalse\ndpmsEnabled:\tFalse\n";
    HandOver();
    ASSERT_GT(Start({"/usr/bin/xscreensaver", "-no-splash"}, m_dir / "xscreensaver.log"), 0);
    ASSERT_TRUE(WaitFor([&] { return RunAsUser({"/usr/bin/xscreensaver-command", "-version"}).exitCode == 0; },
                        30))
        << Slurp(m_dir / "xscreensaver.log");

    ASSERT_GT(StartDaemon(1), 0);
    ASSERT_TRUE(DaemonSays("XScreenSaver runs: Vexa Saver steps aside")) << DaemonSaid();
    // Several idle times pass (the server's own count says so): no show.
    ASSERT_TRUE(WaitFor([&] { return IdleSeconds() > 4.0; }, 30));
    EXPECT_EQ(ShowWindow(), 0u);
    EXPECT_TRUE(Shows(m_daemon).empty());
    EXPECT_EQ(Count(DaemonSaid(), "steps aside"), 1u) << "said once: " << DaemonSaid();

    // XScreenSaver goes: the next idle time brings the show.
    ASSERT_EQ(RunAsUser({"/usr/bin/xscreensaver-command", "-exit"}).exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return ShowWindow() != 0; }, 30)) << DaemonSaid();
    EXPECT_TRUE(DaemonSays("XScreenSaver has gone")) << DaemonSaid();
    EXPECT_EQ(StopDaemon(), 0);
}

// ---------------------------------------------------------------- sway

// A headless sway of the test's own with two outputs of different sizes.
class SwayRun : public DaemonRun {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/sway", "/usr/bin/swaymsg", "/usr/bin/grim", "/usr/bin/wtype"})
            if (!Executable(tool)) GTEST_SKIP() << "needs " << tool;
        DaemonRun::SetUp();
        if (IsSkipped()) return;
        std::ofstream(m_dir / "sway.conf") << Config();
        HandOver();
        ASSERT_GT(Start({"/usr/bin/sway", "-c", (m_dir / "sway.conf").string()}, m_dir / "sway.log", {},
                        {{"WLR_BACKENDS", "headless"},
                         {"WLR_RENDERER", "pixman"},
                         {"WLR_LIBINPUT_NO_DEVICES", "1"},
                         {"WLR_HEADLESS_OUTPUTS", std::to_string(Outputs())}}),
                  0);
        // Up once it answers on its socket with all its outputs.
        ASSERT_TRUE(WaitFor(
            [&] {
                if (!FindSockets()) return false;
                const ProgramResult r = RunAsUser({"/usr/bin/swaymsg", "-t", "get_outputs", "-r"});
                return r.exitCode == 0 && Count(r.out, "HEADLESS-") >= std::size_t(Outputs());
            },
            30))
            << Slurp(m_dir / "sway.log");
    }
    virtual int Outputs() const { return 2; }
    virtual std::string Config() const {
        return "output HEADLESS-1 resolution 800x600 position 0 0\n"
               "output HEADLESS-2 resolution 640x480 position 800 0\n"
               "xwayland disable\n";
    }
    bool FindSockets() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Runtime(), ec)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket()) continue;
            if (name.starts_with("wayland-")) m_wayland = name;
            if (name.starts_with("sway-ipc.")) m_ipc = entry.path().string();
        }
        return !m_wayland.empty() && !m_ipc.empty();
    }
    Env Session() const override {
        Env env = DaemonRun::Session();
        if (!m_wayland.empty()) env["WAYLAND_DISPLAY"] = m_wayland;
        if (!m_ipc.empty()) env["SWAYSOCK"] = m_ipc;
        return env;
    }

    struct View {
        std::string output;
        int fullscreen = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool visible = false;
        std::string shell;  // xdg_shell, or xwayland for an X11 window
    };
    // The windows titled `title`, with the output each is on.
    std::vector<View> Views(const std::string& title) {
        const ProgramResult r = RunAsUser({"/usr/bin/swaymsg", "-t", "get_tree", "-r"});
        std::vector<View> views;
        if (r.exitCode != 0) return views;
        const QJsonObject tree = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
        std::function<void(const QJsonObject&, const std::string&)> walk =
            [&](const QJsonObject& node, const std::string& output) {
                const std::string type = node["type"].toString().toStdString();
                const std::string here = type == "output" ? node["name"].toString().toStdString() : output;
                if ((type == "con" || type == "floating_con") &&
                    node["name"].toString().toStdString() == title) {
                    const QJsonObject rect = node["rect"].toObject();
                    views.push_back({here, node["fullscreen_mode"].toInt(), rect["x"].toInt(),
                                     rect["y"].toInt(), rect["width"].toInt(), rect["height"].toInt(),
                                     node["visible"].toBool(),
                                     node["shell"].toString().toStdString()});
                }
                for (const char* key : {"nodes", "floating_nodes"})
                    for (const QJsonValue child : node[key].toArray()) walk(child.toObject(), here);
            };
        walk(tree, "");
        return views;
    }
    bool ShowOnBothOutputs() {
        const std::vector<View> views = Views("Vexa Saver");
        if (views.size() != 2) return false;
        const View* first = views[0].output == "HEADLESS-1" ? &views[0] : &views[1];
        const View* second = first == &views[0] ? &views[1] : &views[0];
        return first->output == "HEADLESS-1" && first->fullscreen == 1 && first->x == 0 &&
               first->width == 800 && first->height == 600 && second->output == "HEADLESS-2" &&
               second->fullscreen == 1 && second->x == 800 && second->width == 640 &&
               second->height == 480;
    }
    bool NoShow() { return Views("Vexa Saver").empty() && Shows(m_daemon).empty(); }
    // What `output` shows now.
    Picture Shot(const std::string& output) {
        const fs::path file = Runtime() / ("shot-" + output + ".ppm");
        fs::remove(file);
        if (RunAsUser({"/usr/bin/grim", "-t", "ppm", "-o", output, file.string()}).exitCode != 0) return {};
        return ReadPpm(file);
    }
    void Key() { RunAsUser({"/usr/bin/wtype", "a"}); }

    std::string m_wayland, m_ipc;
};

TEST_F(SwayRun, TheShowCoversBothOutputsWithOneMusicUntilAKeyAndComesBackAfterTheNextIdleTime) {
    // The first soundtrack piece from its top, heard through OpenAL Soft's wave writer.
    const fs::path track = fs::path(VEXA_SOUNDTRACK_DIR) / vexa::kSoundtrackFiles[0];
    const bool music = fs::exists(track);
    const fs::path wav = Home() / "heard.wav";
    const fs::path conf = Home() / "alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav.string() << "\n";
    if (music)
        WriteSettings("[Playlist]\nSound=1\nSoundVolume=100\nRandom=0\nCycle=1\nResumeMinutes=0\n"
                      "Size=1\nEntry1=" + track.string() + "\n");
    ASSERT_GT(StartDaemon(3, {{"ALSOFT_CONF", conf.string()}}), 0);
    ASSERT_TRUE(DaemonSays("waits for 3 seconds of idleness (")) << DaemonSaid();
    EXPECT_TRUE(DaemonSays("idle on wayland-")) << DaemonSaid();

    ASSERT_TRUE(WaitFor([&] { return ShowOnBothOutputs(); }, 30)) << DaemonSaid();
    EXPECT_TRUE(DaemonSays("the show runs natively on Wayland (2 outputs)")) << DaemonSaid();
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        EXPECT_TRUE(WaitFor([&] { return Shot(output).EmblemLight() > 60; }, 30))
            << "the show paints " << output;
    }
    if (music) {
        ASSERT_TRUE(WaitFor([&] { return Heard(wav) > 3.0; }, 60)) << DaemonSaid();
    }

    auto sent = Clock::now();
    Key();
    ASSERT_TRUE(WaitFor([&] { return NoShow(); }, 10)) << DaemonSaid();
    EXPECT_LT(Since(sent), 1.0 * kEndTimeScale);
    // Read before the next show (a few seconds away) writes the file anew.
    const Sound heard = ReadWav(wav);
    if (music) {
        // One music: the piece from its top, sample for sample (two devices
        // writing one file would not be). A loaded machine may starve the
        // stream later on, so its first half second is what counts.
        const Sound piece = Render(track);
        EXPECT_GE(FindExact(piece, heard, heard.Onset(), kRate / 2, 0, 2 * kRate), 0)
            << "heard " << heard.Seconds() << " s";
        std::printf("heard the piece from its top until %.2f s\n", FromTheTopUntil(piece, heard));
    }

    ASSERT_TRUE(WaitFor([&] { return ShowOnBothOutputs(); }, 30)) << DaemonSaid();
    sent = Clock::now();
    Key();
    ASSERT_TRUE(WaitFor([&] { return NoShow(); }, 10)) << DaemonSaid();
    EXPECT_LT(Since(sent), 1.0 * kEndTimeScale);
    EXPECT_EQ(StopDaemon(), 0) << DaemonSaid();
}

TEST_F(SwayRun, AnIdleInhibitorKeepsTheShowAway) {
    const fs::path said = m_dir / "inhibitor.out";
    const pid_t inhibitor = Start({VEXA_IDLE_INHIBITOR}, m_dir / "inhibitor.err", said);
    ASSERT_GT(inhibitor, 0);
    ASSERT_TRUE(WaitFor([&] { return Slurp(said) == "inhibiting\n"; }, 30)) << Slurp(m_dir / "inhibitor.err");
    const std::vector<View> windows = Views("Idle inhibitor");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(windows[0].visible);

    ASSERT_GT(StartDaemon(1), 0);
    ASSERT_TRUE(DaemonSays("waits for 1 second of idleness (")) << DaemonSaid();
    // Three idle times with nobody at the keys: the inhibitor holds.
    const auto start = Clock::now();
    EXPECT_FALSE(WaitFor([&] { return !NoShow(); }, 3.0));
    EXPECT_GE(Since(start), 3.0);

    // Its window goes: a show after the next idle time.
    kill(-inhibitor, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return ShowOnBothOutputs(); }, 30)) << DaemonSaid();
    EXPECT_EQ(StopDaemon(), 0);
}

// One output, and XWayland for the X11 programs, which sway starts when the
// first one comes (it writes the display's name for the test).
class SwayXWaylandRun : public SwayRun {
protected:
    void SetUp() override {
        if (!Executable("/usr/bin/Xwayland")) GTEST_SKIP() << "needs Xwayland";
        SwayRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(WaitFor([&] { return !Slurp(Runtime() / "display").empty(); }, 30));
        m_display = Slurp(Runtime() / "display");
        m_display.erase(m_display.find_last_not_of('\n') + 1);
    }
    int Outputs() const override { return 1; }
    std::string Config() const override {
        return "output HEADLESS-1 resolution 800x600 position 0 0\n"
               "exec printf %s \"$DISPLAY\" > " + (Runtime() / "display").string() + "\n";
    }
    Env Session() const override {
        Env env = SwayRun::Session();
        if (!m_display.empty()) env["DISPLAY"] = m_display;
        return env;
    }
    std::string m_display;
};

TEST_F(SwayXWaylandRun, WhereNativeWaylandFailsTheShowRunsThroughXWaylandAndSaysSo) {
    // No EGL for the show: its native Wayland window cannot have OpenGL,
    // while XWayland's GLX can.
    const fs::path err = m_dir / "show.err";
    HandOver();
    // The leak checker of a sanitizer build is told of SDL's own leak on
    // quitting Wayland (other builds ignore the variable).
    const pid_t show = Start({VEXA_SAVER_BIN, "/s"}, err, {},
                             {{"SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so.1"},
                              {"LSAN_OPTIONS", "suppressions=" VEXA_SDL_WAYLAND_QUIT_SUPP}});
    ASSERT_GT(show, 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<View> views = Views("Vexa Saver");
            return views.size() == 1 && views[0].shell == "xwayland" && views[0].fullscreen == 1 &&
                   views[0].width == 800 && views[0].height == 600;
        },
        30))
        << Slurp(err);
    EXPECT_EQ(Slurp(err).rfind("Vexa Saver: the show runs through XWayland: native Wayland failed (", 0), 0u)
        << Slurp(err);
    EXPECT_EQ(Count(Slurp(err), "\n"), 1u) << "nothing else said: " << Slurp(err);
    EXPECT_TRUE(WaitFor([&] { return Shot("HEADLESS-1").EmblemLight() > 60; }, 30));
    kill(show, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(show, &status, WNOHANG) == show; }, 10 * kEndTimeScale));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(err);
}

// ---------------------------------------------------------------- mutter

// GNOME's compositor, headless with one virtual monitor, on a session bus of
// its own (dbus-run-session).
class MutterRun : public DaemonRun {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/mutter", "/usr/bin/dbus-run-session", "/usr/bin/dbus-send"})
            if (!Executable(tool)) GTEST_SKIP() << "needs " << tool;
        DaemonRun::SetUp();
        if (IsSkipped()) return;
        const fs::path address = Runtime() / "bus-address";
        HandOver();
        ASSERT_GT(Start({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
                         "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > '" + address.string() +
                             "'; exec mutter --headless --wayland --no-x11 --virtual-monitor "
                             "1280x720 --wayland-display vexa-mutter"},
                        m_dir / "mutter.log", {},
                        // Its idle monitor takes a simulated return of the user.
                        {{"MUTTER_DEBUG_RESET_IDLETIME", "1"}}),
                  0);
        ASSERT_TRUE(WaitFor([&] { return !Slurp(address).empty(); }, 30)) << Slurp(m_dir / "mutter.log");
        m_bus = Slurp(address);
        // Up once its idle monitor answers.
        ASSERT_TRUE(WaitFor([&] { return Bus({"--print-reply", "--dest=org.gnome.Mutter.IdleMonitor",
                                              "/org/gnome/Mutter/IdleMonitor/Core",
                                              "org.gnome.Mutter.IdleMonitor.GetIdletime"}); },
                            30))
            << Slurp(m_dir / "mutter.log");
    }
    Env Session() const override {
        Env env = DaemonRun::Session();
        env["WAYLAND_DISPLAY"] = "vexa-mutter";
        if (!m_bus.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = m_bus;
        return env;
    }
    bool Bus(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/dbus-send", "--session"});
        return RunAsUser(args).exitCode == 0;
    }
    // The user is back, as mutter's idle monitor is told of input.
    bool Activity() {
        return Bus({"--print-reply", "--dest=org.gnome.Mutter.IdleMonitor",
                    "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor.ResetIdletime"});
    }
    // GNOME's screen shield comes up (true) or goes (false).
    bool Shield(bool active) {
        return Bus({"--type=signal", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged",
                    std::string("boolean:") + (active ? "true" : "false")});
    }

    std::string m_bus;
};

TEST_F(MutterRun, TheIdleMonitorStartsTheShowAndTheUsersReturnOrTheLockEndsIt) {
    ASSERT_GT(StartDaemon(2), 0);
    ASSERT_TRUE(DaemonSays("waits for 2 seconds of idleness (org.gnome.Mutter.IdleMonitor)")) << DaemonSaid();
    ASSERT_TRUE(WaitFor([&] { return Shows(m_daemon).size() == 1; }, 30)) << DaemonSaid();
    EXPECT_TRUE(DaemonSays("the show runs natively on Wayland (1 output)")) << DaemonSaid();

    ASSERT_TRUE(Activity());
    ASSERT_TRUE(WaitFor([&] { return Shows(m_daemon).empty(); }, 10)) << DaemonSaid();

    // Idle again: the show; then the lock screen takes the screen.
    ASSERT_TRUE(WaitFor([&] { return Shows(m_daemon).size() == 1; }, 30)) << DaemonSaid();
    ASSERT_TRUE(Shield(true));
    ASSERT_TRUE(WaitFor([&] { return Shows(m_daemon).empty(); }, 10)) << DaemonSaid();
    // While locked, idleness starts nothing.
    ASSERT_TRUE(Activity());
    EXPECT_FALSE(WaitFor([&] { return !Shows(m_daemon).empty(); }, 4.0));
    // Unlocked and idle again: the show.
    ASSERT_TRUE(Shield(false));
    ASSERT_TRUE(Activity());
    EXPECT_TRUE(WaitFor([&] { return Shows(m_daemon).size() == 1; }, 30)) << DaemonSaid();
    EXPECT_EQ(StopDaemon(), 0) << DaemonSaid();
    EXPECT_TRUE(DaemonGroupGone());
}

}  // namespace
