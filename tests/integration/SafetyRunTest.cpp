// The real vexa-saver where a link, a full disk or another account stands
// in its way, run by an unprivileged user (root in CI runs it through
// setpriv): the music place is never written through a link and survives a
// full disk; another account cannot silence a hosted show; root registering
// in a user's home leaves that user's files; hand-written bytes name the
// music file; a show starts without writing anything; and no mode leaves a
// bus or any other process behind. Each on an X server of its own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestSupport.h"
#include "WaveCapture.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 65534;   // who root runs the saver as
constexpr uid_t kOther = 65533;  // another account

bool Executable(const char* path) { return access(path, X_OK) == 0; }

// The loudest sample of a WAV file libsndfile can read; 0 for none.
double Peak(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return 0.0;
    std::vector<float> samples(4096);
    double peak = 0.0;
    sf_count_t n;
    while ((n = sf_read_float(f, samples.data(), static_cast<sf_count_t>(samples.size()))) > 0)
        for (sf_count_t i = 0; i < n; ++i) peak = std::max(peak, double(std::fabs(samples[i])));
    sf_close(f);
    return peak;
}

void Own(const fs::path& path, uid_t uid) {
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path;
    }
}

}  // namespace

class SafetyRun : public testing::Test {
protected:
    void SetUp() override {
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb";
        if (getuid() == 0 && !Executable("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs setpriv to run the saver as an unprivileged user";
        ASSERT_TRUE(m_x.Start("640x480x24"));
        fs::permissions(m_dir.path(), fs::perms(0755));
        for (const char* dir : {"home", "state", "sound", "runtime", "tmp"}) {
            fs::create_directories(m_dir.path() / dir);
            Own(m_dir.path() / dir, User());
        }
        fs::permissions(m_dir.path() / "runtime", fs::perms(0700));
        WriteFile(Conf(), "[general]\ndrivers = wave\n[wave]\nfile = " + Wav().string() + "\n");
    }
    void TearDown() override {
        for (const pid_t pid : m_started) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }

    static uid_t User() { return getuid() == 0 ? kUser : getuid(); }
    fs::path Home() const { return m_dir.path() / "home"; }
    fs::path State() const { return m_dir.path() / "state"; }
    fs::path Wav() const { return m_dir.path() / "sound" / "out.wav"; }
    fs::path Conf() const { return m_dir.path() / "sound" / "alsoft.conf"; }
    fs::path PlaceFile() const { return State() / "vexa-saver" / "music-place"; }

    // The session of a user: no bus, nothing of the test's own environment.
    Env UserEnv() const {
        return {{"DISPLAY", m_x.Display()},
                {"HOME", Home().string()},
                {"PATH", "/usr/bin:/bin"},
                {"LANG", "C.UTF-8"},
                {"XDG_CONFIG_HOME", (Home() / ".config").string()},
                {"XDG_DATA_HOME", (Home() / ".local" / "share").string()},
                {"XDG_DATA_DIRS", (m_dir.path() / "none").string()},
                {"XDG_STATE_HOME", State().string()},
                {"XDG_RUNTIME_DIR", (m_dir.path() / "runtime").string()},
                {"TMPDIR", (m_dir.path() / "tmp").string()},
                {"ALSOFT_CONF", Conf().string()},
                {"VEXA_MESSAGES", "stderr"}};
    }
    // Starts vexa-saver in a process group of its own, as the unprivileged
    // user unless `asRoot`; standard error into the file `log`.
    pid_t Start(std::vector<std::string> args, const Env& env, const std::string& log,
                bool asRoot = false) {
        args.insert(args.begin(), VEXA_SAVER_BIN);
        if (getuid() == 0 && !asRoot)
            args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", "--"});
        SpawnOptions options;
        options.inherit = false;
        options.env = env;
        options.errPath = (m_dir.path() / log).string();
        options.ownGroup = true;
        const pid_t pid = SpawnProgram(args, options);
        if (pid > 0) m_started.push_back(pid);
        return pid;
    }
    std::string Log(const std::string& name) const { return ReadFile(m_dir.path() / name); }
    // SIGTERM, as a screen-saver daemon ends a show; the exit status, -1
    // when it did not end normally within the time allowed.
    int Stop(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20 * kEndTimeScale))
            return -1;
        std::erase(m_started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A mount namespace of this test's own, where it may mount what it needs.
    bool PrivateMounts() {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    TempDir m_dir;
    CTestXServer m_x;
    std::vector<pid_t> m_started;
    std::vector<fs::path> m_mounts;
};

// The place is never written through a link at its name, whether the user
// planted it or root runs with a user's state directory (where the link
// could lead to any file on the system); the show says why it kept nothing.
TEST_F(SafetyRun, TheMusicPlaceIsNeverWrittenThroughALink) {
    struct Case {
        const char* what;
        bool asRoot;
    };
    for (const Case& c :
         {Case{"the user's own link", false}, Case{"root with a user's link", true}}) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && getuid() != 0) continue;
        fs::remove_all(State() / "vexa-saver");
        fs::create_directories(State() / "vexa-saver");
        fs::permissions(State() / "vexa-saver", fs::perms(0700));
        Own(State() / "vexa-saver", User());
        // A file of the user's own, or for root one of root's (as /etc/passwd is).
        const fs::path victim =
            c.asRoot ? m_dir.path() / "system-file" : Home() / "x" / "victim.txt";
        WriteFile(victim, "precious\n");
        if (!c.asRoot) Own(victim.parent_path(), User()), Own(victim, User());
        fs::create_symlink(victim, PlaceFile());
        Own(PlaceFile(), User());
        fs::remove(Wav());

        const pid_t pid = Start({"--window", "320x240"}, UserEnv(), "window.err", c.asRoot);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([&] { return Audible(Wav()); }, 60)) << Log("window.err");
        EXPECT_EQ(Stop(pid), 0) << Log("window.err");
        EXPECT_EQ(ReadFile(victim), "precious\n");
        EXPECT_TRUE(fs::is_symlink(PlaceFile()));
        EXPECT_NE(Log("window.err").find("place is not kept"), std::string::npos)
            << Log("window.err");
    }
}

// On a full disk the save of the place fails, is noticed and said, and the
// place kept before stays byte for byte.
TEST_F(SafetyRun, AFullDiskLeavesTheKeptPlaceAsItWas) {
    if (getuid() != 0 || !PrivateMounts())
        GTEST_SKIP() << "needs root to mount a small file system of the test's own";
    const std::string options =
        "size=64k,mode=0700,uid=" + std::to_string(kUser) + ",gid=" + std::to_string(kUser);
    ASSERT_EQ(mount("tmpfs", State().c_str(), "tmpfs", 0, options.c_str()), 0) << strerror(errno);
    m_mounts.push_back(State());
    fs::create_directories(State() / "vexa-saver");
    fs::permissions(State() / "vexa-saver", fs::perms(0700));
    Own(State() / "vexa-saver", kUser);
    const std::string kept =
        "Vexa Saver music place 1\nplaylist=0123456789abcdef\nentry=0\nposition=1.000\n"
        "next=-1\nrandom=0\nsequence=0\nsaved=1\n";
    WriteFile(PlaceFile(), kept);
    Own(PlaceFile(), kUser);
    chmod(PlaceFile().c_str(), 0600);
    // Every block of it taken.
    {
        std::FILE* fill = std::fopen((State() / "fill").c_str(), "wb");
        ASSERT_NE(fill, nullptr);
        const std::string block(512, 'x');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() &&
               std::fflush(fill) == 0) {
        }
        std::fclose(fill);
    }

    const pid_t pid = Start({"--window", "320x240"}, UserEnv(), "window.err");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return Audible(Wav()); }, 60)) << Log("window.err");
    EXPECT_EQ(Stop(pid), 0) << Log("window.err");
    EXPECT_EQ(ReadFile(PlaceFile()), kept);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(State() / "vexa-saver"), fs::directory_iterator()), 1)
        << "a work file was left behind";
    EXPECT_NE(Log("window.err").find("place is not kept"), std::string::npos) << Log("window.err");
}

// With no runtime directory from the session, a hosted show's sound lock
// and shared block live in a private directory of the user's own below
// /tmp. Whatever another account puts in /tmp first (the lock itself, held;
// the directory; a link in its place), the show still plays.
TEST_F(SafetyRun, AnotherAccountCannotSilenceAHostedShow) {
    if (getuid() != 0 || !PrivateMounts())
        GTEST_SKIP() << "needs root to act as two accounts with a /tmp of the test's own";
    if (fs::exists("/run/user/" + std::to_string(kUser)))
        GTEST_SKIP() << "the unprivileged user has a session directory here";
    // A /tmp of the test's own, with the test's folder in it where it was
    // (the X server is reached through its abstract socket).
    const int folder = open(m_dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777"), 0) << strerror(errno);
    m_mounts.push_back("/tmp");
    const fs::path ours = m_dir.path().lexically_relative("/tmp");
    const bool inTmp = !ours.empty() && *ours.begin() != "..";
    if (inTmp) {
        fs::create_directories(m_dir.path());
        const std::string folderPath = "/proc/self/fd/" + std::to_string(folder);
        ASSERT_EQ(mount(folderPath.c_str(), m_dir.path().c_str(), nullptr, MS_BIND, nullptr), 0)
            << strerror(errno);
        m_mounts.push_back(m_dir.path());
    }
    close(folder);
    const fs::path keep = inTmp ? fs::path("/tmp") / *ours.begin() : fs::path();
    Display* dpy = XOpenDisplay(m_x.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    const std::string key = "_" + m_x.Display().substr(1);  // ":57" -> "_57"
    const std::string own = "/tmp/vexa-saver-" + std::to_string(kUser);

    struct Case {
        const char* what;
        std::function<int()> plant;  // a lock descriptor held meanwhile, or -1
    };
    const Case cases[] = {
        {"the lock, held",
         [&] {
             const std::string lock =
                 "/tmp/vexa-saver-sound-" + std::to_string(kUser) + "-" + key + ".lock";
             const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0666);
             fchmod(fd, 0666);
             fchown(fd, kOther, kOther);
             flock(fd, LOCK_EX);
             return fd;
         }},
        {"the directory",
         [&] {
             fs::create_directory(own);
             chmod(own.c_str(), 0777);
             lchown(own.c_str(), kOther, kOther);
             return -1;
         }},
        {"a link to a directory of its own",
         [&] {
             fs::create_directory("/tmp/theirs");
             chmod("/tmp/theirs", 0777);
             lchown("/tmp/theirs", kOther, kOther);
             fs::create_directory_symlink("/tmp/theirs", own);
             lchown(own.c_str(), kOther, kOther);
             return -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator("/tmp"))
            if (e.path() != keep) fs::remove_all(e.path());
        const int held = c.plant();
        fs::remove(Wav());
        Env env = UserEnv();
        env["XDG_RUNTIME_DIR"] = std::nullopt;
        env["TMPDIR"] = std::nullopt;
        char window[32];
        std::snprintf(window, sizeof window, "0x%lx", static_cast<unsigned long>(w));
        env["XSCREENSAVER_WINDOW"] = window;
        const pid_t pid = Start({"--root"}, env, "hosted.err");
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitFor([&] { return Audible(Wav()); }, 30))
            << "silenced " << Log("hosted.err");
        EXPECT_EQ(Stop(pid), 0) << Log("hosted.err");
        if (held >= 0) close(held);
    }
    XCloseDisplay(dpy);
}

// A hand-written playlist path that is not UTF-8 (é as the one byte E9, as a
// shell on a Latin-1 system writes it) names the file exactly as written,
// and the file plays.
TEST_F(SafetyRun, HandWrittenBytesNameTheFileAsWritten) {
    const fs::path piece = fs::path(VEXA_SOUNDTRACK_DIR) / "Vexa 1 Dravok - Morning.mo3";
    if (!fs::exists(piece)) GTEST_SKIP() << "needs the soundtrack the build makes: " << piece;
    const fs::path music = m_dir.path() / "music" / "lat\xe9n.mo3";
    fs::create_directories(music.parent_path());
    fs::copy_file(piece, music);
    WriteFile(Home() / ".config" / "Vexa Hardware" / "Vexa Saver.conf",
              "[Playlist]\nSound=1\nSoundVolume=100\nSize=1\nEntry1=" + music.string() + "\n");
    const fs::path out = m_dir.path() / "rec";
    const pid_t pid = Start(
        {"--record", out.string() + "/", "--seconds", "3", "--fps", "10", "--size", "160x120"},
        UserEnv(), "record.err", true);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120));
    std::erase(m_started, pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log("record.err");
    EXPECT_GT(Peak(out / "sound.wav"), 0.01) << "the file was not played " << Log("record.err");
}

// A show reads its settings from the file's bytes and writes nothing: with
// no usable temporary directory (a full or read-only disk) it still keeps
// to them (here: no music).
TEST_F(SafetyRun, AShowKeepsToItsSettingsWithNowhereToWrite) {
    WriteFile(Home() / ".config" / "Vexa Hardware" / "Vexa Saver.conf", "[Playlist]\nSound=0\n");
    WriteFile(m_dir.path() / "not a directory", "x");
    Env env = UserEnv();
    env["TMPDIR"] = (m_dir.path() / "not a directory").string();
    const fs::path out = m_dir.path() / "rec";
    const pid_t pid = Start(
        {"--record", out.string() + "/", "--seconds", "3", "--fps", "10", "--size", "160x120"}, env,
        "record.err", true);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120));
    std::erase(m_started, pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log("record.err");
    EXPECT_TRUE(fs::exists(out / "frame-00001.png") || !fs::is_empty(out)) << "nothing recorded";
    EXPECT_LT(Peak(out / "sound.wav"), 1e-4) << "the settings were not read: music played";
}

// With dbus-x11 installed and no session bus, a library asking for the bus
// would have dbus-launch start one, which outlives the program. No mode
// leaves a process behind in its process group, nor the file such a bus
// writes into the home.
TEST_F(SafetyRun, NoModeLeavesABusOrAnyProcessBehind) {
    if (!Executable("/usr/bin/dbus-launch"))
        GTEST_SKIP() << "needs dbus-x11 (dbus-launch) to show the fault";
    if (!Executable("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
    WriteFile(Home() / ".config" / "Vexa Hardware" / "Vexa Saver.conf", "[Playlist]\nSound=0\n");
    Own(Home() / ".config", User());
    Own(Home() / ".config" / "Vexa Hardware", User());
    Own(Home() / ".config" / "Vexa Hardware" / "Vexa Saver.conf", User());
    const std::vector<std::vector<std::string>> modes = {{"--window", "320x240"}, {"/s"}, {"/c"}};
    for (const auto& args : modes) {
        SCOPED_TRACE(args.front());
        const pid_t pid = Start(args, UserEnv(), "mode.err");
        ASSERT_GT(pid, 0);
        const bool shown = WaitFor(
            [&] {
                const ProgramResult r = RunProgram(
                    {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                    {{"DISPLAY", m_x.Display()}});
                return r.exitCode == 0 && !r.out.empty();
            },
            60);
        EXPECT_TRUE(shown) << Log("mode.err");
        kill(pid, SIGTERM);
        int status = 0;
        EXPECT_TRUE(
            WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20 * kEndTimeScale));
        std::erase(m_started, pid);
        const bool left = kill(-pid, 0) == 0;
        EXPECT_FALSE(left) << "a process of the show's group outlived it";
        if (left) kill(-pid, SIGKILL);
        EXPECT_FALSE(fs::exists(Home() / ".dbus")) << "a session bus was started";
    }
}

// Root registering the saver in another account's home (HOME set to it), or
// taking it out again, leaves that account's files, with the old file's
// permissions; a link in that home to a file of root's is left alone, and the
// step says so.
TEST(SafetyRegistration, RootLeavesTheFilesInAHomeToItsOwner) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to write in another account's home";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string before;  // a text the step changes
        bool namedAfter;     // whether the saver is in the file afterwards
    };
    const std::vector<Case> cases = {
        {"registering", {VEXA_SAVER_BIN, "--register-xscreensaver", "--select"},
         "mode:\t\trandom\n", true},
        {"unregistering", {VEXA_SAVER_BIN, "--unregister-xscreensaver"},
         "mode:\t\trandom\nprograms:\t\t\t\t\t\t\t\t      \\\n"
         "\t\t  \"Vexa Saver\" \tvexa-saver --root\t\t    \\n\\\n"
         "\t\t\t\t  xlock -nice 10 -mode swarm\t\t    \\n\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const fs::path home = dir.path() / "home";
        fs::create_directories(home);
        ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
        const fs::path file = home / ".xscreensaver";
        const Env env = {{"HOME", home.string()}, {"DISPLAY", std::nullopt}};

        WriteFile(file, c.before);
        ASSERT_EQ(chown(file.c_str(), kUser, kUser), 0);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        const ProgramResult r = RunProgram(c.args, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const fs::path& written : {file, fs::path(file.string() + ".bak")}) {
            SCOPED_TRACE(written);
            struct stat st {};
            ASSERT_EQ(lstat(written.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kUser);
            EXPECT_EQ(st.st_gid, static_cast<gid_t>(kUser));
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        EXPECT_EQ(ReadFile(file.string() + ".bak"), c.before);
        EXPECT_EQ(ReadFile(file).find("vexa-saver") != std::string::npos, c.namedAfter)
            << ReadFile(file);
        if (!c.namedAfter) EXPECT_NE(ReadFile(file).find("xlock"), std::string::npos);

        const fs::path precious = dir.path() / "roots-own";
        WriteFile(precious, c.before);
        fs::remove(file);
        fs::remove(file.string() + ".bak");
        fs::create_symlink(precious, file);
        const ProgramResult refused = RunProgram(c.args, env);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("left alone"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadFile(precious), c.before);
        EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    }
}
