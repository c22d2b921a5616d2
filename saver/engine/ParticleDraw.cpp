#include "ParticleDraw.h"

namespace vexa {

int BuildSprites(const CParticleSystem::DrawData& d, SpriteVertex* out) {
    int n = 0;
    for (int i = 0; i < d.slots; ++i) {
        if (d.age[i] < 0.0f) continue;
        const float h = kSpriteHalfDiagonal * d.size[i];
        const float x = d.x[i], y = d.y[i], z = d.z[i];
        const float r = d.r[i], g = d.g[i], b = d.b[i], a = d.alpha[i];
        SpriteVertex* v = out + static_cast<long>(n) * kSpriteVertices;
        v[0] = {0, 0, r, g, b, a, x, y + h, z};
        v[1] = {1, 0, r, g, b, a, x - h, y, z};
        v[2] = {0, 1, r, g, b, a, x + h, y, z};
        v[3] = {1, 1, r, g, b, a, x, y - h, z};
        ++n;
    }
    return n;
}

int BuildPoints(const CParticleSystem::DrawData& d, PointVertex* out) {
    int n = 0;
    for (int i = 0; i < d.slots; ++i) {
        if (d.age[i] < 0.0f) continue;
        out[n++] = {d.r[i], d.g[i], d.b[i], d.alpha[i], d.x[i], d.y[i], d.z[i],
                    kPointSizeFactor * d.size[i]};
    }
    return n;
}

}  // namespace vexa
