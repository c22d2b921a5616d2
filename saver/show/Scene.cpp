/*
 * Gives the fade-in factor and the emblem's pulsing light from seconds elapsed.
 */
#include "Scene.h"

#include <cmath>

namespace vexa {

float SceneFade(float elapsed) {
    const float fade = elapsed / kFadeSeconds;
    return fade > 1.0f ? 1.0f : fade;
}

float EmblemAlpha(float elapsed) {
    return (std::fabs(std::sin(elapsed)) + 1.0f) * 0.5f * SceneFade(elapsed);
}

}  // namespace vexa
