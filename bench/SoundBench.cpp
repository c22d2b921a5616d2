// Cost of the sound: decoding and mixing per second of audio (as a share of
// one core), on the recording device (everything on this thread) and on an
// output device (the library's threads and OpenAL Soft's mixer, measured as
// process CPU time); and the music step inside a frame.
//
// Run from the build tree: ./bench/bench_sound
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <unistd.h>

#include "MusicPlayer.h"
#include "MusicShare.h"
#include "OpenALSound.h"
#include "ParticleSystem.h"
#include "Show.h"
#include "ShowConfig.h"

using namespace vexa::sound;
namespace fs = std::filesystem;

namespace {

// Allocations made by the measuring thread (the library's threads do their
// own decoding and may allocate there).
thread_local long t_allocations = 0;

std::string Data(const char* rel) { return (fs::path(VEXA_TESTDATA_DIR) / rel).string(); }

const char* const kTracks[] = {"mo3/hereyes_remake.mo3", "modules/gd-giirm.s3m",
                               "streams/fanfare.mp3"};

Channel Load(ISoundLibrary& lib, const std::string& path, bool threeD) {
    const bool module = CMusicPlayer::IsModulePath(path);
    const Channel ch = module ? lib.MusicLoad(path.c_str(), threeD ? 0x92 : 0x12)
                              : lib.StreamCreateFile(path.c_str(), threeD ? kStream3D : 0);
    while (lib.ChannelWaitOpen(ch, 100) == OpenState::Pending) {}
    if (threeD) {
        lib.ChannelSet3DAttributes(ch, 0, 30.0f, 1000.0f, 0, 0, 100);
        lib.ChannelSet3DPosition(ch, {40, 10, 60}, {0, 0, 1}, {});
        lib.Set3DPosition({0, 0, 20}, {}, {0, 1, 0}, {0, 0, 1});
        lib.Apply3D();
    }
    lib.ChannelPlay(ch);
    return ch;
}

// Recording device: one iteration mixes one second of audio on this thread.
// CPU time per iteration / 1 s = share of a core.
void BM_DecodeMixRecording(benchmark::State& state) {
    const std::string track = Data(kTracks[state.range(0)]);
    const bool threeD = state.range(1) != 0;
    if (!fs::exists(track)) return state.SkipWithError("test music folder is absent");
    COpenALSound lib;
    const std::string wav = (fs::temp_directory_path() / "vexa-bench.wav").string();
    lib.InitRecording(44100, threeD ? kDevice3D : 0, wav.c_str());
    lib.Set3DFactors(0.03f, 1.0f, 1.0f);
    Channel ch = Load(lib, track, threeD);
    for (auto _ : state) {
        if (!lib.ChannelIsActive(ch)) {
            lib.MusicFree(ch);
            lib.StreamFree(ch);
            ch = Load(lib, track, threeD);
        }
        lib.RenderRecording(1.0);
    }
    state.SetLabel(std::string(kTracks[state.range(0)]) + (threeD ? " 3D HRTF" : "") +
                   (lib.HrtfEnabled() ? "" : (threeD ? " (no HRTF data)" : "")));
    lib.Free();
    fs::remove(wav);
}
BENCHMARK(BM_DecodeMixRecording)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Output device (OpenAL Soft's null writer, mixing in real time): process
// CPU time over three seconds of playback, as a share of a core. Track -1:
// the device open with nothing playing.
void BM_DecodeMixOutput(benchmark::State& state) {
    const bool idle = state.range(0) < 0;
    const std::string track = idle ? "" : Data(kTracks[state.range(0)]);
    const bool threeD = state.range(1) != 0;
    if (!idle && !fs::exists(track)) return state.SkipWithError("test music folder is absent");
    COpenALSound lib;
    if (!lib.Init(44100, threeD ? kDevice3D : 0)) return state.SkipWithError("no output device");
    lib.Set3DFactors(0.03f, 1.0f, 1.0f);
    double share = 0.0;
    for (auto _ : state) {
        const Channel ch = idle ? 0 : Load(lib, track, threeD);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the opening
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        share = (ProcessCpuSeconds() - cpu0) / wall;
        lib.MusicFree(ch);
        lib.StreamFree(ch);
    }
    state.counters["core%"] = share * 100.0;
    state.SetLabel((idle ? std::string("nothing playing") : std::string(kTracks[state.range(0)])) +
                   (threeD ? " 3D HRTF" : ""));
    lib.Free();
}
BENCHMARK(BM_DecodeMixOutput)
    ->ArgsProduct({{-1, 0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The music step of one frame while a module plays on the output device:
// level from the channel data, scales into three systems, and with 3D the
// source and the listener.
void BM_MusicStep(benchmark::State& state) {
    const int sound = static_cast<int>(state.range(0));
    if (!fs::exists(Data(kTracks[0]))) return state.SkipWithError("test music folder is absent");
    COpenALSound lib;
    if (!lib.Init(44100, sound == 2 ? kDevice3D : 0)) return state.SkipWithError("no output device");
    ShowConfig settings;
    settings.Sound = sound;
    settings.SysBySound = 4;
    settings.Cycle = true;
    settings.Random = false;
    settings.Playlist = {Data(kTracks[0])};
    std::unique_ptr<CParticleSystem> owned[3];
    CParticleSystem* systems[5] = {};
    bool sync[5] = {true, true, true, false, false};
    for (int i = 0; i < 3; ++i) {
        owned[i] = std::make_unique<CParticleSystem>();
        systems[i] = owned[i].get();
    }
    CMusicPlayer player;
    player.SetLibrary(&lib);
    player.Configure(settings);
    while (!player.Playing()) player.MusicStep();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = t_allocations;
    MusicLevel level;
    for (auto _ : state) {
        level = player.MusicStep();
        ApplyMusicLevel(level, settings.SysBySound, systems, sync, 3);
        player.PlaceSource(&systems[0]->m_pos, &systems[0]->m_direction);
    }
    state.counters["allocs/step"] =
        benchmark::Counter(double(t_allocations - before) / double(state.iterations()));
    state.counters["level"] = level.level;
    state.SetLabel(sound == 2 ? "3D" : "plain");
    lib.Free();
}
BENCHMARK(BM_MusicStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What sharing the music costs a frame: the copy that plays publishes the
// level and where its track is (its position asked of the playing channel),
// a copy that follows reads it.
void BM_ShareMusic(benchmark::State& state) {
    const bool publish = state.range(0) != 0;
    if (!fs::exists(Data(kTracks[0]))) return state.SkipWithError("test music folder is absent");
    COpenALSound lib;
    if (!lib.Init(44100, 0)) return state.SkipWithError("no output device");
    ShowConfig settings;
    settings.Playlist = {Data(kTracks[0])};
    CMusicPlayer player;
    player.SetLibrary(&lib);
    player.Configure(settings);
    while (!player.Playing()) player.MusicStep();
    std::string dir = (fs::temp_directory_path() / "vexa-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return state.SkipWithError("no temporary directory");
    const std::string name = CMusicShare::PathFor(dir, "bench");
    CMusicShare owner, follower;
    const bool opened = owner.Open(name) && follower.Open(name);
    if (!opened) {
        fs::remove_all(dir);
        return state.SkipWithError("no shared block");
    }
    MusicLevel level = player.MusicStep();
    const long before = t_allocations;
    CMusicShare::Snapshot got;
    for (auto _ : state) {
        if (publish) {
            const std::optional<MusicPlace> place = player.Place();
            owner.Publish(level, place ? &*place : nullptr);
        } else {
            benchmark::DoNotOptimize(follower.Read(got, CMusicShare::NowMs(), 1000));
        }
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(t_allocations - before) / double(state.iterations()));
    state.SetLabel(publish ? "publish" : "read");
    owner.Close();
    follower.Close();
    fs::remove_all(dir);
    lib.Free();
}
BENCHMARK(BM_ShareMusic)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) {
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    // The output device mixes in real time into nothing: no sound hardware needed.
    const fs::path conf = fs::temp_directory_path() / "vexa-bench-alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers = null\n";
    setenv("ALSOFT_CONF", conf.c_str(), 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
