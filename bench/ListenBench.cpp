// What listening to the desktop costs the saver's process: the sound
// library's listener (its thread, the server's callbacks) and, 60 times a
// second, what a frame asks of it (the status and the level of the samples
// captured last). Loads libvexa-sound.so as the saver does, so run it from
// the build tree with PULSE_SERVER naming a server that plays something;
// bench/listen-cpu.sh does all of that.
//
//   bench_listen LIBRARY SECONDS [on|off]
//
// Prints the CPU time per second of the whole process, in per cent of one
// core, with the capture on (following the desktop) and off (the show plays
// its own music and only the desktop's streams are watched): both, or the
// one named.
#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "MusicLevel.h"
#include "VexaSound.h"

using namespace vexa::sound;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// `seconds` of frames at 60 a second; the CPU per cent of one core.
double Frames(ISoundLibrary& lib, Channel listener, double seconds, float& meanLevel) {
    CLevelMeter meter;
    const double cpuFrom = CpuSeconds();
    const auto from = Clock::now();
    auto next = from;
    double sum = 0;
    int frames = 0;
    while (Clock::now() - from < std::chrono::duration<double>(seconds)) {
        ListenStatus status;
        lib.ListenGetStatus(listener, status);
        sum += meter.Measure(lib, listener, CLevelMeter::kStreamDivisor);
        ++frames;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    meanLevel = float(sum / frames);
    return 100.0 * (CpuSeconds() - cpuFrom) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_listen LIBRARY SECONDS [on|off]\n");
        return 2;
    }
    const std::string only = argc == 4 ? argv[3] : "";
    const double seconds = std::atof(argv[2]);
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto version = module ? reinterpret_cast<GetVersionFn>(dlsym(module, kGetVersionSymbol)) : nullptr;
    auto library = module ? reinterpret_cast<LibraryFn>(dlsym(module, kLibrarySymbol)) : nullptr;
    if (!version || !library || version() < kListenVersion) {
        std::fprintf(stderr, "bench_listen: %s is not a sound library that listens\n", argv[1]);
        return 1;
    }
    ISoundLibrary& lib = *library();
    const Channel listener = lib.ListenOpen(44100, 2, -60.0f);
    ListenStatus status;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (lib.ListenGetStatus(listener, status) && status.state == ListenState::Connecting &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (status.state != ListenState::Ready) {
        std::fprintf(stderr, "bench_listen: no capture: %s\n", status.reason);
        return 1;
    }
    float level = 0;
    if (only != "off") {
        const double on = Frames(lib, listener, seconds, level);
        std::printf("listener, capture on:  %.2f %% of a core (mean level %.3f, %d stream(s) "
                    "of the desktop playing)\n",
                    on, level, status.othersPlaying);
    }
    if (only != "on") {
        lib.ListenCapture(listener, false);
        const double off = Frames(lib, listener, seconds, level);
        std::printf("listener, capture off: %.2f %% of a core\n", off);
    }
    lib.ListenClose(listener);
    return 0;
}
