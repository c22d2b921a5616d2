#include "Messages.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace vexa {
namespace {

SDL_Window* g_parent = nullptr;
CMessageCapture* g_capture = nullptr;

bool ToStderr() {
    const char* mode = std::getenv("VEXA_MESSAGES");
    if (mode && std::strcmp(mode, "stderr") == 0) return true;
    // No display to show a box on: a box would fail or block.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!display || !*display) && (!wayland || !*wayland);
}

// One line: each line break of the text, with the indent after it, becomes one space.
std::string OneLine(const std::string& text) {
    std::string line;
    bool atBreak = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            atBreak = true;
            continue;
        }
        if (atBreak) {
            if (c == ' ') continue;
            if (!line.empty()) line += ' ';
            atBreak = false;
        }
        line += c;
    }
    return line;
}

void WriteLine(const std::string& text) {
    std::fprintf(stderr, "Vexa Saver: %s\n", OneLine(text).c_str());
    std::fflush(stderr);
}

// SDL shows a box from a child process of this thread and waits for it,
// retrying the wait when a signal interrupts it. A stop signal would then be
// held back until somebody clicks OK, and the box would outlive a killed
// saver. While a box is up, a stop signal ends the box first and then goes
// where it would have gone (the show's stop request, or the default ending).
// A box with no parent window that fails is tried once more another way (a
// second child, zenity): after a stop signal, a timer ends each new one too.
char g_childrenPath[64];
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kStopSignals)];
struct sigaction g_previousAlarm;

void EndBoxChildren() {
    const int fd = open(g_childrenPath, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        pid_t pid = 0;
        for (ssize_t i = 0; i <= n; ++i) {
            if (i < n && buffer[i] >= '0' && buffer[i] <= '9') {
                pid = pid * 10 + (buffer[i] - '0');
            } else if (pid > 0) {
                // The box process inherited these very handlers: only a kill ends it.
                kill(pid, SIGKILL);
                pid = 0;
            }
        }
    }
}

void EndLaterBoxes(int) {
    const int savedErrno = errno;
    EndBoxChildren();
    errno = savedErrno;
}

void EndBoxThenPassOn(int sig) {
    const int savedErrno = errno;
    EndBoxChildren();
    const itimerval every10ms{{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
    std::size_t which = 0;
    while (which + 1 < std::size(kStopSignals) && kStopSignals[which] != sig) ++which;
    const struct sigaction& previous = g_previous[which];
    if (previous.sa_handler == SIG_DFL) {
        signal(sig, SIG_DFL);
        raise(sig);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    }
    errno = savedErrno;
}

bool ShowBox(Uint32 flags, const std::string& text) {
    std::snprintf(g_childrenPath, sizeof g_childrenPath, "/proc/self/task/%ld/children",
                  static_cast<long>(gettid()));
    struct sigaction action {};
    action.sa_handler = EndBoxThenPassOn;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &action, &g_previous[i]);
    struct sigaction alarm {};
    alarm.sa_handler = EndLaterBoxes;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, &g_previousAlarm);
    const bool shown = SDL_ShowSimpleMessageBox(flags, "Vexa Saver", text.c_str(), g_parent) == 0;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &g_previousAlarm, nullptr);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &g_previous[i], nullptr);
    return shown;
}

}  // namespace

CMessageCapture::CMessageCapture() { g_capture = this; }

CMessageCapture::~CMessageCapture() {
    if (g_capture == this) g_capture = nullptr;
}

void CMessageCapture::Add(const std::string& text) {
    if (!m_text.empty()) m_text += "; ";
    m_text += OneLine(text);
}

void ShowMessage(const std::string& text, MessageIcon icon) {
    if (g_capture) {
        g_capture->Add(text);
        return;
    }
    if (ToStderr()) {
        WriteLine(text);
        return;
    }
    const Uint32 flags = icon == MessageIcon::Error     ? SDL_MESSAGEBOX_ERROR
                         : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                        : SDL_MESSAGEBOX_INFORMATION;
    if (!ShowBox(flags, text)) WriteLine(text);
}

void ShowNotice(const std::string& text) { WriteLine(text); }

void SetMessageParent(SDL_Window* window) { g_parent = window; }

}  // namespace vexa
