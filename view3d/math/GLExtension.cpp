/*
 * Implements the small value helpers: conversions, arithmetic, interpolation and clamping on float
 * vectors, angle conversions in degrees, floating-point environment control and the 65 x 65 noise
 * table. Several helpers compute in double and narrow to float on return. RotateAroundAxis builds
 * its rotation through AxisAngleMatrix and TransformVec4. FillPreCalcNoise fills the table from
 * NoiseValue3D and hands it to ScaleNoiseTable, which rescales it and returns its mean.
 */
#include "view3d/math/GLExtension.h"

#include "common/DelphiMath.h"
#include "common/DelphiRandom.h"
#include "common/Errors.h"
#include "view3d/math/Geometry.h"
#include "view3d/math/noise32.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <numbers>

namespace o4 {

namespace {
constexpr double DegToRad = std::numbers::pi / 180.0;
constexpr double RadToDeg = 180.0 / std::numbers::pi;

// NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

TVec2 MakeVec2(float X, float Y) { return {X, Y}; }
TVec4 MakeVec4(float X, float Y, float Z, float W) { return {X, Y, Z, W}; }
TVec4 Vec3ToVec4(TVec3 V, float W) { return {V.X, V.Y, V.Z, W}; }
TVec3 Vec4ToVec3(TVec4 V) { return {V.X, V.Y, V.Z}; }

// Example: 0x0000FF80 gives red 128/255, about 0.502, green 1 and blue 0; the top byte is ignored.
TVec3 ColorToVec3(uint32_t Color) {
    return {static_cast<float>((Color & 0xFF) / 255.0), static_cast<float>(((Color >> 8) & 0xFF) / 255.0),
            static_cast<float>(((Color >> 16) & 0xFF) / 255.0)};
}

// Alpha is always 1; nothing is taken from the colour's top byte.
TVec4 ColorToVec4(uint32_t Color) { return Vec3ToVec4(ColorToVec3(Color), 1.0f); }

TVec3 AddVec3(TVec3 A, TVec3 B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
void AddVec3InPlace(TVec3& V, TVec3 W) { V = AddVec3(V, W); }
void SubVec3InPlace(TVec3& V, TVec3 W) { V = SubVec3(V, W); }

TVec3 ScaleVec3(TVec3 V, double S) {
    return {static_cast<float>(V.X * S), static_cast<float>(V.Y * S), static_cast<float>(V.Z * S)};
}

// With floating-point exceptions masked the multiplication cannot fail; an
// overflow gives infinities, as it always has.
TVec3 ScaleVec3Safe(TVec3 V, double S) { return ScaleVec3(V, S); }

void ScaleVec3InPlace(TVec3& V, double S) { V = ScaleVec3(V, S); }

TVec4 ScaleColor4(TVec4 C, double S) {
    return {static_cast<float>(C.X * S), static_cast<float>(C.Y * S), static_cast<float>(C.Z * S), C.W};
}

float DotVec3(TVec3 A, TVec3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

float DotClamped(TVec3 A, TVec3 B) { return Clamp01(DotVec3(A, B)); }

// fabs comes before min, so the result lies in 0..1: a dot product of -1.5 gives 1.
float AbsDotClamped(TVec3 A, TVec3 B) { return std::min(std::fabs(DotVec3(A, B)), 1.0f); }

TVec3 ClampVec3(TVec3 V) { return {Clamp01(V.X), Clamp01(V.Y), Clamp01(V.Z)}; }

TVec3 LerpVec3(TVec3 A, TVec3 B, double T) {
    // Example: T = 0.25, A.X = 4, B.X = 0 gives 0.25 * 4 + 0.75 * 0 = 1.
    const double U = 1.0 - T;
    return {static_cast<float>(T * A.X + U * B.X), static_cast<float>(T * A.Y + U * B.Y),
            static_cast<float>(T * A.Z + U * B.Z)};
}

TVec4 LerpVec4(TVec4 A, TVec4 B, double T) {
    const double U = 1.0 - T;
    return {static_cast<float>(T * A.X + U * B.X), static_cast<float>(T * A.Y + U * B.Y),
            static_cast<float>(T * A.Z + U * B.Z), static_cast<float>(T * A.W + U * B.W)};
}

TVec3 RotateAroundAxis(TVec3 V, TVec3 Axis, double Angle) {
    // Degrees become radians for AxisAngleMatrix; the matrix has no translation, so W = 1 passes
    // through and is dropped.
    return Vec4ToVec3(TransformVec4(Vec3ToVec4(V, 1.0f), AxisAngleMatrix(Axis, Angle * DegToRad)));
}

TVec3 SphericalToCartesian(double A, double B, double R) {
    // Example: A = 0, B = 90, R = 2 gives (2, 0, 0); B = 0 gives (0, 2, 0) whatever A is.
    const double a = A * DegToRad, b = B * DegToRad;
    return {static_cast<float>(R * std::sin(b) * std::cos(a)), static_cast<float>(R * std::cos(b)),
            static_cast<float>(R * std::sin(b) * std::sin(a))};
}

void CartesianToSpherical(TVec3 V, double& Azimuth, double& Polar, double& Radius) {
    const double x = V.X, y = V.Y, z = V.Z;
    Radius = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no direction: both angles are 0, which SphericalToCartesian maps back to
    // the origin.
    if (Radius == 0.0) {
        Azimuth = 0.0;
        Polar = 0.0;
        return;
    }
    // Rounding can put y / Radius a hair outside [-1, 1].
    Polar = std::acos(std::clamp(y / Radius, -1.0, 1.0)) * RadToDeg;
    // Example: (0, 0, 1) gives radius 1, polar acos 0 = 90 and azimuth atan2(1, 0) = 90.
    Azimuth = std::atan2(z, x) * RadToDeg;
}

void PolarAngle2D(TVec2 P, double& Angle, double& Radius) {
    const double x = P.X, y = P.Y;
    Radius = std::sqrt(x * x + y * y);
    // The origin has no direction: call it 0 rather than divide by zero.
    if (Radius == 0.0) {
        Angle = 0.0;
        return;
    }
    // acos covers 0..180 from +Y; the sign of x picks the side. Example: (-1, 0) gives radius 1,
    // acos 0 = 90, then -90.
    Angle = std::acos(std::clamp(y / Radius, -1.0, 1.0)) * RadToDeg;
    if (x < 0.0) Angle = -Angle;
}

QPoint RoundToPoint(TDoublePoint P) {
    // A failure on either coordinate discards the other too.
    try {
        return QPoint(Round32(P.X), Round32(P.Y));
    } catch (...) {
        return QPoint(0, 0);
    }
}

void MaskFPUExceptions() {
    // Each setting is read first and written only when it differs, so repeated calls stay cheap.
    if (fegetexcept() != 0) fedisableexcept(FE_ALL_EXCEPT);
    if (fegetround() != FE_TONEAREST) fesetround(FE_TONEAREST);
}

// Inexact is raised by nearly every operation and never trapped; leaving it
// keeps this cheap enough for the per-texel callers.
void ClearFPUExceptions() {
    constexpr int Flags = FE_ALL_EXCEPT & ~FE_INEXACT;
    if (fetestexcept(Flags) != 0) feclearexcept(Flags);
}

double ScaleNoiseTable(float (&Table)[65][65], double Scale) {
    double Sum = 0.0, Max = 0.0;
    for (const auto& row : Table) {
        for (float v : row) {
            Sum += v;
            if (v > Max) Max = v;
        }
    }
    // Without a positive entry there is nothing to scale to: the table stays
    // as it is instead of being divided by zero.
    if (Scale > 0.0 && Max > 0.0) {
        // Example: Max = 0.5 and Scale = 2 give Factor 4, so 0.5 becomes 2 and every other entry,
        // negatives too, is multiplied by 4.
        const double Factor = Scale / Max;
        // The sum is rebuilt from the narrowed floats so the mean matches what the table now
        // holds.
        Sum = 0.0;
        for (auto& row : Table) {
            for (float& v : row) {
                v = static_cast<float>(v * Factor);
                Sum += v;
            }
        }
    }
    // 4225 is 65 x 65, the number of entries.
    return Sum / 4225.0;
}

double FillPreCalcNoise(int32_t Seed, float (&Table)[65][65], double Scale) {
    try {
        // The cast keeps the bits: a Seed of -1 becomes 4294967295.
        GlobalRandom().RandSeed = static_cast<uint32_t>(Seed);
        for (int i = 0; i <= 64; ++i) {
            for (int j = 0; j <= 64; ++j) {
                // x and y run from 0 to 6.4 in steps of 0.1 on one fixed z plane.
                const double P[3] = {i / 10.0, j / 10.0, 2109.0};
                const double v = NoiseValue3D(P, 188.0);
                // A non-finite value is a failure of the noise library.
                if (!std::isfinite(v)) AssertFail("FillPreCalcNoise");
                Table[i][j] = static_cast<float>(v);
            }
        }
        return ScaleNoiseTable(Table, Scale);
    } catch (const EAssertionFailed&) {
        throw;
    } catch (...) {
        AssertFail("FillPreCalcNoise");
    }
}

} // namespace o4
