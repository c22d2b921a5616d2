// vexa-saver-daemon: what `vexa-saver --daemon` runs. A program of its own
// so that the waiting daemon maps none of the show's libraries.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Daemon.h"
#include "DaemonLock.h"

int main(int argc, char** argv) {
    // Standard streams a starter left closed must not be taken by a socket.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    DaemonOptions options;
    bool help = false;
    std::string error;
    if (!ParseDaemonOptions(argc, argv, options, help, error)) {
        std::fprintf(stderr, "vexa-saver --daemon: %s (see --daemon --help)\n", error.c_str());
        return 2;
    }
    if (help) {
        std::fputs(DaemonUsage().c_str(), stdout);
        return 0;
    }
    if (options.program.empty()) {
        std::fputs("vexa-saver-daemon: start it as vexa-saver --daemon\n", stderr);
        return 2;
    }
    CDaemonLock lock;
    switch (lock.Take(error)) {
    case CDaemonLock::Result::Taken:
        break;
    case CDaemonLock::Result::Held:
        std::fprintf(stderr, "Vexa Saver: %s\n", error.c_str());
        return 0;
    case CDaemonLock::Result::Failed:
        std::fprintf(stderr, "Vexa Saver: %s\n", error.c_str());
        return 1;
    }
    CDaemon daemon(options);
    return daemon.Run();
}
