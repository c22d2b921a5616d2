/*
 * Checks the daemon's command-line parsing, its usage text and how it tells screen-saver processes
 * apart from lock screens, each as a table of cases run through one expectation loop. Every parse
 * case is appended to the same program name and --program option, so the parsed program path can
 * be checked along with the idle time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Daemon.h"
#include "DesktopBus.h"

namespace {

// Each row gives extra arguments, the expected return, the expected idle seconds and the exact
// error. The values 0 and 43201, a suffixed "5s" and a missing value all share one message, so the
// accepted range is 1 to 43200 inclusive.
TEST(ParseDaemonOptions, ReadsTheIdleTimeAndRefusesWhatItDoesNotKnow) {
    const struct {
        std::vector<const char*> args;
        bool ok;
        std::uint32_t idle;  // 0: none given
        const char* error;
    } cases[] = {
        {{}, true, 0, ""},
        {{"--idle", "1"}, true, 1, ""},
        {{"--idle=43200"}, true, 43200, ""},
        {{"--daemon", "--idle", "90"}, true, 90, ""},
        {{"--idle", "0"}, false, 0, "--idle needs a number of seconds from 1 to 43200"},
        {{"--idle", "43201"}, false, 0, "--idle needs a number of seconds from 1 to 43200"},
        {{"--idle", "5s"}, false, 0, "--idle needs a number of seconds from 1 to 43200"},
        {{"--idle"}, false, 0, "--idle needs a number of seconds from 1 to 43200"},
        {{"--window"}, false, 0, "unknown option '--window'"},
    };
    for (const auto& c : cases) {
        // The prefix is always there, so even the empty row must parse --program. The program path
        // is checked only on rows that succeed.
        std::vector<const char*> argv = {"vexa-saver-daemon", "--program", "/bin/vexa-saver"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        DaemonOptions options;
        // help starts true, so the EXPECT_FALSE below proves the parser clears it when --help is
        // absent rather than leaving it as it was.
        bool help = true;
        std::string error;
        // The first extra argument labels each failure so that its row can be found.
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(ParseDaemonOptions(int(argv.size()), argv.data(), options, help, error), c.ok) << label;
        EXPECT_FALSE(help) << label;
        EXPECT_EQ(error, c.error) << label;
        if (!c.ok) continue;
        EXPECT_EQ(options.program, "/bin/vexa-saver");
        // idleSeconds is optional; value_or(0) maps "none given" to the 0 the table uses.
        EXPECT_EQ(options.idleSeconds.value_or(0), c.idle) << label;
    }
    // --help follows an invalid --idle value, and the parser must stop at the error so the help
    // flag stays false. The return value is not checked here.
    const char* help[] = {"vexa-saver-daemon", "--idle", "bad", "--help"};
    DaemonOptions options;
    bool asked = false;
    std::string error;
    ParseDaemonOptions(4, help, options, asked, error);
    EXPECT_FALSE(asked) << "a bad option before --help is reported first";
}

TEST(DaemonUsage, NamesWhatItWatches) {
    const std::string usage = DaemonUsage();
    // Each string is looked for as a substring anywhere in the usage text.
    for (const char* item : {"--idle SECONDS", "ext-idle-notify-v1", "org_kde_kwin_idle",
                             "org.gnome.Mutter.IdleMonitor", "MIT-SCREEN-SAVER", "XScreenSaver",
                             "org.freedesktop.ScreenSaver", "inhibit", "Lock", "ActiveChanged",
                             "IdleMinutes", "systemctl --user enable --now vexa-saver"})
        EXPECT_NE(usage.find(item), std::string::npos) << item;
}

// Each command line is built with an explicit length, because a plain literal would end at its
// first NUL. For example, the first row has 29 characters of path plus the trailing NUL, giving
// 30. A saver may appear as the second argument after an interpreter, and any name containing
// "screensaver" counts; empty input does not.
TEST(IsScreenSaverProgram, TellsSaverDaemonsFromTheDesktopsLockScreens) {
    const struct {
        std::string commandLine;  // NUL-separated arguments
        bool saver;
    } cases[] = {
        {std::string("/usr/bin/xscreensaver-systemd\0", 30), true},
        {std::string("xfce4-screensaver\0--no-daemon\0", 30), true},
        {std::string("/usr/libexec/mate-screensaver\0", 29), true},
        {std::string("/usr/bin/python3\0/usr/bin/cinnamon-screensaver\0", 47), true},
        {std::string("/usr/bin/ksmserver\0", 19), false},
        {std::string("/usr/bin/gnome-shell\0", 21), false},
        {std::string("/usr/bin/python3\0/usr/bin/light-locker\0", 39), false},
        {std::string("/usr/bin/screensaver-unrelated-name\0", 36), true},
        {"", false},
    };
    // c_str() stops at the first NUL, so only the first argument labels a failure.
    for (const auto& c : cases)
        EXPECT_EQ(IsScreenSaverProgram(c.commandLine), c.saver) << c.commandLine.c_str();
}

}  // namespace
