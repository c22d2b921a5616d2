#pragma once

#include <array>

#include "Vec3.h"

// The show's single viewpoint: nine stored views, and either resting on one,
// cutting between them, or flying from view to view along a B-spline.
class CCamera {
public:
    static constexpr int kViewSlots = 20;

    enum Mode { kFixed = 0, kSwitching = 1, kFlyAround = 2 };

    // One rotation (degrees about x, y, z) or translation (by x, y, z)
    // multiplied onto the current OpenGL matrix.
    struct MatrixOp {
        enum Kind { kRotate, kTranslate } kind;
        float angle;
        float x, y, z;
    };

    CCamera();

    void SetMode(int mode, float moveTime, float holdTime);
    // A negative index puts the camera on a random view 1 to 8.
    void JumpToView(int index);
    void Update(float dt);

    // The matrix operations that put the camera into place (the inverse
    // camera transform) and that turn by its rotation, in their order; the
    // drawing layer multiplies them onto OpenGL's matrix.
    std::array<MatrixOp, 4> ApplyOps() const;
    std::array<MatrixOp, 3> RotateOps() const;

    // rand() % (m_viewCount - 1) + 1: never the overview, view 0.
    int PickRandomView() const;

    Vec3 m_angles;
    Vec3 m_pos;
    Vec3 m_viewAngles[kViewSlots];
    Vec3 m_viewPos[kViewSlots];
    int m_viewCount = 0;
    int m_route[4] = {0, 0, 0, 0};
    int m_mode = kFlyAround;
    float m_timer = 0.0f;
    float m_moveTime = 0.0f;
    float m_holdTime = 0.0f;

private:
    void PlaceOnView(int index);
    void PlaceOnRoute(float t);
};
