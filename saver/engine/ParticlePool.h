#pragma once

#include "ParticleSystem.h"

// One array per particle field. m_prevPos is not among them: the step sets it
// before reading it, so it never has to outlive the step. The fourth colour
// components are not kept either: nothing reads them.
struct alignas(64) CParticleSystem::Pool {
    static constexpr int N = kPoolSize;
    float age[N];
    float life[N];
    float x[N], y[N], z[N];
    float vx[N], vy[N], vz[N];
    float r[N], g[N], b[N];
    float rRate[N], gRate[N], bRate[N];
    float alpha[N], alphaRate[N];
    float size[N], sizeRate[N];
    float gravity[N], gravityRate[N];
    float attraction[N];
};

namespace vexa {

// Which build of the particle pass runs. All give the same results; the
// widest the processor supports is chosen at first use. Tests and
// benchmarks may pick another to compare them.
enum class PassWidth { kBaseline, kAvx2, kAvx512 };
bool PassWidthSupported(PassWidth width);
bool UsePassWidth(PassWidth width);  // false when the processor lacks it
PassWidth CurrentPassWidth();

}  // namespace vexa
