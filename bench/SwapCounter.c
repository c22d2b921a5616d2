/* Preloaded into a GL program: one line with the monotonic time in seconds
 * per buffer swap, appended to the file VEXA_SWAP_LOG names, so that the
 * frames of an XScreenSaver hack and of vexa-saver are counted the same way
 * from outside.
 *
 * The swap is caught however the program finds it: eglSwapBuffers (the hacks
 * of XScreenSaver 6) and glXSwapBuffers by name, and glXSwapBuffers handed
 * out by glXGetProcAddress(ARB). SDL opens libGL itself and asks that
 * library's handle for glXGetProcAddressARB, a lookup that never sees a
 * preloaded library, so dlsym is wrapped too: asked for one of the calls
 * wrapped here, it gives the wrapper and keeps the real one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*Proc)(void);
typedef Proc (*GetProcAddressFn)(const unsigned char*);
typedef void (*GlxSwapFn)(void*, unsigned long);
typedef unsigned (*EglSwapFn)(void*, void*);
typedef void* (*DlsymFn)(void*, const char*);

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

static DlsymFn RealDlsym(void) {
    static DlsymFn real;
    if (!real) real = (DlsymFn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!real) real = (DlsymFn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    return real;
}

/* The real calls, found by name or handed over by the program's own lookups. */
static GlxSwapFn g_glxSwap;
static EglSwapFn g_eglSwap;
static GetProcAddressFn g_getProc;
static GetProcAddressFn g_getProcArb;

/* The GL types stay opaque here: only the pointers pass through. */
unsigned eglSwapBuffers(void* display, void* surface) {
    if (!g_eglSwap) g_eglSwap = (EglSwapFn)RealDlsym()(RTLD_NEXT, "eglSwapBuffers");
    const unsigned ok = g_eglSwap ? g_eglSwap(display, surface) : 0;
    LogSwap();
    return ok;
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    if (!g_glxSwap) g_glxSwap = (GlxSwapFn)RealDlsym()(RTLD_NEXT, "glXSwapBuffers");
    if (g_glxSwap) g_glxSwap(display, drawable);
    LogSwap();
}

/* A lookup of a swap call keeps the real one and hands out the wrapper. */
static Proc Wrap(const char* name, Proc real) {
    if (!real) return real;
    if (strcmp(name, "glXSwapBuffers") == 0) {
        g_glxSwap = (GlxSwapFn)real;
        return (Proc)glXSwapBuffers;
    }
    if (strcmp(name, "eglSwapBuffers") == 0) {
        g_eglSwap = (EglSwapFn)real;
        return (Proc)eglSwapBuffers;
    }
    return real;
}

Proc glXGetProcAddressARB(const unsigned char* name) {
    if (!g_getProcArb) g_getProcArb = (GetProcAddressFn)RealDlsym()(RTLD_NEXT, "glXGetProcAddressARB");
    return g_getProcArb ? Wrap((const char*)name, g_getProcArb(name)) : NULL;
}

Proc glXGetProcAddress(const unsigned char* name) {
    if (!g_getProc) g_getProc = (GetProcAddressFn)RealDlsym()(RTLD_NEXT, "glXGetProcAddress");
    return g_getProc ? Wrap((const char*)name, g_getProc(name)) : NULL;
}

void* dlsym(void* handle, const char* name) {
    const DlsymFn real = RealDlsym();
    void* found = real ? real(handle, name) : NULL;
    if (!found) return found;
    if (strcmp(name, "glXGetProcAddressARB") == 0) {
        g_getProcArb = (GetProcAddressFn)found;
        return (void*)glXGetProcAddressARB;
    }
    if (strcmp(name, "glXGetProcAddress") == 0) {
        g_getProc = (GetProcAddressFn)found;
        return (void*)glXGetProcAddress;
    }
    return (void*)Wrap(name, (Proc)found);
}
