#pragma once
// Vector, angle and colour helpers of the terrain view and its neighbours,
// and the precalculated noise table. Pure math: usable without a GL context.
#include "common/Utility.h"

#include <QPoint>

#include <array>
#include <cmath>
#include <cstdint>

namespace o4 {

struct TVec2 {
    float X, Y;
};
struct TVec3 {
    float X, Y, Z;
};
// RGBA colours (alpha in W) and homogeneous points.
struct TVec4 {
    float X, Y, Z, W;
};
// OpenGL column-major order: element (row r, column c) is entry 4 c + r.
using TMatrix4 = std::array<float, 16>;

TVec2 MakeVec2(float X, float Y);
inline TVec3 MakeVec3(float X, float Y, float Z) { return {X, Y, Z}; }
TVec4 MakeVec4(float X, float Y, float Z, float W);
TVec4 Vec3ToVec4(TVec3 V, float W);
TVec3 Vec4ToVec3(TVec4 V);

// Colours are 0x00BBGGRR, red in the lowest byte.
TVec3 ColorToVec3(uint32_t Color);
TVec4 ColorToVec4(uint32_t Color);

TVec3 AddVec3(TVec3 A, TVec3 B);
inline TVec3 SubVec3(TVec3 A, TVec3 B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
void AddVec3InPlace(TVec3& V, TVec3 W);
void SubVec3InPlace(TVec3& V, TVec3 W);
TVec3 ScaleVec3(TVec3 V, double S);
TVec3 ScaleVec3Safe(TVec3 V, double S);
void ScaleVec3InPlace(TVec3& V, double S);
// Colour scaled, alpha kept.
TVec4 ScaleColor4(TVec4 C, double S);

float DotVec3(TVec3 A, TVec3 B);
// A.B limited to 0..1.
float DotClamped(TVec3 A, TVec3 B);
// |A.B| limited to at most 1.
float AbsDotClamped(TVec3 A, TVec3 B);
// Each component limited to 0..1.
TVec3 ClampVec3(TVec3 V);
// A zero-length vector comes back unchanged. Inline with the two below: the
// grid's normals call them millions of times.
inline TVec3 NormalizeVec3(TVec3 V) {
    double len = std::sqrt(double(V.X) * V.X + double(V.Y) * V.Y + double(V.Z) * V.Z);
    if (len == 0.0) len = 1.0;
    return {static_cast<float>(V.X / len), static_cast<float>(V.Y / len), static_cast<float>(V.Z / len)};
}
// Normalised (P1 - P2) x (P2 - P3); (0, 0, 0) for a degenerate triangle.
inline TVec3 TriangleNormal(TVec3 P1, TVec3 P2, TVec3 P3) {
    const TVec3 a = SubVec3(P1, P2);
    const TVec3 b = SubVec3(P2, P3);
    return NormalizeVec3({a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X});
}
inline TVec3 AveragePoint4(TVec3 P1, TVec3 P2, TVec3 P3, TVec3 P4) {
    return {(P1.X + P2.X + P3.X + P4.X) / 4.0f, (P1.Y + P2.Y + P3.Y + P4.Y) / 4.0f,
            (P1.Z + P2.Z + P3.Z + P4.Z) / 4.0f};
}
// T A + (1 - T) B: T = 1 gives A, T = 0 gives B.
TVec3 LerpVec3(TVec3 A, TVec3 B, double T);
TVec4 LerpVec4(TVec4 A, TVec4 B, double T);

// V rotated by Angle degrees about Axis (through the origin, used as given).
TVec3 RotateAroundAxis(TVec3 V, TVec3 Axis, double Angle);
// A azimuth, B polar angle from +Y (degrees), R radius.
TVec3 SphericalToCartesian(double A, double B, double R);
// The inverse: Azimuth -180..180, Polar 0..180 (degrees), Radius.
void CartesianToSpherical(TVec3 V, double& Azimuth, double& Polar, double& Radius);
// Angle in degrees: 0 along +Y, positive towards +X, -180..180; (0, 0)
// gives angle 0 and radius 0.
void PolarAngle2D(TVec2 P, double& Angle, double& Radius);
// Nearest integer point, halves to the even neighbour; (0, 0) when a
// coordinate cannot be rounded to a 32-bit integer.
QPoint RoundToPoint(TDoublePoint P);

// Floating-point exceptions stay masked for the whole run (no traps, round
// to nearest), so divisions by zero give infinities or NaNs.
void MaskFPUExceptions();
void ClearFPUExceptions();

// Fills the 65 x 65 noise table from NoiseValue3D, scales it so that its
// largest entry is Scale (when Scale > 0) and returns its mean. Sets the
// global generator's seed to Seed without drawing from it. Any failure is
// raised as EAssertionFailed("FillPreCalcNoise").
double FillPreCalcNoise(int32_t Seed, float (&Table)[65][65], double Scale);
// The scaling step of FillPreCalcNoise: when Scale > 0 and some entry is
// positive, scales the table so that its largest entry is Scale; a table
// without a positive entry is left as it is. Returns the table's mean.
double ScaleNoiseTable(float (&Table)[65][65], double Scale);

} // namespace o4
