/*
 * Moves a camera among nine stored views: fixed, switching to a random view after each hold, or
 * flying along a B-spline through a route of four views. Update advances the timer and, by m_mode,
 * either jumps to a new view or shifts the route and places the camera on the curve. ApplyOps and
 * RotateOps return the rotations and translation as data for the caller's matrix code, negated for
 * the view transform or plain.
 */
#include "Camera.h"

#include <cmath>
#include <numbers>

#include "Random.h"

namespace {

struct StoredView {
    Vec3 angles;
    Vec3 pos;
};

// View 0 is the distant overview, only ever the start of the first flight.
constexpr StoredView kViews[] = {
    {{-10, 0, 0}, {0, 500, 1500}}, {{-15, 0, 0}, {0, 55, 120}}, {{-10, 0, 0}, {0, 55, 120}},
    {{-14, 0, 0}, {0, 55, 170}},   {{-4, 0, 0}, {0, 40, 120}},  {{0, 0, 0}, {0, 20, 150}},
    {{0, 0, 0}, {0, 10, 140}},     {{-5, 0, 0}, {0, 10, 100}},  {{-3, -6, 0}, {30, 55, 160}},
};

}  // namespace

CCamera::CCamera() {
    int i = 0;
    for (const StoredView& v : kViews) {
        m_viewAngles[i] = v.angles;
        m_viewPos[i] = v.pos;
        ++i;
    }
    m_viewCount = i;
    const int a = PickRandomView();
    const int b = PickRandomView();
    // The first route is 1, 0, a, b: at t=0 the spline gives (v1+4*v0+va)/6, mostly the overview,
    // and flies on towards a.
    m_route[0] = 1;
    m_route[1] = 0;
    m_route[2] = a;
    m_route[3] = b;
    m_moveTime = 3.0f;
    m_holdTime = 5.0f;
    // The timer starts at the hold time, so the first flight moves from the first Update instead
    // of holding first.
    m_timer = m_holdTime;
    PlaceOnRoute(0.0f);
    m_mode = kFlyAround;
}

// With nine views and a non-negative Rand(), Rand()%8+1 gives 1 to 8, so view 0 is never picked.
int CCamera::PickRandomView() const { return vexa::Rand() % (m_viewCount - 1) + 1; }

void CCamera::PlaceOnView(int index) {
    // Callers pass views 0 to 8; anything past the table is ignored rather
    // than read out of bounds.
    if (index < 0 || index >= kViewSlots) return;
    m_pos = m_viewPos[index];
    m_angles = m_viewAngles[index];
}

void CCamera::PlaceOnRoute(float t) {
    const int* r = m_route;
    m_pos = BSplinePoint(m_viewPos[r[0]], m_viewPos[r[1]], m_viewPos[r[2]], m_viewPos[r[3]], t);
    m_angles = BSplinePoint(m_viewAngles[r[0]], m_viewAngles[r[1]], m_viewAngles[r[2]],
                            m_viewAngles[r[3]], t);
}

void CCamera::SetMode(int mode, float moveTime, float holdTime) {
    m_mode = mode;
    m_holdTime = holdTime;
    m_moveTime = moveTime;
    m_timer = holdTime;
    if (mode != kFlyAround) {
        const int i = PickRandomView();
        m_route[1] = i;
        PlaceOnView(i);
    }
}

void CCamera::JumpToView(int index) { PlaceOnView(index < 0 ? PickRandomView() : index); }

void CCamera::Update(float dt) {
    switch (m_mode) {
    case kSwitching:
        m_timer += dt;
        // Each view shows for hold plus move time: with hold 5 and move 3 it changes once the
        // timer passes 8.
        if (m_holdTime + m_moveTime < m_timer) {
            m_timer = 0.0f;
            const int i = PickRandomView();
            m_route[1] = i;
            PlaceOnView(i);
        }
        break;
    case kFlyAround: {
        m_timer += dt;
        if (m_timer < m_holdTime) break;
        // f runs from 0 to 1 over the move time; reaching 1 shifts the route one view along and
        // draws a fresh last view.
        float f = (m_timer - m_holdTime) / m_moveTime;
        if (f >= 1.0f) {
            m_timer = 0.0f;
            m_route[0] = m_route[1];
            m_route[1] = m_route[2];
            m_route[2] = m_route[3];
            m_route[3] = PickRandomView();
            f = 0.0f;
        }
        // Eased so each segment starts and ends at rest.
        const float t = (std::sin((f - 0.5f) * std::numbers::pi_v<float>) + 1.0f) / 2.0f;
        PlaceOnRoute(t);
        break;
    }
    default:  // fixed, or a mode outside the list: the camera stays
        break;
    }
}

// Negated angles in z, y, x order, then the negated position: the inverse of the camera's
// placement.
std::array<CCamera::MatrixOp, 4> CCamera::ApplyOps() const {
    return {{{MatrixOp::kRotate, -m_angles.z, 0, 0, 1},
             {MatrixOp::kRotate, -m_angles.y, 0, 1, 0},
             {MatrixOp::kRotate, -m_angles.x, 1, 0, 0},
             {MatrixOp::kTranslate, 0, -m_pos.x, -m_pos.y, -m_pos.z}}};
}

// The same rotations, not negated and without the translation.
std::array<CCamera::MatrixOp, 3> CCamera::RotateOps() const {
    return {{{MatrixOp::kRotate, m_angles.z, 0, 0, 1},
             {MatrixOp::kRotate, m_angles.y, 0, 1, 0},
             {MatrixOp::kRotate, m_angles.x, 1, 0, 0}}};
}
