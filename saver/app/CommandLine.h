#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ShowEntry.h"

// What the screen-saver command line asks for; a window handle goes beside it.
enum class SaverMode {
    None = 0,
    Configure = 1,
    ChangePassword = 2,
    Preview = 3,
    Saver = 4,
};

using ForegroundWindowFn = std::uint64_t (*)();

// The one command-line string the switches are read from: the program name
// (in double quotes when it holds a space) and the arguments, joined by spaces.
std::string BuildCommandLine(const std::vector<std::string>& args);

// Reads the classic screen-saver switch (/s, /c, /p N, /l N, /a N, with '-'
// for '/' and any case) from the whole command line, program name included.
SaverMode ParseCommandLine(std::string_view commandLine, std::uint64_t& handle,
                           ForegroundWindowFn foreground);
SaverMode ParseCommandLine(std::string_view commandLine, std::uint64_t& handle);

// The number after a switch: leading white space, an optional sign, then
// hexadecimal digits after "0x" or decimal digits up to the first other
// character (0 when there are none). A value that cannot be an X11 window id
// (negative, or above 32 bits) gives 0.
std::uint64_t ConvertHandle(std::string_view text);

// A whole window id as the X11 tools print it: decimal, or hexadecimal after
// "0x". Nothing when the text is anything else or 0.
std::optional<std::uint64_t> ParseWindowId(std::string_view text);

// The Linux options, which come before the screen-saver switches.
struct LinuxOptions {
    enum class Action {
        None,     // no Linux option: the screen-saver switches decide
        Help,
        Version,
        Window,   // --window [WxH]
        Record,   // --record DIR --seconds N ...
        Hosted,   // --root / --window-id ID
        RegisterXScreenSaver,  // --register-xscreensaver [--select]
        UnregisterXScreenSaver,  // --unregister-xscreensaver
        Daemon,   // --daemon [...]: the daemon program takes the rest
        Error,    // a usage error; `error` says what
    };
    Action action = Action::None;
    int width = 0;  // --window: 0 x 0 lets the window layer choose
    int height = 0;
    RecordOptions record;
    std::uint64_t window = 0;  // --window-id, or XSCREENSAVER_WINDOW for --root (0: none)
    // The window came from --window-id: a settings program's preview, which
    // plays no music (the daemon's run names its window in the environment).
    bool explicitWindow = false;
    bool showFps = false;
    bool select = false;  // --register-xscreensaver --select
    // --max-fps N or XScreenSaver's -delay MICROSECONDS: the live show's
    // frame-rate cap (0: none). Unset: the mode's own default.
    std::optional<double> maxFps;
    // --daemon: every other argument, for the daemon to read.
    std::vector<std::string> daemonArgs;
    std::string error;
};

// `xscreensaverWindow` is the XSCREENSAVER_WINDOW variable (nullptr when unset).
LinuxOptions ParseLinuxOptions(const std::vector<std::string>& args,
                               const char* xscreensaverWindow);

// The --help text.
std::string UsageText();
