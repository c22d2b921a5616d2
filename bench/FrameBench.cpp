// The cost of a frame at 20,000 live particles (five full systems): the
// simulation with the building of the draw lists, their submission to
// OpenGL as vertex arrays or as one begin/end strip per particle, and the
// whole rendered frame at 1024 x 768. Needs a display (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <memory>
#include <vector>

#include "ParticleDraw.h"
#include "ParticleSystem.h"
#include "Random.h"
#include "SaverWnd.h"
#include "Scene.h"
#include "Settings.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// An off-screen show of five systems whose pools are kept full.
struct FullShow {
    Settings settings;
    std::unique_ptr<CSaverWnd> wnd;
    std::vector<vexa::SpriteVertex> sprites;

    FullShow(int width, int height) : sprites(CParticleSystem::kPoolSize * 4) {
        settings.Sound = 0;
        settings.SysCount = 5;
        vexa::SeedRandom(7);
        wnd = std::make_unique<CSaverWnd>(settings);
        SaverWindowParams params;
        params.offscreen = true;
        params.width = width;
        params.height = height;
        if (!wnd->Create(params)) {
            wnd.reset();
            return;
        }
        for (int i = 0; i < wnd->m_systemCount; ++i) {
            CParticleSystem& s = *wnd->m_systems[i];
            s.m_emissionScale = 200.0f;  // far more than dies each frame
            s.m_lifeScale = 3.0f;
            for (int k = 0; k < 40; ++k) s.Update(0.1f);
        }
    }
    bool Ok() const { return wnd != nullptr; }
    int Live() const {
        int live = 0;
        for (int i = 0; i < wnd->m_systemCount; ++i) live += wnd->m_systems[i]->LiveCount();
        return live;
    }
    void BeginScene() {
        int w = 0, h = 0;
        wnd->GetSurfaceSize(w, h);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, w, h);
        vexa::SetProjection(w, h);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        wnd->m_camera.JumpToView(3);
        wnd->m_camera.Apply();
        vexa::DrawGround(wnd->m_groundTexture, 1.0f);
        glBindTexture(GL_TEXTURE_2D, wnd->m_particleTexture);
        glEnable(GL_TEXTURE_2D);
        wnd->m_camera.Rotate();
    }
    // Scene, then each system's update, draw list and submission.
    void Frame(bool arrays) {
        BeginScene();
        for (int i = 0; i < wnd->m_systemCount; ++i) {
            CParticleSystem& s = *wnd->m_systems[i];
            s.Update(kStep);
            const int n = vexa::BuildSprites(s.GetDrawData(), sprites.data());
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
        for (int i = 0; i < show.wnd->m_systemCount; ++i) {
            CParticleSystem& s = *show.wnd->m_systems[i];
            s.Update(kStep);
            benchmark::DoNotOptimize(vexa::BuildSprites(s.GetDrawData(), show.sprites.data()));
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
        glFlush();
        state.PauseTiming();
        glFinish();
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
        vexa::DrawEmblem(show.wnd->m_emblemTexture, 1.0f);
        glFinish();
    }
    state.SetLabel(arrays ? "vertex arrays" : "begin/end per particle");
    state.counters["live"] = show.Live();
}
BENCHMARK(BM_RenderedFrame)->Arg(1)->Arg(0)->ArgName("arrays")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
