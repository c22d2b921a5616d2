/*
 * Runs CSaverApp against FakeEntry, which appends each entry-point call and its arguments to calls
 * and returns the result the test chose. The tests check the calls each command line makes, the
 * exit code, the frame cap and the sound setting the show receives. The fixture points
 * XDG_CONFIG_HOME and XDG_DATA_HOME at a temporary folder, sends messages to standard error and
 * unsets XSCREENSAVER_WINDOW, so each test starts with no settings and sets the window itself.
 * Further tests cover opening the site at exit, the random seed and the password change through a
 * named library.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Random.h"
#include "SaverApp.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Records what reaches each entry point.
class FakeEntry : public IShowEntry {
public:
    std::vector<std::string> calls;
    bool result = true;                 // what the Create... and Record calls return
    bool openSite = false;              // what the message loop reports at its end
    // Stays -1 until a Create... call copies config.Sound, so a test can read the sound value the
    // show was given.
    int soundAtCreate = -1;
    ShowConfig configAtRecord;
    // The random state when Record ran, compared against a replay of the draws from the same seed.
    std::uint32_t stateAtRecord = 0;

    void RunConfigure() override { calls.push_back("RunConfigure"); }
    bool CreatePreview(const ShowConfig& config, std::uint64_t parent) override {
        soundAtCreate = config.Sound;
        return Note("CreatePreview " + std::to_string(parent));
    }
    bool CreateFullScreen(const ShowConfig& config) override {
        soundAtCreate = config.Sound;
        return Note("CreateFullScreen");
    }
    bool CreateWindowed(const ShowConfig& config, int width, int height, bool showFps) override {
        soundAtCreate = config.Sound;
        return Note("CreateWindowed " + std::to_string(width) + "x" + std::to_string(height) +
                    (showFps ? " fps" : ""));
    }
    bool CreateHosted(const ShowConfig& config, std::uint64_t window, bool showFps) override {
        soundAtCreate = config.Sound;
        return Note("CreateHosted " + std::to_string(window) + (showFps ? " fps" : ""));
    }
    bool Record(const ShowConfig& config, const RecordOptions& o) override {
        configAtRecord = config;
        stateAtRecord = vexa::RandomState();
        std::string call = "Record " + o.dir + " " + std::to_string(o.seconds) + "s " +
                           std::to_string(o.fps) + "fps " + std::to_string(o.width) + "x" +
                           std::to_string(o.height);
        if (o.haveSeed) call += " seed " + std::to_string(o.seed);
        return Note(call);
    }
    // The cap the message loop was given, with a hardware and a software renderer.
    double maxFps = -1.0;
    double softwareFps = -1.0;

    // Reads the cap once for a hardware renderer (false) and once for a software one (true), and
    // returns openSite as the exit report.
    ShowExit RunMessageLoop(const FrameCap& cap) override {
        calls.push_back("RunMessageLoop");
        maxFps = cap.For(false);
        softwareFps = cap.For(true);
        return {openSite};
    }
    void OpenUrl(const std::string& url) override { calls.push_back("OpenUrl " + url); }

private:
    // Logs the call and returns result, so that one table row can make a Create... or Record fail.
    bool Note(std::string call) {
        calls.push_back(std::move(call));
        return result;
    }
};

class SaverAppTest : public ::testing::Test {
protected:
    // The program path contains a space, so the app gets a name that needs quoting;
    // CSaverApp::Current() must point at the app while it lives.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "/opt/Vexa Saver/vexa-saver");
        CSaverApp app(m_entry);
        EXPECT_EQ(CSaverApp::Current(), &app);
        return app.Run(args);
    }
    // The settings file under XDG_CONFIG_HOME: tests write it to supply settings and read it back
    // to show that nothing rewrote it.
    fs::path File() const { return m_tmp.path() / "Vexa Hardware" / "Vexa Saver.conf"; }

    TempDir m_tmp;
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_tmp.path().string()};
    ScopedEnv m_data{"XDG_DATA_HOME", (m_tmp.path() / "data").string()};
    ScopedEnv m_messages{"VEXA_MESSAGES", "stderr"};
    // nullopt unsets the variable, so -root finds no window and gets 0 unless a test sets one.
    ScopedEnv m_xscreensaver{"XSCREENSAVER_WINDOW", std::nullopt};
    FakeEntry m_entry;
};

using Calls = std::vector<std::string>;

TEST_F(SaverAppTest, EachModeReachesItsEntryPointWithItsHandle) {
    struct Row {
        std::vector<std::string> args;
        bool result;  // what the entry's Create... returns
        Calls calls;
        int exitCode;
    };
    // Exit codes: 0 after the loop, 1 when a full-screen, windowed, hosted or record start fails,
    // and 2 for a usage error. A failed preview still exits 0, and a preview with an unreadable
    // parent, like an unknown switch, calls nothing. /l:0x1A00003 reaches the preview as 27262979,
    // the same id in decimal. The record row shows the defaults of 30 fps and 640x480.
    const Row rows[] = {
        {{}, true, {"RunConfigure"}, 0},
        {{"/c:5678"}, true, {"RunConfigure"}, 0},
        {{"/s"}, true, {"CreateFullScreen", "RunMessageLoop"}, 0},
        {{"/s"}, false, {"CreateFullScreen"}, 1},
        {{"/p", "1234"}, true, {"CreatePreview 1234", "RunMessageLoop"}, 0},
        {{"/l:0x1A00003"}, true, {"CreatePreview 27262979", "RunMessageLoop"}, 0},
        {{"/p", "1234"}, false, {"CreatePreview 1234"}, 0},
        {{"/p", "abc"}, true, {}, 0},  // no parent: no window
        {{"/x"}, true, {}, 0},
        {{"/", "s"}, true, {}, 0},
        {{"--window"}, true, {"CreateWindowed 0x0", "RunMessageLoop"}, 0},
        {{"--window", "800x600"}, false, {"CreateWindowed 800x600"}, 1},
        {{"-window", "-fps"}, true, {"CreateWindowed 0x0 fps", "RunMessageLoop"}, 0},
        {{"-fps"}, true, {"CreateWindowed 0x0 fps", "RunMessageLoop"}, 0},
        {{"--record", "out", "--seconds", "2", "--seed", "5"},
         true,
         {"Record out 2.000000s 30fps 640x480 seed 5"},
         0},
        {{"--record", "out", "--seconds", "1"}, false, {"Record out 1.000000s 30fps 640x480"}, 1},
        {{"--window-id", "77", "--fps"}, true, {"CreateHosted 77 fps", "RunMessageLoop"}, 0},
        {{"-root"}, false, {"CreateHosted 0"}, 1},
        {{"--bogus"}, true, {}, 2},
        {{"--window", "0x0"}, true, {}, 2},
        {{"--help"}, true, {}, 0},
        {{"--version"}, true, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "(nothing)" : row.args[0]);
        m_entry.calls.clear();
        m_entry.result = row.result;
        // Output is captured and dropped so that help, version and error text stay out of the test
        // log.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run(row.args), row.exitCode);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_entry.calls, row.calls);
    }
}

// 60 frames a second, 30 in a preview (a settings program's --window-id
// too) and 30 with a software renderer; --max-fps and XScreenSaver's -delay
// set it in any live mode, whatever the renderer.
TEST_F(SaverAppTest, EachLiveModeRunsWithItsFrameRateCap) {
    // Set so that --root and -root get a window to run in.
    ScopedEnv window("XSCREENSAVER_WINDOW", "0x2c00007");
    const struct {
        std::vector<std::string> args;
        double maxFps;
        double softwareFps;
    } rows[] = {
        {{"/s"}, 60.0, 30.0},
        {{"/p", "1234"}, 30.0, 30.0},
        {{"--window"}, 60.0, 30.0},
        {{"--root"}, 60.0, 30.0},
        {{"--window-id", "77"}, 30.0, 30.0},
        {{"--window-id", "77", "--max-fps", "20"}, 20.0, 20.0},
        {{"-root", "-delay", "50000"}, 20.0, 20.0},
        {{"-root", "-delay", "10000"}, 100.0, 100.0},
        {{"--window", "--max-fps=0"}, 0.0, 0.0},
        {{"-window-id", "77", "-delay", "0"}, 0.0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        m_entry.maxFps = m_entry.softwareFps = -1.0;
        EXPECT_EQ(Run(row.args), 0);
        EXPECT_DOUBLE_EQ(m_entry.maxFps, row.maxFps);
        EXPECT_DOUBLE_EQ(m_entry.softwareFps, row.softwareFps);
    }
}

// 0x2c00007 from the variable reaches CreateHosted as 46137351, the same value in decimal.
TEST_F(SaverAppTest, XScreenSaverNamesTheWindowForRoot) {
    ScopedEnv window("XSCREENSAVER_WINDOW", "0x2c00007");
    Run({"-root"});
    EXPECT_EQ(m_entry.calls, (Calls{"CreateHosted 46137351", "RunMessageLoop"}));
}

// --version prints VersionText plus a newline, and the text starts with the product name; --help
// prints UsageText unchanged.
TEST_F(SaverAppTest, HelpAndVersionPrintToStandardOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), VersionText() + "\n");
    EXPECT_EQ(VersionText().rfind("Vexa Saver ", 0), 0u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), UsageText());
}

TEST_F(SaverAppTest, AUsageErrorIsOneLineOnStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"--bogus"}), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vexa-saver: unknown option '--bogus' (see --help)\n");
}

// The preview is created with Sound 0 though the file says 2, and the file stays byte for byte the
// same; the full-screen run afterwards still gets 2.
TEST_F(SaverAppTest, PreviewRunsSilentButLeavesTheStoredSoundAlone) {
    WriteFile(File(), "[Playlist]\nSound=2\n");
    const std::string before = ReadFile(File());
    Run({"/p", "5"});
    EXPECT_EQ(m_entry.soundAtCreate, 0);
    EXPECT_EQ(ReadFile(File()), before);

    Run({"/s"});
    EXPECT_EQ(m_entry.soundAtCreate, 2);
}

// A settings program's preview names its window with --window-id and plays
// no music; the daemon's run (XSCREENSAVER_WINDOW) does.
TEST_F(SaverAppTest, OnlyTheDaemonsHostedRunPlaysMusic) {
    // With only -window-id, XSCREENSAVER_WINDOW is unset, so this counts as a settings program's
    // preview and gets Sound 0; -root with the variable set gets the stored 1.
    WriteFile(File(), "[Playlist]\nSound=1\n");
    Run({"-window-id", "0x2c00007"});
    EXPECT_EQ(m_entry.soundAtCreate, 0);
    ScopedEnv window("XSCREENSAVER_WINDOW", "0x2c00007");
    Run({"-root"});
    EXPECT_EQ(m_entry.soundAtCreate, 1);
}

// --listen follows the desktop for one run, in the live shows; the stored
// choice stays as it was.
TEST_F(SaverAppTest, ListenSelectsTheDesktopForOneRun) {
    // --listen gives Sound 3 in windowed and root runs, before or after the mode; the run without
    // it goes back to the stored 2.
    WriteFile(File(), "[Playlist]\nSound=2\n");
    const std::string before = ReadFile(File());
    Run({"--window", "--listen"});
    EXPECT_EQ(m_entry.soundAtCreate, 3);
    ScopedEnv window("XSCREENSAVER_WINDOW", "0x2c00007");
    Run({"--listen", "--root"});
    EXPECT_EQ(m_entry.soundAtCreate, 3);
    Run({"--window"});
    EXPECT_EQ(m_entry.soundAtCreate, 2);
    EXPECT_EQ(ReadFile(File()), before);
}

// No mode creates the settings folder; standard error is captured because some of these runs print
// messages.
TEST_F(SaverAppTest, StartUpWritesNoSettingsInAnyMode) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"/s"}, {"/p", "5"}, {"/a"}, {"/x"}, {"--window"}}) {
        testing::internal::CaptureStderr();
        Run(args);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(fs::exists(m_tmp.path() / "Vexa Hardware"));
}

// The message loop reports whether the last click asked for the site.
TEST_F(SaverAppTest, TheSiteOpensAtExitOnlyWhenTheLastClickAskedForIt) {
    // Only the loop's report decides: with openSite the site address follows the loop, and without
    // it nothing follows.
    m_entry.openSite = true;
    Run({"/s"});
    EXPECT_EQ(m_entry.calls,
              (Calls{"CreateFullScreen", "RunMessageLoop", std::string("OpenUrl ") + VEXA_SITE_URL}));
    EXPECT_STREQ(ProductSiteUrl(), VEXA_SITE_URL);

    m_entry.calls.clear();
    m_entry.openSite = false;
    Run({"/s"});
    EXPECT_EQ(m_entry.calls, (Calls{"CreateFullScreen", "RunMessageLoop"}));
}

TEST_F(SaverAppTest, TheMarkStartsClearedAndIsActedOnEvenAfterAFailedStart) {
    CSaverApp app(m_entry);
    // Set before Run, and Run clears it at the start, so the failed start makes no OpenUrl call.
    app.m_openSiteOnExit = 1;
    m_entry.result = false;
    app.Run({"vexa-saver", "/s"});
    EXPECT_EQ(m_entry.calls, (Calls{"CreateFullScreen"}));

    // Set by the show after initialisation: the exit still acts on it (and
    // says that the show could not start).
    m_entry.calls.clear();
    // InitInstance fails because result is still false; a mark set after that makes ExitInstance
    // open the site and still return 1.
    ASSERT_FALSE(app.InitInstance({"vexa-saver", "/s"}));
    app.m_openSiteOnExit = 1;
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_EQ(m_entry.calls.back(), std::string("OpenUrl ") + VEXA_SITE_URL);
}

TEST_F(SaverAppTest, ASeedReplacesTheClockBeforeTheSettingsDraw) {
    // SysCount and CameraSpeed of 0 get drawn values in 1 to 5, as draw % 5 + 1: 41 gives 2 and
    // 18467 gives 3. A state equal to two draws from seed 1 shows that the seed was set before
    // those draws.
    WriteFile(File(), "[Effect]\nSysCount=0\nCameraSpeed=0\n");
    Run({"--record", "out", "--seconds", "1", "--seed", "1"});
    // Seed 1 draws 41 then 18467.
    EXPECT_EQ(m_entry.configAtRecord.SysCount, 41 % 5 + 1);
    EXPECT_EQ(m_entry.configAtRecord.CameraSpeed, 18467 % 5 + 1);
    vexa::SeedRandom(1);
    vexa::Rand();
    vexa::Rand();
    EXPECT_EQ(m_entry.stateAtRecord, vexa::RandomState());
}

TEST_F(SaverAppTest, ChangePasswordCallsTheProviderWithTheParentWindow) {
    const TempDir logDir;
    const fs::path log = logDir.path() / "call";
    ScopedEnv logEnv("VEXA_TEST_MPR_LOG", log.string());
    testing::internal::CaptureStderr();
    // The library writes its arguments to the log: SCRSAVE as provider, the parent 999 as a number
    // and two zero reserved values. Nothing goes to standard error.
    ChangePassword(999, FAKE_MPR_WITH_EXPORT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(log), "SCRSAVE 999 0 0");
}

TEST_F(SaverAppTest, ChangePasswordSaysWhatIsMissing) {
    struct Row {
        std::vector<std::string> args;
        const char* library;  // nullptr: through the command line
        const char* message;
    };
    // /a on the command line only prints that there is no screen-saver password to change and
    // exits 0; a library that cannot load and one without the export each print what is missing.
    const Row rows[] = {
        {{"/a", "999"}, nullptr,
         "Vexa Saver: No screen-saver password to change here: the desktop's screen locker asks "
         "for your login password; change that in the desktop's settings.\n"},
        {{}, "MPR.DLL", "Vexa Saver: MPR.DLL not found: cannot change password.\n"},
        {{}, FAKE_MPR_WITHOUT_EXPORT,
         "Vexa Saver: PwdChangeProc not found: cannot change password.\n"},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStderr();
        if (row.library)
            ChangePassword(999, row.library);
        else
            EXPECT_EQ(Run(row.args), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    }
    // No row created a show or ran the message loop.
    EXPECT_TRUE(m_entry.calls.empty());
}

}  // namespace
