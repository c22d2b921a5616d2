/*
 * Turns the live slots of a system's draw data into packed vertex arrays, skipping free slots so
 * that the output has no gaps.
 */
#include "ParticleDraw.h"

namespace vexa {

int BuildSprites(const CParticleSystem::DrawData& d, SpriteVertex* out, float trim) {
    const float t0 = trim, t1 = 1.0f - trim;
    // The diamond shrinks by the same factor as the texture range. With trim 0.1 the coordinates
    // run from 0.1 to 0.9 and the half-diagonal is 1.033 * 0.8 = 0.8264 times the size.
    const float scale = kSpriteHalfDiagonal * (1.0f - 2.0f * trim);
    int n = 0;
    for (int i = 0; i < d.slots; ++i) {
        if (d.age[i] < 0.0f) continue;
        const float h = scale * d.size[i];
        const float x = d.x[i], y = d.y[i], z = d.z[i];
        const float r = d.r[i], g = d.g[i], b = d.b[i], a = d.alpha[i];
        // Each particle takes four consecutive vertices, counted over written particles only, so
        // free slots leave no gaps.
        SpriteVertex* v = out + static_cast<long>(n) * kSpriteVertices;
        v[0] = {t0, t0, r, g, b, a, x, y + h, z};
        v[1] = {t1, t0, r, g, b, a, x - h, y, z};
        v[2] = {t0, t1, r, g, b, a, x + h, y, z};
        v[3] = {t1, t1, r, g, b, a, x, y - h, z};
        ++n;
    }
    return n;
}

int BuildPoints(const CParticleSystem::DrawData& d, PointVertex* out) {
    int n = 0;
    for (int i = 0; i < d.slots; ++i) {
        if (d.age[i] < 0.0f) continue;
        // The point size in pixels follows the particle size, for example size 4 gives 6 pixels.
        out[n++] = {d.r[i], d.g[i], d.b[i], d.alpha[i], d.x[i], d.y[i], d.z[i],
                    kPointSizeFactor * d.size[i]};
    }
    return n;
}

}  // namespace vexa
