#pragma once

#include "Vec3.h"

class CParticleSystem;

// Pull of the ground on a particle; a particle's acceleration is GRAVITY times
// its own gravity factor.
inline constexpr Vec3 GRAVITY{0.0f, -9.8f, 0.0f};

// One particle: the record a system emits into a free slot of its pool and the
// step that moves it by one frame.
class CParticle {
public:
    CParticle() = default;
    virtual ~CParticle() = default;
    CParticle(const CParticle&) = default;
    CParticle& operator=(const CParticle&) = default;

    // Advances a live particle (m_age >= 0) by dt > 0 seconds. Returns false
    // when the particle died in this call; its slot is free again then.
    bool Update(float dt);

    Vec3 m_prevPos;
    Vec3 m_pos;
    Vec3 m_velocity;
    float m_color[4] = {1.0f, 0.5f, 0.2f, 0.5f};
    float m_colorRate[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_age = 0.0f;  // negative: the slot is free
    float m_life = -1000.0f;
    float m_size = 1.0f;
    float m_sizeRate = 0.0f;
    float m_alpha = 0.0f;
    float m_alphaRate = 0.0f;
    float m_gravity = 0.0f;
    float m_gravityRate = 0.0f;
    float m_attraction = 25.0f;
    const CParticleSystem* m_system = nullptr;  // not owned
};
