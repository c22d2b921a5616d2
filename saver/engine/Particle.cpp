/*
 * Moves one particle record forward by one frame: it ages, moves, bounces on the ground, then
 * gains gravity, the emitter's pull and its colour, size and gravity drift, in that order.
 */
#include "Particle.h"

#include "ParticleSystem.h"

bool CParticle::Update(float dt) {
    const float age = m_age + dt;
    if (age >= m_life) {
        m_age = -1.0f;
        return false;
    }
    m_age = age;

    m_prevPos = m_pos;
    m_pos = m_pos + m_velocity * dt;

    if (m_system->m_ground && m_pos.y < CParticleSystem::kGroundY) {
        // A fall slower than kRestSpeed settles on the ground and stops. A faster one goes back to
        // its old height, and its vertical speed is halved and reversed.
        if (m_velocity.y > CParticleSystem::kRestSpeed) {
            m_pos.y = CParticleSystem::kGroundY;
            m_velocity.y = 0.0f;
        } else {
            m_pos.y = m_prevPos.y;
            m_velocity.y = m_velocity.y * CParticleSystem::kBounce;
        }
    }

    m_velocity = m_velocity + GRAVITY * m_gravity * dt;

    if (m_system->m_attract) {
        const Vec3 d = m_system->m_pos - m_pos;
        const float distance = d.Length();
        // On the emitter itself the pull has no direction: leave the velocity alone.
        if (distance > 0.0f) m_velocity = m_velocity + d / distance * m_attraction * dt;
    }

    for (int c = 0; c < 3; ++c) m_color[c] += m_colorRate[c] * dt;
    m_alpha += m_alphaRate * dt;
    m_size += m_sizeRate * dt;
    m_gravity += m_gravityRate * dt;
    return true;
}
