#include "view3d/gl/PixelCover.h"

#include "view3d/math/Geometry.h"

#include <QOpenGLContext>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace o4 {

TPixelCover TPixelCover::FromCurrentContext() {
    TPixelCover c;
    if (!QOpenGLContext::currentContext()) return c;
    double p[16], mv[16];
    GLint viewport[4] = {};
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetIntegerv(GL_VIEWPORT, viewport);
    MultiplyMatrix4(p, mv, c.m_m);
    for (int k = 0; k < 4; ++k) c.m_viewport[k] = viewport[k];
    c.m_valid = viewport[2] > 0 && viewport[3] > 0;
    return c;
}

namespace {
// Far wider than the difference between this projection and the
// rasteriser's single-precision one with its snapping to 1/256 pixel.
constexpr double Margin = 1.0 / 16;
// The rasteriser finds a triangle's facing from its corners snapped to
// 1/256 pixel; this is a few times what the snapping and the single
// precision move a corner.
constexpr double FaceMargin = 1.0 / 128;
} // namespace

bool TPixelCover::Project(const TVec3& P, double& X, double& Y) const {
    const double* m = m_m;
    const double x = P.X, y = P.Y, z = P.Z;
    const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(w > 1e-6)) return false;
    X = m_viewport[0] + ((m[0] * x + m[4] * y + m[8] * z + m[12]) / w + 1) * 0.5 * m_viewport[2];
    Y = m_viewport[1] + ((m[1] * x + m[5] * y + m[9] * z + m[13]) / w + 1) * 0.5 * m_viewport[3];
    return std::isfinite(X) && std::isfinite(Y);
}

bool TPixelCover::BoxMayCover(const double (&Lo)[2], const double (&Hi)[2]) const {
    for (int a = 0; a < 2; ++a) {
        // Pixel centres of the viewport along this axis: origin + k + 0.5, k in 0 .. size - 1.
        const double origin = m_viewport[a] + 0.5;
        const double first = std::max(std::ceil(Lo[a] - Margin - origin), 0.0);
        const double last = std::min(std::floor(Hi[a] + Margin - origin), m_viewport[a + 2] - 1);
        if (first > last) return false;
    }
    return true;
}

bool TPixelCover::MayCover(const TVec3* Points, int32_t Count) const {
    if (!m_valid || Count <= 0) return true;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int32_t i = 0; i < Count; ++i) {
        double sx = 0, sy = 0;
        if (!Project(Points[i], sx, sy)) return true;
        lo[0] = std::min(lo[0], sx), hi[0] = std::max(hi[0], sx);
        lo[1] = std::min(lo[1], sy), hi[1] = std::max(hi[1], sy);
    }
    return BoxMayCover(lo, hi);
}

bool TPixelCover::MayCoverFront(const TVec3 (&Triangle)[3]) const {
    if (!m_valid) return true;
    double x[3], y[3];
    for (int i = 0; i < 3; ++i)
        if (!Project(Triangle[i], x[i], y[i])) return true;
    const double lo[2] = {std::min({x[0], x[1], x[2]}), std::min({y[0], y[1], y[2]})};
    const double hi[2] = {std::max({x[0], x[1], x[2]}), std::max({y[0], y[1], y[2]})};
    if (!BoxMayCover(lo, hi)) return false;
    // Twice the signed area in window coordinates (y up): positive is
    // counter-clockwise, a back face. Each corner may lie up to FaceMargin
    // off where the rasteriser puts it; only an area beyond what that can
    // turn round is taken as seen from the back.
    const double ux = x[1] - x[0], uy = y[1] - y[0], vx = x[2] - x[0], vy = y[2] - y[0];
    const double area = ux * vy - uy * vx;
    const double slack = 4 * FaceMargin * (std::abs(ux) + std::abs(uy) + std::abs(vx) + std::abs(vy)) +
                         16 * FaceMargin * FaceMargin;
    return !(area > slack);
}

} // namespace o4
