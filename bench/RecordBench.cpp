// Recording 10 s of the show at 1280 x 720 and 30 frames a second, as the
// recorder does it (fixed step, pixels read back, frames handed to a
// writer): wall time per recorded second with the old writer (PNG at
// libpng's default compression, one frame after the other on the show's
// thread), the pool of PNG writers and a video file; and the show alone.
// Needs a display (xvfb-run -a). Sound off: the show's own cost is the same
// for every writer.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./bench/bench_record
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameSink.h"
#include "PngFile.h"
#include "PngSequenceWriter.h"
#include "SaverWnd.h"
#include "Settings.h"
#include "ShowConfig.h"
#include "VideoWriter.h"

namespace fs = std::filesystem;
using namespace vexa::record;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kSeconds = 10;

// The writer of the recorder before the pool: every frame compressed and
// written by the show's own thread.
class COldPngWriter final : public IFrameSink {
public:
    explicit COldPngWriter(std::string folder) : m_folder(std::move(folder)) {}
    bool Open(const FrameFormat& format) override {
        m_format = format;
        return fs::create_directories(m_folder) || fs::is_directory(m_folder);
    }
    // Sound off: the show's own cost is the same for every writer.
    bool StartSound(const SoundFormat&) override { return false; }
    bool AddSound(std::span<const std::int16_t>) override { return false; }
    bool AddFrame(std::vector<std::uint8_t>& rgb) override {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05ld.png", m_next++);
        return vexa::WritePng(m_folder + name, m_format.width, m_format.height, rgb);
    }
    bool Finish() override { return true; }
    std::string Error() const override { return "a frame could not be written"; }

private:
    std::string m_folder;
    FrameFormat m_format;
    long m_next = 0;
};

// Takes the frames and does nothing with them: the show's own cost.
class CNoWriter final : public IFrameSink {
public:
    bool Open(const FrameFormat&) override { return true; }
    bool StartSound(const SoundFormat&) override { return false; }
    bool AddSound(std::span<const std::int16_t>) override { return false; }
    bool AddFrame(std::vector<std::uint8_t>&) override { return true; }
    bool Finish() override { return true; }
    std::string Error() const override { return {}; }
};

using SinkFactory = std::function<std::unique_ptr<IFrameSink>(const fs::path& out)>;

double g_oldWall = 0.0;  // seconds per recorded second with the old writer

// Processor time of every thread of this process so far, in seconds.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RecordTenSeconds(benchmark::State& state, const SinkFactory& makeSink, bool isOld) {
    // The old writer took RGB; the sinks take RGBA.
    const bool rgba = !isOld;
    const fs::path dir =
        fs::temp_directory_path() / ("vexa-bench-record-" + std::to_string(getpid()));
    double wall = 0.0, cpu = 0.0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        fs::remove_all(dir);
        ShowConfig config = Resolve(Settings{}, 1u);
        config.Sound = 0;
        CSaverWnd wnd(config);
        SaverWindowParams params;
        params.offscreen = true;
        params.width = kWidth;
        params.height = kHeight;
        if (!wnd.Create(params)) {
            state.SkipWithError("no off-screen show (needs a display: xvfb-run -a)");
            return;
        }
        std::unique_ptr<IFrameSink> sink = makeSink(dir);
        if (!sink->Open({kWidth, kHeight, kFps})) {
            state.SkipWithError(sink->Error().c_str());
            return;
        }
        std::vector<std::uint8_t> pixels;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        for (long k = 0; k < long(kSeconds) * kFps; ++k) {
            wnd.PaintAt(static_cast<float>(double(k) / kFps));
            int w = 0, h = 0;
            if (!wnd.ReadPixels(pixels, w, h, rgba) || !sink->AddFrame(pixels)) {
                state.SkipWithError(sink->Error().c_str());
                return;
            }
        }
        wnd.DestroyWindow();
        if (!sink->Finish()) {
            state.SkipWithError(sink->Error().c_str());
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds / kSeconds;
        cpu += (ProcessCpuSeconds() - cpuStart) / kSeconds;
        bytes = 0;
        if (fs::exists(dir))
            for (const auto& e : fs::recursive_directory_iterator(dir))
                if (e.is_regular_file()) bytes += e.file_size();
    }
    wall /= double(state.iterations());
    cpu /= double(state.iterations());
    fs::remove_all(dir);
    state.counters["wall_per_recorded_s"] = wall;
    // All threads (show, drawing, writers, encoder): what two cores share.
    state.counters["cpu_per_recorded_s"] = cpu;
    state.counters["MB_per_recorded_s"] = double(bytes) / 1e6 / kSeconds;
    if (isOld) g_oldWall = wall;
    if (!isOld && g_oldWall > 0.0) state.counters["faster_than_old"] = g_oldWall / wall;
}

void BM_RecordOldPngWriter(benchmark::State& state) {
    RecordTenSeconds(
        state, [](const fs::path& out) { return std::make_unique<COldPngWriter>(out.string()); },
        true);
}
void BM_RecordPngPool(benchmark::State& state) {
    RecordTenSeconds(
        state,
        [](const fs::path& out) { return std::make_unique<CPngSequenceWriter>(out.string()); },
        false);
}
void BM_RecordVideoMp4(benchmark::State& state) {
    RecordTenSeconds(
        state,
        [](const fs::path& out) {
            fs::create_directories(out);
            return std::make_unique<CVideoWriter>((out / "show.mp4").string());
        },
        false);
}
void BM_RecordShowOnly(benchmark::State& state) {
    RecordTenSeconds(
        state, [](const fs::path&) { return std::make_unique<CNoWriter>(); }, false);
}

}  // namespace

BENCHMARK(BM_RecordOldPngWriter)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordPngPool)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordVideoMp4)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordShowOnly)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
