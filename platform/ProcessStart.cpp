#include "ProcessStart.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace vexa {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t g_stopSignal = 0;
bool g_stopReported = false;

void NoteStop(int sig) {
    if (g_stopSignal == 0) g_stopSignal = sig;
}

}  // namespace

void PrepareProcess() {
    // In order, so that each /dev/null gets the lowest free number: the closed one.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            dup2(opened, fd);
            close(opened);
        }
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    // SA_RESTART: a read or wait that the signal interrupts carries on; the
    // loops look at the request between frames. SDL leaves handlers that are
    // already set alone.
    struct sigaction stop {};
    stop.sa_handler = NoteStop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : kStopSignals) {
        sigaction(sig, &stop, nullptr);
        sigaddset(&stops, sig);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void KeepOffAbsentSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return;
    // Where libdbus and GLib look when the address is not set: the bus of
    // the user's session, a socket of the user's own.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::string bus = std::string(runtime) + "/bus";
        struct stat st {};
        if (stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

bool StopRequested() { return g_stopSignal != 0; }

void DefaultStopSignals() {
    for (const int sig : kStopSignals) signal(sig, SIG_DFL);
    if (const int sig = g_stopSignal) raise(sig);
}

int PollEvent(SDL_Event* event) {
    if (g_stopSignal != 0 && !g_stopReported) {
        g_stopReported = true;
        SDL_zerop(event);
        event->type = SDL_QUIT;
        event->quit.timestamp = SDL_GetTicks();
        return 1;
    }
    return SDL_PollEvent(event);
}

}  // namespace vexa
