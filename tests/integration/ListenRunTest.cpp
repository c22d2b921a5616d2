// The real vexa-saver listening to a desktop: a private PulseAudio server
// with a null sink plays the project's own music, and the show's level
// follows it while the saver plays nothing; a show that starts while the
// desktop plays follows it, plays its own music once the desktop has been
// quiet, and follows the desktop again when something else plays; with no
// server to listen to, the show plays its playlist and says so once.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Decoder.h"
#include "LiveLog.h"
#include "PulseServer.h"
#include "RunProgram.h"
#include "Soundtrack.h"
#include "XServer.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// The first soundtrack piece.
fs::path Soundtrack() {
    return fs::path(VEXA_SOUNDTRACK_DATA) / "vexa-saver" / vexa::kSoundtrackFiles[0];
}

// `seconds` of the piece from its start, 16-bit stereo at 44.1 kHz.
std::vector<std::int16_t> RenderPiece(double seconds) {
    std::vector<std::int16_t> out;
    auto d = vexa::sound::OpenModule(Soundtrack().c_str(), kRate, false, 0x12, nullptr, nullptr);
    if (!d) return out;
    std::vector<std::int16_t> buf(vexa::sound::kMaxReadFrames * 2);
    const std::size_t wanted = std::size_t(seconds * kRate) * 2;
    int n;
    while (out.size() < wanted && (n = d->Read(buf.data(), vexa::sound::kMaxReadFrames)) > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n * 2);
    out.resize(std::min(out.size(), wanted));
    return out;
}

bool WriteWav(const fs::path& path, const std::vector<std::int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = sf_count_t(samples.size() / 2);
    const bool written = sf_writef_short(f, samples.data(), frames) == frames;
    sf_close(f);
    return written;
}

// The loudness course of a sound: the mean absolute sample of each bin.
std::vector<float> Envelope(const std::vector<std::int16_t>& samples, int binMs) {
    const std::size_t per = std::size_t(kRate) * binMs / 1000 * 2;
    std::vector<float> bins;
    for (std::size_t at = 0; at + per <= samples.size(); at += per) {
        double sum = 0;
        for (std::size_t i = at; i < at + per; ++i) sum += std::abs(int(samples[i]));
        bins.push_back(float(sum / per));
    }
    return bins;
}

// The show's level in bins of `binMs` from `fromMs` on (steady clock),
// beside the envelope's bins. A bin in which the show drew no frame (a
// busy machine holds a frame back now and then) is left out of both.
struct Course {
    std::vector<float> heard, played;
};
Course LevelCourse(const std::vector<LiveFrame>& log, long long fromMs, int binMs,
                   const std::vector<float>& envelope) {
    Course course;
    for (std::size_t b = 0; b < envelope.size(); ++b) {
        const long long lo = fromMs + static_cast<long long>(b) * binMs, hi = lo + binMs;
        double sum = 0;
        int n = 0;
        for (const LiveFrame& f : log)
            if (f.ms >= lo && f.ms < hi) sum += f.level, ++n;
        if (n == 0) continue;
        course.heard.push_back(float(sum / n));
        course.played.push_back(envelope[b]);
    }
    return course;
}

// The source of the frames from `fromMs` on, each run of one source once.
// The first frames may come before the server has answered ("deciding")
// or after: a quick answer leaves no such frame.
std::vector<std::string> Sources(const std::vector<LiveFrame>& log, long long fromMs = 0) {
    std::vector<std::string> runs;
    for (const LiveFrame& f : log)
        if (f.ms >= fromMs && (runs.empty() || runs.back() != f.source)) runs.push_back(f.source);
    if (!runs.empty() && runs.front() == "deciding") runs.erase(runs.begin());
    return runs;
}

class ListenRun : public testing::Test {
protected:
    void SetUp() override {
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb";
        m_dir = fs::temp_directory_path() /
                ("vexa-listen-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config" / "Vexa Hardware");
        ASSERT_TRUE(m_x.Start("640x480x24"));
    }
    void TearDown() override {
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        m_pulse.Stop();
        m_x.Stop();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    // The private server, and the folders the saver writes, given to the
    // user the server runs as.
    void StartServer() {
        if (const std::string missing = CTestPulseServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        CTestPulseServer::GiveToUser(m_dir);
        ASSERT_TRUE(m_pulse.Start(m_dir / "pulse")) << ReadText(m_dir / "pulse" / "server.log");
    }
    void WriteSettings(const std::string& playlist) {
        std::ofstream(m_dir / "config" / "Vexa Hardware" / "Vexa Saver.conf")
            << "[Effect]\nSysCount=2\nSysBySound=4\n[Playlist]\n"
            << playlist << "\nSoundVolume=100\nSize=1\nEntry1=" << (m_dir / "own.mo3").string()
            << "\n";
        fs::copy_file(Soundtrack(), m_dir / "own.mo3", fs::copy_options::overwrite_existing);
    }
    // The sound the saver plays: OpenAL Soft's wave writer into out.wav, or
    // the private server's output ("pulse").
    void UseDriver(const char* driver) {
        std::ofstream(m_dir / "alsoft.conf") << "[general]\ndrivers = " << driver
                                             << "\n[wave]\nfile = " << Out().string() << "\n";
    }
    fs::path Out() const { return m_dir / "out.wav"; }
    fs::path Log() const { return m_dir / "live.log"; }

    // vexa-saver --window (as the server's user when there is a server),
    // with the live log; `pulse`: the address it finds its sound server at.
    pid_t StartSaver(const std::vector<std::string>& options, const std::string& pulse) {
        CTestPulseServer::GiveToUser(m_dir);
        SpawnOptions spawn;
        spawn.env = {{"DISPLAY", m_x.Display()},
                     {"HOME", m_dir.string()},
                     {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                     {"XDG_DATA_HOME", (m_dir / "data").string()},
                     {"XDG_STATE_HOME", (m_dir / "state").string()},
                     // The suite's cache belongs to the user the suite runs as.
                     {"XDG_CACHE_HOME", (m_dir / "cache").string()},
                     {"XDG_RUNTIME_DIR", std::nullopt},
                     {"XSCREENSAVER_WINDOW", std::nullopt},
                     {"VEXA_MESSAGES", "stderr"},
                     {"VEXA_LIVE_LOG", Log().string()},
                     {"ALSOFT_CONF", (m_dir / "alsoft.conf").string()},
                     {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                     {"PULSE_SERVER", pulse}};
        spawn.errPath = (m_dir / "stderr.txt").string();
        std::vector<std::string> args = {VEXA_SAVER_BIN, "--window", "320x240"};
        args.insert(args.end(), options.begin(), options.end());
        const pid_t pid = SpawnProgram(CTestPulseServer::AsUser(args), spawn);
        if (pid > 0) m_started.push_back(pid);
        return pid;
    }
    // SIGTERM; the exit status.
    int Stop(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10 * kEndTimeScale))
            return -1;
        std::erase(m_started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string ReadText(const fs::path& path) {
        std::ifstream in(path);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Errors() const { return ReadText(m_dir / "stderr.txt"); }
    std::string LastSource() const {
        const std::vector<LiveFrame> log = ReadLiveLog(Log());
        return log.empty() ? std::string() : log.back().source;
    }
    // Whether the saver's own stream plays into the private server.
    bool SaverPlays(pid_t saver) const {
        const ProgramResult r = m_pulse.Run({"/usr/bin/pactl", "list", "sink-inputs"});
        return r.out.find("application.process.id = \"" + std::to_string(saver) + "\"") !=
               std::string::npos;
    }

    fs::path m_dir;
    CTestXServer m_x;
    CTestPulseServer m_pulse;
    std::vector<pid_t> m_started;
};

}  // namespace

// --listen: the level follows the loudness of the music another program
// plays (each fifth of a second of the file against the frames of the same
// time), and the saver opens no sound device of its own.
TEST_F(ListenRun, TheLevelFollowsWhatTheDesktopPlays) {
    StartServer();
    WriteSettings("Sound=1");
    UseDriver("wave");
    const std::vector<std::int16_t> music = RenderPiece(12.0);
    ASSERT_EQ(music.size(), std::size_t(12 * kRate * 2));
    ASSERT_TRUE(WriteWav(m_dir / "desktop.wav", music));

    const pid_t saver = StartSaver({"--listen"}, m_pulse.Address());
    ASSERT_GT(saver, 0);
    ASSERT_TRUE(WaitFor([&] { return LastSource() == "desktop"; }, 30)) << Errors();
    ASSERT_TRUE(m_pulse.WaitInStep());
    CTestPulseServer::GiveToUser(m_dir);
    const long long played = NowMs();
    const pid_t player = m_pulse.Play(m_dir / "desktop.wav");
    ASSERT_GT(player, 0);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 40));
    ASSERT_EQ(Stop(saver), 0) << Errors();

    // Starting the player, the server and the capture add a delay: the best
    // match within a second.
    constexpr int kBinMs = 200;
    const std::vector<float> envelope = Envelope(music, kBinMs);
    const std::vector<LiveFrame> log = ReadLiveLog(Log());
    double best = -1.0;
    long long bestLag = 0;
    std::size_t bins = 0;
    for (long long lag = 0; lag <= 1000; lag += 10) {
        const Course course = LevelCourse(log, played + lag, kBinMs, envelope);
        if (course.heard.size() < envelope.size() * 3 / 4) continue;
        const double c = Correlation(course.played, course.heard);
        if (c > best) best = c, bestLag = lag, bins = course.heard.size();
    }
    std::printf("level against the played file's loudness: correlation %.3f, %lld ms behind "
                "(%zu of %zu bins)\n",
                best, bestLag, bins, envelope.size());
    EXPECT_GE(best, 0.8);
    EXPECT_EQ(Sources(log), std::vector<std::string>({"desktop"}));
    EXPECT_FALSE(fs::exists(Out())) << "the saver opened a sound device";
    EXPECT_EQ(Errors(), "");
}

// A show that starts while the desktop plays follows it (its own music
// does not start); ten seconds after the desktop went quiet it plays its
// own music into the same output, which never counts as the desktop
// playing; a stream that begins then takes the show back to the desktop,
// and the show's own music stops.
TEST_F(ListenRun, ListenWhenPlayingSwitchesToTheDesktopAndBack) {
    StartServer();
    WriteSettings("Sound=1\nListenWhenPlaying=1");
    UseDriver("pulse");
    ASSERT_TRUE(WriteWav(m_dir / "desktop.wav", RenderPiece(3.0)));
    CTestPulseServer::GiveToUser(m_dir);

    const pid_t first = m_pulse.Play(m_dir / "desktop.wav");
    ASSERT_TRUE(WaitFor(
        [&] {
            return m_pulse.Run({"/usr/bin/pactl", "list", "short", "sink-inputs"}).out.size() > 0;
        },
        10));
    const pid_t saver = StartSaver({}, m_pulse.Address());
    ASSERT_GT(saver, 0);
    ASSERT_TRUE(WaitFor([&] { return LastSource() == "desktop"; }, 30)) << Errors();
    EXPECT_FALSE(SaverPlays(saver));
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(first, &status, WNOHANG) == first; }, 20));
    ASSERT_TRUE(WaitFor([&] { return LastSource() == "playlist"; }, 30)) << Errors();
    // Ten seconds from the last sound the show heard to its own music.
    {
        const std::vector<LiveFrame> log = ReadLiveLog(Log());
        const auto own = std::find_if(log.begin(), log.end(),
                                      [](const LiveFrame& f) { return f.source == "playlist"; });
        const auto heard = std::find_if(std::make_reverse_iterator(own), log.rend(),
                                        [](const LiveFrame& f) { return f.level > 0.0f; });
        ASSERT_NE(heard, log.rend()) << "the show never heard the desktop";
        const double quiet = (own->ms - heard->ms) / 1000.0;
        EXPECT_GE(quiet, 9.9) << "the show took its own music back too early";
        EXPECT_LE(quiet, 11.5) << "the show took its own music back too late";
    }
    ASSERT_TRUE(WaitFor([&] { return SaverPlays(saver); }, 10));
    // Its own music plays on: the show stays with it.
    const long long ownFrom = NowMs();
    ASSERT_TRUE(WaitFor([&] { return NowMs() - ownFrom > 2000 && LastSource() == "playlist"; },
                        10));
    EXPECT_EQ(Sources(ReadLiveLog(Log()), ownFrom), std::vector<std::string>({"playlist"}));

    const long long again = NowMs();
    const pid_t second = m_pulse.Play(m_dir / "desktop.wav");
    ASSERT_TRUE(WaitFor([&] { return LastSource() == "desktop"; }, 10)) << Errors();
    EXPECT_GE(NowMs() - again, 500);
    ASSERT_TRUE(WaitFor([&] { return !SaverPlays(saver); }, 10));
    ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 20));
    ASSERT_EQ(Stop(saver), 0) << Errors();

    EXPECT_EQ(Sources(ReadLiveLog(Log())),
              std::vector<std::string>({"desktop", "playlist", "desktop"}));
    EXPECT_EQ(Errors(), "");
}

// --listen with no server to listen to, or one that never answers: the
// show plays its playlist (within the three seconds it waits for an
// answer) and says so once on standard error.
TEST_F(ListenRun, WithoutAServerThePlaylistPlays) {
    WriteSettings("Sound=1");
    UseDriver("wave");
    const fs::path mute = m_dir / "mute";
    CMuteServer server(mute);
    ASSERT_TRUE(server.IsOpen());

    const struct {
        const char* name;
        std::string address;
        const char* says;
    } cases[] = {
        {"no server", "unix:" + (m_dir / "none").string(),
         "Vexa Saver: Can't listen to the desktop: no sound server (Connection refused); playing "
         "the playlist.\n"},
        {"a server that never answers", "unix:" + mute.string(),
         "Vexa Saver: Can't listen to the desktop: the sound server does not answer; playing the "
         "playlist.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Out());
        fs::remove(Log());
        const long long started = NowMs();
        const pid_t saver = StartSaver({"--listen"}, c.address);
        ASSERT_GT(saver, 0);
        ASSERT_TRUE(WaitFor([&] { return LastSource() == "playlist"; }, 30)) << Errors();
        // Three seconds for an answer, and the start-up around them.
        EXPECT_LT(NowMs() - started, 3000 + 5000 * kEndTimeScale);
        std::error_code ec;
        ASSERT_TRUE(WaitFor([&] { return fs::file_size(Out(), ec) > 44100 * 8 && !ec; }, 30));
        ASSERT_EQ(Stop(saver), 0) << Errors();
        EXPECT_EQ(Errors(), c.says);
        const std::vector<std::string> sources = Sources(ReadLiveLog(Log()));
        EXPECT_EQ(sources, std::vector<std::string>({"playlist"}));
    }
}
