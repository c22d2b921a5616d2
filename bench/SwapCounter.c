/* Preloaded into an XScreenSaver GL hack: one line with the monotonic time
 * in seconds per buffer swap (eglSwapBuffers, which the hacks of XScreenSaver
 * 6 use, or glXSwapBuffers), appended to the file VEXA_SWAP_LOG names, so
 * that its frames can be counted from outside. vexa-saver writes its own
 * with VEXA_FRAME_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void LogSwap(void) {
    static int fd = -2;
    if (fd == -2) {
        const char* path = getenv("VEXA_SWAP_LOG");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd < 0) return;
    struct timespec ts;
    char line[32];
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int n =
        snprintf(line, sizeof line, "%lld.%06ld\n", (long long)ts.tv_sec, ts.tv_nsec / 1000);
    if (write(fd, line, (size_t)n) < 0) fd = -1;
}

/* The GL types stay opaque here: only the pointers pass through. */
unsigned eglSwapBuffers(void* display, void* surface) {
    static unsigned (*real)(void*, void*);
    if (!real) real = (unsigned (*)(void*, void*))dlsym(RTLD_NEXT, "eglSwapBuffers");
    const unsigned ok = real ? real(display, surface) : 0;
    LogSwap();
    return ok;
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    static void (*real)(void*, unsigned long);
    if (!real) real = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
    if (real) real(display, drawable);
    LogSwap();
}
