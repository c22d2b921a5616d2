/*
 * Turns a particle system's built vertices into OpenGL 1.1 draws and applies the camera's matrix
 * steps. DrawSystem clamps the system's slot count to the pool and has BuildPoints or BuildSprites
 * fill scratch arrays kept across calls. It passes the count they return to SubmitPoints or
 * SubmitSpritesArrays, and the sprite path draws all its particles with one indexed call over a
 * shared index table. ApplyCamera and RotateCamera hand the camera's list of rotations and
 * translations to the current matrix in order.
 */
#include <GL/gl.h>

#include <vector>

#include "Camera.h"
#include "ParticleDraw.h"
#include "Render.h"

namespace vexa {
namespace {

// Two triangles per diamond, the same two a four-vertex strip makes
// (0 1 2, then 2 1 3), so the picture matches one strip per particle.
const GLushort* SpriteIndices() {
    // Built once on first use and shared by every later draw: particle p's vertices start at p *
    // kSpriteVertices, so its six indices are offset by that base. As the indices are 16-bit, the
    // last particle's base plus 3 has to fit in 16 bits.
    static const std::vector<GLushort> indices = [] {
        std::vector<GLushort> v;
        v.reserve(CParticleSystem::kPoolSize * 6);
        for (int p = 0; p < CParticleSystem::kPoolSize; ++p) {
            const auto b = static_cast<GLushort>(p * kSpriteVertices);
            for (GLushort k : {0, 1, 2, 2, 1, 3}) v.push_back(static_cast<GLushort>(b + k));
        }
        return v;
    }();
    return indices.data();
}

void MultiplyOps(const CCamera::MatrixOp* ops, int count) {
    for (int i = 0; i < count; ++i) {
        const CCamera::MatrixOp& op = ops[i];
        // Each op multiplies the current matrix in list order; rotations and translations do not
        // commute, so the order the camera gives is kept.
        if (op.kind == CCamera::MatrixOp::kRotate)
            glRotatef(op.angle, op.x, op.y, op.z);
        else
            glTranslatef(op.x, op.y, op.z);
    }
}

}  // namespace

void SubmitSpritesArrays(const SpriteVertex* vertices, int particles) {
    if (particles <= 0) return;
    constexpr GLsizei stride = sizeof(SpriteVertex);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // All three pointers share the stride of one SpriteVertex, each starting at its own field of
    // the first vertex.
    glTexCoordPointer(2, GL_FLOAT, stride, &vertices->u);
    glColorPointer(4, GL_FLOAT, stride, &vertices->r);
    glVertexPointer(3, GL_FLOAT, stride, &vertices->x);
    // Six indices per particle: e.g. 100 particles read the first 600 entries of the index table.
    glDrawElements(GL_TRIANGLES, particles * 6, GL_UNSIGNED_SHORT, SpriteIndices());
    // Switched off after the draw so no later array draw reads this call's scratch pointers.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void SubmitSpritesImmediate(const SpriteVertex* vertices, int particles) {
    for (int p = 0; p < particles; ++p) {
        const SpriteVertex* v = vertices + p * kSpriteVertices;
        // One colour per particle, taken from its first vertex; the other vertices' colours are
        // not read here.
        glColor4f(v->r, v->g, v->b, v->a);
        glBegin(GL_TRIANGLE_STRIP);
        for (int k = 0; k < kSpriteVertices; ++k) {
            glTexCoord2f(v[k].u, v[k].v);
            glVertex3f(v[k].x, v[k].y, v[k].z);
        }
        glEnd();
    }
}

void SubmitPoints(const PointVertex* points, int count) {
    // The point size cannot vary inside one array draw in OpenGL 1.1, so each
    // point is its own primitive, as the sizes differ from particle to particle.
    for (int i = 0; i < count; ++i) {
        const PointVertex& p = points[i];
        glColor4f(p.r, p.g, p.b, p.a);
        glPointSize(p.pointSize);
        glBegin(GL_POINTS);
        glVertex3f(p.x, p.y, p.z);
        glEnd();
    }
}

}  // namespace vexa

namespace vexa {

void DrawSystem(const CParticleSystem& system, bool points, float trim) {
    // Scratch room for one system, taken once: nothing is allocated per frame.
    static std::vector<SpriteVertex> sprites(
        static_cast<size_t>(CParticleSystem::kPoolSize) * kSpriteVertices);
    static std::vector<PointVertex> dots(CParticleSystem::kPoolSize);
    CParticleSystem::DrawData data = system.GetDrawData();
    // Clamped so the builders are never handed more slots than the scratch arrays were sized for.
    if (data.slots > CParticleSystem::kPoolSize) data.slots = CParticleSystem::kPoolSize;
    if (points) {
        // The count the builder returns, not the slot count, is what gets submitted.
        SubmitPoints(dots.data(), BuildPoints(data, dots.data()));
    } else {
        SubmitSpritesArrays(sprites.data(), BuildSprites(data, sprites.data(), trim));
    }
}

void ApplyCamera(const CCamera& camera) {
    const auto ops = camera.ApplyOps();
    MultiplyOps(ops.data(), static_cast<int>(ops.size()));
}

void RotateCamera(const CCamera& camera) {
    const auto ops = camera.RotateOps();
    MultiplyOps(ops.data(), static_cast<int>(ops.size()));
}

}  // namespace vexa
