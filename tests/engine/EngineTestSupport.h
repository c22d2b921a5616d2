#pragma once

#include <memory>

#include "ParticleSystem.h"
#include "Random.h"

// A system built from a fixed seed that keeps one look: no morphing, so the
// emission parameters stay those of the preset (or whatever the test sets).
inline std::unique_ptr<CParticleSystem> MakeSystem(int preset, std::uint32_t seed = 7) {
    vexa::SeedRandom(seed);
    auto system = std::make_unique<CParticleSystem>();
    system->SetMorphing(0, 5.0f, 10.0f);
    system->ApplyPreset(preset);
    return system;
}
