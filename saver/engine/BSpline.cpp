/*
 * Evaluates one uniform cubic B-spline segment of four control points, coordinate by coordinate,
 * in Horner form; at t=0 it gives (p0+4p1+p2)/6, near p1 but not on it.
 */
#include "Vec3.h"

namespace {
float Segment(float a, float b, float c, float d, float t) {
    const float c3 = (3.0f * b - a - 3.0f * c + d) / 6.0f;
    const float c2 = (a - 2.0f * b + c) / 2.0f;
    const float c1 = (c - a) / 2.0f;
    const float c0 = (a + 4.0f * b + c) / 6.0f;
    return ((c3 * t + c2) * t + c1) * t + c0;
}
}  // namespace

Vec3 BSplinePoint(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float t) {
    return {Segment(p0.x, p1.x, p2.x, p3.x, t), Segment(p0.y, p1.y, p2.y, p3.y, t),
            Segment(p0.z, p1.z, p2.z, p3.z, t)};
}
