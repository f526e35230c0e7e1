/*
 * Tells whether a triangle or other set of points can light any pixel, using the projection,
 * modelview and viewport of the OpenGL context current when FromCurrentContext runs. MayCover
 * projects each point to window coordinates, takes their bounding box, and asks whether a pixel
 * centre lies in it. Whenever it cannot tell, it answers true, so at worst nothing is left out.
 */
#include "view3d/render/patches/PixelCover.h"

#include "view3d/render/prepare/Projector.h"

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
    // An empty viewport or no current context leaves the cover invalid, and MayCover then keeps
    // everything.
    c.m_valid = viewport[2] > 0 && viewport[3] > 0;
    return c;
}

bool TPixelCover::MayCover(const TVec3* Points, int32_t Count) const {
    if (!m_valid || Count <= 0) return true;
    // Far wider than the difference between this projection and the
    // rasteriser's single-precision one with its snapping to 1/256 pixel.
    constexpr double Margin = 1.0 / 16;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    const double* m = m_m;
    for (int32_t i = 0; i < Count; ++i) {
        const double x = Points[i].X, y = Points[i].Y, z = Points[i].Z;
        const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
        // A point at or behind the eye plane (or NaN) has no bounded screen position, so the
        // points are kept.
        if (!(w > 1e-6)) return true;
        const double sx = m_viewport[0] + ((m[0] * x + m[4] * y + m[8] * z + m[12]) / w + 1) * 0.5 * m_viewport[2];
        const double sy = m_viewport[1] + ((m[1] * x + m[5] * y + m[9] * z + m[13]) / w + 1) * 0.5 * m_viewport[3];
        if (!std::isfinite(sx) || !std::isfinite(sy)) return true;
        lo[0] = std::min(lo[0], sx), hi[0] = std::max(hi[0], sx);
        lo[1] = std::min(lo[1], sy), hi[1] = std::max(hi[1], sy);
    }
    for (int a = 0; a < 2; ++a) {
        // Pixel centres of the viewport along this axis: origin + k + 0.5, k in 0 .. size - 1.
        const double origin = m_viewport[a] + 0.5;
        // For example, with origin 0 and a box from 3.2 to 3.4, first = ceil(2.6375) = 3 and last
        // = floor(2.9625) = 2, so first > last: no centre (2.5, 3.5) falls inside and the triangle
        // is left out.
        const double first = std::max(std::ceil(lo[a] - Margin - origin), 0.0);
        const double last = std::min(std::floor(hi[a] + Margin - origin), m_viewport[a + 2] - 1);
        if (first > last) return false;
    }
    return true;
}

} // namespace o4
