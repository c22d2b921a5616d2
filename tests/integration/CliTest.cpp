// The real vexa-saver binary on its command line, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {


class CliTest : public ::testing::Test {
protected:
    ProgramResult Saver(std::vector<std::string> args, Env env = {},
                        std::optional<std::string> argv0 = std::nullopt,
                        const std::string& program = VEXA_SAVER_BIN) {
        args.insert(args.begin(), program);
        // The settings and data of this test only; messages as text lines.
        env.emplace("XDG_CONFIG_HOME", m_config.string());
        env.emplace("XDG_DATA_HOME", (m_tmp.path() / "data").string());
        env.emplace("VEXA_MESSAGES", "stderr");
        env.emplace("XSCREENSAVER_WINDOW", std::nullopt);
        ProgramResult result = RunProgram(args, env, argv0);
        EXPECT_FALSE(result.timedOut);
        return result;
    }
    fs::path SettingsFile() const { return m_config / "Vexa Hardware" / "Vexa Saver.conf"; }

    TempDir m_tmp;
    const fs::path m_config = m_tmp.path() / "my con fig, ä;#=\"'";
};

TEST_F(CliTest, HelpListsTheSwitchesAndOptionsOnStandardOutput) {
    const ProgramResult r = Saver({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: vexa-saver", 0), 0u) << r.out;
    for (const char* item : {"/s", "/p ID", "--window", "--record DIR", "--record FILE", "--root", "--window-id"})
        EXPECT_NE(r.out.find(item), std::string::npos) << item;
}

TEST_F(CliTest, VersionPrintsTheVersion) {
    const ProgramResult r = Saver({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("Vexa Saver ") + VEXA_VERSION + "\n");
    // The release the About box ("Version 1.1") and the installer ("v1.1") name.
    EXPECT_EQ(r.out, "Vexa Saver 1.1.0\n");
    EXPECT_EQ(r.err, "");
}

// Usage and version are answered before anything is loaded: no module, no
// video driver, no GL driver (the dynamic loader lists what it loads).
TEST_F(CliTest, HelpAndVersionLoadNothingFurther) {
    for (const char* option : {"--help", "--version"}) {
        const ProgramResult r = Saver({option}, {{"LD_DEBUG", "files"}});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_NE(r.err.find("calling init"), std::string::npos) << "the loader said nothing";
        EXPECT_EQ(r.err.find("dynamically loaded by"), std::string::npos) << option << r.err;
    }
}

TEST_F(CliTest, AnUnknownSwitchEndsSilently) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/x"}, {"/", "s"}, {"-q"}, {"/p", "0"}}) {
        // With the display the tests run under, and with none at all.
        for (const Env& env : {Env{}, Env{{"DISPLAY", std::nullopt}}}) {
            const ProgramResult r = Saver(args, env);
            EXPECT_EQ(r.exitCode, 0) << args[0];
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_EQ(r.err, "") << args[0];
        }
    }
}

TEST_F(CliTest, BadOptionsGiveOneLineAndStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } rows[] = {
        {{"--frobnicate"}, "vexa-saver: unknown option '--frobnicate' (see --help)\n"},
        {{"--window", "0x0"},
         "vexa-saver: --window: '0x0' is not a size WxH of 1 to 16384 pixels (see --help)\n"},
        {{"--record"}, "vexa-saver: --record needs a folder or a video file (see --help)\n"},
        {{"--record", "out", "--seconds", "-1"},
         "vexa-saver: --seconds needs a number of seconds above 0 and up to 86400 (see --help)\n"},
    };
    for (const auto& row : rows) {
        const ProgramResult r = Saver(row.args);
        EXPECT_EQ(r.exitCode, 2) << row.line;
        EXPECT_EQ(r.err, row.line);
        EXPECT_EQ(r.out, "");
    }
}

const char* const kPasswordBelongsToTheDesktop =
    "Vexa Saver: No screen-saver password to change here: the desktop's screen locker asks for "
    "your login password; change that in the desktop's settings.\n";

TEST_F(CliTest, ChangePasswordSaysThePasswordBelongsToTheDesktop) {
    const ProgramResult r = Saver({"/a", "999"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kPasswordBelongsToTheDesktop);
}

// SDL would fall back to a driver that shows nothing and the show would run
// unseen for ever.
TEST_F(CliTest, AShowOnScreenWithoutADisplaySaysSo) {
    const struct {
        std::vector<std::string> args;
        int status;  // a show that cannot run ends with 1, full screen too
        const char* line;
    } rows[] = {
        {{"--window"}, 1, "Vexa Saver: Can't open a window: no display to draw on (DISPLAY is not set).\n"},
        {{"/s"}, 1, "Vexa Saver: Can't run full screen: no display to draw on (DISPLAY is not set).\n"},
    };
    WriteFile(SettingsFile(), "[Hardware]\nFullScreen=0\n[Playlist]\nSound=0\n");
    for (const auto& row : rows) {
        const ProgramResult r = Saver(row.args, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(r.exitCode, row.status) << row.args[0];
        EXPECT_NE(r.err.find(row.line), std::string::npos) << r.err;
    }
}

// The settings dialogs and the video writer are modules that only /c and a
// video recording load, found beside the program in the build tree. A
// program without them says which one it misses and where it looked.
TEST_F(CliTest, TheDialogsAndTheVideoWriterAreModulesOfTheirOwn) {
    const Env noDisplay = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    // Found: the dialogs themselves say that there is no display.
    const ProgramResult found = Saver({"/c"}, noDisplay);
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.err.rfind("Vexa Saver: Can't show the settings: no display to show them on.", 0),
              0u)
        << found.err;

    const fs::path bin = m_tmp.path() / "alone" / "bin";
    fs::create_directories(bin);
    fs::copy_file(VEXA_SAVER_BIN, bin / "vexa-saver");
    const fs::path video = m_tmp.path() / "show.mp4";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string start;
    } rows[] = {
        {{"/c"}, 0, "Vexa Saver: Can't show the settings: the settings dialogs libvexa-dialogs.so is missing: it is neither in "},
        {{"--record", video.string(), "--seconds", "1"}, 1, "Vexa Saver: Can't record into " + video.string() + ": the video writer libvexa-video.so is missing: it is neither in "},
    };
    for (const auto& row : rows) {
        const ProgramResult r = Saver(row.args, noDisplay, std::nullopt, (bin / "vexa-saver").string());
        EXPECT_EQ(r.exitCode, row.status) << row.args[0];
        EXPECT_EQ(r.err.rfind(row.start, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" nor in " + bin.string() + "/.\n"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(video));
}

// Unquoted, "/opt/Vexa Saver/vexa-saver /a" would end the name at the blank
// and read "Saver/..." as the full-screen switch.
TEST_F(CliTest, AProgramPathWithABlankIsOneName) {
    const fs::path dir = m_tmp.path() / "Vexa Saver";
    fs::create_directories(dir);
    fs::create_symlink(VEXA_SAVER_BIN, dir / "vexa-saver");
    const ProgramResult r = Saver({"/a"}, {}, (dir / "vexa-saver").string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, kPasswordBelongsToTheDesktop);
}

TEST_F(CliTest, StartUpReadsTheSettingsButNeverWritesThem) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/x"}, {"/a"}, {"/p", "0"}, {"--version"}})
        Saver(args);
    EXPECT_FALSE(fs::exists(m_config)) << "nothing may create the settings file";

    const std::string handWritten =
        "[Effect]\nSysCount=3\n\n[Playlist]\nSize=2\nEntry1=/music/Artist, Title.mp3\n"
        "Entry2=/music/ä \"b\" ; c.ogg\n";
    WriteFile(SettingsFile(), handWritten);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/x"}, {"/a"}, {"/p", "0"}, {"--version"}})
        Saver(args);
    EXPECT_EQ(ReadFile(SettingsFile()), handWritten);
    EXPECT_EQ(std::distance(fs::directory_iterator(SettingsFile().parent_path()),
                            fs::directory_iterator()),
              1)
        << "no lock or temporary file is left behind";
}

TEST_F(CliTest, HackHelpOptionsPrintTheUsage) {
    for (const char* option : {"-h", "-help"}) {
        const ProgramResult r = Saver({option});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_EQ(r.out, Saver({"--help"}).out) << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

// The registration names the program itself (links resolved), not the name
// it was started by, so that XScreenSaver finds it from any directory.
TEST_F(CliTest, RegistersItselfWithXScreenSaverOnce) {
    const fs::path home = m_tmp.path() / "home";
    fs::create_directories(home);
    const fs::path link = m_tmp.path() / "vexa-saver";
    fs::create_symlink(VEXA_SAVER_BIN, link);
    const std::string program = fs::canonical(VEXA_SAVER_BIN).string();
    const Env env{{"HOME", home.string()}};

    ProgramResult r = Saver({"--register-xscreensaver", "--select"}, env, link.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "XScreenSaver now runs only " + program +
                         ": entry 1 of its programs list in " + (home / ".xscreensaver").string() +
                         ".\n");
    const std::string written = ReadFile(home / ".xscreensaver");
    EXPECT_NE(written.find("\"Vexa Saver\" \t" + program + " --root"), std::string::npos)
        << written;
    EXPECT_NE(written.find("mode:\t\tone\nselected:\t0\n"), std::string::npos) << written;

    r = Saver({"--register-xscreensaver"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("already runs " + program), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(home / ".xscreensaver"), written);

    // Taken out again: the entry goes, XScreenSaver's own choice comes back.
    r = Saver({"--unregister-xscreensaver"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Took Vexa Saver out of XScreenSaver's programs list in " +
                         (home / ".xscreensaver").string() + ".\n");
    const std::string taken = ReadFile(home / ".xscreensaver");
    EXPECT_EQ(taken.find("vexa-saver"), std::string::npos) << taken;
    EXPECT_NE(taken.find("mode:\t\trandom\nselected:\t-1\n"), std::string::npos) << taken;
    EXPECT_EQ(ReadFile(home / ".xscreensaver.bak"), written);
    r = Saver({"--unregister-xscreensaver"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (home / ".xscreensaver").string() + " does not run Vexa Saver.\n");
}

TEST_F(CliTest, ARegistrationThatCannotBeWrittenSaysWhy) {
    const fs::path home = m_tmp.path() / "no such home";
    const ProgramResult r = Saver({"--register-xscreensaver"}, {{"HOME", home.string()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vexa-saver: Can't write " + (home / ".xscreensaver").string(), 0), 0u)
        << r.err;
}

}  // namespace
