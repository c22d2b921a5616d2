#pragma once

#include "ParticleSystem.h"

// What the drawing layer sends to OpenGL for a system, built without a GL context so
// it can be checked exactly; the GL side only submits these arrays.
namespace vexa {

// One vertex of a sprite, interleaved for OpenGL's vertex arrays.
struct SpriteVertex {
    float u, v;
    float r, g, b, a;
    float x, y, z;
};

struct PointVertex {
    float r, g, b, a;
    float x, y, z;
    float pointSize;  // pixels
};

inline constexpr int kSpriteVertices = 4;   // one diamond-shaped strip per particle
inline constexpr float kSpriteHalfDiagonal = 1.033f;  // times the particle size
inline constexpr float kPointSizeFactor = 1.5f;       // pixels per unit of size

// Every live slot in slot order, four vertices each: top, left, right,
// bottom of a diamond in the x-y plane, the square texture laid on it
// turned by 45 degrees. `out` holds room for 4 * data.slots vertices.
// Returns the number of particles written.
//
// `trim` (0 to 0.5) leaves out a border of the texture that is black: the
// texture coordinates run from trim to 1 - trim and the diamond shrinks
// with them, so every pixel that is drawn shows what it showed before, and
// the pixels left out would only have added black.
int BuildSprites(const CParticleSystem::DrawData& data, SpriteVertex* out, float trim = 0.0f);

// Every live slot in slot order, one point each. `out` holds data.slots.
int BuildPoints(const CParticleSystem::DrawData& data, PointVertex* out);

}  // namespace vexa
