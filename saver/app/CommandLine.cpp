/*
 * Turns a program's arguments into what the saver should do, along two routes. ParseCommandLine
 * reads one command-line string in the screen-saver switch form (/s, /p ID, /c, /a) into a
 * SaverMode and a window handle; BuildCommandLine joins an argument vector into that string,
 * quoting the program name as ParseCommandLine expects. ParseLinuxOptions reads the argument
 * vector in the long-option and XScreenSaver-hack form into a LinuxOptions. It handles --daemon
 * and help or version first, then reads each option in order, and finally checks which options go
 * with the chosen action. The number readers accept only whole text, within the limits set by the
 * constants below.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>

#include "Desktop.h"

namespace {

// Handles above this are refused: ConvertHandle gives 0 and ParseWindowId gives nothing.
constexpr std::uint64_t kMaxWindowId = 0xFFFFFFFFu;
constexpr int kMaxSide = 16384;
constexpr double kMaxSeconds = 86400.0;
constexpr int kMaxFps = 1000;
// A cap below 10 frames a second would step the show by more than its
// largest step (0.1 s), and the picture would fall behind the clock.
constexpr double kMinFrameCap = 10.0;
// 1e6 / 100000 = 10 frames a second, the same as kMinFrameCap, so no accepted --delay sets a cap
// below the floor that --max-fps keeps.
constexpr std::uint32_t kMaxDelay = 100000;  // microseconds: 10 frames a second

// The same set the C library's isspace takes in the C locale (space and codes 9 to 13, \t to \r),
// without depending on the current locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hex digit must follow "0x", so "0x" alone or "0xg" is not taken as hex: ConvertHandle then
// reads just the leading 0, and ParseWindowId rejects it.
bool HasHexPrefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
           HexDigit(text[2]) >= 0;
}

// Whole text as an integer, or nothing.
template <typename T>
std::optional<T> WholeNumber(std::string_view text, int base = 10) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no '+'; for an unsigned T a '-' fails, and a value too
    // large for T sets an error code.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // ptr != end rejects trailing text, so "12px" gives nothing rather than 12.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<double> WholeDouble(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "WxH" with both sides from 1 to kMaxSide.
bool ParseSize(std::string_view text, int& width, int& height) {
    // The text is split at the first x: "640x480" gives 640 and 480, while "640x" or "-5x5" fail
    // the checks below.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    const auto w = WholeNumber<int>(text.substr(0, x));
    const auto h = WholeNumber<int>(text.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) return false;
    width = *w;
    height = *h;
    return true;
}

// A fresh LinuxOptions, so nothing read before the error comes back with it.
LinuxOptions Failure(std::string message) {
    LinuxOptions options;
    options.action = LinuxOptions::Action::Error;
    options.error = std::move(message) + " (see --help)";
    return options;
}

// The options every XScreenSaver hack takes, with one dash or two.
constexpr std::string_view kHackOptions[] = {"root",    "window", "window-id", "install", "visual",
                                             "fps",     "no-fps", "delay",     "mono",    "help"};

// Only single-dash forms match here ("--root" leaves "-root", which is not in the list); the
// double-dash forms go through the "--" path of ParseLinuxOptions.
bool IsHackOption(std::string_view arg) {
    if (!arg.starts_with('-')) return false;
    arg.remove_prefix(1);
    return arg == "h" ||
           std::find(std::begin(kHackOptions), std::end(kHackOptions), arg) != std::end(kHackOptions);
}

// Anything else in first place, such as "/s", "-s" or a bare "--", leaves the switch form to
// ParseCommandLine.
bool IsLinuxOption(const std::string& arg) {
    return (arg.size() > 2 && arg.compare(0, 2, "--") == 0) || IsHackOption(arg);
}

// The frame-rate cap of --max-fps N (frames a second) or --delay N
// (microseconds between frames, as XScreenSaver's hacks take it); 0 is no cap.
std::optional<double> ParseFrameCap(const std::string& name, const std::string& text) {
    // The delay is microseconds per frame, so the cap is 1e6 / delay: for example, 16667 gives
    // about 60 frames a second.
    if (name == "--delay") {
        const auto delay = WholeNumber<std::uint32_t>(text);
        if (!delay || *delay > kMaxDelay) return std::nullopt;
        return *delay == 0 ? 0.0 : 1e6 / *delay;
    }
    const auto fps = WholeDouble(text);
    // 0 passes as "no cap"; any other value must lie from 10 to 1000, so 5 is refused.
    if (!fps || (*fps != 0.0 && (*fps < kMinFrameCap || *fps > kMaxFps))) return std::nullopt;
    return *fps;
}

}  // namespace

// Only the program name is quoted, and only when it holds a space; the later arguments are joined
// by single blanks as they stand, so {"/opt/a b", "/p", "42"} gives "\"/opt/a b\" /p 42".
std::string BuildCommandLine(const std::vector<std::string>& args) {
    std::string line;
    if (args.empty()) return line;
    if (args[0].find(' ') != std::string::npos)
        line = '"' + args[0] + '"';
    else
        line = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) line += ' ' + args[i];
    return line;
}

// Lenient, in the manner of strtoul: leading blanks, a sign and a 0x prefix are skipped, digits
// are read up to the first that does not fit the base, and the rest is ignored. " 0x1Fz" gives 31;
// "-5", text without digits and values above kMaxWindowId give 0.
std::uint64_t ConvertHandle(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    text.remove_prefix(i);
    const bool hex = HasHexPrefix(text);
    if (hex) text.remove_prefix(2);
    const int base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base) break;
        value = value * base + digit;
        // The check runs after each digit, so value stays at most 0xFFFFFFFF before it is
        // multiplied and the 64-bit arithmetic cannot wrap.
        if (value > kMaxWindowId) return 0;
    }
    return negative ? 0 : value;
}

// Strict, unlike ConvertHandle: the whole text must be digits, with no blanks or sign, and 0
// counts as no window.
std::optional<std::uint64_t> ParseWindowId(std::string_view text) {
    const auto value = HasHexPrefix(text) ? WholeNumber<std::uint64_t>(text.substr(2), 16)
                                          : WholeNumber<std::uint64_t>(text);
    if (!value || *value == 0 || *value > kMaxWindowId) return std::nullopt;
    return value;
}

SaverMode ParseCommandLine(std::string_view line, std::uint64_t& handle) {
    // Uses the desktop's foreground window when /c names no handle.
    return ParseCommandLine(line, handle, vexa::ForegroundWindow);
}

SaverMode ParseCommandLine(std::string_view line, std::uint64_t& handle,
                           ForegroundWindowFn foreground) {
    // Reset first, so every path that names no handle leaves 0.
    handle = 0;
    const std::size_t n = line.size();
    std::size_t i = 0;
    // The program name, quoted or up to the first blank, and the character after it.
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') ++i;
    } else {
        while (i < n && line[i] != ' ') ++i;
    }
    // Steps over the closing quote or the blank that ended the name.
    if (i < n) ++i;
    while (i < n && line[i] == ' ') ++i;
    if (i == n) return SaverMode::Configure;
    // The letter may follow '-' or '/', or stand bare, and only its first character counts:
    // "/save" runs the show; a lone "/" is None.
    if (line[i] == '-' || line[i] == '/') ++i;
    if (i == n) return SaverMode::None;
    const char letter = line[i++];

    // Blanks and colons are skipped before the number, so "/p:1234", "/p 1234" and "/p1234" all
    // give 1234.
    const auto argument = [&] {
        while (i < n && (line[i] == ' ' || line[i] == ':')) ++i;
        return line.substr(i);
    };
    switch (letter) {
    case 's':
    case 'S':
        return SaverMode::Saver;
    case 'p':
    case 'P':
    case 'l':
    case 'L':
        handle = ConvertHandle(argument());
        return SaverMode::Preview;
    case 'c':
    case 'C': {
        const std::string_view rest = argument();
        // Only an absent number falls back to the foreground window; "/c:0" gives handle 0.
        handle = rest.empty() ? foreground() : ConvertHandle(rest);
        return SaverMode::Configure;
    }
    case 'a':
    case 'A':
        handle = ConvertHandle(argument());
        return SaverMode::ChangePassword;
    default:
        return SaverMode::None;
    }
}

LinuxOptions ParseLinuxOptions(const std::vector<std::string>& args,
                               const char* xscreensaverWindow) {
    using Action = LinuxOptions::Action;
    LinuxOptions options;
    // If the first argument is neither a long option nor a hack option, the default options come
    // back untouched, leaving the line to the switch form.
    if (args.size() < 2 || !IsLinuxOption(args[1])) return options;

    // The daemon reads its own options (its --help among them).
    if (std::find(args.begin() + 1, args.end(), "--daemon") != args.end()) {
        options.action = Action::Daemon;
        // Every other argument goes to the daemon in order, unread here, including ones this
        // parser would refuse.
        for (std::size_t i = 1; i < args.size(); ++i)
            if (args[i] != "--daemon") options.daemonArgs.push_back(args[i]);
        return options;
    }

    bool recording = false;
    // This pass runs before any option is checked, so "--window 0x0 --help" shows the help rather
    // than an error, and the first of --help and --version wins.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-help" || args[i] == "-h" ||
            args[i] == "--version") {
            options.action = args[i] == "--version" ? Action::Version : Action::Help;
            return options;
        }
        // Recording is decided over all the arguments, so --fps placed before --record is still
        // read as the recording's frame rate.
        recording = recording || args[i] == "--record" || args[i].starts_with("--record=");
    }

    bool fpsFlag = false;
    bool hackOnly = false;  // an option only hacks take, which alone means a window
    bool select = false;
    bool haveSeconds = false;
    std::string recordOnly;  // the first option that only --record takes
    // The same action may be asked twice (--root with --window-id are both Hosted), but a second,
    // different one fails.
    const auto setAction = [&](Action action) {
        if (options.action != Action::None && options.action != action) return false;
        options.action = action;
        return true;
    };
    const char* const kOneMode =
        "choose one of --window, --record, --root, --window-id, --register-xscreensaver and "
        "--unregister-xscreensaver";

    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only double-dash options split at '='; "-delay=5" is no hack option and fails as an
        // unexpected argument.
        if (name.starts_with("--")) {
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
        } else if (IsHackOption(name)) {
            // "-root" becomes "--root", so both forms reach the same branch below.
            name = '-' + name;  // the single-dash forms XScreenSaver and hacks use
        } else {
            return Failure("unexpected argument '" + name + "'");
        }
        // The value of an option that needs one: after '=' or the next argument.
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            // The next argument is taken unless it starts with "--", so a single-dash value such
            // as "-5" is still taken as the value.
            if (i + 1 < args.size() && !args[i + 1].starts_with("--")) return args[++i];
            return std::nullopt;
        };

        if (name == "--window") {
            if (!setAction(Action::Window)) return Failure(kOneMode);
            // The size is optional and is taken only when the next argument starts with no dash at
            // all, so in "--window -fps" the -fps stays an option.
            if (!value && i + 1 < args.size() && !args[i + 1].starts_with("-")) value = args[++i];
            if (value && !ParseSize(*value, options.width, options.height))
                return Failure("--window: '" + *value + "' is not a size WxH of 1 to " +
                               std::to_string(kMaxSide) + " pixels");
        } else if (name == "--record") {
            if (!setAction(Action::Record)) return Failure(kOneMode);
            const auto dir = takeValue();
            if (!dir || dir->empty()) return Failure("--record needs a folder or a video file");
            options.record.dir = *dir;
        } else if (name == "--seconds") {
            const auto text = takeValue();
            const auto seconds = text ? WholeDouble(*text) : std::nullopt;
            if (!seconds || *seconds <= 0.0 || *seconds > kMaxSeconds)
                return Failure("--seconds needs a number of seconds above 0 and up to " +
                               std::to_string(static_cast<int>(kMaxSeconds)));
            options.record.seconds = *seconds;
            haveSeconds = true;
            // Only the first such option is kept, for the error message when --record is missing.
            if (recordOnly.empty()) recordOnly = name;
        } else if (name == "--size") {
            const auto text = takeValue();
            if (!text || !ParseSize(*text, options.record.width, options.record.height))
                return Failure("--size needs a size WxH of 1 to " + std::to_string(kMaxSide) +
                               " pixels");
            if (recordOnly.empty()) recordOnly = name;
        } else if (name == "--seed") {
            const auto text = takeValue();
            const auto seed = text ? WholeNumber<std::uint32_t>(*text) : std::nullopt;
            if (!seed) return Failure("--seed needs a whole number from 0 to 4294967295");
            options.record.haveSeed = true;
            options.record.seed = *seed;
            if (recordOnly.empty()) recordOnly = name;
        } else if (name == "--fps" && recording) {
            const auto text = takeValue();
            const auto fps = text ? WholeNumber<int>(*text) : std::nullopt;
            if (!fps || *fps < 1 || *fps > kMaxFps)
                return Failure("--fps needs a frame rate from 1 to " + std::to_string(kMaxFps));
            options.record.fps = *fps;
        } else if (name == "--fps") {
            // Here "--fps 30" leaves "30" to the loop, which refuses it as an unexpected argument.
            if (value) return Failure("--fps takes no value here");
            fpsFlag = true;
            hackOnly = true;
        } else if (name == "--no-fps") {
            if (value) return Failure("--no-fps takes no value");
            fpsFlag = false;
            hackOnly = true;
        } else if (name == "--install" || name == "--mono") {
            // A colormap of its own, or black and white: the show draws in
            // true colour either way, as the GL hacks do.
            if (value) return Failure(name + " takes no value");
            hackOnly = true;
        } else if (name == "--visual") {
            // XScreenSaver picks the visual of the window it hands over.
            const auto text = takeValue();
            if (!text || text->empty()) return Failure("--visual needs a visual name or id");
            hackOnly = true;
        } else if (name == "--register-xscreensaver") {
            if (value) return Failure("--register-xscreensaver takes no value");
            if (!setAction(Action::RegisterXScreenSaver)) return Failure(kOneMode);
        } else if (name == "--unregister-xscreensaver") {
            if (value) return Failure("--unregister-xscreensaver takes no value");
            if (!setAction(Action::UnregisterXScreenSaver)) return Failure(kOneMode);
        } else if (name == "--select") {
            if (value) return Failure("--select takes no value");
            select = true;
        } else if (name == "--max-fps" || name == "--delay") {
            const auto text = takeValue();
            // --delay is a hack option and so means a window on its own; --max-fps does not.
            hackOnly = hackOnly || name == "--delay";
            // A later --max-fps or --delay replaces an earlier one.
            options.maxFps = text ? ParseFrameCap(name, *text) : std::nullopt;
            if (!options.maxFps)
                return Failure(name == "--delay"
                                   ? "--delay needs microseconds from 0 (no cap) to 100000"
                                   : "--max-fps needs a frame rate from 10 to 1000, or 0 for none");
        } else if (name == "--listen") {
            if (value) return Failure("--listen takes no value");
            options.listen = true;
        } else if (name == "--root") {
            if (value) return Failure("--root takes no value");
            if (!setAction(Action::Hosted)) return Failure(kOneMode);
            // The id comes from the window name handed in; a missing or invalid one leaves 0. An
            // id set earlier by --window-id is kept.
            const auto id = xscreensaverWindow ? ParseWindowId(xscreensaverWindow) : std::nullopt;
            if (options.window == 0) options.window = id.value_or(0);
        } else if (name == "--window-id") {
            if (!setAction(Action::Hosted)) return Failure(kOneMode);
            const auto text = takeValue();
            const auto id = text ? ParseWindowId(*text) : std::nullopt;
            if (!id) return Failure("--window-id needs an X11 window id (decimal or 0x hex)");
            // Replaces any id that --root took, whatever the order of the two.
            options.window = *id;
            options.explicitWindow = true;
        } else {
            return Failure("unknown option '" + name + "'");
        }
    }

    // Hacks open a window of their own when XScreenSaver names none.
    if (options.action == Action::None && hackOnly) options.action = Action::Window;
    // The checks run after the loop because options may come in any order relative to the action
    // they need.
    const Action action = options.action;
    if (select && action != Action::RegisterXScreenSaver)
        return Failure("--select goes with --register-xscreensaver");
    options.select = select;
    if (!recordOnly.empty() && action != Action::Record)
        return Failure(recordOnly + " goes with --record");
    // fpsFlag is set only when not recording (a recording's --fps takes a value instead), so this
    // never refuses a recording.
    if (fpsFlag && action != Action::Hosted && action != Action::Window)
        return Failure("--fps goes with --window, --root, --window-id or --record");
    if (action == Action::Record && !haveSeconds) return Failure("--record needs --seconds N");
    if (options.maxFps && action != Action::Window && action != Action::Hosted)
        return Failure("--max-fps and --delay go with --window, --root or --window-id");
    // A recording stays the same on every run: it never listens.
    if (options.listen && action != Action::Window && action != Action::Hosted)
        return Failure("--listen goes with --window, --root or --window-id");
    options.showFps = fpsFlag;
    return options;
}

// The ranges in this text are written out, not taken from kMaxSide, kMaxFps, kMinFrameCap,
// kMaxDelay or kMaxSeconds, so a change to those constants needs this text changed too.
std::string UsageText() {
    return R"(Usage: vexa-saver [/c | /s | /p ID | /a]
       vexa-saver --window [WxH] [--fps] [--max-fps N] [--listen]
       vexa-saver --record DIR|FILE --seconds N [--fps F] [--size WxH] [--seed S]
       vexa-saver --root | --window-id ID  [--fps] [--max-fps N | -delay US] [--listen]
       vexa-saver --register-xscreensaver [--select] | --unregister-xscreensaver
       vexa-saver --daemon [--idle SECONDS]

Vexa Saver, a music-driven 3D particle screen saver.

Screen-saver switches (also with '-' for '/', in any case, ':' before a number):
  (none), /c       open the settings
  /s               run the show full screen
  /p ID, /l ID     preview inside the X11 window ID
  /a               change the screen-saver password

Options:
  --window [WxH]   run the show in an ordinary window (any key closes it)
  --record DIR     render the show off screen into DIR: numbered PNG frames
                   and the sound track as sound.wav
  --record FILE    ... or into one video file with its sound track, by the
                   extension: .mp4 or .mkv (H.264, AAC), .webm (VP9, Opus)
    --seconds N    length of the recording (required)
    --fps F        frames per second (default 30)
    --size WxH     frame size in pixels (default 640x480)
    --seed S       seed of the random choices, for a reproducible recording
  --root, -root    draw into the window XScreenSaver names in XSCREENSAVER_WINDOW
  --window-id ID, -window-id ID
                   draw into the X11 window ID (decimal or 0x hexadecimal)
  --fps, -fps      show the frame rate in the lower left corner
  --max-fps N      draw at most N frames a second (10 to 1000, 0: no cap);
                   default 60, 30 in a preview (/p, --window-id) or when
                   OpenGL draws in software (llvmpipe, softpipe, swrast)
  --delay US, -delay US
                   the same as XScreenSaver's hacks take it: at most one
                   frame every US microseconds (0 to 100000, 0: no cap)
  --listen         follow the desktop's sound (what the default output plays)
                   instead of the playlist, for this run (with --window,
                   --root or --window-id)
  --register-xscreensaver
                   add this program to XScreenSaver's list in ~/.xscreensaver
    --select       and make it the one screen saver XScreenSaver runs
  --unregister-xscreensaver
                   take it out of that list again (XScreenSaver then runs
                   its own choice if it ran this one)
  --daemon         wait for the session to be idle, then start the show full
                   screen (Wayland, GNOME, KDE and X11 desktops); --daemon
                   --help tells what it watches
  -h, --help       show this help and exit
  --version        show the version and exit

XScreenSaver's hack options are taken with one dash or two: -window is
--window, and so is any of them without -root or -window-id; -no-fps turns
the counter off, and -install, -visual V and -mono change nothing (the show
draws in true colour).

Settings: $XDG_CONFIG_HOME/Vexa Hardware/Vexa Saver.conf (default ~/.config)
)";
}
