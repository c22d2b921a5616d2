#pragma once

#include <cstdint>
#include <memory>

#include "Particle.h"
#include "Vec3.h"

// One look of a particle system: the emission parameters a preset puts into
// force (see CParticleSystem for what each one means).
struct SystemPreset {
    float colorBase[3];
    float colorRange[3];
    float colorTarget[3];
    float alphaBase, alphaRange, alphaTarget;
    float sizeBase, sizeRange, sizeTarget;
    float speedBase, speedRange;
    float spread;  // degrees
    float lifeBase, lifeRange;  // seconds
    float attraction;
    float gravityBase, gravityRange, gravityTarget;  // units of 9.8
    std::uint32_t emissionRate;  // particles per second
    bool moving;
    bool attract;

    bool operator==(const SystemPreset&) const = default;
};

// One emitter with its own pool of particles and its own table of looks.
//
// Public surface shared with the show (window creation, frame loop, music
// step, drawing). The pool is kept as one array per particle field so that the
// step runs over whole arrays and drawing reads live slots in slot order.
class CParticleSystem {
public:
    static constexpr int kPoolSize = 4000;
    static constexpr int kPresetSlots = 20;
    static constexpr int kPresetsInUse = 8;
    static constexpr float kGroundY = -25.0f;    // height of the ground bounce
    static constexpr float kRestSpeed = -5.0f;   // slower falls come to rest there
    static constexpr float kBounce = -0.5f;      // vertical speed kept by a bounce

    CParticleSystem();  // throws std::bad_alloc when the pool cannot be had
    virtual ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    // One frame: morph cycle, emitter path, particle step, emission.
    void Update(float dt);
    // The same frame with every live particle stepped as a CParticle record,
    // one by one. Slow; Update must give bit for bit the same results.
    void UpdateReference(float dt);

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

    // A copy of one slot as a particle record. The position before the last
    // step is not kept between frames (only the ground bounce inside the step
    // needs it), so m_prevPos reads as the current position.
    CParticle Particle(int slot) const;
    // Puts a record into a slot (0 .. kPoolSize - 1); a negative age frees it.
    void PutParticle(int slot, const CParticle& p) { Store(slot, p); }
    const SystemPreset& Preset(int index) const { return m_presets[index]; }

    // Set by the show that owns the system between frames.
    Vec3 m_oldPos;
    Vec3 m_pos;
    Vec3 m_direction;  // stays zero: the emitter has no heading of its own
    float m_emissionScale = 1.0f;
    float m_lifeScale = 1.0f;
    float m_speedScale = 1.0f;
    bool m_ground = false;
    float m_pathTime = 2.0f;

    // Emission parameters, from the preset in force (or a blend of two).
    float m_gravityBase = 0.0f, m_gravityRange = 0.0f, m_gravityTarget = 0.0f;
    float m_sizeBase = 0.0f, m_sizeRange = 0.0f, m_sizeTarget = 0.0f;
    float m_alphaBase = 0.0f, m_alphaRange = 0.0f, m_alphaTarget = 0.0f;
    float m_colorBase[4] = {};
    float m_colorRange[4] = {};
    float m_colorTarget[4] = {};
    std::uint32_t m_emissionRate = 0;
    float m_speedBase = 0.0f, m_speedRange = 0.0f;
    bool m_attract = false;
    float m_lifeBase = 0.0f, m_lifeRange = 0.0f;
    float m_spread = 0.0f;
    float m_attraction = 0.0f;
    bool m_moving = false;

    // Morph cycle and path.
    bool m_morphOn = true;
    float m_morphTime = 5.0f;
    float m_holdTime = 10.0f;
    float m_morphTimer = 0.0f;
    int m_presetCount = 0;
    int m_curPreset = 0;
    int m_nextPreset = 0;
    float m_pathTimer = 0.0f;
    Vec3 m_path[4];
    float m_emitCarry = 0.0f;

    // The storage of the pool, one array per particle field (engine-internal).
    struct Pool;

private:

    void Frame(float dt, bool recordByRecord);
    void Morph(float dt);
    void MovePath(float dt);
    void StepParticles(float dt);
    void StepParticlesOneByOne(float dt);
    void Emit(float dt);
    bool AnyFreeSlot(int first, int count) const;
    void EmitInto(CParticle& p) const;
    void Store(int slot, const CParticle& p);

    std::unique_ptr<Pool> m_pool;
    std::unique_ptr<SystemPreset[]> m_presets;
};

// A random point for the emitter's path: x -175..225, y -60..140, z -300..100.
Vec3 RandomPathPoint();
