#pragma once

// The emblem's letters, "VEXA", as straight strokes, and the distance of a
// pixel to them: shared by the saver's and the installer's picture tools, so
// that both draw the same letters.

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexa::tools {

struct Segment {
    float x0, y0, x1, y1;
};

inline float SegmentDistance(float px, float py, const Segment& s) {
    const float vx = s.x1 - s.x0;
    const float vy = s.y1 - s.y0;
    const float t =
        std::clamp(((px - s.x0) * vx + (py - s.y0) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    const float dx = px - (s.x0 + t * vx);
    const float dy = py - (s.y0 + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

inline float StrokeDistance(float px, float py, const std::vector<Segment>& strokes) {
    float d = 1e9f;
    for (const Segment& s : strokes) d = std::min(d, SegmentDistance(px, py, s));
    return d;
}

// The four letters from `left` on between `top` and `bottom`, each `w` wide
// and `gap` apart; `stem` is how far in the E's upright stands (thicker tubes
// want it further in).
inline std::vector<Segment> VexaStrokes(float left, float top, float bottom, float w, float gap,
                                        float stem) {
    std::vector<Segment> strokes;
    float x = left;
    // V
    strokes.push_back({x + 2, top, x + w / 2, bottom});
    strokes.push_back({x + w / 2, bottom, x + w - 2, top});
    x += w + gap;
    // E: its middle bar ends short of the others.
    strokes.push_back({x + stem, top, x + stem, bottom});
    strokes.push_back({x + stem, top, x + w - 2, top});
    strokes.push_back({x + stem, (top + bottom) / 2, x + w - (stem + 3), (top + bottom) / 2});
    strokes.push_back({x + stem, bottom, x + w - 2, bottom});
    x += w + gap;
    // X
    strokes.push_back({x + 2, top, x + w - 2, bottom});
    strokes.push_back({x + w - 2, top, x + 2, bottom});
    x += w + gap;
    // A
    strokes.push_back({x + 2, bottom, x + w / 2, top});
    strokes.push_back({x + w / 2, top, x + w - 2, bottom});
    const float barY = top + 0.64f * (bottom - top);
    const float barHalf = (w / 2 - 2) * 0.64f;
    strokes.push_back({x + w / 2 - barHalf, barY, x + w / 2 + barHalf, barY});
    return strokes;
}

}  // namespace vexa::tools
