// The command line as anyone may type it: NUL-separated arguments, the first
// piece standing for XSCREENSAVER_WINDOW. Whatever the parsers accept must lie
// inside the ranges the show relies on.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// Aborts with a message, so the fuzzer keeps the input that broke a rule; a failing check never
// returns.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "command line fuzz: %s\n", what);
        __builtin_trap();
    }
}

// Answers 0 to the foreground-window query that ParseCommandLine takes.
std::uint64_t NoForegroundWindow() { return 0; }

// Window ids and handles must fit in 32 bits; 16384 bounds each side of a window or a recorded
// frame.
constexpr std::uint64_t kMaxWindowId = 0xFFFFFFFFu;
constexpr int kMaxSide = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starts with one empty piece, so input without any NUL still yields the variable; each NUL
    // opens the next piece.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    const std::string variable = pieces.front();
    std::vector<std::string> args = {"vexa-saver"};
    args.insert(args.end(), pieces.begin() + 1, pieces.end());

    using Action = LinuxOptions::Action;
    // An empty first piece is passed as null, as for an unset variable.
    const LinuxOptions o = ParseLinuxOptions(args, variable.empty() ? nullptr : variable.c_str());
    switch (o.action) {
    case Action::Window:
        // A window size is either zero on both sides or set on both.
        Check(o.width >= 0 && o.width <= kMaxSide && o.height >= 0 && o.height <= kMaxSide &&
                  (o.width == 0) == (o.height == 0),
              "window size out of range");
        break;
    case Action::Record:
        Check(!o.record.dir.empty(), "recording without a folder");
        Check(o.record.seconds > 0.0 && o.record.seconds <= 86400.0, "seconds out of range");
        Check(o.record.fps >= 1 && o.record.fps <= 1000, "frame rate out of range");
        Check(o.record.width >= 1 && o.record.width <= kMaxSide && o.record.height >= 1 &&
                  o.record.height <= kMaxSide,
              "frame size out of range");
        break;
    case Action::Hosted:
        Check(o.window <= kMaxWindowId, "window id out of range");
        break;
    case Action::Error:
        Check(!o.error.empty(), "an error without a text");
        break;
    default:
        break;
    }

    std::uint64_t handle = 1;
    // The same arguments, rebuilt into one command-line string, go through the second parser.
    // handle starts at 1, so the check sees whatever the parser leaves in it.
    const SaverMode mode = ParseCommandLine(BuildCommandLine(args), handle, NoForegroundWindow);
    Check(static_cast<int>(mode) >= 0 && static_cast<int>(mode) <= 4, "unknown mode");
    Check(handle <= kMaxWindowId, "handle out of range");
    for (const std::string& piece : pieces) {
        Check(ConvertHandle(piece) <= kMaxWindowId, "converted handle out of range");
        const auto id = ParseWindowId(piece);
        Check(!id || (*id >= 1 && *id <= kMaxWindowId), "window id out of range");
    }
    return 0;
}
