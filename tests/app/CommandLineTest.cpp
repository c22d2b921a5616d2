/*
 * Table-driven tests of the command-line layer. ParseCommandLine reads the screen-saver switches
 * into a SaverMode and a window handle. BuildCommandLine joins arguments into a line that parses
 * the same way. ParseWindowId reads X11 window ids. ParseLinuxOptions turns the Linux arguments
 * into a LinuxOptions action with its settings or a one-line error, and the XScreenSaver window
 * reaches it as a plain string argument. Each row puts its input into its failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// The foreground callback returns this value; a bare /c row expects it as its handle, which shows
// that the parser asked the callback instead of leaving 0.
constexpr std::uint64_t kForeground = 4242;
std::uint64_t FakeForeground() { return kForeground; }

// Names the mode so that a mismatch prints words, not enum values; "?" is only for a value outside
// the enum.
const char* ModeName(SaverMode mode) {
    switch (mode) {
    case SaverMode::None: return "None";
    case SaverMode::Configure: return "Configure";
    case SaverMode::ChangePassword: return "ChangePassword";
    case SaverMode::Preview: return "Preview";
    case SaverMode::Saver: return "Saver";
    }
    return "?";
}

// A switch is one letter after /, - or nothing, in either case, and only its first letter counts,
// so /save is Saver. A bare /c, even with a colon and spaces after it, takes the foreground
// window, while /configure gets 0. A blank, a doubled slash or a second dash after the lead gives
// None.
TEST(ParseCommandLine, FollowsTheSwitchTable) {
    struct Row {
        const char* line;
        SaverMode mode;
        std::uint64_t handle;
    };
    // A quoted program name may hold spaces and may lack its closing quote, and a switch may
    // follow the quote with no blank. The id after p, l, c or a may follow spaces, colons or both,
    // in decimal or 0x hex, and stops at the first non-digit. A missing, negative or above-32-bit
    // id gives 0.
    const Row rows[] = {
        // Only the program name, plain or quoted.
        {"vexa-saver", SaverMode::Configure, 0},
        {"vexa-saver   ", SaverMode::Configure, 0},
        {"\"/opt/Vexa Saver/vexa-saver\"", SaverMode::Configure, 0},
        {"\"/opt/Vexa Saver/vexa-saver", SaverMode::Configure, 0},
        {"", SaverMode::Configure, 0},
        // Saver: the rest of the line is ignored.
        {"\"/opt/Vexa Saver/vexa-saver\" /S", SaverMode::Saver, 0},
        {"\"vexa\"/s", SaverMode::Saver, 0},
        {"vexa-saver /s", SaverMode::Saver, 0},
        {"vexa-saver -S", SaverMode::Saver, 0},
        {"vexa-saver s", SaverMode::Saver, 0},
        {"vexa-saver /save", SaverMode::Saver, 0},
        {"vexa-saver    /s 123", SaverMode::Saver, 0},
        // Preview.
        {"vexa-saver /p 1234", SaverMode::Preview, 1234},
        {"vexa-saver /p:1234", SaverMode::Preview, 1234},
        {"vexa-saver /l1234", SaverMode::Preview, 1234},
        {"vexa-saver -P: 1234", SaverMode::Preview, 1234},
        {"vexa-saver /L :: 77", SaverMode::Preview, 77},
        {"vexa-saver /p 0x1A00003", SaverMode::Preview, 0x1A00003},
        {"vexa-saver /p 0X1a00003", SaverMode::Preview, 0x1A00003},
        {"vexa-saver /p 12abc", SaverMode::Preview, 12},
        {"vexa-saver /p \t+12", SaverMode::Preview, 12},
        {"vexa-saver /p abc", SaverMode::Preview, 0},
        {"vexa-saver /p", SaverMode::Preview, 0},
        {"vexa-saver /p 0x", SaverMode::Preview, 0},
        {"vexa-saver /p -5", SaverMode::Preview, 0},
        {"vexa-saver /p 4294967295", SaverMode::Preview, 4294967295u},
        {"vexa-saver /p 4294967296", SaverMode::Preview, 0},
        // Configure.
        {"vexa-saver /c:5678", SaverMode::Configure, 5678},
        {"vexa-saver /c", SaverMode::Configure, kForeground},
        {"vexa-saver /C : ", SaverMode::Configure, kForeground},
        {"vexa-saver /configure", SaverMode::Configure, 0},
        // Change password.
        {"vexa-saver /a 999", SaverMode::ChangePassword, 999},
        {"vexa-saver -A:999", SaverMode::ChangePassword, 999},
        {"vexa-saver /a", SaverMode::ChangePassword, 0},
        // Nothing.
        {"vexa-saver / s", SaverMode::None, 0},
        {"vexa-saver /x", SaverMode::None, 0},
        {"vexa-saver /", SaverMode::None, 0},
        {"vexa-saver //s", SaverMode::None, 0},
        {"vexa-saver --window", SaverMode::None, 0},
        // Only the space character is a blank.
        {"vexa-saver\t/s", SaverMode::Configure, 0},
    };
    // The handle starts at 99, not 0, so every row, including those expecting 0, shows that the
    // parser wrote it.
    for (const Row& row : rows) {
        std::uint64_t handle = 99;
        const SaverMode mode = ParseCommandLine(row.line, handle, FakeForeground);
        EXPECT_STREQ(ModeName(mode), ModeName(row.mode)) << "line: " << row.line;
        EXPECT_EQ(handle, row.handle) << "line: " << row.line;
    }
}

// An empty list gives an empty line, and only a name with a space gets quotes; the built line
// parses back to Saver, so the quoting matches what ParseCommandLine strips.
TEST(BuildCommandLine, QuotesAProgramNameWithASpace) {
    EXPECT_EQ(BuildCommandLine({}), "");
    EXPECT_EQ(BuildCommandLine({"/usr/bin/vexa-saver"}), "/usr/bin/vexa-saver");
    EXPECT_EQ(BuildCommandLine({"vexa-saver", "/p", "1234"}), "vexa-saver /p 1234");
    const std::string line = BuildCommandLine({"/opt/Vexa Saver/vexa-saver", "/S"});
    EXPECT_EQ(line, "\"/opt/Vexa Saver/vexa-saver\" /S");
    std::uint64_t handle = 0;
    EXPECT_EQ(ParseCommandLine(line, handle, FakeForeground), SaverMode::Saver);
}

// Stricter than the /p reader: the whole string must be a nonzero id in decimal or 0x hex within
// 32 bits. So 12abc, +5, a leading space and 0x0 are refused, where /p takes 12 from 12abc.
TEST(ParseWindowId, AcceptsDecimalOrHexadecimalIdsOnly) {
    EXPECT_EQ(ParseWindowId("0x1A00003"), 0x1A00003u);
    EXPECT_EQ(ParseWindowId("12345"), 12345u);
    EXPECT_EQ(ParseWindowId("0xFFFFFFFF"), 0xFFFFFFFFu);
    for (const char* bad : {"", "0", "0x0", "0x", "-5", "+5", "12abc", " 12", "4294967296", "0x1g"})
        EXPECT_FALSE(ParseWindowId(bad).has_value()) << bad;
}

// ParseLinuxOptions reads args[0] as the program, so a name goes in front; xscreensaverWindow is
// the XSCREENSAVER_WINDOW value given to the parser, and null means unset.
LinuxOptions Parse(std::vector<std::string> args, const char* xscreensaverWindow = nullptr) {
    args.insert(args.begin(), "vexa-saver");
    return ParseLinuxOptions(args, xscreensaverWindow);
}

using Action = LinuxOptions::Action;

// Screen-saver switches, anything after /p, lone dashes and an empty list all give Action::None,
// not an error.
TEST(ParseLinuxOptions, LeavesScreenSaverSwitchesAlone) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"/s"}, {"-s"}, {"-x"}, {"/p", "--window"}, {"-"}, {"--"}})
        EXPECT_EQ(Parse(args).action, Action::None) << (args.empty() ? "" : args[0]);
}

// A bare --window keeps 0x0; a size may be the next argument or follow =, with x or X. The second
// record case shows the defaults of 640x480 and no seed, and that options may come before
// --record=d.
TEST(ParseLinuxOptions, ReadsEachMode) {
    LinuxOptions o = Parse({"--window"});
    EXPECT_EQ(o.action, Action::Window);
    EXPECT_EQ(o.width, 0);
    EXPECT_EQ(o.height, 0);

    o = Parse({"--window", "800x600"});
    EXPECT_EQ(o.action, Action::Window);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_EQ(Parse({"--window=1024X768"}).height, 768);

    // The folder may contain a space, and 4294967295, the largest 32-bit value, is taken as a
    // seed.
    o = Parse({"--record", "out dir", "--seconds", "2.5", "--fps", "25", "--size", "320x240",
               "--seed", "4294967295"});
    ASSERT_EQ(o.action, Action::Record) << o.error;
    EXPECT_EQ(o.record.dir, "out dir");
    EXPECT_DOUBLE_EQ(o.record.seconds, 2.5);
    EXPECT_EQ(o.record.fps, 25);
    EXPECT_EQ(o.record.width, 320);
    EXPECT_EQ(o.record.height, 240);
    EXPECT_TRUE(o.record.haveSeed);
    EXPECT_EQ(o.record.seed, 4294967295u);

    o = Parse({"--fps", "60", "--seconds=3", "--record=d"});
    ASSERT_EQ(o.action, Action::Record) << o.error;
    EXPECT_EQ(o.record.fps, 60);
    EXPECT_EQ(o.record.width, 640);
    EXPECT_EQ(o.record.height, 480);
    EXPECT_FALSE(o.record.haveSeed);

    // -root takes its window from the variable in decimal or 0x hex; when the variable is absent
    // or unreadable, the action is still Hosted with window 0. --window-id wins over the variable
    // (the last row gives 7, not 0x10), and fps stays off unless -fps or --fps is given.
    struct Hosted {
        std::vector<std::string> args;
        const char* environment;  // XSCREENSAVER_WINDOW
        std::uint64_t window;
        bool fps;
    };
    const Hosted hosted[] = {
        {{"--root"}, "0x1a00005", 0x1a00005, false},
        {{"-root"}, "27262981", 27262981, false},
        {{"-root"}, nullptr, 0, false},
        {{"-root"}, "garbage", 0, false},
        {{"-root", "-fps"}, "0x10", 0x10, true},
        {{"-window-id", "0x400001", "-fps"}, nullptr, 0x400001, true},
        {{"--fps", "--window-id", "4194305"}, nullptr, 4194305, true},
        {{"--window-id=7"}, nullptr, 7, false},
        {{"--root", "--window-id", "7"}, "0x10", 7, false},
    };
    for (const Hosted& h : hosted) {
        o = Parse(h.args, h.environment);
        SCOPED_TRACE(h.args[0]);
        ASSERT_EQ(o.action, Action::Hosted) << o.error;
        EXPECT_EQ(o.window, h.window);
        EXPECT_EQ(o.showFps, h.fps);
    }
}

// XScreenSaver and its settings program run hacks with these; a hack takes
// each with one dash or two, and opens a window when no window is named.
TEST(ParseLinuxOptions, TakesTheHackOptionsAsHacksDo) {
    // The program takes hack options it has no other use for, with one dash or two and a value
    // after = or as the next argument. Of -fps and -no-fps, the later one counts.
    struct Hack {
        std::vector<std::string> args;
        Action action;
        std::uint64_t window;
        bool fps;
    };
    const Hack hacks[] = {
        {{"-root", "-delay", "20000", "-visual", "default", "-install", "-mono"}, Action::Hosted,
         0x10, false},
        {{"--root", "--delay=0", "--visual=0x21", "--install", "--mono"}, Action::Hosted, 0x10,
         false},
        {{"-window-id", "0x400001", "-no-fps", "-fps"}, Action::Hosted, 0x400001, true},
        {{"-root", "-fps", "-no-fps"}, Action::Hosted, 0x10, false},
        {{"-window"}, Action::Window, 0, false},
        {{"-window", "-no-fps", "-delay", "10000"}, Action::Window, 0, false},
        {{"-mono"}, Action::Window, 0, false},
        {{"-install", "-visual", "TrueColor"}, Action::Window, 0, false},
        {{"-window", "-fps"}, Action::Window, 0, true},
        {{"--window", "--fps"}, Action::Window, 0, true},
        {{"-fps"}, Action::Window, 0, true},
        {{"--fps", "--max-fps", "30"}, Action::Window, 0, true},
        {{"-fps", "-no-fps"}, Action::Window, 0, false},
    };
    for (const Hack& h : hacks) {
        SCOPED_TRACE(h.args[0] + " " + (h.args.size() > 1 ? h.args[1] : ""));
        // Every case gets 0x10 as the XScreenSaver window, yet only -root uses it: the windowed
        // rows keep window 0. Hack options alone, with no mode, open a window.
        const LinuxOptions o = Parse(h.args, "0x10");
        ASSERT_EQ(o.action, h.action) << o.error;
        EXPECT_EQ(o.window, h.window);
        EXPECT_EQ(o.showFps, h.fps);
    }
}

// --select is recorded only together with --register-xscreensaver; alone it is an error, as the
// bad-input table shows.
TEST(ParseLinuxOptions, ReadsTheRegistrationWithXScreenSaver) {
    LinuxOptions o = Parse({"--register-xscreensaver"});
    EXPECT_EQ(o.action, Action::RegisterXScreenSaver) << o.error;
    EXPECT_FALSE(o.select);
    o = Parse({"--select", "--register-xscreensaver"});
    EXPECT_EQ(o.action, Action::RegisterXScreenSaver) << o.error;
    EXPECT_TRUE(o.select);
    EXPECT_EQ(Parse({"--unregister-xscreensaver"}).action, Action::UnregisterXScreenSaver);
}

// Every argument other than --daemon goes to daemonArgs in order, whether it comes before or after
// --daemon, and is not checked here, so --bogus passes through.
TEST(ParseLinuxOptions, TheDaemonTakesEveryOtherArgumentItself) {
    // Its own --help included: --daemon --help tells what the daemon watches.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> daemonArgs;
    } cases[] = {
        {{"--daemon"}, {}},
        {{"--daemon", "--idle", "30"}, {"--idle", "30"}},
        {{"--idle=30", "--daemon"}, {"--idle=30"}},
        {{"--daemon", "--help"}, {"--help"}},
        {{"--daemon", "--bogus"}, {"--bogus"}},
    };
    for (const auto& c : cases) {
        const LinuxOptions o = Parse(c.args);
        EXPECT_EQ(o.action, Action::Daemon) << c.args.front();
        EXPECT_EQ(o.daemonArgs, c.daemonArgs) << c.args.front();
    }
}

// -h, -help and --help give Help, and --version gives Version, even next to another mode or an
// unknown option that would otherwise be an error.
TEST(ParseLinuxOptions, HelpAndVersionWinOverEverythingElse) {
    EXPECT_EQ(Parse({"-h"}).action, Action::Help);
    EXPECT_EQ(Parse({"-help"}).action, Action::Help);
    EXPECT_EQ(Parse({"-root", "-h"}).action, Action::Help);
    EXPECT_EQ(Parse({"--help"}).action, Action::Help);
    EXPECT_EQ(Parse({"--window", "--help"}).action, Action::Help);
    EXPECT_EQ(Parse({"--bogus", "--help"}).action, Action::Help);
    EXPECT_EQ(Parse({"--version"}).action, Action::Version);
    EXPECT_EQ(Parse({"--record", "--version"}).action, Action::Version);
}

// Each message is matched with find, so a row may give only its start; the newline check keeps
// every error on a single line.
TEST(ParseLinuxOptions, BadInputGivesOneClearLine) {
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    // Boundaries shown: a 16385-wide size fails, seconds must be finite and above 0 with 86401
    // refused, fps 0 and 1001 fail, and a seed must be a non-negative 32-bit value. -1x5 is read
    // as a stray argument, not as a size. Two modes give "choose one of".
    const Bad bad[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=3"}, "unknown option '--bogus'"},
        {{"--window", "0x0"}, "--window: '0x0' is not a size"},
        {{"--window", "800"}, "--window: '800'"},
        {{"--window", "16385x10"}, "--window: '16385x10'"},
        {{"--window", "-1x5"}, "unexpected argument '-1x5'"},
        {{"--record"}, "--record needs a folder or a video file"},
        {{"--record", "--seconds", "3"}, "--record needs a folder or a video file"},
        {{"--record="}, "--record needs a folder or a video file"},
        {{"--record", "d"}, "--record needs --seconds N"},
        {{"--record", "d", "--seconds", "-1"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds", "0"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds", "abc"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds", "nan"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds", "inf"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds", "86401"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds"}, "--seconds needs a number"},
        {{"--record", "d", "--seconds", "1", "--size", "0x0"}, "--size needs a size"},
        {{"--record", "d", "--seconds", "1", "--fps", "0"}, "--fps needs a frame rate"},
        {{"--record", "d", "--seconds", "1", "--fps", "1001"}, "--fps needs a frame rate"},
        {{"--record", "d", "--seconds", "1", "--seed", "-3"}, "--seed needs a whole number"},
        {{"--record", "d", "--seconds", "1", "--seed", "4294967296"}, "--seed needs"},
        {{"--size", "640x480"}, "--size goes with --record"},
        {{"--seconds", "4", "--window"}, "--seconds goes with --record"},
        {{"--window", "--record", "d", "--seconds", "1"}, "choose one of"},
        {{"--root", "--window"}, "choose one of"},
        {{"--register-xscreensaver", "--fps"}, "--fps goes with"},
        {{"--window-id"}, "--window-id needs an X11 window id"},
        {{"--window-id", "0"}, "--window-id needs an X11 window id"},
        {{"--window-id", "root"}, "--window-id needs an X11 window id"},
        {{"--root", "extra"}, "unexpected argument 'extra'"},
        {{"--root=1"}, "--root takes no value"},
        {{"-delay"}, "--delay needs microseconds"},
        {{"-root", "-delay", "soon"}, "--delay needs microseconds"},
        {{"-root", "-delay", "-5"}, "--delay needs microseconds"},
        {{"-visual"}, "--visual needs a visual"},
        {{"--install=yes"}, "--install takes no value"},
        {{"--select"}, "--select goes with --register-xscreensaver"},
        {{"--window", "--select"}, "--select goes with --register-xscreensaver"},
        {{"--register-xscreensaver", "--root"}, "choose one of"},
        {{"--register-xscreensaver=yes"}, "--register-xscreensaver takes no value"},
        {{"--unregister-xscreensaver", "--register-xscreensaver"}, "choose one of"},
        {{"--unregister-xscreensaver", "--select"}, "--select goes with --register-xscreensaver"},
        {{"--unregister-xscreensaver=1"}, "--unregister-xscreensaver takes no value"},
    };
    for (const Bad& b : bad) {
        const LinuxOptions o = Parse(b.args);
        EXPECT_EQ(o.action, Action::Error) << b.says;
        EXPECT_NE(o.error.find(b.says), std::string::npos) << o.error;
        EXPECT_EQ(o.error.find('\n'), std::string::npos) << o.error;
    }
}

// --max-fps in frames a second, -delay in microseconds as hacks take it;
// 0 is no cap, and a cap under 10 would slow the show below its clock.
TEST(ParseLinuxOptions, FrameRateCap) {
    // maxFps also carries a code: -2 expects no cap, -1 expects an error, and any other value is
    // the cap. -delay converts as 1e6 / microseconds: 50000 gives 20 and 100000 gives 10, while
    // 100001 would fall under 10 and fails. A delay of 0 stays 0, meaning no cap, and a fractional
    // delay fails where a fractional --max-fps passes.
    const struct {
        std::vector<std::string> args;
        double maxFps;  // < 0: an error
    } rows[] = {
        {{"--window-id", "7"}, -2},  // none given: the mode decides
        {{"--window-id", "7", "--max-fps", "20"}, 20},
        {{"--window", "--max-fps=12.5"}, 12.5},
        {{"--root", "--max-fps", "0"}, 0},
        {{"--root", "--max-fps", "1000"}, 1000},
        {{"-root", "-delay", "50000"}, 20},
        {{"-window-id", "7", "--delay=30000"}, 1e6 / 30000},
        {{"-root", "-delay", "100000"}, 10},
        {{"-root", "-delay", "0"}, 0},
        {{"--root", "--max-fps", "9.9"}, -1},
        {{"--root", "--max-fps", "1001"}, -1},
        {{"--root", "--max-fps", "-30"}, -1},
        {{"--root", "--max-fps", "fast"}, -1},
        {{"--root", "--max-fps"}, -1},
        {{"-root", "-delay", "100001"}, -1},
        {{"-root", "-delay", "-1"}, -1},
        {{"-root", "-delay", "1.5"}, -1},
        {{"--max-fps", "20"}, -1},  // no live show to cap
        {{"--record", "d", "--seconds", "1", "--max-fps", "20"}, -1},
    };
    for (const auto& row : rows) {
        // 0x10 is passed as the window so that the -root rows reach a live mode.
        const LinuxOptions o = Parse(row.args, "0x10");
        SCOPED_TRACE(row.args.back());
        // Errors split by cause: rows starting with --max-fps or --record have no live mode, so
        // the message names the modes; a bad value says what the option needs.
        if (row.maxFps == -1) {
            EXPECT_EQ(o.action, Action::Error);
            EXPECT_NE(o.error.find(row.args[0] == "--max-fps" || row.args[0] == "--record"
                                       ? "go with --window, --root or --window-id"
                                       : "needs"),
                      std::string::npos)
                << o.error;
        } else if (row.maxFps == -2) {
            EXPECT_FALSE(o.maxFps.has_value());
        } else {
            ASSERT_TRUE(o.maxFps.has_value()) << o.error;
            EXPECT_DOUBLE_EQ(*o.maxFps, row.maxFps);
        }
    }
}

// Checks only that each switch, in both dash forms where hacks use them, appears somewhere in the
// usage text, not where or in what order.
TEST(UsageText, ListsTheSwitchesAndTheLinuxOptions) {
    const std::string usage = UsageText();
    for (const char* item : {"/c", "/s", "/p ID", "/l ID", "/a", "--window", "--record",
                             "--seconds", "--fps", "--size", "--seed", "--root", "-root",
                             "--window-id", "-window-id", "--max-fps", "-delay", "-h, --help",
                             "--version", "--register-xscreensaver", "--select", "-no-fps",
                             "--daemon", "--idle SECONDS"})
        EXPECT_NE(usage.find(item), std::string::npos) << item;
}

}  // namespace
