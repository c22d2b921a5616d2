// The particle pass over the whole pool: the same arithmetic as
// CParticle::Update, in the same order, written without branches so that the
// compiler can step several slots at once. Free slots and slots that die are
// computed too and then given back their old values, so results match the
// record-by-record step bit for bit (no contraction into fused multiply-adds:
// the build keeps a*b+c as two roundings). On x86-64 the pass is built once
// more for AVX2 and for AVX-512 and the widest the processor has is taken;
// IEEE arithmetic rounds the same at every width.
#include <cmath>

#include "ParticlePool.h"

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
// Only with this defined are the AVX2 and AVX-512 builds compiled and the processor asked what it
// supports; otherwise every width resolves to the baseline.
#define VEXA_PASS_DISPATCH 1
#endif

namespace {

using Pool = CParticleSystem::Pool;

// The two flags are template parameters, so each of the four builds has a loop body with no test
// of them per slot.
template <bool kGround, bool kAttract>
[[gnu::always_inline]] inline void StepPool(Pool& p, float dt, Vec3 emitter) {
    for (int i = 0; i < Pool::N; ++i) {
        const float age0 = p.age[i];
        const float age = age0 + dt;
        // A free slot has a negative age. A slot that dies in this step is marked -1 and keeps
        // every other field.
        const bool live = age0 >= 0.0f;
        const bool dies = age >= p.life[i];
        // A bitwise & rather than &&, so no branch is needed.
        const bool moves = live & !dies;
        p.age[i] = live ? (dies ? -1.0f : age) : age0;

        const float x0 = p.x[i], y0 = p.y[i], z0 = p.z[i];
        const float vx0 = p.vx[i], vy0 = p.vy[i], vz0 = p.vz[i];
        // The new state is computed for every slot, live or not, and the writes below keep only
        // what a moving slot would get.
        const float x = x0 + vx0 * dt;
        float y = y0 + vy0 * dt;
        const float z = z0 + vz0 * dt;
        float vy = vy0;
        if constexpr (kGround) {
            const bool below = y < CParticleSystem::kGroundY;
            const bool rests = vy0 > CParticleSystem::kRestSpeed;
            // The same cases as CParticle::Update's branch, written as selects on the moved height
            // and the old vertical speed.
            y = below ? (rests ? CParticleSystem::kGroundY : y0) : y;
            vy = below ? (rests ? 0.0f : vy0 * CParticleSystem::kBounce) : vy0;
        }

        const float gf = p.gravity[i];
        // Gravity is added to the vertical speed after the ground case, as in Update, using the
        // gravity factor from before this step's drift.
        float vx = vx0 + GRAVITY.x * gf * dt;
        vy = vy + GRAVITY.y * gf * dt;
        float vz = vz0 + GRAVITY.z * gf * dt;
        if constexpr (kAttract) {
            const float dx = emitter.x - x, dy = emitter.y - y, dz = emitter.z - z;
            // For a free slot or one sitting on the emitter this can divide by zero and give inf
            // or NaN. The pulls and moves selects throw such values away.
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const bool pulls = distance > 0.0f;
            const float a = p.attraction[i];
            // The grouping (dx / distance) * a * dt matches Update's d / distance * m_attraction *
            // dt, so the roundings agree.
            const float pvx = vx + dx / distance * a * dt;
            const float pvy = vy + dy / distance * a * dt;
            const float pvz = vz + dz / distance * a * dt;
            vx = pulls ? pvx : vx;
            vy = pulls ? pvy : vy;
            vz = pulls ? pvz : vz;
        }

        // Free and dying slots get their old values back here, which keeps the pass equal to the
        // record-by-record step.
        p.x[i] = moves ? x : x0;
        p.y[i] = moves ? y : y0;
        p.z[i] = moves ? z : z0;
        p.vx[i] = moves ? vx : vx0;
        p.vy[i] = moves ? vy : vy0;
        p.vz[i] = moves ? vz : vz0;

        const float r0 = p.r[i], g0 = p.g[i], b0 = p.b[i];
        const float alpha0 = p.alpha[i], size0 = p.size[i];
        const float r = r0 + p.rRate[i] * dt;
        const float g = g0 + p.gRate[i] * dt;
        const float b = b0 + p.bRate[i] * dt;
        const float alpha = alpha0 + p.alphaRate[i] * dt;
        const float size = size0 + p.sizeRate[i] * dt;
        // The gravity drift starts from gf, the factor already used for this step's velocity, just
        // as Update changes m_gravity last.
        const float gravity = gf + p.gravityRate[i] * dt;
        p.r[i] = moves ? r : r0;
        p.g[i] = moves ? g : g0;
        p.b[i] = moves ? b : b0;
        p.alpha[i] = moves ? alpha : alpha0;
        p.size[i] = moves ? size : size0;
        p.gravity[i] = moves ? gravity : gf;
    }
}

// Chooses one of the four builds once per call rather than testing ground and attract inside the
// loop.
[[gnu::always_inline]] inline void Step(Pool& p, float dt, Vec3 emitter, bool ground,
                                        bool attract) {
    if (ground) {
        if (attract)
            StepPool<true, true>(p, dt, emitter);
        else
            StepPool<true, false>(p, dt, emitter);
    } else {
        if (attract)
            StepPool<false, true>(p, dt, emitter);
        else
            StepPool<false, false>(p, dt, emitter);
    }
}

// Reports whether any of count ages starting at age is not >= 0. That counts NaN as free too, and
// no other state is read.
[[gnu::always_inline]] inline bool AnyFree(const float* age, int count) {
    int any = 0;  // an int: the vectoriser does not reduce over bool
    for (int i = 0; i < count; ++i) any |= !(age[i] >= 0.0f);
    return any != 0;
}

using StepFn = void (*)(Pool&, float, Vec3, bool, bool);
using AnyFreeFn = bool (*)(const float*, int);

void StepBaseline(Pool& p, float dt, Vec3 e, bool g, bool a) { Step(p, dt, e, g, a); }
bool AnyFreeBaseline(const float* age, int count) { return AnyFree(age, count); }

#ifdef VEXA_PASS_DISPATCH
// always_inline on Step and StepPool makes their bodies compile here under the caller's target, so
// this is a real AVX2 build of the same loop.
[[gnu::target("avx2")]] void StepAvx2(Pool& p, float dt, Vec3 e, bool g, bool a) {
    Step(p, dt, e, g, a);
}
[[gnu::target("avx2")]] bool AnyFreeAvx2(const float* age, int count) {
    return AnyFree(age, count);
}
[[gnu::target("avx512f")]] void StepAvx512(Pool& p, float dt, Vec3 e, bool g, bool a) {
    Step(p, dt, e, g, a);
}
[[gnu::target("avx512f")]] bool AnyFreeAvx512(const float* age, int count) {
    return AnyFree(age, count);
}
#endif

struct Pass {
    vexa::PassWidth width;
    StepFn step;
    AnyFreeFn anyFree;
};

// With dispatch off, every width falls through to the baseline entry, and its width field says
// kBaseline.
Pass PassFor(vexa::PassWidth width) {
    switch (width) {
#ifdef VEXA_PASS_DISPATCH
        case vexa::PassWidth::kAvx512:
            return {width, StepAvx512, AnyFreeAvx512};
        case vexa::PassWidth::kAvx2:
            return {width, StepAvx2, AnyFreeAvx2};
#endif
        default:
            return {vexa::PassWidth::kBaseline, StepBaseline, AnyFreeBaseline};
    }
}

// Chosen on first use, trying the widest width first. It returns a reference so that UsePassWidth
// can replace the choice afterwards.
Pass& CurrentPass() {
    static Pass pass = [] {
        for (auto w : {vexa::PassWidth::kAvx512, vexa::PassWidth::kAvx2})
            if (vexa::PassWidthSupported(w)) return PassFor(w);
        return PassFor(vexa::PassWidth::kBaseline);
    }();
    return pass;
}

}  // namespace

namespace vexa {

// Only the baseline is reported as supported when dispatch is compiled out.
bool PassWidthSupported(PassWidth width) {
    switch (width) {
        case PassWidth::kBaseline:
            return true;
#ifdef VEXA_PASS_DISPATCH
        case PassWidth::kAvx2:
            return __builtin_cpu_supports("avx2");
        case PassWidth::kAvx512:
            return __builtin_cpu_supports("avx512f");
#endif
        default:
            return false;
    }
}

// Leaves the current choice untouched when the processor lacks the requested width.
bool UsePassWidth(PassWidth width) {
    if (!PassWidthSupported(width)) return false;
    CurrentPass() = PassFor(width);
    return true;
}

PassWidth CurrentPassWidth() { return CurrentPass().width; }

}  // namespace vexa

void CParticleSystem::StepParticles(float dt) {
    // The emitter position passed here is the one MovePath set earlier in this frame.
    CurrentPass().step(*m_pool, dt, m_pos, m_ground, m_attract);
}

bool CParticleSystem::AnyFreeSlot(int first, int count) const {
    // The caller must keep first and first + count within the pool.
    return CurrentPass().anyFree(m_pool->age + first, count);
}
