#pragma once

// The scenery's timing: when the systems start and how the ground and the
// emblem fade in.
namespace vexa {

inline constexpr float kSystemsStart = 3.0f;  // seconds before the systems run
inline constexpr float kFadeSeconds = 4.0f;   // ground and emblem fade in

// 0 at the first frame, 1 from kFadeSeconds on.
float SceneFade(float elapsed);
// White light of the emblem: pulses between half and full strength.
float EmblemAlpha(float elapsed);

}  // namespace vexa
