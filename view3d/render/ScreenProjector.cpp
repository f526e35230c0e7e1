/*
 * Builds one column-major matrix at construction from a gluPerspective-style projection and a
 * gluLookAt-style view, so Project only multiplies, clips and maps. A point is kept only when it
 * lies inside the homogeneous clip volume; it is then divided by w and mapped to window pixels and
 * depth 0..1 the way OpenGL's viewport transform does. FromScene merely forwards the scene's
 * camera.
 */
#include "ScreenProjector.h"

#include "ViewScene.h"

#include <cmath>

namespace o4 {

namespace {

// out = a x b with element (row r, column c) at index c * 4 + r.
void Multiply(const double a[16], const double b[16], double out[16]) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

} // namespace

TCameraProjector::TCameraProjector(TVec3 Eye, TVec3 Target, double FieldOfView, int Width, int Height)
    : m_width(Width), m_height(Height) {
    // gluPerspective
    const double aspect = Height > 0 ? double(Width) / Height : 1.0;
    const double zNear = 1.0, zFar = 5000.0;
    // Cotangent of half the field of view, given in degrees: 60 gives cot 30 degrees, about 1.732.
    const double f = 1.0 / std::tan(FieldOfView * M_PI / 360.0);
    const double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zFar + zNear) / (zNear - zFar), -1,
                          0, 0, 2 * zFar * zNear / (zNear - zFar), 0};
    // gluLookAt with up (0, 1, 0)
    double fx = double(Target.X) - Eye.X, fy = double(Target.Y) - Eye.Y, fz = double(Target.Z) - Eye.Z;
    const double fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    // An eye equal to its target leaves the forward vector at zero.
    if (fl > 0) fx /= fl, fy /= fl, fz /= fl;
    // s = f x up
    double sx = -fz, sy = 0, sz = fx;
    const double sl = std::sqrt(sx * sx + sz * sz);
    if (sl > 0) sx /= sl, sz /= sl;
    // u = s x f
    const double ux = sy * fz - sz * fy, uy = sz * fx - sx * fz, uz = sx * fy - sy * fx;
    // Rotation rows s, u and -f, and as translation that rotation applied to -Eye, laid out column
    // by column.
    const double m[16] = {sx, ux, -fx, 0, sy, uy, -fy, 0, sz, uz, -fz, 0,
                          -(sx * Eye.X + sy * Eye.Y + sz * Eye.Z), -(ux * Eye.X + uy * Eye.Y + uz * Eye.Z),
                          (fx * Eye.X + fy * Eye.Y + fz * Eye.Z), 1};
    // The projection is applied after the view, as OpenGL would apply them.
    Multiply(p, m, m_matrix);
}

TCameraProjector TCameraProjector::FromScene(const TViewScene& Scene, int Width, int Height) {
    return TCameraProjector(Scene.CameraEye, Scene.CameraTarget, Scene.CameraFieldOfView, Width, Height);
}

std::optional<TVec3> TCameraProjector::Project(TVec3 Point) const {
    const double v[4] = {Point.X, Point.Y, Point.Z, 1.0};
    double c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = m_matrix[r] * v[0] + m_matrix[4 + r] * v[1] + m_matrix[8 + r] * v[2] + m_matrix[12 + r] * v[3];
    const double w = c[3];
    // Feedback reports only points inside the clip volume.
    if (!(w > 0) || std::fabs(c[0]) > w || std::fabs(c[1]) > w || std::fabs(c[2]) > w) return std::nullopt;
    // The perspective divide gives normalized coordinates from -1 to 1.
    const double nx = c[0] / w, ny = c[1] / w, nz = c[2] / w;
    // Normalized to window coordinates: nx = 0 on an 800-pixel-wide view gives x = 400; depth
    // -1..1 becomes 0..1.
    return MakeVec3(float((nx + 1) * 0.5 * m_width), float((ny + 1) * 0.5 * m_height), float((nz + 1) * 0.5));
}

} // namespace o4
