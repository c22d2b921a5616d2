// What the show's pictures cost to fill: the show of one seed with its
// music drawn off screen at a fixed step, exactly as a recording draws it,
// the first seconds only stepped, then a stretch of frames measured. Under
// callgrind only the measured frames' drawing counts (the function
// MeasuredFrame), so the instruction counts of two builds, or of the fill
// savings switched off one by one, compare exactly; on its own it prints the
// processor time per frame. bench/fill-cost.sh runs it for every saving:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" env LP_NUM_THREADS=0
//     valgrind --tool=callgrind --instr-atstart=no
//     --toggle-collect='*MeasuredFrame*' ./bench/bench_fill [options]
//
// (With valgrind's headers at build time the frames before the measured
// ones run uninstrumented, which is far quicker.)
//
// Options: --size WxH (1024x768), --seed S (7), --systems N (5),
// --skip SECONDS (20: stepped, drawn but not measured), --seconds N (2:
// measured), --fps F (10), --without ground|sprites (a saving off; may
// repeat), --png DIR (the measured frames as PNG files, to look at).
// The music is the soundtrack of the data directory (XDG_DATA_HOME).
#include <GL/gl.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

#include "PngFile.h"
#include "Render.h"
#include "SaverWnd.h"
#include "Settings.h"
#include "ShowConfig.h"

namespace {

struct Options {
    int width = 1024, height = 768;
    unsigned seed = 7;
    int systems = 5;
    double skip = 20.0, seconds = 2.0;
    int fps = 10;
    vexa::FillSavings savings;
    std::string png;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frame k shows the show k / fps seconds after its start, as in a recording;
// glFinish makes the frame's filling happen here.
__attribute__((noinline)) void MeasuredFrame(CSaverWnd& wnd, long k, int fps) {
    wnd.PaintAt(static_cast<float>(static_cast<double>(k) / fps));
    glFinish();
}
void Frame(CSaverWnd& wnd, long k, int fps) {
    wnd.PaintAt(static_cast<float>(static_cast<double>(k) / fps));
    glFinish();
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return false;
        ++i;
        if (a == "--size") {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        } else if (a == "--systems") {
            o.systems = std::atoi(v);
        } else if (a == "--skip") {
            o.skip = std::atof(v);
        } else if (a == "--seconds") {
            o.seconds = std::atof(v);
        } else if (a == "--fps") {
            o.fps = std::atoi(v);
        } else if (a == "--png") {
            o.png = v;
        } else if (a == "--without") {
            const std::string what = v;
            if (what == "ground") o.savings.opaqueGround = false;
            else if (what == "sprites") o.savings.trimmedSprites = false;
            else return false;
        } else {
            return false;
        }
    }
    return o.width > 0 && o.height > 0 && o.fps > 0 && o.seconds > 0.0 && o.skip >= 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_fill [--size WxH] [--seed S] [--systems N] [--skip S] "
                             "[--seconds S] [--fps F] [--without ground|sprites]... [--png DIR]\n");
        return 2;
    }
    vexa::SetFillSavings(o.savings);
    Settings settings;
    settings.Load(false);
    settings.SysCount = o.systems;
    CSaverWnd wnd(Resolve(settings, o.seed));
    CShowSound::Options sound;
    sound.record = true;  // the sound is rendered in step with the frames, as recorded
    wnd.SetSoundOptions(sound);
    SaverWindowParams params;
    params.offscreen = true;
    params.width = o.width;
    params.height = o.height;
    if (!wnd.Create(params)) {
        std::fprintf(stderr, "bench_fill: no off-screen show (needs a display: xvfb-run -a)\n");
        return 1;
    }
    const long skip = static_cast<long>(o.skip * o.fps);
    const long count = static_cast<long>(o.seconds * o.fps);
    const double step = 1.0 / o.fps;
    for (long k = 0; k < skip; ++k) {
        Frame(wnd, k, o.fps);
        wnd.RenderRecordedSound(step);
    }
    CALLGRIND_START_INSTRUMENTATION;
    std::vector<std::uint8_t> rgb;
    double cpu = 0.0;
    for (long k = skip; k < skip + count; ++k) {
        const double before = CpuSeconds();
        MeasuredFrame(wnd, k, o.fps);
        cpu += CpuSeconds() - before;
        wnd.RenderRecordedSound(step);
        if (o.png.empty()) continue;
        int w = 0, h = 0;
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%05ld.png", k);
        if (wnd.ReadPixels(rgb, w, h)) vexa::WritePng(o.png + name, w, h, rgb);
    }
    std::printf("%ld frames at %dx%d, %d systems, %d live particles at the end: %.2f ms CPU a frame\n",
                count, o.width, o.height, wnd.Session()->Show().SystemCount(),
                wnd.Session()->Show().LiveCount(), cpu / static_cast<double>(count) * 1e3);
    wnd.DestroyWindow();
    return 0;
}
