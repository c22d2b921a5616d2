// The real vexa-saver hosted as XScreenSaver hosts it, with the test music
// heard through OpenAL Soft's wave writer: a show stopped by a signal and started
// again carries its music on, unless the playlist changed, too much time
// passed or the kept place is damaged; two copies on one display follow one
// music, and the second takes the sound over when the first goes; and
// XScreenSaver itself, restarting the hack every cycle, plays one soundtrack.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HeardSound.h"
#include "LiveLog.h"
#include "RunProgram.h"
#include "TestMusic.h"
#include "XServer.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

fs::path Music(const std::string& name) { return testmusic::File(name); }

class ContinuityRun : public testing::Test {
protected:
    void SetUp() override {
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_x.Start("640x480x24"));
        m_dpy = XOpenDisplay(m_x.Display().c_str());
        ASSERT_NE(m_dpy, nullptr);
        m_dir = fs::temp_directory_path() /
                ("vexa-cont-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        fs::create_directories(m_dir / "home");
    }
    void TearDown() override {
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_dpy) XCloseDisplay(m_dpy);
        m_x.Stop();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    void WriteSettings(const std::string& extra, const std::vector<std::string>& entries) {
        std::ofstream out(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf");
        out << extra
            << "\n[Playlist]\nSound=1\nSoundVolume=100\nCycle=1\nRandom=0\nSize=" << entries.size()
            << "\n";
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << "Entry" << i + 1 << "=" << Music(entries[i]).string() << "\n";
    }
    fs::path StateFile() const { return m_dir / "state" / "vexa-saver" / "music-place"; }
    // The session's private runtime directory: the sound lock and the
    // shared block live there.
    fs::path RuntimeDir() const {
        const fs::path dir = m_dir / "runtime";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        return dir;
    }

    Window MakeWindow(int x, int y) {
        const Window w =
            XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), x, y, 320, 240, 0, 0, 0);
        XMapWindow(m_dpy, w);
        XSync(m_dpy, False);
        return w;
    }

    // The saver as XScreenSaver starts it: --root, the window in
    // XSCREENSAVER_WINDOW, a stripped environment; its sound into `wav`.
    pid_t StartHosted(Window w, const fs::path& wav, const Env& extra = {}) {
        const fs::path conf = wav.string() + ".conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << wav.string() << "\n";
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(w));
        SpawnOptions options;
        options.inherit = false;
        options.env = {{"DISPLAY", m_x.Display()},
                       {"HOME", (m_dir / "home").string()},
                       {"PATH", "/usr/bin:/bin"},
                       {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                       {"XDG_STATE_HOME", (m_dir / "state").string()},
                       {"XDG_RUNTIME_DIR", RuntimeDir().string()},
                       {"VEXA_MESSAGES", "stderr"},
                       {"ALSOFT_CONF", conf.string()},
                       {"XSCREENSAVER_WINDOW", hex}};
        // The sound server the suite points every test at, not the desktop's.
        if (const char* pulse = std::getenv("PULSE_SERVER")) options.env["PULSE_SERVER"] = pulse;
        for (const auto& [name, value] : extra) options.env[name] = value;
        options.errPath = wav.string() + ".err";
        const pid_t pid = SpawnProgram({VEXA_SAVER_BIN, "--root"}, options);
        if (pid > 0) m_started.push_back(pid);
        return pid;
    }
    static std::string Errors(const fs::path& wav) {
        std::ifstream in(wav.string() + ".err");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // SIGTERM, as XScreenSaver ends its hacks; the exit status.
    int Stop(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10)) return -1;
        std::erase(m_started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs a hosted show until `seconds` of sound were heard, then stops it.
    void RunFor(Window w, const fs::path& wav, double seconds) {
        const pid_t pid = StartHosted(w, wav);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([&] { return Heard(wav) >= seconds; }, 60)) << Errors(wav);
        ASSERT_EQ(Stop(pid), 0) << Errors(wav);
    }

    // A show that took the track up near `expected` seconds: the track's
    // seconds at its first heard frame (found past the fade-in), -1 when it
    // is not within a second of that.
    static double TakenUpAt(const Sound& track, const Sound& heard, double expected) {
        const long onset = heard.Onset();
        const long past = onset + long(1.2 * kRate);
        const long around = long(expected * kRate) + (past - onset);
        const long at = FindExact(track, heard, past, kRate / 2, around - kRate, around + kRate);
        return at < 0 ? -1 : double(at - (past - onset)) / kRate;
    }

    CTestXServer m_x;
    Display* m_dpy = nullptr;
    fs::path m_dir;
    std::vector<pid_t> m_started;
};

// Ended by a signal and started again, the show takes the same track up
// where it stopped; the kept place is a small private file.
TEST_F(ContinuityRun, ASignalledShowCarriesOnInTheNext) {
    WriteSettings("", {"walk.it", "steps.it"});
    const Window w = MakeWindow(0, 0);
    const fs::path first = m_dir / "first.wav", second = m_dir / "second.wav";
    RunFor(w, first, 8.0);
    struct stat st {};
    ASSERT_EQ(stat(StateFile().c_str(), &st), 0) << "no place kept";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LT(st.st_size, 512);
    RunFor(w, second, 5.0);

    const Sound track = Render(Music("walk.it"));
    const double stopped = FromTheTopUntil(track, ReadWav(first));
    ASSERT_GT(stopped, 4.0) << "the first show did not play the track from its top";
    // The music repeats itself: what proves the take-up is the fade-in
    // (a show that starts from the top has none) and the place.
    const Sound heard = ReadWav(second);
    EXPECT_LT(FromTheTopUntil(track, heard), 0.0) << "the second show started from the top";
    const double resumed = TakenUpAt(track, heard, stopped);
    std::printf("stopped at %.3f s, taken up at %.3f s\n", stopped, resumed);
    EXPECT_GE(resumed, 0.0) << "the track was not taken up within a second of " << stopped;
    EXPECT_NEAR(resumed, stopped, 0.5);
}

// Each starts the list from its top: a changed playlist, a place kept too
// long ago, a damaged place.
TEST_F(ContinuityRun, StartsFromTheTopWhenThePlaceCannotBeTakenUp) {
    const std::vector<std::string> list = {"walk.it", "steps.it"};
    WriteSettings("", list);
    const Window w = MakeWindow(0, 0);
    RunFor(w, m_dir / "first.wav", 4.0);
    std::ifstream in(StateFile());
    std::ostringstream kept;
    kept << in.rdbuf();
    const std::string place = kept.str();
    ASSERT_NE(place.find("saved="), std::string::npos);

    const std::string savedLine = place.substr(place.find("saved="));
    const long long saved = std::stoll(savedLine.substr(6));
    std::string stale = place;
    stale.replace(stale.find("saved="), savedLine.find('\n'),
                  "saved=" + std::to_string(saved - 6 * 60 * 1000));
    struct Case {
        const char* what;
        std::vector<std::string> list;
        std::string place;
    } cases[] = {
        {"changed playlist", {"steps.it", "walk.it"}, place},
        {"kept six minutes ago", list, stale},
        {"damaged", list, place.substr(0, place.size() / 2)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings("", c.list);
        std::ofstream(StateFile()) << c.place;
        const fs::path wav = m_dir / ("again-" + std::to_string(n++) + ".wav");
        RunFor(w, wav, 3.5);
        EXPECT_GT(FromTheTopUntil(Render(Music(c.list.front())), ReadWav(wav)), 2.0);
    }
}

// The live particles of a show, one line a frame: steady-clock ms, count.
std::map<long long, int> LiveCounts(const fs::path& log) {
    std::map<long long, int> counts;
    for (const LiveFrame& f : ReadLiveLog(log)) counts[f.ms] = f.live;
    return counts;
}

// Mean live count in 100 ms bins from `from` to `to` (steady-clock ms).
std::vector<float> Binned(const std::map<long long, int>& counts, long long from, long long to) {
    std::vector<float> bins;
    for (long long t = from; t + 100 <= to; t += 100) {
        double sum = 0;
        int n = 0;
        for (auto it = counts.lower_bound(t); it != counts.end() && it->first < t + 100; ++it)
            sum += it->second, ++n;
        bins.push_back(n ? float(sum / n) : (bins.empty() ? 0.0f : bins.back()));
    }
    return bins;
}

std::vector<float> Changes(const std::vector<float>& v) {
    std::vector<float> d;
    for (std::size_t i = 1; i < v.size(); ++i) d.push_back(v[i] - v[i - 1]);
    return d;
}

// Two copies on one display: the silent one's particles rise and fall with
// the music of the one that plays (a copy with sound off does not); when
// the one that plays goes, the other takes the sound over within a second
// and carries the track on; the shared block goes with the last copy.
TEST_F(ContinuityRun, TwoCopiesFollowOneMusicAndTheSecondTakesItOver) {
    WriteSettings(
        "[Effect]\nGround=0\nSysCount=5\nSysMorph=0\nSysBySound=4\nSysPower=5\nSysLife=3\n"
        "CameraMode=0\n",
        {"walk.it"});
    const fs::path wavA = m_dir / "a.wav", wavB = m_dir / "b.wav", wavC = m_dir / "c.wav";
    const fs::path logA = m_dir / "a.log", logB = m_dir / "b.log", logC = m_dir / "c.log";
    const pid_t a = StartHosted(MakeWindow(0, 0), wavA, {{"VEXA_LIVE_LOG", logA.string()}});
    ASSERT_TRUE(WaitFor([&] { return Heard(wavA) > 0.1; }, 30)) << Errors(wavA);
    const pid_t b = StartHosted(MakeWindow(320, 0), wavB, {{"VEXA_LIVE_LOG", logB.string()}});
    // The control: the same show with its sound off ignores the music.
    fs::create_directories(m_dir / "silent" / "Vexa Hardware");
    {
        std::ifstream in(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf");
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        s.replace(s.find("Sound=1"), 7, "Sound=0");
        std::ofstream(m_dir / "silent" / "Vexa Hardware" / "Vexa Saver.conf") << s;
    }
    const pid_t c = StartHosted(
        MakeWindow(0, 240), wavC,
        {{"VEXA_LIVE_LOG", logC.string()}, {"XDG_CONFIG_HOME", (m_dir / "silent").string()}});
    ASSERT_GT(b, 0);
    ASSERT_GT(c, 0);
    // The systems run from 3 s on and fill up for two more; then ten
    // seconds of music.
    ASSERT_TRUE(WaitFor([&] { return Heard(wavA) > 16.0; }, 60)) << Errors(wavA);
    EXPECT_FALSE(fs::exists(wavB)) << "the second copy opened the sound device";

    const auto countsA = LiveCounts(logA), countsB = LiveCounts(logB), countsC = LiveCounts(logC);
    ASSERT_FALSE(countsA.empty() || countsB.empty() || countsC.empty());
    const long long from =
        std::max({countsA.begin()->first, countsB.begin()->first, countsC.begin()->first}) + 5000;
    const long long to =
        std::min({countsA.rbegin()->first, countsB.rbegin()->first, countsC.rbegin()->first});
    ASSERT_GT(to - from, 8000);
    // The changes from one tenth of a second to the next, once the pools
    // have filled: while they fill, every show's count climbs alike, with
    // or without music. Unrelated courses then correlate near 0 (within
    // about 0.2 over these hundred values); five systems that keep their
    // looks make the following one 0.8 to 0.95 even with both cores busy
    // (three that morph went down to 0.6, their changing rates being noise).
    const std::vector<float> changesA = Changes(Binned(countsA, from, to));
    const double followed = Correlation(changesA, Changes(Binned(countsB, from, to)));
    const double ignored = Correlation(changesA, Changes(Binned(countsC, from, to)));
    std::printf("live-count correlation: following %.3f, sound off %.3f\n", followed, ignored);
    EXPECT_GT(followed, 0.65);
    EXPECT_LT(ignored, 0.35);
    ASSERT_EQ(Stop(c), 0);

    ASSERT_EQ(Stop(a), 0) << Errors(wavA);
    const auto gone = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(wavB); }, 10)) << Errors(wavB);
    const double took = std::chrono::duration<double>(Clock::now() - gone).count();
    EXPECT_LT(took, 1.0) << "the sound was taken over only after " << took << " s";
    ASSERT_TRUE(WaitFor([&] { return Heard(wavB) >= 4.0; }, 30)) << Errors(wavB);
    const fs::path shm = RuntimeDir() / ("vexa-saver-music-_" + m_x.Display().substr(1));
    EXPECT_TRUE(fs::exists(shm));
    ASSERT_EQ(Stop(b), 0) << Errors(wavB);
    EXPECT_FALSE(fs::exists(shm)) << "the shared block outlived the last copy";

    const Sound track = Render(Music("walk.it"));
    const double stopped = FromTheTopUntil(track, ReadWav(wavA));
    ASSERT_GT(stopped, 10.0);
    const Sound heard = ReadWav(wavB);
    EXPECT_LT(FromTheTopUntil(track, heard), 0.0) << "the second copy started from the top";
    const double resumed = TakenUpAt(track, heard, stopped);
    std::printf("stopped at %.3f s, taken over at %.3f s, %.3f s after the first copy ended\n",
                stopped, resumed, took);
    EXPECT_GE(resumed, 0.0) << "the track was not taken up within a second of " << stopped;
    EXPECT_NEAR(resumed, stopped, 0.5);
}

// XScreenSaver (the Debian package), run as an unprivileged user with a
// short cycle, restarts the installed hack three times: the captured sound
// of the four runs is one soundtrack. Each run is heard on its own (a
// wrapper gives each its own wave file). VEXA_XSCREENSAVER_CYCLE sets the
// cycle (default 0:00:20; bench/xscreensaver-cycles.sh runs it with the
// default cycle of a real desktop, 1 minute).
TEST_F(ContinuityRun, XScreenSaverCyclesPlayOneSoundtrack) {
    if (access("/usr/bin/xscreensaver", X_OK) != 0 ||
        access("/usr/bin/xscreensaver-command", X_OK) != 0)
        GTEST_SKIP() << "needs xscreensaver (Debian package xscreensaver)";
    if (getuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv to run xscreensaver as an unprivileged user";
    const char* cycleEnv = std::getenv("VEXA_XSCREENSAVER_CYCLE");
    const std::string cycle = cycleEnv && *cycleEnv ? cycleEnv : "0:00:20";
    const std::vector<std::string> list = {"walk.it", "steps.it"};

    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const fs::path prefix = m_dir / "prefix";
    const ProgramResult install =
        RunProgram({VEXA_CMAKE, "--install", VEXA_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    const fs::path program = fs::canonical(prefix / "libexec" / "xscreensaver" / "vexa-saver");

    const fs::path home = m_dir / "home", runs = m_dir / "runs", runtime = m_dir / "user-runtime";
    fs::create_directories(home / ".config" / "Vexa Hardware");
    fs::create_directories(runs);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    {
        std::ofstream out(home / ".config" / "Vexa Hardware" / "Vexa Saver.conf");
        out << "[Playlist]\nSound=1\nSoundVolume=100\nCycle=1\nRandom=0\nSize=" << list.size()
            << "\n";
        for (std::size_t i = 0; i < list.size(); ++i)
            out << "Entry" << i + 1 << "=" << Music(list[i]).string() << "\n";
    }
    const fs::path hack = m_dir / "hack.sh";
    std::ofstream(hack) << "#!/bin/sh\nn=$(date +%s%N)\n"
                        << "printf '[general]\\ndrivers = wave\\n[wave]\\nfile = %s\\n' '"
                        << runs.string() << "/'$n.wav > '" << runs.string() << "/'$n.conf\n"
                        << "ALSOFT_CONF='" << runs.string() << "/'$n.conf exec '"
                        << program.string() << "' --root\n";
    fs::permissions(hack, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(home / ".xscreensaver")
        << "mode:\t\tone\nselected:\t0\ntimeout:\t0:30:00\ncycle:\t\t" << cycle
        << "\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\nsplash:\t\tFalse\n"
           "dpmsEnabled:\tFalse\nprograms:\t\"Vexa Saver\" "
        << hack.string() << " \\n\n";
    if (getuid() == 0) {
        for (const fs::path& p : {home, runs})
            for (const auto& entry : fs::recursive_directory_iterator(p))
                lchown(entry.path().c_str(), 65534, 65534);
        lchown(home.c_str(), 65534, 65534);
        lchown(runs.c_str(), 65534, 65534);
        lchown(runtime.c_str(), 65534, 65534);
    }
    auto asUser = [](std::vector<std::string> args) {
        if (getuid() != 0) return args;
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        return args;
    };
    Env userEnv = {{"DISPLAY", m_x.Display()},
                   {"HOME", home.string()},
                   {"PATH", "/usr/bin:/bin"},
                   {"XDG_RUNTIME_DIR", runtime.string()},
                   {"VEXA_MESSAGES", "stderr"}};
    if (const char* pulse = std::getenv("PULSE_SERVER")) userEnv["PULSE_SERVER"] = pulse;
    SpawnOptions daemonOptions;
    daemonOptions.inherit = false;
    daemonOptions.env = userEnv;
    daemonOptions.outPath = daemonOptions.errPath = (m_dir / "xscreensaver.log").string();
    const pid_t daemon =
        SpawnProgram(asUser({"/usr/bin/xscreensaver", "-no-splash"}), daemonOptions);
    ASSERT_GT(daemon, 0);
    m_started.push_back(daemon);
    auto command = [&](const std::string& what) {
        return RunProgram(asUser({"/usr/bin/xscreensaver-command", what}), userEnv);
    };
    ASSERT_TRUE(WaitFor([&] { return command("-version").exitCode == 0; }, 30));
    ASSERT_EQ(command("-activate").exitCode, 0);

    auto heardRuns = [&] {
        std::vector<fs::path> wavs;
        for (const auto& e : fs::directory_iterator(runs))
            if (e.path().extension() == ".wav") wavs.push_back(e.path());
        std::sort(wavs.begin(), wavs.end());  // named by their start time
        return wavs;
    };
    // Three cycles: four runs, the last heard for a few seconds.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<fs::path> wavs = heardRuns();
            return wavs.size() >= 4 && Heard(wavs[3]) > 4.0;
        },
        4 * 60 * 5))
        << heardRuns().size() << " runs";
    ASSERT_EQ(command("-deactivate").exitCode, 0);
    const fs::path shm = runtime / ("vexa-saver-music-_" + m_x.Display().substr(1));
    EXPECT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator("/proc", ec)) {
                std::error_code linkError;
                if (fs::read_symlink(e.path() / "exe", linkError) == program) return false;
            }
            return true;
        },
        10));
    EXPECT_FALSE(fs::exists(shm)) << "the shared block outlived the hack";
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    std::erase(m_started, daemon);

    // Follow the soundtrack from run to run along the playlist.
    std::vector<Sound> tracks;
    for (const std::string& t : list) tracks.push_back(Render(Music(t)));
    const std::vector<fs::path> wavs = heardRuns();
    int entry = 0;
    double at = 0.0;
    for (std::size_t k = 0; k < wavs.size(); ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        const Sound heard = ReadWav(wavs[k]);
        if (k == 0) {
            ASSERT_GT(FromTheTopUntil(tracks[0], heard), 0.0)
                << "the first run did not start at the top";
        } else if (tracks[entry].Seconds() - at < 2.0) {
            // Too little is left of the track to find it past the fade-in:
            // when it ends, the next entry follows from its top.
            const int next = (entry + 1) % int(tracks.size());
            const long end = heard.Onset() + long((tracks[entry].Seconds() - at) * kRate);
            long found = -1;
            for (long p = std::max(0L, end - kRate / 2); p <= end + kRate && found < 0; ++p)
                if (FindExact(tracks[next], heard, p, kRate / 2, 0, 0) == 0) found = p;
            std::printf("run %zu: entry %d left %.3f s before its end, entry %d from %.3f s on\n",
                        k, entry, tracks[entry].Seconds() - at, next, double(found) / kRate);
            ASSERT_GE(found, 0) << "the next entry did not follow the end of entry " << entry;
        } else {
            // Left in its first half second, a track may well start from its top.
            if (at > 0.5) {
                EXPECT_LT(FromTheTopUntil(tracks[entry], heard), 0.0) << "the track started again";
            }
            const double resumed = TakenUpAt(tracks[entry], heard, at);
            std::printf("run %zu: entry %d taken up at %.3f s (left at %.3f s)\n", k, entry,
                        resumed, at);
            ASSERT_GE(resumed, 0.0) << "not taken up within a second of " << at;
            EXPECT_NEAR(resumed, at, 0.5);
            at = resumed;
        }
        // Where this run leaves the music: on by what it played, into the
        // next entry when the track ended meanwhile.
        at += double(heard.Frames() - heard.Onset()) / kRate;
        while (at > tracks[entry].Seconds()) {
            at -= tracks[entry].Seconds();
            entry = (entry + 1) % int(tracks.size());
        }
    }
}

}  // namespace
