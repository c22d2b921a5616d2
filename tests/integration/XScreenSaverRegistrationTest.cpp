// XScreenSaver itself (the Debian package) reads what the registration
// wrote: with the saver selected, activating the daemon runs exactly the
// registered program with --root. A stand-in program records its command
// line, so the check needs no GL and no sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestSupport.h"
#include "XScreenSaverConfig.h"
#include "XServer.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = VEXA_XSCREENSAVER_SAMPLES;

// XScreenSaver refuses to run as root; as root the test runs it as nobody.
constexpr uid_t kNobody = 65534;

class XScreenSaverReadsTheRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/xscreensaver", "/usr/bin/xscreensaver-command"})
            if (access(program, X_OK) != 0)
                GTEST_SKIP() << "needs " << program << " (Debian package xscreensaver)";
        if (getuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs setpriv to run XScreenSaver as an unprivileged user";
        if (!CTestXServer::Available()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_x.Start());
        fs::permissions(m_tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        WriteFile(m_program,
                  "#!/bin/sh\necho $$ > \"$HOME/pid\"\necho \"$0 $*\" > \"$HOME/ran\"\n"
                  "exec sleep 600\n");
        fs::permissions(m_program, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    }
    void TearDown() override { StopDaemon(); }

    std::vector<std::string> AsUser(std::vector<std::string> args) const {
        if (getuid() != 0) return args;
        std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return wrapped;
    }
    Env UserEnv() const {
        return {{"DISPLAY", m_x.Display()}, {"HOME", m_home.string()}, {"PATH", "/usr/bin:/bin"}};
    }
    ProgramResult Command(const std::string& what) const {
        return RunProgram(AsUser({"/usr/bin/xscreensaver-command", what}), UserEnv(), std::nullopt,
                          std::chrono::seconds(20));
    }

    // Registers the stand-in in a home holding `sample` (none: no file), then
    // has XScreenSaver blank the screen; returns what the stand-in recorded.
    std::string RunRegistered(const std::optional<fs::path>& sample, int expectedIndex) {
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        const fs::path file = m_home / ".xscreensaver";
        if (sample) fs::copy_file(*sample, file);
        const auto r = vexa::RegisterWithXScreenSaver(file.string(), m_program.string(), true);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.index, expectedIndex);
        // No fading or splash: the daemon blanks at once.
        std::string text = ReadFile(file);
        text += "splash: False\nfade: False\nunfade: False\n";
        WriteFile(file, text);
        if (getuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(m_home))
                lchown(entry.path().c_str(), kNobody, kNobody);
            lchown(m_home.c_str(), kNobody, kNobody);
        }

        SpawnOptions options;
        options.env = UserEnv();
        options.inherit = false;
        options.outPath = options.errPath = (m_tmp.path() / "daemon.log").string();
        options.ownGroup = true;  // its helpers and hacks go with it
        m_daemon = SpawnProgram(AsUser({"/usr/bin/xscreensaver", "-no-splash"}), options);
        EXPECT_GT(m_daemon, 0);
        std::string ran;
        if (WaitFor([&] { return Command("-version").exitCode == 0; }, 30) &&
            Command("-activate").exitCode == 0 &&
            WaitFor([&] { return fs::exists(m_home / "ran"); }, 30))
            WaitFor([&] { return !(ran = ReadFile(m_home / "ran")).empty(); }, 5);
        StopDaemon();
        // The stand-in, should the daemon have left it behind.
        if (const std::string pid = ReadFile(m_home / "pid"); !pid.empty())
            kill(std::stoi(pid), SIGKILL);
        return ran;
    }

    // The daemon and everything it started; one that does not end on
    // SIGTERM within 10 s is killed.
    void StopDaemon() {
        if (m_daemon <= 0) return;
        kill(-m_daemon, SIGTERM);
        if (!WaitFor([&] { return waitpid(m_daemon, nullptr, WNOHANG) == m_daemon; }, 10)) {
            kill(-m_daemon, SIGKILL);
            waitpid(m_daemon, nullptr, 0);
        }
        kill(-m_daemon, SIGKILL);  // helpers that outlived it
        m_daemon = 0;
    }

    CTestXServer m_x;
    TempDir m_tmp;
    const fs::path m_home = m_tmp.path() / "home";
    const fs::path m_program = m_tmp.path() / "bin" / "vexa-saver";
    pid_t m_daemon = 0;
};

TEST_F(XScreenSaverReadsTheRegistration, RunsTheSelectedEntryInEverySampleFile) {
    const struct {
        std::optional<fs::path> sample;
        int index;
    } cases[] = {
        {std::nullopt, 0},
        {kSamples / "default.xscreensaver", 249},
        {kSamples / "registered.xscreensaver", 1},
        {kSamples / "hand-edited.xscreensaver", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample ? c.sample->filename().string() : "no file");
        EXPECT_EQ(RunRegistered(c.sample, c.index), m_program.string() + " --root\n")
            << ReadFile(m_tmp.path() / "daemon.log");
    }
}

}  // namespace
