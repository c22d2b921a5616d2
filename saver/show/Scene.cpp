#include "Scene.h"

#include <GL/gl.h>

#include <cmath>

#include "ParticleSystem.h"

namespace vexa {

float SceneFade(float elapsed) {
    const float fade = elapsed / kFadeSeconds;
    return fade > 1.0f ? 1.0f : fade;
}

float EmblemAlpha(float elapsed) {
    return (std::fabs(std::sin(elapsed)) + 1.0f) * 0.5f * SceneFade(elapsed);
}

void SetProjection(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    glFrustum(-4.0f, 4.0f, -4.0f * aspect, 4.0f * aspect, 4.0f, 4096.0f);
}

void DrawGround(unsigned texture, float fade) {
    if (texture != 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(0.3f, 0.6f, 0.9f, fade);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-250.0f, 0.0f, -250.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(250.0f, 0.0f, -250.0f);
    glColor4f(0.4f, 0.2f, 0.4f, fade);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-250.0f, 0.0f, 250.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(250.0f, 0.0f, 250.0f);
    glEnd();
}

void DrawEmblem(unsigned texture, float alpha) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    if (texture != 0) glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.5f, -0.95f, 0.5f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(0.9f, -0.95f, 0.5f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.5f, -0.7f, 0.5f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(0.9f, -0.7f, 0.5f);
    glEnd();
}

void DrawScene(const SceneFrame& f, CCamera& camera, CParticleSystem* const* systems,
               int systemCount, const SceneTextures& textures) {
    // The frustum needs an area; a collapsed window shows nothing.
    if (f.width <= 0 || f.height <= 0) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, f.width, f.height);
    SetProjection(f.width, f.height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera.Update(f.dt);
    camera.Apply();
    const float fade = SceneFade(f.elapsed);
    if (f.ground) DrawGround(textures.ground, fade);
    glDisable(GL_TEXTURE_2D);
    if (f.texture && textures.particle != 0) {
        glBindTexture(GL_TEXTURE_2D, textures.particle);
        glEnable(GL_TEXTURE_2D);
    }
    camera.Rotate();
    if (f.elapsed > kSystemsStart) {
        for (int i = 0; i < systemCount; ++i) {
            if (!systems[i]) continue;
            systems[i]->Update(f.dt);
            systems[i]->Draw(!f.texture);
        }
    }
    DrawEmblem(textures.emblem, EmblemAlpha(f.elapsed));
}

}  // namespace vexa
