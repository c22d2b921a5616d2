// The installer as a user meets it, on an X server of the test's own: an
// unprivileged user with an empty home runs the one downloaded file, presses
// Install and Finish; a second copy started meanwhile ends at once. Then the
// real XScreenSaver, started as that user, runs the installed saver, which
// paints the screen and plays the soundtrack (through OpenAL Soft's wave
// writer). Last, --uninstall takes it all away again.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Payload.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "XScreenSaverConfig.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kDialogTitle = "Vexa Screen Saver Install";

bool Executable(const char* path) { return access(path, X_OK) == 0; }

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go

// Top-level windows (children of the root, as without a window manager)
// that are mapped and carry `title`.
std::vector<Window> WindowsNamed(Display* dpy, const std::string& title) {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        char* name = nullptr;
        if (XGetWindowAttributes(dpy, children[i], &attributes) &&
            attributes.map_state == IsViewable && XFetchName(dpy, children[i], &name) && name) {
            if (title == name) found.push_back(children[i]);
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// The brightest colour channel in a rectangle of the screen.
int Brightest(Display* dpy, int x, int y, int width, int height) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 0;
    int brightest = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            brightest = std::max({brightest, static_cast<int>((pixel & image->red_mask) >> 16),
                                  static_cast<int>((pixel & image->green_mask) >> 8),
                                  static_cast<int>(pixel & image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return brightest;
}

// Loudness of a WAV file from `from` seconds on, in dB of full scale.
double LoudnessDb(const fs::path& wav, double from) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file) return -1000;
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    double sum = 0;
    sf_count_t counted = 0;
    for (sf_count_t i = static_cast<sf_count_t>(from * info.samplerate) * info.channels;
         i < read * info.channels; ++i, ++counted)
        sum += static_cast<double>(samples[i]) * samples[i];
    return counted ? 10.0 * std::log10(sum / counted + 1e-20) : -1000;
}

// Processes whose program is `exe`.
std::vector<pid_t> ProcessesOf(const fs::path& exe) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == exe && !linkError)
            found.push_back(std::stoi(name));
    }
    return found;
}

class InstallerRun : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program :
             {"/usr/bin/xscreensaver", "/usr/bin/xscreensaver-command", "/usr/bin/xdotool"})
            if (!Executable(program)) GTEST_SKIP() << "needs " << program;
        if (getuid() == 0 && !Executable("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs setpriv to run as an unprivileged user";
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_x.Start());
        m_dpy = XOpenDisplay(m_x.Display().c_str());
        ASSERT_NE(m_dpy, nullptr);
        XSetErrorHandler(IgnoreXErrors);

        // The user's empty home, a runtime directory, the downloaded
        // installer, a stand-in opener that notes what it opens, and a place
        // for the sound.
        fs::permissions(m_dir.path(), fs::perms(0755));
        for (const char* dir : {"home", "runtime", "sound", "log"})
            fs::create_directories(m_dir.path() / dir);
        fs::permissions(m_dir.path() / "runtime", fs::perms(0700));
        fs::permissions(m_dir.path() / "log", fs::perms(0777));
        fs::create_directories(m_installer.parent_path());
        fs::copy_file(VEXA_INSTALLER_BIN, m_installer);
        fs::permissions(m_installer, fs::perms(0755));
        WriteFile(m_dir.path() / "bin" / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + OpenerLog().string() + "'\n");
        fs::permissions(m_dir.path() / "bin" / "xdg-open", fs::perms(0755));
        WriteFile(m_dir.path() / "sound" / "alsoft.conf",
                  "[general]\ndrivers = wave\n[wave]\nfile = " + Wav().string() + "\n");
        if (getuid() == 0) {
            for (const char* dir : {"home", "runtime", "sound"})
                lchown((m_dir.path() / dir).c_str(), kNobody, kNobody);
        }
    }
    void TearDown() override {
        for (pid_t pid : m_started) {
            kill(pid, SIGTERM);
            if (!WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) != 0; }, 10)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (m_dpy) XCloseDisplay(m_dpy);
    }

    fs::path Home() const { return m_dir.path() / "home"; }
    fs::path OpenerLog() const { return m_dir.path() / "log" / "opened"; }
    fs::path Wav() const { return m_dir.path() / "sound" / "out.wav"; }

    std::vector<std::string> AsUser(std::vector<std::string> args) const {
        if (getuid() != 0) return args;
        std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return wrapped;
    }
    // The session of a user who has just logged in.
    Env UserEnv() const {
        return {{"DISPLAY", m_x.Display()},
                {"HOME", Home().string()},
                {"PATH", (m_dir.path() / "bin").string() + ":/usr/bin:/bin"},
                {"XDG_RUNTIME_DIR", (m_dir.path() / "runtime").string()},
                {"ALSOFT_CONF", (m_dir.path() / "sound" / "alsoft.conf").string()},
                {"LANG", "C.UTF-8"}};
    }
    pid_t StartAsUser(const std::vector<std::string>& args, const std::string& log) {
        SpawnOptions options;
        options.env = UserEnv();
        options.inherit = false;
        options.outPath = options.errPath = (m_dir.path() / log).string();
        const pid_t pid = SpawnProgram(AsUser(args), options);
        if (pid > 0) m_started.push_back(pid);
        return pid;
    }
    ProgramResult ScreenSaverCommand(const std::string& what) const {
        return RunProgram(AsUser({"/usr/bin/xscreensaver-command", what}), UserEnv(), std::nullopt,
                          std::chrono::seconds(20));
    }
    void Key(Window window, const char* key) {
        RunProgram({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(window)},
                   {{"DISPLAY", m_x.Display()}});
        const ProgramResult sent =
            RunProgram({"/usr/bin/xdotool", "key", key}, {{"DISPLAY", m_x.Display()}});
        EXPECT_EQ(sent.exitCode, 0) << sent.err;
    }
    int ExitStatus(pid_t pid, double seconds) {
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1;
        m_started.erase(std::find(m_started.begin(), m_started.end(), pid));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CTestXServer m_x;
    Display* m_dpy = nullptr;
    TempDir m_dir;
    const fs::path m_installer = m_dir.path() / "Downloads" / "vexa-saver-install";
    std::vector<pid_t> m_started;
};

TEST_F(InstallerRun, InstallsForTheUserAndXScreenSaverRunsTheInstalledSaver) {
    const pid_t installer = StartAsUser({m_installer.string()}, "installer.log");
    ASSERT_GT(installer, 0);
    std::vector<Window> dialogs;
    ASSERT_TRUE(WaitFor([&] { return !(dialogs = WindowsNamed(m_dpy, kDialogTitle)).empty(); }, 60))
        << ReadFile(m_dir.path() / "installer.log");

    // A second copy, while the first runs, ends at once and shows nothing.
    const ProgramResult second = RunProgram(AsUser({m_installer.string()}), UserEnv(), std::nullopt,
                                            std::chrono::seconds(20));
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out + second.err, "");
    EXPECT_EQ(WindowsNamed(m_dpy, kDialogTitle).size(), 1u);

    // Install: the default button. The last file written ends the steps.
    Key(dialogs.front(), "Return");
    const fs::path bin = Home() / ".local" / "bin";
    const fs::path data = Home() / ".local" / "share" / "vexa-saver";
    const fs::path last =
        VEXA_INSTALLER_HAS_SOUNDTRACK ? data / kMelodyFileNames[5] : data / kReadMeFileName;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(last); }, 60))
        << ReadFile(m_dir.path() / "installer.log");
    // Finish, which opens the ReadMe page and ends the installer.
    Key(dialogs.front(), "Return");
    EXPECT_EQ(ExitStatus(installer, 30), 0) << ReadFile(m_dir.path() / "installer.log");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(OpenerLog()); }, 10));
    EXPECT_EQ(ReadFile(OpenerLog()), (data / kReadMeFileName).string() + "\n");

    // What it wrote, and where.
    EXPECT_EQ(ReadFile(bin / "vexa-saver"), ReadFile(VEXA_SAVER_BIN));
    EXPECT_EQ(fs::status(bin / "vexa-saver").permissions() & fs::perms::mask, fs::perms(0755));
    // The sound library, the modules and the daemon in their own folder,
    // where the program looks.
    const fs::path lib = Home() / ".local" / "lib" / "vexa-saver";
    EXPECT_EQ(ReadFile(lib / "libvexa-sound.so"), ReadFile(VEXA_SOUND_LIBRARY));
    EXPECT_EQ(ReadFile(lib / "vexa-saver-daemon"), ReadFile(VEXA_DAEMON_BIN));
    EXPECT_EQ(fs::status(lib / "vexa-saver-daemon").permissions() & fs::perms::mask, fs::perms(0755));
    EXPECT_EQ(ReadFile(lib / kDialogsFileName), ReadFile(VEXA_DIALOGS_MODULE));
    EXPECT_EQ(ReadFile(lib / kVideoFileName), ReadFile(VEXA_VIDEO_MODULE));
    for (const char* name : {"libvexa-sound.so", "vexa-saver-daemon", kDialogsFileName, kVideoFileName})
        EXPECT_FALSE(fs::exists(bin / name)) << name;
    // The installed saver finds its settings dialogs: without a display,
    // the dialogs themselves say there is none.
    Env noDisplay = UserEnv();
    noDisplay["DISPLAY"] = std::nullopt;
    noDisplay["VEXA_MESSAGES"] = "stderr";
    const ProgramResult settings = RunProgram(AsUser({(bin / "vexa-saver").string(), "/c"}),
                                              noDisplay, std::nullopt, std::chrono::seconds(30));
    EXPECT_EQ(settings.err.rfind("Vexa Saver: Can't show the settings: no display to show them on.", 0),
              0u)
        << settings.err;
    EXPECT_EQ(ReadFile(data / kReadMeFileName), ReadFile(VEXA_README));
    for (const char* name : kMelodyFileNames) {
        EXPECT_EQ(fs::exists(data / name), bool(VEXA_INSTALLER_HAS_SOUNDTRACK)) << name;
        if (VEXA_INSTALLER_HAS_SOUNDTRACK) {
            EXPECT_EQ(ReadFile(data / name), ReadFile(fs::path(VEXA_SOUNDTRACK_DIR) / name));
        }
    }
    struct stat st {};
    ASSERT_EQ(stat((bin / "vexa-saver").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid() == 0 ? kNobody : getuid());
    const auto registered = vexa::RegisterInXScreenSaverText(ReadFile(Home() / ".xscreensaver"),
                                                             (bin / "vexa-saver").string(), true);
    EXPECT_FALSE(registered.changed) << ReadFile(Home() / ".xscreensaver");
    const fs::path applications = Home() / ".local" / "share" / "applications";
    EXPECT_TRUE(fs::exists(applications / "screensavers" / "vexa-saver.desktop"));
    EXPECT_TRUE(fs::exists(applications / "vexa-saver-settings.desktop"));
    EXPECT_TRUE(fs::exists(Home() / ".config" / "autostart" / "vexa-saver-daemon.desktop"));
    EXPECT_TRUE(fs::exists(Home() / ".config" / "systemd" / "user" / "vexa-saver.service"));
    // The installed saver finds its daemon beside itself.
    const ProgramResult daemonHelp = RunProgram(AsUser({(bin / "vexa-saver").string(), "--daemon", "--help"}), UserEnv());
    EXPECT_EQ(daemonHelp.exitCode, 0) << daemonHelp.err;
    EXPECT_NE(daemonHelp.out.find("Usage: vexa-saver --daemon"), std::string::npos) << daemonHelp.out;

    // XScreenSaver, as the user, with the file the installer wrote.
    ASSERT_GT(StartAsUser({"/usr/bin/xscreensaver", "-no-splash"}, "xscreensaver.log"), 0);
    ASSERT_TRUE(WaitFor([&] { return ScreenSaverCommand("-version").exitCode == 0; }, 30))
        << ReadFile(m_dir.path() / "xscreensaver.log");
    ASSERT_EQ(ScreenSaverCommand("-activate").exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return !ProcessesOf(bin / "vexa-saver").empty(); }, 30))
        << ReadFile(m_dir.path() / "xscreensaver.log");
    // It paints the screen: the emblem glows in the lower right.
    const int width = DisplayWidth(m_dpy, 0), height = DisplayHeight(m_dpy, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return Brightest(m_dpy, width * 76 / 100, height * 86 / 100, width * 18 / 100,
                             height * 11 / 100) > 60;
        },
        30))
        << ReadFile(m_dir.path() / "xscreensaver.log");
    // A few seconds of sound, then the show ends and closes its recording.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(Wav()) && fs::file_size(Wav()) > 1500000; }, 60));
    ASSERT_EQ(ScreenSaverCommand("-deactivate").exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(bin / "vexa-saver").empty(); }, 10));
    const double loudness = LoudnessDb(Wav(), 1.0);
    RecordProperty("loudness_db", std::to_string(loudness));
    if (VEXA_INSTALLER_HAS_SOUNDTRACK) {
        EXPECT_GT(loudness, -45.0) << "the default soundtrack plays";
    } else {
        EXPECT_LT(loudness, -90.0) << "no soundtrack installed, nothing to play";
    }

    // The way out, as the same user: what the install wrote goes, with the
    // folders it made, and the saver's entry in ~/.xscreensaver, so that
    // XScreenSaver runs its own choice again. What the show kept stays.
    ScreenSaverCommand("-exit");
    const ProgramResult out = RunProgram(AsUser({m_installer.string(), "--uninstall"}), UserEnv(),
                                         std::nullopt, std::chrono::seconds(20));
    EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
    EXPECT_NE(out.out.find("Removed " + (bin / "vexa-saver").string() + "\n"), std::string::npos)
        << out.out;
    for (const fs::path& gone : {bin, lib, data, applications, Home() / ".config" / "autostart",
                                 Home() / ".config" / "systemd"})
        EXPECT_FALSE(fs::exists(gone)) << gone << "\n" << out.out;
    const std::string xscreensaver = ReadFile(Home() / ".xscreensaver");
    EXPECT_EQ(xscreensaver.find("vexa-saver"), std::string::npos) << xscreensaver;
    EXPECT_NE(xscreensaver.find("mode:\t\trandom\nselected:\t-1\n"), std::string::npos)
        << xscreensaver;
    EXPECT_TRUE(fs::exists(Home() / ".local" / "state" / "vexa-saver"));
}

}  // namespace
