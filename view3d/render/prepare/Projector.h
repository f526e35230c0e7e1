#pragma once
// The view's projection on the processor, in place of OpenGL feedback mode:
// the perspective of a frame (vertical field of view, near plane 1, far plane
// 5000, aspect of the viewport), the look-at from the eye to the target with
// y up, and the viewport. Window coordinates are those feedback gives: x to
// the right and y upward from the viewport's lower left corner in pixels, z
// the window depth 0 (near) .. 1 (far), as singles.
#include "view3d/math/GLExtension.h"

#include <cstdint>
#include <vector>

namespace o4 {

class TViewScene;

struct TWindowPoint {
    float X = 0, Y = 0, Z = 0;
};

// Feedback tokens of the records the projector writes.
constexpr float FEEDBACK_POINT_TOKEN = 1793.0f;
constexpr float FEEDBACK_POLYGON_TOKEN = 1795.0f;

class TViewProjector {
public:
    static constexpr double NearPlane = 1.0;
    static constexpr double FarPlane = 5000.0;

    TViewProjector() = default;
    // Width and Height: the viewport in pixels (at least 1 each).
    TViewProjector(TVec3 Eye, TVec3 Target, double FieldOfView, int32_t Width, int32_t Height);
    // The view's camera, field of view and ViewportRect.
    static TViewProjector FromScene(const TViewScene& Scene);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // Projection times look-at, column-major as OpenGL keeps it.
    const double* Matrix() const { return m_m; }

    // Clip coordinates of P.
    void ToClip(TVec3 P, double (&Clip)[4]) const;
    // A point feedback would report: false when P lies outside the view
    // volume (feedback then writes no record for it).
    bool ProjectPoint(TVec3 P, TWindowPoint& Window) const;
    // Within the viewport's pixel rectangle, edges included.
    bool InsideViewport(const TWindowPoint& W) const;

    // The records feedback of type 2-D (x, y) writes for a triangle fan:
    // each triangle clipped to the view volume, dropped when nothing is
    // left, and with Cull dropped unless it faces the camera (FrontCW: front
    // faces wind clockwise on screen; zero-area triangles are culled). Each
    // kept triangle becomes polygon records of three vertices (a clipped
    // triangle is split into a fan of them). At most Capacity values are
    // written, as the fixed feedback buffer holds; the return value is the
    // number written.
    int32_t FeedbackFan(const TVec3* Points, int32_t Count, bool Cull, bool FrontCW, float* Buffer,
                        int32_t Capacity) const;
    // True when the first Capacity values of the fan's records hold a vertex
    // inside the viewport (the on-screen test of a patch).
    bool FanOnScreen(const TVec3* Points, int32_t Count, bool Cull, bool FrontCW, int32_t Capacity = 64) const;

    // Height in pixels on screen of a vertical segment of Length view units
    // standing on P: |y1 - y2| when both ends are in view, 256 when only one
    // is, 0 when neither is.
    double ProjectedHeight(TVec3 P, double Length) const;

private:
    void ToWindow(const double (&Clip)[4], TWindowPoint& W) const;

    double m_m[16] = {};
    int32_t m_width = 1;
    int32_t m_height = 1;
};

} // namespace o4
