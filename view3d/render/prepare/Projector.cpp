/*
 * Computes the view's projection on the processor: the constructor builds one matrix, a
 * perspective times a look-at, and every other method goes through ToClip and then ToWindow.
 * Single points are tested against the view volume and mapped to window pixels. FeedbackFan clips
 * each fan triangle against the six planes with ClipPolygon, optionally culls back faces by signed
 * area, and writes feedback-style polygon records into a bounded buffer. FanOnScreen reads those
 * records back the way a feedback buffer is scanned and reports whether any vertex lies inside the
 * viewport.
 */
#include "view3d/render/prepare/Projector.h"

#include "view3d/math/Geometry.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace o4 {

namespace {

// Homogeneous clip coordinates x, y, z, w.
struct TClipVertex {
    double V[4];
};

// Signed distance of V inside plane k: -w <= x, x <= w, -w <= y, y <= w, -w <= z, z <= w.
double PlaneDistance(const TClipVertex& v, int k) {
    // Even k tests the lower plane (w + coord), odd k the upper (w - coord). Example: k = 3 gives
    // axis 1 and w - y.
    const int axis = k / 2;
    return (k % 2 == 0) ? v.V[3] + v.V[axis] : v.V[3] - v.V[axis];
}

// A convex polygon in clip space: a triangle clipped by the six planes of
// the view volume gains at most one corner per plane.
struct TClipPolygon {
    // 3 corners plus at most one per plane gives 9, within the 12 held.
    TClipVertex V[12];
    int32_t N = 0;
};

// Sutherland-Hodgman clipping of a convex polygon against the view volume.
void ClipPolygon(TClipPolygon& Poly) {
    // Stops early once a plane has removed every corner.
    for (int k = 0; k < 6 && Poly.N > 0; ++k) {
        TClipPolygon out;
        for (int32_t i = 0; i < Poly.N; ++i) {
            const TClipVertex& a = Poly.V[i];
            const TClipVertex& b = Poly.V[(i + 1) % Poly.N];
            const double da = PlaneDistance(a, k), db = PlaneDistance(b, k);
            // A corner exactly on the plane counts as inside.
            if (da >= 0) out.V[out.N++] = a;
            if ((da >= 0) != (db >= 0)) {
                // The signs differ, so t lies in 0 .. 1. Example: da = 2, db = -1 gives t = 2/3.
                const double t = da / (da - db);
                TClipVertex& m = out.V[out.N++];
                for (int j = 0; j < 4; ++j) m.V[j] = a.V[j] + t * (b.V[j] - a.V[j]);
            }
        }
        Poly = out;
    }
}

} // namespace

TViewProjector::TViewProjector(TVec3 Eye, TVec3 Target, double FieldOfView, int32_t Width, int32_t Height)
    : m_width(std::max(1, Width)), m_height(std::max(1, Height)) {
    const double aspect = double(m_width) / m_height;
    // FieldOfView is in degrees; pi / 360 gives half the angle in radians. Example: 90 gives tan
    // 45 = 1, so f = 1.
    const double f = 1.0 / std::tan(FieldOfView * std::numbers::pi / 360.0);
    double p[16] = {};
    p[0] = f / aspect;
    p[5] = f;
    // With p[14], maps eye depth -NearPlane to -1 and -FarPlane to 1 after the divide by w.
    p[10] = (FarPlane + NearPlane) / (NearPlane - FarPlane);
    p[11] = -1;
    p[14] = 2 * FarPlane * NearPlane / (NearPlane - FarPlane);

    // When the eye equals the target the length is 0 and normalize leaves the zero vector.
    double fw[3] = {double(Target.X) - Eye.X, double(Target.Y) - Eye.Y, double(Target.Z) - Eye.Z};
    const auto normalize = [](double (&v)[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 0)
            for (double& c : v) c /= l;
    };
    normalize(fw);
    const double up[3] = {0, 1, 0};
    // side = forward x up; a forward along y gives a zero side.
    double side[3] = {fw[1] * up[2] - fw[2] * up[1], fw[2] * up[0] - fw[0] * up[2], fw[0] * up[1] - fw[1] * up[0]};
    normalize(side);
    // Recomputes up from side x forward so the three axes are perpendicular.
    const double u[3] = {side[1] * fw[2] - side[2] * fw[1], side[2] * fw[0] - side[0] * fw[2],
                         side[0] * fw[1] - side[1] * fw[0]};
    double l[16] = {};
    // Column-major storage: the rotation's rows are side, u and -forward.
    for (int i = 0; i < 3; ++i) {
        l[4 * i + 0] = side[i];
        l[4 * i + 1] = u[i];
        l[4 * i + 2] = -fw[i];
    }
    l[15] = 1;
    const double eye[3] = {Eye.X, Eye.Y, Eye.Z};
    // The translation column is minus the rotation applied to the eye, so the eye maps to the
    // origin.
    for (int r = 0; r < 3; ++r) l[12 + r] = -(l[r] * eye[0] + l[4 + r] * eye[1] + l[8 + r] * eye[2]);
    double m[16];
    MultiplyMatrix4(p, l, m);
    std::copy(std::begin(m), std::end(m), m_m);
}

TViewProjector TViewProjector::FromScene(const TViewScene& Scene) {
    return TViewProjector(Scene.CameraEye, Scene.CameraTarget, Scene.CameraFieldOfView,
                          Scene.ViewportRect.Right - Scene.ViewportRect.Left,
                          Scene.ViewportRect.Bottom - Scene.ViewportRect.Top);
}

void TViewProjector::ToClip(TVec3 P, double (&Clip)[4]) const {
    const double v[4] = {P.X, P.Y, P.Z, 1};
    // Column-major product: Clip[r] = sum over c of m[4c + r] * v[c].
    for (int r = 0; r < 4; ++r) Clip[r] = m_m[r] * v[0] + m_m[4 + r] * v[1] + m_m[8 + r] * v[2] + m_m[12 + r] * v[3];
}

void TViewProjector::ToWindow(const double (&Clip)[4], TWindowPoint& W) const {
    const double w = Clip[3];
    // Maps x / w from -1 .. 1 to 0 .. width, y upward. Example: x / w = 0 gives width / 2.
    W.X = float((Clip[0] / w + 1) * 0.5 * m_width);
    W.Y = float((Clip[1] / w + 1) * 0.5 * m_height);
    W.Z = float((Clip[2] / w + 1) * 0.5);
}

bool TViewProjector::ProjectPoint(TVec3 P, TWindowPoint& Window) const {
    double c[4];
    ToClip(P, c);
    const double w = c[3];
    // NaN fails every comparison and so lies outside.
    if (!(std::abs(c[0]) <= w && std::abs(c[1]) <= w && std::abs(c[2]) <= w)) return false;
    ToWindow(c, Window);
    return true;
}

bool TViewProjector::InsideViewport(const TWindowPoint& W) const {
    // Edges count as inside.
    return W.X >= 0 && W.X <= m_width && W.Y >= 0 && W.Y <= m_height;
}

int32_t TViewProjector::FeedbackFan(const TVec3* Points, int32_t Count, bool Cull, bool FrontCW, float* Buffer,
                                    int32_t Capacity) const {
    int32_t n = 0;
    // n keeps counting past Capacity so the loop can tell the buffer is full.
    const auto put = [&](float v) {
        if (n < Capacity) Buffer[n] = v;
        ++n;
    };
    // Triangles (0, t, t + 1); fewer than 3 points give none.
    for (int32_t t = 1; t + 1 < Count; ++t) {
        // On the stack: the full render tests every quad.
        TClipPolygon poly;
        poly.N = 3;
        ToClip(Points[0], poly.V[0].V);
        ToClip(Points[t], poly.V[1].V);
        ToClip(Points[t + 1], poly.V[2].V);
        ClipPolygon(poly);
        // Fewer than 3 corners means the triangle lay outside the view volume.
        if (poly.N < 3) continue;
        const size_t corners = size_t(poly.N);
        TWindowPoint win[12];
        for (size_t i = 0; i < corners; ++i) ToWindow(poly.V[i].V, win[i]);
        if (Cull) {
            // Shoelace sum, twice the signed area; positive means counter-clockwise with y upward.
            // Zero is front under neither rule.
            double area = 0;
            for (size_t i = 0; i < corners; ++i) {
                const TWindowPoint& a = win[i];
                const TWindowPoint& b = win[(i + 1) % corners];
                area += double(a.X) * b.Y - double(b.X) * a.Y;
            }
            const bool front = FrontCW ? area < 0 : area > 0;
            if (!front) continue;
        }
        // Each record takes 8 values: token, 3, then three x, y pairs. Example: a clipped pentagon
        // gives 3 records, 24 values.
        for (size_t i = 1; i + 1 < corners; ++i) {
            put(FEEDBACK_POLYGON_TOKEN);
            put(3);
            for (const TWindowPoint* w : {&win[0], &win[i], &win[i + 1]}) {
                put(w->X);
                put(w->Y);
            }
        }
        // Once full, later triangles would write nothing.
        if (n >= Capacity) break;
    }
    return std::min(n, Capacity);
}

bool TViewProjector::FanOnScreen(const TVec3* Points, int32_t Count, bool Cull, bool FrontCW,
                                 int32_t Capacity) const {
    std::vector<float> buffer(size_t(std::max(0, Capacity)), 0.0f);
    const int32_t n = FeedbackFan(Points, Count, Cull, FrontCW, buffer.data(), Capacity);
    // Scanned as the on-screen test reads a feedback buffer.
    int32_t i = 0;
    while (i < n) {
        // Values that are not a token are skipped until the next record starts.
        if (buffer[size_t(i)] != FEEDBACK_POLYGON_TOKEN) {
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        const int32_t count = int32_t(buffer[size_t(i + 1)]);
        i += 2;
        // Bounded by n, so a record cut off by Capacity yields only its complete x, y pairs.
        for (int32_t v = 0; v < count && i + 1 < n; ++v, i += 2) {
            const TWindowPoint w{buffer[size_t(i)], buffer[size_t(i + 1)], 0};
            if (InsideViewport(w)) return true;
        }
    }
    return false;
}

double TViewProjector::ProjectedHeight(TVec3 P, double Length) const {
    TWindowPoint a, b;
    const bool ina = ProjectPoint(P, a);
    // The top of the segment: P raised by Length along y.
    const bool inb = ProjectPoint(MakeVec3(P.X, float(P.Y + Length), P.Z), b);
    if (ina && inb) return std::abs(double(a.Y) - double(b.Y));
    if (ina || inb) return 256.0;
    return 0.0;
}

} // namespace o4
