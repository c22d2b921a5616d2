// Steady-state frames of five particle systems with full pools (20,000 live
// particles), ground and attraction on. The frame time is the benchmark's own
// time; ns_per_particle divides it by the live particles stepped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ParticlePool.h"
#include "ParticleSystem.h"
#include "Random.h"

namespace {

constexpr int kSystems = 5;
constexpr float kStep = 1.0f / 60.0f;

std::vector<std::unique_ptr<CParticleSystem>> FullSystems() {
    vexa::SeedRandom(12345);
    std::vector<std::unique_ptr<CParticleSystem>> systems;
    for (int i = 0; i < kSystems; ++i) {
        auto s = std::make_unique<CParticleSystem>();
        s->SetMorphing(0, 5.0f, 10.0f);
        s->ApplyPreset(0);  // moving, attracting
        s->m_ground = true;
        // 730 particles a second living 9.8 s: more than the pool holds, so
        // every slot freed in the pass is taken again in the same frame.
        s->m_emissionScale = 10.0f;
        s->m_lifeScale = 1.9f;
        systems.push_back(std::move(s));
    }
    // Long enough for the first generation to have died: ages are spread.
    for (int frame = 0; frame < 1500; ++frame)
        for (auto& s : systems) s->Update(kStep);
    return systems;
}

// One frame of all systems; kept out of line so that a profiler run (callgrind
// --toggle-collect) can count the timed frames apart from the warm-up.
template <bool kReference>
[[gnu::noinline]] void SteadyFrame(std::vector<std::unique_ptr<CParticleSystem>>& systems) {
    for (auto& s : systems) {
        if constexpr (kReference)
            s->UpdateReference(kStep);
        else
            s->Update(kStep);
    }
}

template <bool kReference>
void EngineFrame(benchmark::State& state) {
    auto systems = FullSystems();
    const auto start = std::chrono::steady_clock::now();
    for (auto& s : systems) {
        if (s->LiveCount() != CParticleSystem::kPoolSize) {
            state.SkipWithError("pool not full after the warm-up");
            return;
        }
    }
    for (auto _ : state) {
        SteadyFrame<kReference>(systems);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    int live = 0;
    for (auto& s : systems) live += s->LiveCount();
    if (live != kSystems * CParticleSystem::kPoolSize) state.SkipWithError("pool ran empty");
    const double steps = static_cast<double>(state.iterations()) * live;
    state.counters["ns_per_particle"] = elapsed.count() / steps;
}

// The build of the pass that the processor gets by default (the widest).
void BM_EngineFrame(benchmark::State& state) { EngineFrame<false>(state); }

// Each build of the pass, for comparison.
void BM_EngineFrameWidth(benchmark::State& state, vexa::PassWidth width) {
    const vexa::PassWidth chosen = vexa::CurrentPassWidth();
    if (!vexa::UsePassWidth(width)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    EngineFrame<false>(state);
    vexa::UsePassWidth(chosen);
}

// Every live particle stepped as a CParticle record, one by one.
void BM_EngineFrameRecordByRecord(benchmark::State& state) { EngineFrame<true>(state); }

}  // namespace

BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrameWidth, baseline, vexa::PassWidth::kBaseline)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrameWidth, avx2, vexa::PassWidth::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineFrameWidth, avx512, vexa::PassWidth::kAvx512)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrameRecordByRecord)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
