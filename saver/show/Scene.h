#pragma once

#include "Camera.h"

class CParticleSystem;

// The scenery of a frame and the drawing between the window size and the
// buffer swap: projection, camera, ground plane, particle systems, emblem.
namespace vexa {

inline constexpr float kSystemsStart = 3.0f;  // seconds before the systems run
inline constexpr float kFadeSeconds = 4.0f;   // ground and emblem fade in

struct SceneTextures {
    unsigned particle = 0;
    unsigned ground = 0;
    unsigned emblem = 0;
};

struct SceneFrame {
    int width = 0;   // drawing surface, pixels
    int height = 0;
    float elapsed = 0.0f;
    float dt = 0.0f;
    bool ground = true;     // the Ground setting is on
    bool texture = true;    // the Texture setting is on (else points)
};

// 0 at the first frame, 1 from kFadeSeconds on.
float SceneFade(float elapsed);
// White light of the emblem: pulses between half and full strength.
float EmblemAlpha(float elapsed);

// Everything of one frame between the size and the swap. A surface without
// area draws nothing and leaves the camera and systems where they are.
void DrawScene(const SceneFrame& frame, CCamera& camera, CParticleSystem* const* systems,
               int systemCount, const SceneTextures& textures);

void SetProjection(int width, int height);
void DrawGround(unsigned texture, float fade);
void DrawEmblem(unsigned texture, float alpha);

}  // namespace vexa
