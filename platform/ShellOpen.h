#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

// How a program started on its own has done so far.
enum class OpenOutcome {
    Running,  // still running (an opener may wait for the program it started)
    Opened,   // ended with status 0
    Failed,   // could not start (none installed), or ended otherwise (no program for the target)
};
using RunState = std::shared_ptr<const std::atomic<OpenOutcome>>;

// Starts argv[0] (looked up on PATH when it holds no '/') with `argv`, no
// shell, without waiting for it, and follows it: the state changes as the
// program ends, whenever that is, and it leaves no zombie. The program gets
// the default action for SIGPIPE, whatever the caller does with it.
RunState StartProgram(const std::vector<std::string>& argv);

// Hands `target` (a web address or a file) to the desktop's opener, xdg-open,
// started directly without a shell, and follows it: the state it returns
// changes as the opener ends, whenever that is (nobody need wait for it, and
// it leaves no zombie). A target starting with '-' is refused (Failed), since
// the opener would read it as an option.
RunState StartOpener(const std::string& target);

// StartOpener, asking only whether the opener started.
bool OpenWithDesktop(const std::string& target);

// StartOpener for a program with a Qt event loop (in vexa_platform_qt, which
// the dialogs and the installer link): `done` is called on that
// loop's thread once it is known how the opening went: false when the opener
// failed, true when it ended well or still runs after kOpenerPatienceMs (it
// has started what it opens, and waits for it). Called at once when the
// opener cannot start.
void OpenWithDesktop(const std::string& target, std::function<void(bool opened)> done);
constexpr int kOpenerPatienceMs = 3000;

}  // namespace vexa
