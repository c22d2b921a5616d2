/*
 * Runs one emitter's frame: morph the parameters, move the emitter along its path, step the pool,
 * emit into free slots, then remember the position. The pool is kept as field arrays. Particle and
 * Store copy one slot to and from a CParticle record, which the reference update and emission use.
 * Emission draws every random value from the shared generator, in a fixed order per particle.
 */
#include "ParticleSystem.h"

#include <cmath>

#include "ParticlePool.h"
#include "Random.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kGravityUnit = 9.8f;

float Clamp(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}
}  // namespace

Vec3 RandomPathPoint() {
    Vec3 p;
    p.z = 200.0f * SignedRandom() - 100.0f;
    p.y = 100.0f * SignedRandom() + 40.0f;
    p.x = 200.0f * SignedRandom() + 25.0f;
    return p;
}

CParticleSystem::CParticleSystem()
    : m_pool(std::make_unique<Pool>()),
      m_presets(std::make_unique<SystemPreset[]>(kPresetSlots)) {
    // This must come before the Rand() % m_presetCount calls below, because it is what makes
    // m_presetCount nonzero.
    InitPresets();

    const CParticle placeholder;
    for (int i = 0; i < kPoolSize; ++i) {
        // The placeholder's age is 0, which would count as live, so each slot's age is then set to
        // -1 to mark it free.
        Store(i, placeholder);
        m_pool->age[i] = -1.0f;
    }

    m_curPreset = vexa::Rand() % m_presetCount;
    m_nextPreset = vexa::Rand() % m_presetCount;
    ApplyPreset(m_curPreset);

    // The path starts with three equal control points and one random point.
    const Vec3 a = RandomPathPoint();
    m_path[0] = a;
    m_path[1] = a;
    m_path[2] = a;
    m_path[3] = RandomPathPoint();
}

CParticleSystem::~CParticleSystem() = default;

void CParticleSystem::Update(float dt) { Frame(dt, false); }

void CParticleSystem::UpdateReference(float dt) { Frame(dt, true); }

void CParticleSystem::Frame(float dt, bool recordByRecord) {
    Morph(dt);
    MovePath(dt);
    if (recordByRecord)
        StepParticlesOneByOne(dt);
    else
        StepParticles(dt);
    Emit(dt);
    // Updated even when the emitter did not move, so the next frame's emission spreads over only
    // that frame's movement.
    m_oldPos = m_pos;
}

void CParticleSystem::MovePath(float dt) {
    if (!m_moving) return;
    m_pathTimer += dt;
    float t = m_pathTimer / m_pathTime;
    // When a segment ends, the control points shift by one and a new random point is added. Any
    // time past the segment's end is dropped rather than carried over.
    if (t >= 1.0f) {
        m_pathTimer = 0.0f;
        m_path[0] = m_path[1];
        m_path[1] = m_path[2];
        m_path[2] = m_path[3];
        m_path[3] = RandomPathPoint();
        t = 0.0f;
    }
    m_pos = BSplinePoint(m_path[0], m_path[1], m_path[2], m_path[3], t);
}

void CParticleSystem::StepParticlesOneByOne(float dt) {
    for (int i = 0; i < kPoolSize; ++i) {
        if (m_pool->age[i] < 0.0f) continue;
        // Particle() gives a record pointing back at this system, so Update reads the same ground
        // and attract settings as the pool pass. Store writes back age -1 for a particle that
        // died.
        CParticle p = Particle(i);
        p.Update(dt);
        Store(i, p);
    }
}

void CParticleSystem::Emit(float dt) {
    // Fractional particles carry over between frames. At rate 73 and dt 1/60, x is 1.2167, so one
    // particle is emitted and 0.2167 is carried; the next frame gives 1.4333, again one particle.
    const float x = static_cast<float>(m_emissionRate) * m_emissionScale * dt + m_emitCarry;
    // Truncation toward zero; done in float so that a huge scale cannot
    // overflow an integer. Nothing beyond a full pool can be emitted anyway.
    const float whole = std::trunc(x);
    m_emitCarry = x - whole;
    int n = whole >= static_cast<float>(kPoolSize) ? kPoolSize : static_cast<int>(whole);

    // Lowest free slots first; blocks without a free slot are passed over
    // whole (a full pool has only the few slots freed in this frame's pass).
    constexpr int kBlock = 64;
    CParticle p;
    for (int block = 0; block < kPoolSize && n > 0; block += kBlock) {
        const int end = block + kBlock < kPoolSize ? block + kBlock : kPoolSize;
        // With kPoolSize 4000 the last block is 3968..3999, only 32 slots.
        if (!AnyFreeSlot(block, end - block)) continue;
        for (int i = block; i < end && n > 0; ++i) {
            // A slot filled earlier in this loop now has age 0 and is passed over.
            if (m_pool->age[i] >= 0.0f) continue;
            EmitInto(p);
            Store(i, p);
            --n;
        }
    }
}

void CParticleSystem::EmitInto(CParticle& p) const {
    p.m_age = 0.0f;

    // Life is at least 0.1 s, so the rate divisions below never divide by zero.
    const float life =
        Clamp((m_lifeBase + SignedRandom() * m_lifeRange) * m_lifeScale, 0.1f, 10.0f);
    p.m_life = life;

    for (int c = 0; c < 3; ++c) p.m_color[c] = m_colorBase[c] + SignedRandom() * m_colorRange[c];
    p.m_color[3] = 1.0f;
    for (int c = 0; c < 3; ++c) p.m_color[c] = Clamp(p.m_color[c], 0.0f, 1.0f);
    // Each rate takes the value from its start to its target over the particle's life. For example
    // a red of 0.35 living 5.15 s toward 0.8 gets about 0.0874 per second.
    for (int c = 0; c < 3; ++c) p.m_colorRate[c] = (m_colorTarget[c] - p.m_color[c]) / life;
    p.m_colorRate[3] = 0.0f;

    p.m_alpha = Clamp(m_alphaBase + SignedRandom() * m_alphaRange, 0.0f, 1.0f);
    p.m_alphaRate = (m_alphaTarget - p.m_alpha) / life;

    p.m_size = Clamp(m_sizeBase + SignedRandom() * m_sizeRange, 0.5f, 10.0f);
    p.m_sizeRate = (m_sizeTarget - p.m_size) / life;

    // Preset gravity is in units of 9.8 and is clamped to plus or minus 5 units. A base of 2 gives
    // 19.6.
    p.m_gravity =
        Clamp((m_gravityBase + SignedRandom() * m_gravityRange) * kGravityUnit, -49.0f, 49.0f);
    p.m_gravityRate = (m_gravityTarget * kGravityUnit - p.m_gravity) / life;

    p.m_attraction = m_attraction;

    // Somewhere on the emitter's move of the last frame.
    const float along = SignedRandom();
    p.m_pos = m_oldPos + (m_pos - m_oldPos) * along;
    p.m_prevPos = m_pos;

    // A cone around +y: azimuth theta, angle phi away from the axis.
    const float theta = SignedRandom() * 2.0f * kPi;
    // phi can be negative, which puts the point on the opposite side of the axis. A spread of 180
    // degrees therefore covers every direction.
    const float phi = SignedRandom() * m_spread * kPi / 180.0f;
    const Vec3 direction{std::sin(phi) * std::cos(theta), std::cos(phi),
                         std::sin(phi) * std::sin(theta)};

    const float speed =
        Clamp((m_speedBase + SignedRandom() * m_speedRange) * m_speedScale, 0.0f, 250.0f);
    p.m_velocity = direction * speed;

    p.m_system = this;
}

CParticle CParticleSystem::Particle(int slot) const {
    const Pool& s = *m_pool;
    CParticle p;
    p.m_pos = {s.x[slot], s.y[slot], s.z[slot]};
    // The previous position is not stored in the pool, so it reads as the current one; Update
    // overwrites it before using it.
    p.m_prevPos = p.m_pos;
    p.m_velocity = {s.vx[slot], s.vy[slot], s.vz[slot]};
    p.m_color[0] = s.r[slot];
    p.m_color[1] = s.g[slot];
    p.m_color[2] = s.b[slot];
    // The fourth colour component and its rate are not stored; these are the constant values
    // EmitInto gives them.
    p.m_color[3] = 1.0f;
    p.m_colorRate[0] = s.rRate[slot];
    p.m_colorRate[1] = s.gRate[slot];
    p.m_colorRate[2] = s.bRate[slot];
    p.m_colorRate[3] = 0.0f;
    p.m_age = s.age[slot];
    p.m_life = s.life[slot];
    p.m_size = s.size[slot];
    p.m_sizeRate = s.sizeRate[slot];
    p.m_alpha = s.alpha[slot];
    p.m_alphaRate = s.alphaRate[slot];
    p.m_gravity = s.gravity[slot];
    p.m_gravityRate = s.gravityRate[slot];
    p.m_attraction = s.attraction[slot];
    p.m_system = this;
    return p;
}

void CParticleSystem::Store(int slot, const CParticle& p) {
    Pool& s = *m_pool;
    s.x[slot] = p.m_pos.x;
    s.y[slot] = p.m_pos.y;
    s.z[slot] = p.m_pos.z;
    s.vx[slot] = p.m_velocity.x;
    s.vy[slot] = p.m_velocity.y;
    s.vz[slot] = p.m_velocity.z;
    s.r[slot] = p.m_color[0];
    s.g[slot] = p.m_color[1];
    s.b[slot] = p.m_color[2];
    s.rRate[slot] = p.m_colorRate[0];
    s.gRate[slot] = p.m_colorRate[1];
    s.bRate[slot] = p.m_colorRate[2];
    s.age[slot] = p.m_age;
    s.life[slot] = p.m_life;
    s.size[slot] = p.m_size;
    s.sizeRate[slot] = p.m_sizeRate;
    s.alpha[slot] = p.m_alpha;
    s.alphaRate[slot] = p.m_alphaRate;
    s.gravity[slot] = p.m_gravity;
    s.gravityRate[slot] = p.m_gravityRate;
    s.attraction[slot] = p.m_attraction;
}

// The pointers point into the pool, so they stay valid as long as the system does and show the
// next frame's changes.
CParticleSystem::DrawData CParticleSystem::GetDrawData() const {
    const Pool& s = *m_pool;
    return {s.x, s.y, s.z, s.r, s.g, s.b, s.alpha, s.size, s.age, kPoolSize};
}

int CParticleSystem::LiveCount() const {
    int live = 0;
    // Uses the same live test, age >= 0, as drawing and emission.
    for (int i = 0; i < kPoolSize; ++i) live += m_pool->age[i] >= 0.0f;
    return live;
}
