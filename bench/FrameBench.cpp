// The cost of a frame at 20,000 live particles (five full systems): the
// simulation with the building of the draw lists, their submission to
// OpenGL as vertex arrays or as one begin/end strip per particle, and the
// whole rendered frame at 1024 x 768. Needs a display (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Bitmaps.h"
#include "Camera.h"
#include "ParticleDraw.h"
#include "ParticleSystem.h"
#include "Random.h"
#include "Render.h"
#include "SaverWnd.h"
#include "Settings.h"
#include "ShowConfig.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// Five systems whose pools are kept full, drawn into an off-screen window
// (which gives the context).
struct FullShow {
    std::unique_ptr<CSaverWnd> wnd;
    std::vector<std::unique_ptr<CParticleSystem>> systems;
    CCamera camera;
    unsigned particle = 0, ground = 0, emblem = 0;
    std::vector<vexa::SpriteVertex> sprites;
    int width = 0, height = 0;

    FullShow(int w, int h) : sprites(CParticleSystem::kPoolSize * 4), width(w), height(h) {
        Settings settings;
        settings.Sound = 0;
        settings.SysCount = 1;
        wnd = std::make_unique<CSaverWnd>(Resolve(settings, 7u));
        SaverWindowParams params;
        params.offscreen = true;
        params.width = width;
        params.height = height;
        if (!wnd->Create(params)) {
            wnd.reset();
            return;
        }
        particle = vexa::CreateTexture(*vexa::EmbeddedBitmaps().Load(155));
        ground = vexa::CreateTexture(*vexa::EmbeddedBitmaps().Load(154));
        emblem = vexa::CreateTexture(*vexa::EmbeddedBitmaps().Load(163));
        vexa::SeedRandom(7);
        for (int i = 0; i < 5; ++i) {
            auto s = std::make_unique<CParticleSystem>();
            s->m_emissionScale = 200.0f;  // far more than dies each frame
            s->m_lifeScale = 3.0f;
            for (int k = 0; k < 40; ++k) s->Update(0.1f);
            systems.push_back(std::move(s));
        }
    }
    bool Ok() const { return wnd != nullptr; }
    int Live() const {
        int live = 0;
        for (const auto& s : systems) live += s->LiveCount();
        return live;
    }
    void BeginScene() {
        vexa::BeginScene(width, height);
        camera.JumpToView(3);
        vexa::ApplyCamera(camera);
        vexa::DrawGround(ground, 1.0f);
        vexa::SetParticleTexture(particle, true);
        vexa::RotateCamera(camera);
    }
    // Scene, then each system's update, draw list and submission.
    void Frame(bool arrays) {
        BeginScene();
        for (const auto& s : systems) {
            s->Update(kStep);
            const int n = vexa::BuildSprites(s->GetDrawData(), sprites.data());
            if (arrays)
                vexa::SubmitSpritesArrays(sprites.data(), n);
            else
                vexa::SubmitSpritesImmediate(sprites.data(), n);
        }
    }
};

FullShow& Show1024() {
    static FullShow show(1024, 768);
    return show;
}

void BM_SimulationAndDrawList(benchmark::State& state) {
    FullShow& show = Show1024();
    if (!show.Ok()) return state.SkipWithError("no OpenGL context (run under xvfb-run -a)");
    for (auto _ : state) {
        for (const auto& s : show.systems) {
            s->Update(kStep);
            benchmark::DoNotOptimize(vexa::BuildSprites(s->GetDrawData(), show.sprites.data()));
        }
    }
    state.counters["live"] = show.Live();
}
BENCHMARK(BM_SimulationAndDrawList)->Unit(benchmark::kMillisecond);

// CPU side of a frame: simulation, draw lists and their submission. The GL
// queue is drained outside the timing so only the submitting is measured.
void BM_FrameCpu(benchmark::State& state) {
    FullShow& show = Show1024();
    if (!show.Ok()) return state.SkipWithError("no OpenGL context (run under xvfb-run -a)");
    const bool arrays = state.range(0) != 0;
    for (auto _ : state) {
        show.Frame(arrays);
        vexa::FinishFrame();
        state.PauseTiming();
        std::vector<std::uint8_t> pixel;
        vexa::ReadPixels(1, 1, pixel);  // waits for the queue to drain
        state.ResumeTiming();
    }
    state.SetLabel(arrays ? "vertex arrays" : "begin/end per particle");
    state.counters["live"] = show.Live();
}
BENCHMARK(BM_FrameCpu)->Arg(1)->Arg(0)->ArgName("arrays")->Unit(benchmark::kMillisecond);

// A whole rendered frame at 1024 x 768 on the software rasteriser: scene,
// 20,000 sprites, emblem, until the pixels are done.
void BM_RenderedFrame(benchmark::State& state) {
    FullShow& show = Show1024();
    if (!show.Ok()) return state.SkipWithError("no OpenGL context (run under xvfb-run -a)");
    const bool arrays = state.range(0) != 0;
    for (auto _ : state) {
        show.Frame(arrays);
        vexa::DrawEmblem(show.emblem, 1.0f);
        std::vector<std::uint8_t> pixel;
        vexa::ReadPixels(1, 1, pixel);  // the frame is done when its pixels can be read
    }
    state.SetLabel(arrays ? "vertex arrays" : "begin/end per particle");
    state.counters["live"] = show.Live();
}
BENCHMARK(BM_RenderedFrame)->Arg(1)->Arg(0)->ArgName("arrays")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
