#pragma once

#include <cstdint>

#include "Vec3.h"

// One emitter with its own pool of particles and its own table of looks.
//
// Public surface shared with the show (window creation, frame loop, music
// step, drawing). The storage behind it is the engine's own business.
class CParticleSystem {
public:
    static constexpr int kPoolSize = 4000;
    static constexpr int kPresetSlots = 20;

    CParticleSystem();  // throws std::bad_alloc when the pool cannot be had
    virtual ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    void Update(float dt);
    // Sends the live particles to OpenGL (sprites, or points when asked);
    // defined with the drawing code, apart from the simulation.
    void Draw(bool points) const;

    void SetMorphing(int mode, float morphTime, float holdTime);
    void InitPresets();
    void ApplyPreset(int index);
    void BlendPresets(int from, int to, float f);

    // Read-only view of the pool in slot order for drawing: a slot is live
    // when age[i] >= 0.
    struct DrawData {
        const float* x;
        const float* y;
        const float* z;
        const float* r;
        const float* g;
        const float* b;
        const float* alpha;
        const float* size;
        const float* age;
        int slots;
    };
    DrawData GetDrawData() const;
    int LiveCount() const;

    // Written and read by the show between frames.
    Vec3 m_oldPos;
    Vec3 m_pos;
    Vec3 m_direction;
    float m_emissionScale = 1.0f;
    float m_lifeScale = 1.0f;
    float m_speedScale = 1.0f;
    bool m_ground = false;
    float m_pathTime = 2.0f;

    // The engine adds the remaining fields (emission parameters, timers,
    // presets, path, pool) below.
};
