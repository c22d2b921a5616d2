// The processor time the sound library spends on a stretch of music, to set
// beside a plain decoder's (bench/sound-cost.sh runs both):
//
//   bench_sound_cost decode FILE SECONDS   the library's decoder alone, as a
//                                          player hands OpenAL its data
//   bench_sound_cost record FILE SECONDS   the recording device: decoded,
//                                          mixed and written into a WAV file
//   bench_sound_cost play FILE SECONDS     the output device in real time,
//                                          with a show's level read at 60
//                                          frames a second
//
// A track that ends starts again. Prints "CPU_SECONDS AUDIO_SECONDS": every
// thread of the process, from the moment the track is open to the end. For
// the output device: the library's threads and the time of the show's calls
// (not the show's own waking for its frames), then the process's wake-ups a
// second. The
// output device is OpenAL Soft's null writer unless ALSOFT_CONF names other.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Decoder.h"
#include "OpenALSound.h"

using namespace vexa::sound;

namespace {

constexpr int kRate = 44100;
constexpr unsigned kMusicFlags = kMusicRamp | kMusicPlayOnce;  // as the player loads modules

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Times a thread of the process went to sleep or was put aside: its wake-ups.
long Switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

bool IsModule(const std::string& path) {
    for (const char* ext : {".xm", ".mod", ".s3m", ".it", ".mtm", ".mo3"}) {
        const size_t n = std::strlen(ext);
        if (path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0) return true;
    }
    return false;
}

std::unique_ptr<IDecoder> Open(const std::string& path) {
    std::string error;
    auto d = IsModule(path) ? OpenModule(path.c_str(), kRate, false, kMusicFlags, nullptr, &error)
                            : OpenStream(path.c_str(), false, nullptr, &error);
    if (!d) std::fprintf(stderr, "bench_sound_cost: %s: %s\n", path.c_str(), error.c_str());
    return d;
}

int Decode(const std::string& path, double seconds) {
    auto decoder = Open(path);
    if (!decoder) return 1;
    std::vector<std::int16_t> buffer(static_cast<size_t>(kMaxReadFrames) * 2);
    const double cpu = CpuSeconds();
    double done = 0.0;
    while (done < seconds) {
        const int n = decoder->Read(buffer.data(), kMaxReadFrames);
        if (n <= 0) {
            decoder = Open(path);
            if (!decoder) return 1;
            continue;
        }
        done += double(n) / decoder->Rate();
    }
    std::printf("%.4f %.3f\n", CpuSeconds() - cpu, done);
    return 0;
}

Channel Load(COpenALSound& lib, const std::string& path) {
    const Channel ch = IsModule(path) ? lib.MusicLoad(path.c_str(), kMusicFlags)
                                      : lib.StreamCreateFile(path.c_str(), 0);
    if (lib.ChannelWaitOpen(ch, 10000) != OpenState::Ready) return 0;
    lib.ChannelPlay(ch);
    return ch;
}

int Record(const std::string& path, double seconds) {
    COpenALSound lib;
    const std::string wav = "/tmp/vexa-sound-cost-" + std::to_string(getpid()) + ".wav";
    if (!lib.InitRecording(kRate, 0, wav.c_str())) return 1;
    lib.SetVolume(50);
    Channel ch = Load(lib, path);
    if (!ch) return 1;
    const double cpu = CpuSeconds();
    constexpr double kStep = 1.0 / 30.0;  // a recording's frame
    for (double done = 0.0; done < seconds; done += kStep) {
        if (!lib.ChannelIsActive(ch)) {
            lib.MusicFree(ch);
            lib.StreamFree(ch);
            if (!(ch = Load(lib, path))) return 1;
        }
        lib.RenderRecording(kStep);
    }
    std::printf("%.4f %.3f\n", CpuSeconds() - cpu, seconds);
    lib.Free();
    std::remove(wav.c_str());
    return 0;
}

int Play(const std::string& path, double seconds) {
    COpenALSound lib;
    if (!lib.Init(kRate, 0)) {
        std::fprintf(stderr, "bench_sound_cost: no output device\n");
        return 1;
    }
    lib.SetVolume(50);
    Channel ch = Load(lib, path);
    if (!ch) return 1;
    std::vector<std::int16_t> level(2205);
    const double cpu = CpuSeconds();
    const double ownCpu = ThreadCpuSeconds();
    const long switches = Switches();
    double inLibrary = 0.0;  // this thread's time in the library's calls
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        const double before = ThreadCpuSeconds();
        if (!lib.ChannelIsActive(ch)) {
            lib.MusicFree(ch);
            lib.StreamFree(ch);
            if (!(ch = Load(lib, path))) return 1;
        }
        lib.ChannelGetData(ch, level.data(), 4410);
        inLibrary += ThreadCpuSeconds() - before;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The library's threads, and the calls a show's frames make: the frames'
    // own waking is the show's, not the sound's.
    const double library = CpuSeconds() - cpu - (ThreadCpuSeconds() - ownCpu) + inLibrary;
    std::printf("%.4f %.3f %.0f\n", library, wall, double(Switches() - switches) / wall);
    lib.Free();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc == 4 ? std::atof(argv[3]) : 0.0;
    if (seconds <= 0.0) {
        std::fprintf(stderr, "usage: bench_sound_cost decode|record|play FILE SECONDS\n");
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    if (mode == "decode") return Decode(path, seconds);
    if (mode == "record") return Record(path, seconds);
    if (mode == "play") return Play(path, seconds);
    std::fprintf(stderr, "bench_sound_cost: unknown mode %s\n", mode.c_str());
    return 2;
}
